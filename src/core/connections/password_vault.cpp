/*
 * Encrypts saved passwords with a per-user key and provides the Base64 form in which keys and
 * passwords are stored. Seal and Open both call loadKeys, which on first use gathers keys from the
 * Secret Service, when built in and enabled, and then from the key file. Seal uses the first key
 * and has createKey make one when there is none; Open tries each key in turn. The keys stay in
 * m_keys until the vault is destroyed, which wipes them.
 */
#include "core/connections/password_vault.h"

#include "core/shell/atomic_file.h"
#include "core/shell/program_home.h"

#include <cerrno>
#include <sodium.h>
#include <stdexcept>
#include <sys/stat.h>

#if TESSALY_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace {

// Opens every sealed password and is also authenticated with it, so changing it makes existing
// sealed passwords unreadable.
constexpr std::string_view kMagic = "VTS1";
constexpr size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// The 4 is the length of kMagic and must change with it. A sealed password is magic (4), nonce
// (24), ciphertext as long as the password, and tag (16): 8 characters make 52 bytes.
constexpr size_t kHeaderBytes = 4 + kNonceBytes;
constexpr mode_t kKeyFileMode = 0600;
constexpr size_t kMaxKeyFileBytes = 4096;

const unsigned char* bytesOf(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

unsigned char* bytesOf(std::string& text)
{
    return reinterpret_cast<unsigned char*>(text.data());
}

// A key from its Base64 text (surrounding line breaks allowed), or empty when it is not one.
std::string keyFromText(std::string_view text)
{
    // DecodeBase64 refuses a length that is not a multiple of 4: a 32-byte key is 44 characters,
    // 45 with the line feed createKey writes.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    std::string key;
    if (!DecodeBase64(text, key) || key.size() != kKeyBytes) {
        // Whatever was decoded may be part of a key, so it is wiped before the memory is released.
        sodium_memzero(key.data(), key.size());
        return {};
    }
    return key;
}

#if TESSALY_HAVE_LIBSECRET
const SecretSchema* secretSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s{};
        // The schema name and the attribute are what a lookup matches on; changing either makes a
        // key already stored impossible to find.
        s.name = "org.vantorel.Tessaly.ProfileKey";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "application";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

constexpr const char* kApplication = "vantorel-tessaly";

// The key kept in the Secret Service: empty when there is none or no service answers.
std::string serviceKey(bool& serviceAnswered)
{
    GError* error = nullptr;
    gchar* text = secret_password_lookup_sync(secretSchema(), nullptr, &error, "application",
                                              kApplication, nullptr);
    // A lookup that finds nothing returns null without an error. Only an error counts as no
    // answer, so loadKeys can tell an empty service, where a new key may be stored, from an
    // unreachable one.
    serviceAnswered = error == nullptr;
    if (error)
        g_error_free(error);
    if (!text)
        return {};
    std::string key = keyFromText(text);
    // Text from libsecret has to be released with its own function, which also clears the memory.
    secret_password_free(text);
    return key;
}

bool storeServiceKey(const std::string& key)
{
    const std::string text = EncodeBase64(key);
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(
        secretSchema(), SECRET_COLLECTION_DEFAULT, "Vantorel Tessaly saved-password key",
        text.c_str(), nullptr, &error, "application", kApplication, nullptr);
    if (error)
        g_error_free(error);
    // False sends createKey on to the key file.
    return stored;
}
#endif

} // namespace

std::string EncodeBase64(std::string_view bytes)
{
    // The length includes the terminating NUL: 32 bytes give 45, and the resize below leaves 44
    // characters.
    const size_t size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string text(size, '\0');
    sodium_bin2base64(text.data(), size, bytesOf(bytes), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(size - 1); // the terminating NUL
    return text;
}

bool DecodeBase64(std::string_view text, std::string& bytes)
{
    bytes.clear();
    if (text.size() % 4 != 0)
        return false;
    // Room for the longest result. Padding makes it shorter: 44 characters reserve 33 bytes, of
    // which a key fills 32, so the string is cut to the reported length.
    std::string out(text.size() / 4 * 3, '\0');
    size_t length = 0;
    // With no characters to ignore and no end pointer, libsodium fails on anything that is not
    // Base64, trailing text included. bytes then stays empty.
    if (sodium_base642bin(bytesOf(out), out.size(), text.data(), text.size(), nullptr, &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    out.resize(length);
    bytes = std::move(out);
    return true;
}

TPasswordVault::TPasswordVault(std::string keyFile, bool useSecretService)
    : m_keyFile(std::move(keyFile))
    , m_useSecretService(useSecretService)
{
    // Has to succeed before keys or nonces are drawn. It returns 1 when the library is already
    // initialised, so only a negative result is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("The cryptography library cannot start");
}

TPasswordVault::~TPasswordVault()
{
    for (std::string& key : m_keys)
        sodium_memzero(key.data(), key.size());
}

TPasswordVault& TPasswordVault::ForUser()
{
    static TPasswordVault vault(userConfigFolder() + "/profile.key", true);
    return vault;
}

void TPasswordVault::loadKeys()
{
    if (m_keysLoaded)
        return;
    // Set before loading, so the sources are read once per vault even when they yield no key; a
    // key stored later by another process is not picked up here.
    m_keysLoaded = true;
#if TESSALY_HAVE_LIBSECRET
    if (m_useSecretService) {
        bool answered = false;
        if (std::string key = serviceKey(answered); !key.empty())
            m_keys.push_back(std::move(key));
        // A service that did not answer now is not asked again to store a new key.
        m_useSecretService = answered;
    }
#endif
    std::string text;
    // Read even when the service gave a key, so that passwords sealed with the file's key still
    // open. The service's key stays first and is the one Seal uses.
    if (readWholeFile(m_keyFile, text, kMaxKeyFileBytes)) {
        if (std::string key = keyFromText(text); !key.empty())
            m_keys.push_back(std::move(key));
        sodium_memzero(text.data(), text.size());
    }
}

std::string TPasswordVault::createKey()
{
    std::string key(kKeyBytes, '\0');
    crypto_aead_xchacha20poly1305_ietf_keygen(bytesOf(key));
#if TESSALY_HAVE_LIBSECRET
    if (m_useSecretService && storeServiceKey(key))
        return key;
#endif
    const auto slash = m_keyFile.rfind('/');
    // Creates only the last folder of the path. A failure is not checked, since the folder usually
    // exists already.
    if (slash != std::string::npos && slash > 0)
        ::mkdir(m_keyFile.substr(0, slash).c_str(), 0700);
    if (!createFileAtomically(m_keyFile, EncodeBase64(key) + "\n", kKeyFileMode)) {
        // Another process created the key first, or a damaged key file is in the way.
        std::string text;
        readWholeFile(m_keyFile, text, kMaxKeyFileBytes);
        std::string existing = keyFromText(text);
        if (existing.empty())
            throw std::runtime_error("The key file \"" + m_keyFile +
                                     "\" is damaged; saved passwords cannot be protected");
        // Using the key found in the file keeps both processes on one key, so each can open what
        // the other seals.
        return existing;
    }
    return key;
}

std::string TPasswordVault::Seal(std::string_view password)
{
    loadKeys();
    // createKey returns a key or throws, so front() below is valid.
    if (m_keys.empty())
        m_keys.push_back(createKey());
    const std::string& key = m_keys.front();

    std::string sealed(kHeaderBytes + password.size() + kTagBytes, '\0');
    sealed.replace(0, kMagic.size(), kMagic);
    unsigned char* nonce = bytesOf(sealed) + kMagic.size();
    // A fresh random nonce for each call is required with a key used many times; 24 bytes make a
    // repeat negligible. Sealing the same password twice therefore gives different bytes.
    randombytes_buf(nonce, kNonceBytes);
    unsigned long long length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(bytesOf(sealed) + kHeaderBytes, &length,
                                               bytesOf(password), password.size(), bytesOf(kMagic),
                                               kMagic.size(), nullptr, nonce, bytesOf(key));
    sealed.resize(kHeaderBytes + static_cast<size_t>(length));
    return sealed;
}

bool TPasswordVault::IsSealed(std::string_view bytes)
{
    // The minimum is 28 + 16 = 44 bytes, the size of a sealed empty password. Open relies on it
    // when it subtracts the tag's length from the ciphertext's.
    return bytes.size() >= kHeaderBytes + kTagBytes && bytes.substr(0, kMagic.size()) == kMagic;
}

bool TPasswordVault::Open(std::string_view sealed, std::string& password)
{
    password.clear();
    if (!IsSealed(sealed))
        return false;
    loadKeys();
    const unsigned char* nonce = bytesOf(sealed) + kMagic.size();
    const std::string_view cipher = sealed.substr(kHeaderBytes);
    std::string plain(cipher.size() - kTagBytes, '\0');
    // Decryption succeeds only when key, nonce, magic and ciphertext all match the tag, so a wrong
    // key is recognised and the next one tried. With no keys loaded the result is false.
    for (const std::string& key : m_keys) {
        unsigned long long length = 0;
        if (crypto_aead_xchacha20poly1305_ietf_decrypt(
                bytesOf(plain), &length, nullptr, bytesOf(cipher), cipher.size(), bytesOf(kMagic),
                kMagic.size(), nonce, bytesOf(key)) == 0) {
            plain.resize(static_cast<size_t>(length));
            password = std::move(plain);
            return true;
        }
    }
    return false;
}
