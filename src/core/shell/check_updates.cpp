/*
 * Fetches a release description, decides whether it names a newer release, and downloads that
 * release into a file that appears only after its checksum matched. ReadUpdateInfo turns the text
 * into a TUpdateInfo and needs no network; FetchDescription and Download both go through perform,
 * which runs one libcurl request and hands the body to a sink piece by piece. The sinks enforce
 * the length limits while data arrives, so an oversized body is cut off early. Errors travel as
 * exceptions, except for a bad description, which comes back as kind Invalid.
 */
#include "core/shell/check_updates.h"

#include "core/shell/ascii.h"
#include "core/shell/atomic_file.h"
#include "core/shell/config.h"
#include "core/shell/server_version.h"
#include "core/shell/xml_layer.h"

#include <curl/curl.h>
#include <exception>
#include <memory>
#include <mutex>
#include <pugixml.hpp>
#include <sodium.h>
#include <utility>

namespace {

constexpr std::string_view kFormatVersion = "1.0.0";
constexpr std::string_view kNoUpdatesGroup = "noupdates";
constexpr long kConnectTimeoutSeconds = 20;
// A transfer that moves less than one byte a second for this long has stalled.
constexpr long kStallSeconds = 60;
constexpr long kMaxRedirects = 5;
constexpr mode_t kDownloadMode = 0644;

// The scheme is eight characters long and compares in any case; asking for more than eight means
// that a bare scheme with nothing behind it fails.
bool isHttps(std::string_view url)
{
    return url.size() > 8 && equalsNoCase(url.substr(0, 8), "https://");
}

// Upper-case digits fail here, so ReadUpdateInfo lowers the text before it asks.
bool isLowerHex64(std::string_view text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Blanks around digits only; false for anything else or an overflow.
bool parseByteCount(std::string_view text, uint64_t& value)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty())
        return false;
    uint64_t result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, because unsigned overflow would wrap silently. The largest
        // value is 18446744073709551615: with 1844674407370955161 read so far, a next digit 5
        // still passes, while a 6 lowers the bound to 1844674407370955160 and is refused.
        if (result > (UINT64_MAX - digit) / 10)
            return false;
        result = result * 10 + digit;
    }
    // Written only on success; on every false return the caller's value stays as it was.
    value = result;
    return true;
}

// The last part of a path-like name; empty for "." and "..".
std::string baseName(std::string_view name)
{
    // Both separators count on every platform, so "a/b\c.zip" gives "c.zip". A name that ends in a
    // separator gives an empty result.
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    if (name == "." || name == "..")
        return {};
    return std::string(name);
}

TUpdateInfo invalid(std::string error)
{
    TUpdateInfo info;
    info.error = std::move(error);
    return info;
}

// The top-level element `name` of a document or fragment; a document whose single element is not
// `name` is searched one level down as well.
pugi::xml_node topLevel(const pugi::xml_document& doc, std::string_view name)
{
    if (pugi::xml_node node = FindChildElement(doc, name))
        return node;
    const pugi::xml_node element = doc.document_element();
    return element ? FindChildElement(element, name) : pugi::xml_node();
}

pugi::xml_node findGroup(pugi::xml_node root, std::string_view name)
{
    // find_node walks the tree depth first, so groups may lie at any depth and the first match in
    // document order wins.
    return root.find_node([name](pugi::xml_node node) {
        return node.type() == pugi::node_element && SameText(node.name(), "group") &&
               SameText(FindAttribute(node, "name").value(), name);
    });
}

void initCurlOnce()
{
    static std::once_flag once;
    // When the start fails, the exception leaves call_once without marking the flag as done, so
    // the next transfer tries again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw TUpdateError("The HTTPS library cannot start.");
    });
}

// One GET request whose body goes to `sink` piece by piece.
struct TTransfer {
    const TCancelToken* token = nullptr;
    // May throw; the transfer then stops and the exception is rethrown by perform().
    std::function<void(std::string_view)> sink;
    // Carries an exception from the sink across libcurl's C code, which an exception must not
    // unwind through.
    std::exception_ptr error;
};

// Returning a count other than the one offered makes libcurl stop the transfer; that is how both a
// cancel and a throwing sink end it. The cancel test comes first, so no further piece reaches the
// sink once the token is set.
size_t onData(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<TTransfer*>(user);
    const size_t bytes = size * count;
    if (transfer->token && transfer->token->IsCancelled())
        return 0;
    try {
        transfer->sink(std::string_view(data, bytes));
    } catch (...) {
        transfer->error = std::current_exception();
        return 0;
    }
    return bytes;
}

// A nonzero result aborts the transfer. libcurl also calls this while no data flows, so a cancel
// takes effect during connecting or a stall, when onData is not called.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* transfer = static_cast<const TTransfer*>(user);
    return transfer->token && transfer->token->IsCancelled() ? 1 : 0;
}

struct TCurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// Runs one blocking request on the calling thread. It returns normally only when libcurl reports
// success and the token is not cancelled; the sink may already have received part of the body when
// it throws.
void perform(const std::string& url, const TUpdateSettings& settings, TTransfer& transfer)
{
    if (!isHttps(url))
        throw TUpdateError("Refused to fetch \"" + url + "\": only https addresses are used.");
    initCurlOnce();
    std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
    if (!curl)
        throw TUpdateError("The HTTPS library cannot start.");
    char errorText[CURL_ERROR_SIZE] = {};
    const std::string agent = TCheckUpdates::UserAgent();
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // The isHttps test above sees only the first address; this option holds redirect targets to
    // the same rule.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    // Turns HTTP statuses of 400 and above into a failed transfer; otherwise the server's error
    // page would reach the sink as if it were the wanted body.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for timeouts, which matters when transfers run in a program
    // with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    // Together with the next option this ends a stalled transfer. There is no limit on the total
    // time, so a large download may run as long as bytes keep coming.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // Progress callbacks are off by default in libcurl; without this line onProgress would not be
    // called.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    if (!settings.caFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, settings.caFile.c_str());
    const CURLcode rc = curl_easy_perform(c);
    // The order matters: a sink exception or a cancel also makes libcurl return an error code, so
    // both are reported before rc, which would only give a vague write or abort message. The
    // cancel test also catches a token set during the last piece of a transfer that succeeded.
    if (transfer.error)
        std::rethrow_exception(transfer.error);
    ThrowIfCancelled(transfer.token);
    if (rc != CURLE_OK) {
        std::string reason = errorText[0] ? errorText : curl_easy_strerror(rc);
        throw TUpdateError("Cannot fetch \"" + url + "\": " + reason);
    }
}

std::string hexOf(const unsigned char* bytes, size_t size)
{
    // sodium_bin2hex writes a terminating zero as well, so 32 bytes need 65 characters; pop_back
    // then removes the zero and leaves 64.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    hex.pop_back();
    return hex;
}

} // namespace

TUpdateInfo ReadUpdateInfo(std::string_view text, std::string_view channel,
                           std::string_view ownVersion)
{
    if (text.empty())
        return invalid("The update description is empty.");
    if (text.size() > kMaxUpdateDescriptionBytes)
        return invalid("The update description is longer than 1 MB.");
    pugi::xml_document doc;
    // parse_fragment allows several elements at the top, which the description needs because
    // `meta` and `root` stand side by side.
    const pugi::xml_parse_result parsed = doc.load_buffer(
        text.data(), text.size(), pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8);
    if (!parsed)
        return invalid(
            "The update description is not well-formed XML: " + std::string(parsed.description()) +
            " at byte " + std::to_string(parsed.offset) + ".");
    const pugi::xml_node meta = topLevel(doc, "meta");
    if (!meta)
        return invalid("The update description has no format version.");
    const std::string format = ReadXmlAttribute(meta, "version", "");
    if (VersionNumber(format) != VersionNumber(kFormatVersion))
        return invalid("The update description has the format version \"" + format + "\", not " +
                       std::string(kFormatVersion) + ".");

    pugi::xml_node root = topLevel(doc, "root");
    if (!root && SameText(doc.document_element().name(), "root"))
        root = doc.document_element();
    const pugi::xml_node group = root ? findGroup(root, channel) : pugi::xml_node();

    TUpdateInfo info;
    info.version = ReadXmlAttribute(group, "version", "0.0.0");
    info.title = ReadXmlAttribute(group, "title", "");
    const std::string size = ReadXmlAttribute(group, "size", "0");
    // Checked before the versions are compared, so a malformed size makes the whole description
    // Invalid even when it offers no newer release. A missing size reads as "0", meaning unknown.
    if (!parseByteCount(size, info.size))
        return invalid("The size \"" + size +
                       "\" of the update description is not a whole number.");
    info.url = ReadXmlAttribute(group, "url", "");
    info.fileName = baseName(ReadXmlAttribute(group, "filename", ""));
    const std::string sha256 = lowerAscii(ReadXmlAttribute(group, "sha256", ""));
    // A malformed checksum is no error here: the field stays empty, the release is still
    // announced, and DownloadRefusal later blocks the download.
    if (isLowerHex64(sha256))
        info.sha256 = sha256;
    info.comment = ReadXmlAttribute(group, "comment", "");
    // Must be strictly newer: a description with "2.4.0" read by a program of version "2.4.0"
    // gives NoUpdates. The fields read above stay filled in that case too.
    if (VersionNumber(info.version) > VersionNumber(ownVersion)) {
        info.kind = TUpdateInfo::TKind::NewVersion;
        return info;
    }
    info.kind = TUpdateInfo::TKind::NoUpdates;
    info.message = root ? ReadXmlAttribute(findGroup(root, kNoUpdatesGroup), "message", "") : "";
    return info;
}

// A missing size is no reason to refuse; Download then applies the settings' limit instead.
std::string DownloadRefusal(const TUpdateInfo& info)
{
    if (info.url.empty())
        return "The update description names no download.";
    if (!isHttps(info.url))
        return "The download address is not an https address.";
    if (info.sha256.empty())
        return "The update description gives no SHA-256 checksum of the download.";
    return {};
}

TUpdateSettings ReadUpdateSettings()
{
    TUpdateSettings settings;
    settings.server = ReadConfigString("updates.server", kDefaultUpdateServer);
    settings.caFile = ReadConfigString("updates.ca_file", "");
    // Widened to 64 bits before the shift, since 2048 MB is already 2147483648 bytes and overflows
    // an int. Zero and negative numbers keep the default.
    if (const int megabytes =
            ReadConfigInt("updates.max_download_mb", kDefaultMaxDownloadMegabytes);
        megabytes > 0)
        settings.maxDownloadBytes = uint64_t(megabytes) << 20;
    return settings;
}

TCheckUpdates::TCheckUpdates(TUpdateSettings settings)
    : m_settings(std::move(settings))
{
    // The description path starts with a slash, so trailing slashes are dropped to keep the joined
    // address from having two in a row.
    while (!m_settings.server.empty() && m_settings.server.back() == '/')
        m_settings.server.pop_back();
}

std::string TCheckUpdates::UserAgent()
{
    return "Vantorel Tessaly 2.4 (check for updates)";
}

std::string TCheckUpdates::DescriptionUrl() const
{
    return m_settings.server + std::string(kUpdateDescriptionPath);
}

std::string TCheckUpdates::FetchDescription(const TCancelToken* token) const
{
    std::string text;
    TTransfer transfer;
    transfer.token = token;
    transfer.sink = [&text](std::string_view piece) {
        // Tested before appending, so the text never grows past the limit; exactly 1048576 bytes
        // are still accepted.
        if (text.size() + piece.size() > kMaxUpdateDescriptionBytes)
            throw TUpdateError("The update description is longer than 1 MB.");
        text.append(piece);
    };
    perform(DescriptionUrl(), m_settings, transfer);
    return text;
}

uint64_t TCheckUpdates::Download(const TUpdateInfo& info, const std::string& path,
                                 const TDownloadProgressFn& progress,
                                 const TCancelToken* token) const
{
    // Refusals come before the file writer is created and before any request is sent.
    if (const std::string refusal = DownloadRefusal(info); !refusal.empty())
        throw TUpdateError(refusal);
    // Only a negative result is a failure; 1 means that the library was already initialised.
    if (sodium_init() < 0)
        throw TUpdateError("The checksum library cannot start.");
    TAtomicFileWriter file(path, kDownloadMode);
    crypto_hash_sha256_state hash;
    crypto_hash_sha256_init(&hash);
    uint64_t received = 0;
    TTransfer transfer;
    transfer.token = token;
    // Counts and checks the length first, so a piece that passes the limit is neither hashed nor
    // written. With info.size 1000 and 990 bytes received, a piece of 20 makes 1010 and ends the
    // transfer.
    transfer.sink = [&](std::string_view piece) {
        received += piece.size();
        if (info.size != 0 && received > info.size)
            throw TUpdateError("The download is longer than the update description says.");
        if (info.size == 0 && received > m_settings.maxDownloadBytes)
            throw TUpdateError("The download is longer than " +
                               std::to_string(m_settings.maxDownloadBytes) +
                               " bytes, the most taken when the update description gives no size "
                               "(updates.max_download_mb in client.xml).");
        crypto_hash_sha256_update(&hash, reinterpret_cast<const unsigned char*>(piece.data()),
                                  piece.size());
        file.Write(piece);
        if (progress)
            progress(received, info.size);
    };
    perform(info.url, m_settings, transfer);
    // The sink catches only an excess; a body that ends early can still be a success for libcurl,
    // so the total is compared once more here.
    if (info.size != 0 && received != info.size)
        throw TUpdateError("The download is shorter than the update description says.");
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&hash, digest);
    const std::string actual = hexOf(digest, sizeof digest);
    // A plain text comparison suffices because both sides are lower case: hexOf writes it so, and
    // ReadUpdateInfo lowers the expected value.
    if (actual != info.sha256)
        throw TUpdateHashMismatch("The SHA-256 checksum of the download is " + actual +
                                  ", the update description says " + info.sha256 +
                                  "; the file was deleted.");
    // Must stay after the length and checksum tests: each throw above leaves the writer
    // uncommitted, so nothing appears under `path`.
    file.Commit();
    return received;
}
