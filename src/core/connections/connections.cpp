/*
 * Keeps connection profiles as one XML file each in a folder and turns a profile into connection
 * parameters. Reading passes a file's bytes through ParseProfile, where the vault opens the
 * password, into a record that LoadAll puts in the list. Saving seals the password, formats the
 * record and derives the file name from its fields. The file path is a profile's identity: Name()
 * is computed from it, and replacing or deleting deals with the file before the list entry goes. A
 * newly written file enters the list with the next LoadAll. ConnectParamsOf and OpenConnectParams
 * need only a record, not the store.
 */
#include "core/connections/connections.h"

#include "core/connections/password_vault.h"
#include "core/shell/ascii.h"
#include "core/shell/atomic_file.h"
#include "core/shell/language.h"
#include "core/shell/xml_layer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <pugixml.hpp>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr mode_t kProfileFileMode = 0600;
constexpr size_t kMaxProfileFileBytes = size_t{16} << 20;
// Leaves room for the longest ending writeProfile adds, " (100000).xml" with 13 bytes: 213 bytes
// in all, under the 255 that common Linux file systems allow for a name.
constexpr size_t kMaxBaseNameBytes = 200;
// Beyond this many profiles of one name SaveProfile gives up instead of searching on.
constexpr int kMaxNameSuffix = 100000;
constexpr std::string_view kExtension = ".xml";

bool hasXmlExtension(std::string_view name)
{
    // The strict ">" rules out a file called just ".xml", whose profile name would be empty.
    return name.size() > kExtension.size() && endsWithNoCase(name, kExtension);
}

const char* trueFalse(bool value)
{
    return value ? "true" : "false";
}

void eraseFirstNoCase(std::string& text, std::string_view what)
{
    if (const size_t at = findNoCase(text, what); at != std::string_view::npos)
        text.erase(at, what.size());
}

// Cuts `text` to at most `size` bytes without splitting a UTF-8 sequence.
void cutAtCharacter(std::string& text, size_t size)
{
    if (text.size() <= size)
        return;
    // Steps back while the first byte to be cut off is a continuation byte (10xxxxxx). The bytes
    // 61 C3 A9 cut to 2: byte 2 is A9, so size drops to 1; byte 1 is C3, which starts a character,
    // so only 61 stays.
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80)
        --size;
    text.resize(size);
}

// The base name of a profile file without its ".xml".
std::string profileName(const std::string& path)
{
    const auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (hasXmlExtension(name))
        name.resize(name.size() - kExtension.size());
    return name;
}

// The noreturn mark lets writeProfile end in this call without returning a path.
[[noreturn]] void failOn(int error, const std::string& what, const std::string& path)
{
    throw std::system_error(error, std::generic_category(), what + " \"" + path + "\"");
}

} // namespace

std::string TConnection::Name() const
{
    return profileName(FileName);
}

bool ConnectParamsOf(const TConnectionRec& rec, TConnectParams& params, std::string& error)
{
    // Checked before params is touched, so a refused port leaves the caller's parameters as they
    // were. The check also has to precede the cast to unsigned below, which would turn -1 into a
    // huge port.
    if (rec.Port < 0 || rec.Port > 65535) {
        error = "The port " + std::to_string(rec.Port) + " is not a TCP port";
        return false;
    }
    // Starting from a fresh object drops whatever an earlier use left in params, such as the route
    // through a former tunnel.
    params = TConnectParams();
    params.host = rec.Host;
    params.port = static_cast<unsigned>(rec.Port);
    params.user = rec.UserName;
    params.password = rec.Password;
    params.database = rec.Database;
    params.compress = rec.Compress;
    params.charset = rec.Charset;
    params.sslMode = rec.SslMode;
    params.sslCa = rec.SslCa;
    params.readOnly = rec.ReadOnly;
    params.production = rec.Production;
    return true;
}

bool OpenConnectParams(const TConnectionRec& rec, const TSshOptions& ssh, TConnectParams& params,
                       std::string& error, const TCancelToken* cancel)
{
    if (!ConnectParamsOf(rec, params, error))
        return false;
    if (rec.Ssh.Host.empty())
        return true;
    // The tunnel leads to the host and port just copied from the profile. If it fails, params is
    // already filled but has no route, so callers must go by the return value.
    std::shared_ptr<TSshTunnel> tunnel =
        TSshTunnel::Open(rec.Ssh, params.host, params.port, ssh, error, cancel);
    if (!tunnel) {
        // The right side is built first, so it still holds the message that Open left in error.
        error = "SSH tunnel through " + rec.Ssh.Host + ": " + error;
        return false;
    }
    // The parameters share ownership of the tunnel from here on; the local pointer gives up its
    // share.
    params.route = std::move(tunnel);
    return true;
}

std::string ProfileFileName(const TConnectionRec& rec)
{
    // Host "db1", port 3307, database "shop" and user "ann" give "db1(3307).shop - ann"; with port
    // 3306 and no database it is "db1 - ann".
    std::string name = rec.Host;
    if (rec.Port != 3306)
        name += "(" + std::to_string(rec.Port) + ")";
    if (!rec.Database.empty())
        name += "." + rec.Database;
    if (!rec.UserName.empty())
        name += " - " + rec.UserName;
    eraseFirstNoCase(name, "http://");
    for (char& c : name) {
        // As a signed char, the bytes of a non-ASCII character would be negative and count as
        // control characters; unsigned, they stay in the name.
        const auto u = static_cast<unsigned char>(c);
        if (c == ':' || c == '/' || c == '\\' || c == '*' || u < 0x20 || u == 0x7F)
            c = '-';
    }
    cutAtCharacter(name, kMaxBaseNameBytes);
    if (name.empty())
        return "-";
    // A name with a leading "." would be a hidden file.
    if (name.front() == '.')
        name.front() = '-';
    return name;
}

std::string FormatProfile(const TConnectionRec& rec, std::string_view sealedPassword)
{
    const std::string indent = "        ";
    const std::string end = "\r\n";
    std::string out;
    auto line = [&](std::string_view element, std::string_view value) {
        // Values are escaped here, so callers pass them raw. The port and the password are written
        // without this helper: digits and Base64 hold no character that XML reserves, and the
        // password element needs an attribute.
        out += indent + "<" + std::string(element) + ">" + EscapeXml(value) + "</" +
               std::string(element) + ">" + end;
    };
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + end;
    out += "<vantorel_connection version=\"1.0.0\">" + end;
    line("host", rec.Host);
    line("database", rec.Database);
    out += indent + "<port>" + std::to_string(rec.Port) + "</port>" + end;
    line("username", rec.UserName);
    out += indent + "<password encrypted=\"yes\">" +
           (sealedPassword.empty() ? std::string() : EncodeBase64(sealedPassword)) + "</password>" +
           end;
    line("compress", trueFalse(rec.Compress));
    line("use_cache", trueFalse(rec.UseCache));
    line("cached_updates", trueFalse(rec.CachedUpdates));
    line("charset", rec.Charset);
    line("script", rec.Script);
    // Left out at the defaults, which ParseProfile keeps when the element is missing, so the
    // settings come back the same. The ssh and protection elements below rely on the same rule.
    if (rec.SslMode != TSslMode::Preferred || !rec.SslCa.empty()) {
        out += indent + "<ssl mode=\"" + std::string(sslModeName(rec.SslMode)) + "\" ca=\"" +
               EscapeXml(rec.SslCa) + "\"/>" + end;
    }
    if (!rec.Ssh.Host.empty()) {
        out += indent + "<ssh host=\"" + EscapeXml(rec.Ssh.Host) + "\"";
        if (rec.Ssh.Port != 0)
            out += " port=\"" + std::to_string(rec.Ssh.Port) + "\"";
        if (!rec.Ssh.User.empty())
            out += " user=\"" + EscapeXml(rec.Ssh.User) + "\"";
        if (!rec.Ssh.IdentityFile.empty())
            out += " identity=\"" + EscapeXml(rec.Ssh.IdentityFile) + "\"";
        out += "/>" + end;
    }
    if (rec.Production || rec.ReadOnly) {
        out += indent + "<protection production=\"" + trueFalse(rec.Production) +
               "\" read_only=\"" + trueFalse(rec.ReadOnly) + "\"/>" + end;
    }
    out += "</vantorel_connection>" + end;
    return out;
}

bool ParseProfile(std::string_view bytes, TPasswordVault& vault, TConnectionRec& rec,
                  TPasswordForm& passwordForm)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.data(), bytes.size(), kXmlParseOptions))
        return false;
    const pugi::xml_node root = doc.document_element();
    if (!root)
        return false;

    // Everything is gathered in a local record and moved to rec at the end, so a false return
    // leaves both rec and passwordForm unchanged.
    TConnectionRec read;
    read.Host = ReadXmlText(FindChildElement(root, "host"), "localhost");
    read.Database = ReadXmlText(FindChildElement(root, "database"), "");
    read.UserName = ReadXmlText(FindChildElement(root, "username"), "");
    read.Charset = ReadXmlText(FindChildElement(root, "charset"), "");
    read.Script = ReadXmlText(FindChildElement(root, "script"), "");
    read.Port = ReadXmlInt(FindChildElement(root, "port"), 3306);
    read.Compress = ReadXmlBool(FindChildElement(root, "compress"), false);
    read.UseCache = ReadXmlBool(FindChildElement(root, "use_cache"), false);
    read.CachedUpdates = ReadXmlBool(FindChildElement(root, "cached_updates"), false);

    const pugi::xml_node password = FindChildElement(root, "password");
    const std::string text = ReadXmlText(password, "");
    // The attribute says "yes" for sealed and legacy passwords alike; the decoded bytes tell them
    // apart. Without the attribute the text is taken as the clear password.
    if (equalsNoCase(ReadXmlAttribute(password, "encrypted", "no"), "yes")) {
        std::string decoded;
        if (!DecodeBase64(text, decoded))
            return false;
        if (TPasswordVault::IsSealed(decoded)) {
            // Open clears the password before it tries its keys, so a failure leaves it empty. The
            // profile itself still counts as parsed.
            passwordForm = vault.Open(decoded, read.Password) ? TPasswordForm::Sealed
                                                              : TPasswordForm::Unopened;
        } else {
            read.Password = std::move(decoded);
            passwordForm = read.Password.empty() ? TPasswordForm::None : TPasswordForm::Legacy;
        }
    } else {
        read.Password = text;
        passwordForm = text.empty() ? TPasswordForm::None : TPasswordForm::Plain;
    }

    if (const pugi::xml_node ssl = FindChildElement(root, "ssl")) {
        TSslMode mode = TSslMode::Preferred;
        if (parseSslMode(ReadXmlAttribute(ssl, "mode", ""), mode))
            read.SslMode = mode;
        read.SslCa = ReadXmlAttribute(ssl, "ca", "");
    }
    if (const pugi::xml_node ssh = FindChildElement(root, "ssh")) {
        read.Ssh.Host = ReadXmlAttribute(ssh, "host", "");
        read.Ssh.User = ReadXmlAttribute(ssh, "user", "");
        read.Ssh.IdentityFile = ReadXmlAttribute(ssh, "identity", "");
        const std::string port = ReadXmlAttribute(ssh, "port", "");
        int value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The whole attribute has to be a number from 1 to 65535. "22x" stops before the end, "0"
        // and "70000" are out of range, and a longer number may overflow; each leaves the record's
        // default port.
        if (ec == std::errc() && end == port.data() + port.size() && value > 0 && value <= 65535)
            read.Ssh.Port = value;
    }
    if (const pugi::xml_node protection = FindChildElement(root, "protection")) {
        const auto flag = [&protection](std::string_view name) {
            const std::string text = ReadXmlAttribute(protection, name, "");
            // Only the first letter counts: "true" and "Yes" are true, while "1", "on" and a
            // missing attribute are false.
            return !text.empty() &&
                   (text[0] == 't' || text[0] == 'T' || text[0] == 'y' || text[0] == 'Y');
        };
        read.Production = flag("production");
        read.ReadOnly = flag("read_only");
    }
    rec = std::move(read);
    return true;
}

TConnections::TConnections(std::string folder, TPasswordVault& vault)
    : m_folder(std::move(folder))
    , m_vault(vault)
{
    // The slash is needed because paths are built as m_folder + name. The empty() test comes first
    // since back() on an empty string is undefined.
    if (m_folder.empty() || m_folder.back() != '/')
        m_folder += '/';
    // Creates the last folder of the path only; its parent must exist. A folder already there
    // keeps its mode.
    if (::mkdir(m_folder.c_str(), 0700) != 0 && errno != EEXIST)
        failOn(errno, "Cannot create the profile folder", m_folder);
}

TConnections::~TConnections() = default;

void TConnections::LoadAll()
{
    // Pointers and references to earlier profiles die here, before the folder is opened, so the
    // list is empty if listing throws.
    m_items.clear();
    DIR* dir = ::opendir(m_folder.c_str());
    if (!dir)
        failOn(errno, "Cannot list the profile folder", m_folder);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        // The name is copied because the next readdir may overwrite the entry.
        if (hasXmlExtension(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // readdir returns names in no fixed order; sorting makes the list, and with it FindByName's
    // choice, repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        auto profile = std::make_unique<TConnection>();
        profile->FileName = m_folder + name;
        std::string reason;
        // The profile is passed as its TConnectionRec base, so the assignment inside ParseProfile
        // leaves the FileName set above alone.
        if (!ReadProfile(profile->FileName, *profile, &reason)) {
            if (OnProfileSkipped)
                OnProfileSkipped(profile->FileName, reason);
            continue;
        }
        profile->Owner = this;
        m_items.push_back(std::move(profile));
    }
}

bool TConnections::ReadProfile(const std::string& path, TConnectionRec& rec, std::string* reason)
{
    std::string bytes;
    if (!readWholeFile(path, bytes, kMaxProfileFileBytes, reason))
        return false;
    TPasswordForm form = TPasswordForm::None;
    if (!ParseProfile(bytes, m_vault, rec, form)) {
        if (reason)
            *reason = "not a valid profile file";
        return false;
    }
    // insert reports true only for a path not seen before, which limits the warning to one per
    // file. The path is recorded even when no handler is set, so OnPasswordUnopened has to be in
    // place before the first read.
    if (form == TPasswordForm::Unopened && m_reportedPaths.insert(path).second &&
        OnPasswordUnopened)
        OnPasswordUnopened(path);
    return true;
}

std::string TConnections::writeProfile(const TConnectionRec& rec, const std::string& replaceable)
{
    // Sealing comes before any file is written, so a vault that throws leaves the folder as it
    // was. An empty password skips the vault, and so creates no key.
    const std::string text =
        FormatProfile(rec, rec.Password.empty() ? "" : m_vault.Seal(rec.Password));
    const std::string base = ProfileFileName(rec);
    for (int n = 0; n <= kMaxNameSuffix; ++n) {
        const std::string path = n == 0 ? m_folder + base + ".xml"
                                        : m_folder + base + " (" + std::to_string(n) + ").xml";
        // Tested before the attempt to create, which would find the old file in the way and move
        // on. With "a.xml" taken by another profile and "a (1).xml" replaceable, n = 0 fails and n
        // = 1 overwrites the profile's own file.
        if (path == replaceable) {
            writeFileAtomically(path, text, kProfileFileMode);
            return path;
        }
        if (createFileAtomically(path, text, kProfileFileMode))
            return path;
    }
    failOn(EEXIST, "Too many profiles named", m_folder + base);
}

std::string TConnections::SaveProfile(const TConnectionRec& rec)
{
    return writeProfile(rec, "");
}

std::string TConnections::ReplaceProfile(TConnection& profile, const TConnectionRec& rec)
{
    const std::string oldPath = profile.FileName;
    const std::string path = writeProfile(rec, oldPath);
    // The old file goes only after the new one is complete. If deleting it fails, both files exist
    // and the profile stays in the list; a file already gone is no error.
    if (path != oldPath && ::unlink(oldPath.c_str()) != 0 && errno != ENOENT)
        failOn(errno, "Cannot delete the old profile file", oldPath);
    remove(profile);
    return path;
}

void TConnections::DeleteProfile(TConnection& profile)
{
    if (::unlink(profile.FileName.c_str()) != 0 && errno != ENOENT)
        failOn(errno, "Cannot delete the profile file", profile.FileName);
    remove(profile);
}

TConnection* TConnections::FindByName(std::string_view name)
{
    for (const auto& item : m_items) {
        // Two files can share a name, since the ending is stripped in any case: of "a.XML" and
        // "a.xml" the first wins, as "X" sorts before "x".
        if (item->Name() == name)
            return item.get();
    }
    return nullptr;
}

void TConnections::remove(const TConnection& profile)
{
    // Compares addresses, not contents, because two profiles may hold equal values. The argument
    // refers to the element being erased and must not be used afterwards.
    const auto it = std::find_if(m_items.begin(), m_items.end(),
                                 [&](const auto& item) { return item.get() == &profile; });
    if (it != m_items.end())
        m_items.erase(it);
}

std::string PasswordUnopenedText(const std::string& profilePath)
{
    return FormatText(GetText("unit_connections.msgPasswordUnopened"), profileName(profilePath));
}
