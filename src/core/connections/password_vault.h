#pragma once

#include <string>
#include <string_view>
#include <vector>

// Standard Base64 (RFC 4648, with padding).
std::string EncodeBase64(std::string_view bytes);
// Strict: false for a length that is not a multiple of 4, any character outside the alphabet
// (blanks and line breaks included) or bad padding.
bool DecodeBase64(std::string_view text, std::string& bytes);

// Protects saved passwords with a secret key of the current user, so that a profile file written
// by one user on one machine opens for that user there and for nobody else.
//
// Sealed form: "VTS1", a 24-byte random nonce, then the password encrypted and authenticated with
// XChaCha20-Poly1305 (the four leading bytes are authenticated too).
//
// The key is kept in the desktop's Secret Service (libsecret) when one answers, otherwise in a key
// file of mode 0600 in the user's configuration folder. It is read on first use and created on the
// first Seal when none exists; a key file that exists but is damaged is never replaced. Opening
// tries every key found (the service's and the file's), so passwords sealed while the service was
// away still open when it is back, and the other way round.
//
// Not thread-safe; one vault per store.
class TPasswordVault {
public:
    // `keyFile`: where the key lives when no Secret Service is used or answers.
    // `useSecretService`: ask the desktop's Secret Service first (ignored in builds without
    // libsecret).
    TPasswordVault(std::string keyFile, bool useSecretService);
    ~TPasswordVault();
    TPasswordVault(const TPasswordVault&) = delete;
    TPasswordVault& operator=(const TPasswordVault&) = delete;

    // The vault of the current user: Secret Service, else "profile.key" in the user's
    // configuration folder (see program_home.h).
    static TPasswordVault& ForUser();

    // The sealed form of `password`. Throws std::runtime_error when no key can be read or created.
    std::string Seal(std::string_view password);

    // Whether `bytes` have the sealed form (else they are taken as a password of an older file).
    static bool IsSealed(std::string_view bytes);
    // Opens sealed bytes. False when no key of this user opens them (another user's file, a lost
    // key, damaged bytes); `password` is then empty.
    bool Open(std::string_view sealed, std::string& password);

    const std::string& KeyFile() const { return m_keyFile; }

private:
    void loadKeys();
    std::string createKey();

    // constant after construction
    std::string m_keyFile;

    bool m_useSecretService; // cleared when the service does not answer

    bool m_keysLoaded = false;
    std::vector<std::string> m_keys; // first: the key Seal uses
};
