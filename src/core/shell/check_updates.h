#pragma once

#include "core/shell/cancel.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

// The update check: a small XML description of the latest release, fetched from the maker's
// update server over HTTPS, and the download of the release file it names. Nothing downloaded is
// ever run or installed: the download is a file the user chose, kept only when its SHA-256 equals
// the one the description gives.
//
// Description layout: a top-level `meta` whose "version" is the format version "1.0.0"; a
// top-level `root` holding, at any depth, `group` elements with a "name". The group named by the
// channel (kUpdateChannel, any case) describes the release: "version", "title", "size" (bytes),
// "url" (https), "filename" (suggested name), "sha256" (64 hex digits) and "comment". The group
// "noupdates" carries the "message" shown when there is no newer release.

// The product's own version, compared with the description's.
inline constexpr std::string_view kProgramVersion = "2.4.0";
// The channel word of this build.
inline constexpr std::string_view kUpdateChannel = "stable";
// The description's path under the server's address.
inline constexpr std::string_view kUpdateDescriptionPath = "/agents/tessaly/updates/1.0.0.xml";
// The default server address (client.xml "updates.server" replaces it).
inline constexpr std::string_view kDefaultUpdateServer = "https://updates.vantorel.example";
// A longer description is refused.
inline constexpr size_t kMaxUpdateDescriptionBytes = size_t{1} << 20;
// The most a download may bring when the description gives no size, in MB (client.xml
// "updates.max_download_mb" replaces it).
inline constexpr int kDefaultMaxDownloadMegabytes = 1024;

struct TUpdateInfo {
    enum class TKind {
        // No usable description: `error` says why.
        Invalid = 0,
        // A newer release: version, title, size, url, fileName, sha256 and comment are filled.
        NewVersion = 1,
        // No newer release: `message` is the "noupdates" message (may be empty).
        NoUpdates = 2,
    };
    TKind kind = TKind::Invalid;
    std::string error;
    std::string version;
    std::string title;
    // Bytes; 0 when the description gives none (progress is then indeterminate).
    uint64_t size = 0;
    std::string url;
    // The suggested file name without any folder part; may be empty.
    std::string fileName;
    // Lower-case hex, or empty when the description gives none or not 64 hex digits.
    std::string sha256;
    std::string comment;
    std::string message;
};

// Reads a description text. Never throws on bad input: a text that is empty, longer than
// kMaxUpdateDescriptionBytes, not well-formed XML, without `meta` of format version 1.0.0, or with
// a size that is not a whole number gives kind Invalid with `error` set. A description without the
// channel's group counts as release 0.0.0 (no newer release).
TUpdateInfo ReadUpdateInfo(std::string_view text, std::string_view channel = kUpdateChannel,
                           std::string_view ownVersion = kProgramVersion);

// Why `info`'s release cannot be downloaded ("the address is not https", "no checksum"), or empty
// when it can.
std::string DownloadRefusal(const TUpdateInfo& info);

// Where the update check talks to.
struct TUpdateSettings {
    // "https://host[:port][/prefix]"; the description lies at server + kUpdateDescriptionPath.
    std::string server = std::string(kDefaultUpdateServer);
    // A file of extra trusted CA certificates (PEM) instead of the system's; empty: the system's.
    std::string caFile;
    // A download whose description gives no size stops with an error beyond this many bytes.
    uint64_t maxDownloadBytes = uint64_t(kDefaultMaxDownloadMegabytes) << 20;
};

// The settings from client.xml: "updates.server", "updates.ca_file" and
// "updates.max_download_mb" (a whole number of MB above 0; anything else keeps the default).
TUpdateSettings ReadUpdateSettings();

// A failed fetch or download (network, TLS, HTTP status, refused address, too long).
class TUpdateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A downloaded file whose SHA-256 differs from the description's; the file was not kept.
class TUpdateHashMismatch : public TUpdateError {
public:
    using TUpdateError::TUpdateError;
};

// Bytes received so far and the expected total (0: unknown). Called on the transferring thread.
using TDownloadProgressFn = std::function<void(uint64_t received, uint64_t total)>;

// The HTTPS client. Only https addresses are requested (redirects included); certificates and
// host names are verified by libcurl's defaults. One object per thread at a time.
class TCheckUpdates {
public:
    explicit TCheckUpdates(TUpdateSettings settings);

    // The user agent: the product title followed by " (check for updates)".
    static std::string UserAgent();
    // The description's address.
    std::string DescriptionUrl() const;

    // Fetches the description text. Throws TUpdateError on failure (also when it is longer than
    // kMaxUpdateDescriptionBytes) and TCancelled when `token` is cancelled meanwhile.
    std::string FetchDescription(const TCancelToken* token = nullptr) const;

    // Downloads `info`'s release into `path`. The bytes go to a hidden temporary file next to
    // `path` (mode 0644, never executable); only when the transfer completed and its SHA-256
    // equals info.sha256 does the file appear under `path`, replacing any file there. Throws
    // TUpdateError when DownloadRefusal(info) is not empty, on a failed transfer or one longer than
    // info.size (when it is 0: longer than the settings' maxDownloadBytes); TUpdateHashMismatch on
    // a wrong checksum; TCancelled when `token` is cancelled meanwhile (a cancel from inside
    // `progress` counts). In every failure nothing is left behind and an earlier file at `path`
    // stays as it was. Returns the bytes written.
    uint64_t Download(const TUpdateInfo& info, const std::string& path,
                      const TDownloadProgressFn& progress, const TCancelToken* token) const;

private:
    TUpdateSettings m_settings;
};
