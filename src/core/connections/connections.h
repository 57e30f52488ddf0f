#pragma once

#include "core/connections/ssh_tunnel.h"
#include "core/db/my_connection.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class TPasswordVault;
class TConnections;

// A connection profile as it passes in and out of the store. The defaults are those of a file
// that lacks the value; every member has one, so designated initializers may leave any out.
struct TConnectionRec {
    std::string Host = "localhost";
    std::string Database = {};
    std::string UserName = {};
    std::string Password = {}; // clear text in memory only
    int Port = 3306;
    bool Compress = false;
    bool UseCache = false; // kept and written; nothing acts on it
    bool CachedUpdates = false;
    std::string Script = {};  // SQL run after connecting
    std::string Charset = {}; // empty for the server default
    TSslMode SslMode = TSslMode::Preferred;
    std::string SslCa = {}; // CA file for the verifying modes; empty for the system's CAs
    TSshJump Ssh = {};      // the server is reached through this SSH host when it names one
    // A production server: the workspace shows a colour band and asks before every statement
    // that changes data or schema and before grid edits are applied.
    bool Production = false;
    // Statements that change data or schema are refused; the session is read only.
    bool ReadOnly = false;

    bool operator==(const TConnectionRec&) const = default;
};

// One stored profile, owned by its list.
struct TConnection : TConnectionRec {
    std::string FileName;          // full path of the file it was read from
    TConnections* Owner = nullptr; // the list that owns it

    // The file's base name without ".xml": the profile's name on the command line.
    std::string Name() const;
};

// The connection parameters of a profile, with its protection (read only, production). False, with
// `error` set, when the port is not a TCP port (0 stands for the client library's default).
bool ConnectParamsOf(const TConnectionRec& rec, TConnectParams& params, std::string& error);

// ConnectParamsOf, and when the profile names an SSH jump, the tunnel started (TSshTunnel::Open
// with `ssh`) and `params` routed through it: every connection opened with these parameters goes
// through that one tunnel, which ends with the last of them. False, with `error` set (ssh's own
// message when the tunnel fails), when the parameters are invalid or the tunnel does not come up.
bool OpenConnectParams(const TConnectionRec& rec, const TSshOptions& ssh, TConnectParams& params,
                       std::string& error, const TCancelToken* cancel = nullptr);

// The file base name of a profile: the host, "(port)" when the port is not 3306, "." and the
// database when there is one, " - " and the user name when there is one; the first "http://"
// (any case) removed; ":", "/", "\", "*", control characters and DEL replaced by "-". So that the
// name makes a visible, valid file name: a leading "." becomes "-", an empty name is "-", and a
// name longer than 200 bytes is cut at a character boundary.
std::string ProfileFileName(const TConnectionRec& rec);

// The profile file: thirteen lines, each ending in carriage return and line feed, values through
// EscapeXml. When the TLS settings differ from the defaults (mode "preferred", no CA file) a line
// `<ssl mode="..." ca="..."/>` stands before the closing tag, and when the profile names an SSH
// jump a line `<ssh host="..." port="..." user="..." identity="..."/>` (port 0 and empty values
// left out), and when it is protected `<protection production="true|false"
// read_only="true|false"/>`; a profile without any of them is the thirteen lines alone.
// `sealedPassword` is the sealed password's bytes (empty for no password); they are written in
// Base64.
std::string FormatProfile(const TConnectionRec& rec, std::string_view sealedPassword);

// How the password of a parsed profile was stored.
enum class TPasswordForm {
    None,     // no password element, or an empty one
    Sealed,   // sealed with this user's key and opened
    Legacy,   // encrypted="yes" with the Base64 of the clear password
    Plain,    // clear text
    Unopened, // sealed, but no key of this user opens it: the password is left empty
};

// Parses a profile file's bytes. False when they are not XML, have no root element, or hold an
// encrypted password that is not Base64. The root element's name and version are not checked;
// child elements are found by name in any case, the first of a name counts, and other elements
// are ignored.
bool ParseProfile(std::string_view bytes, TPasswordVault& vault, TConnectionRec& rec,
                  TPasswordForm& passwordForm);

// The profile store: the profiles of one folder, one file each. One for the whole program.
// GUI thread only.
class TConnections {
public:
    // `folder`: the profile folder, created with mode 0700 when missing. Throws
    // std::system_error when it cannot be created.
    TConnections(std::string folder, TPasswordVault& vault);
    ~TConnections();
    TConnections(const TConnections&) = delete;
    TConnections& operator=(const TConnections&) = delete;

    // With a trailing "/".
    const std::string& ProfileFolder() const { return m_folder; }

    // Frees every profile, then reads every "*.xml" file (any case) of the folder in byte order
    // of the file names; files that ReadProfile refuses are skipped (OnProfileSkipped). Throws
    // std::system_error when the folder cannot be listed.
    void LoadAll();
    // Reads one profile file. False when it cannot be read (also when it is not a regular file:
    // never waits on a FIFO) or parsed; `reason` (when given) then says why. A sealed password
    // that does not open leaves the password empty and calls OnPasswordUnopened, once per file
    // while the store lives.
    bool ReadProfile(const std::string& path, TConnectionRec& rec, std::string* reason = nullptr);
    // Writes a new file for `rec` (password sealed, mode 0600) under the first free name of
    // ProfileFileName + ".xml", ProfileFileName + " (1).xml", " (2)", ...; never replaces a file.
    // Does not add to the list. Returns the path. Throws on failure, writing nothing.
    std::string SaveProfile(const TConnectionRec& rec);
    // Saves `rec` in place of `profile`: under the name SaveProfile would choose once the old
    // file is gone (the old name when it comes first), then deletes the old file if the name
    // changed, and removes `profile` from the list (the reference dies). The old file is replaced
    // atomically, so a failure leaves the old profile intact. Returns the new path.
    std::string ReplaceProfile(TConnection& profile, const TConnectionRec& rec);
    // Deletes the profile's file (one already gone is fine) and removes `profile` from the list
    // (the reference dies). Throws std::system_error, keeping both, when the file cannot be
    // deleted.
    void DeleteProfile(TConnection& profile);

    int Count() const { return static_cast<int>(m_items.size()); }
    TConnection& Items(int index) { return *m_items.at(static_cast<size_t>(index)); }
    const TConnection& Items(int index) const { return *m_items.at(static_cast<size_t>(index)); }
    // The profile whose Name() is `name` (exact), or null.
    TConnection* FindByName(std::string_view name);

    // Called with the profile's file path when its sealed password does not open.
    std::function<void(const std::string& path)> OnPasswordUnopened;
    // Called by LoadAll for each "*.xml" file it leaves out, with the reason ("not a regular
    // file", "Permission denied", "not a valid profile file").
    std::function<void(const std::string& path, const std::string& reason)> OnProfileSkipped;

private:
    // Writes `rec` under the first name of its series that is free or is `replaceable` (which
    // is then replaced atomically). Returns the path.
    std::string writeProfile(const TConnectionRec& rec, const std::string& replaceable);
    void remove(const TConnection& profile);

    // constant after construction
    std::string m_folder;
    TPasswordVault& m_vault;

    std::vector<std::unique_ptr<TConnection>> m_items; // in folder order
    std::set<std::string> m_reportedPaths;             // password warnings already given
};

// The user's message for a password that does not open, from the translation key
// "unit_connections.msgPasswordUnopened" with "%s" = the profile's name.
std::string PasswordUnopenedText(const std::string& profilePath);
