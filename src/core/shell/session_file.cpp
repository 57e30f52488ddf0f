/*
 * Finds or creates the XML file that belongs to a host, database and user, and carries its script
 * list between disk and memory. Open must come first: it sets the folder that Write uses, picks
 * the document and fills the list through readScripts. SetScripts changes only the list in memory;
 * Write puts it into the document and saves the whole document, so unrelated content survives.
 * Files are matched by their root attributes, not by their names.
 */
#include "core/shell/session_file.h"

#include "core/shell/atomic_file.h"
#include "core/shell/text_format.h"
#include "core/shell/xml_layer.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace {

constexpr mode_t kSessionFileMode = 0600;
constexpr std::string_view kRootName = "vantorel_session";
constexpr std::string_view kScriptsName = "scripts";
constexpr std::string_view kScriptName = "script";
constexpr std::string_view kIndent = "        ";
constexpr std::string_view kLineEnd = "\r\n";

[[noreturn]] void failOn(int error, const std::string& what, const std::string& path)
{
    throw std::system_error(error, std::generic_category(), what + " \"" + path + "\"");
}

bool isXmlName(std::string_view name)
{
    // The size test leaves out a file named just ".xml".
    return name.size() > 4 && SameText(name.substr(name.size() - 4), ".xml");
}

std::string newFileText(const std::string& host, const std::string& database,
                        const std::string& userName)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    text += kLineEnd;
    // The host is stored in its display form, the same form that Open compares with. Escaping
    // keeps quotes or "&" in a value from breaking the attribute.
    text += "<vantorel_session version=\"1.0.0\" host=\"" + EscapeXml(HostDisplayName(host)) +
            "\" database=\"" + EscapeXml(database) + "\" username=\"" + EscapeXml(userName) + "\">";
    text += kLineEnd;
    text += std::string(kIndent) + "<scripts>" + std::string(kLineEnd);
    text += std::string(kIndent) + "</scripts>" + std::string(kLineEnd);
    text += "</vantorel_session>";
    text += kLineEnd;
    return text;
}

} // namespace

// Starts with an empty document so that m_doc is never null; readScripts and writeScripts
// dereference it unchecked.
TSessionFile::TSessionFile()
    : m_doc(std::make_unique<pugi::xml_document>())
{
}

// Defined here because the header only declares pugi::xml_document, and unique_ptr needs the
// complete type to delete it.
TSessionFile::~TSessionFile() = default;

std::string TSessionFile::FileName(const std::string& host, const std::string& database,
                                   const std::string& userName)
{
    std::string name = HostDisplayName(host);
    if (!database.empty())
        name += "." + database;
    if (!userName.empty())
        name += " - " + userName;
    for (char& c : name) {
        // Where char is signed, the bytes of UTF-8 letters are negative and would pass for control
        // characters without this conversion.
        const auto u = static_cast<unsigned char>(c);
        if (c == ':' || c == '/' || c == '\\' || c == '*' || u < 0x20 || u == 0x7F)
            c = '-';
    }
    // Keeps the file from being hidden: an empty host with database "shop" gives "-.shop.xml".
    if (name.empty() || name.front() == '.')
        name.insert(name.begin(), '-');
    return name + ".xml";
}

void TSessionFile::Open(const std::string& folder, const std::string& host,
                        const std::string& database, const std::string& userName)
{
    m_folder = folder;
    if (m_folder.empty() || m_folder.back() != '/')
        m_folder += '/';
    // Creates only the last level; the parent folder must exist.
    if (::mkdir(m_folder.c_str(), 0700) != 0 && errno != EEXIST)
        failOn(errno, "Cannot create the session folder", m_folder);

    DIR* dir = ::opendir(m_folder.c_str());
    if (!dir)
        failOn(errno, "Cannot list the session folder", m_folder);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (isXmlName(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // readdir promises no order, so sorting makes the choice repeatable when several files match.
    std::sort(names.begin(), names.end());

    const std::string displayHost = HostDisplayName(host);
    for (const std::string& name : names) {
        // Each candidate gets its own document, so a file that does not match leaves m_doc as it
        // was.
        auto doc = std::make_unique<pugi::xml_document>();
        if (!LoadXmlFile(*doc, m_folder + name))
            continue;
        const pugi::xml_node root = doc->document_element();
        if (!SameText(root.name(), kRootName))
            continue;
        if (SameText(ReadXmlAttribute(root, "host", ""), displayHost) &&
            SameText(ReadXmlAttribute(root, "database", ""), database) &&
            SameText(ReadXmlAttribute(root, "username", ""), userName)) {
            m_doc = std::move(doc);
            m_path = m_folder + name;
            readScripts();
            return;
        }
    }

    const std::string path = m_folder + FileName(host, database, userName);
    const std::string text = newFileText(host, database, userName);
    // Written before m_doc and m_path change, so both keep their earlier values if this throws.
    writeFileAtomically(path, text, kSessionFileMode);
    m_doc = std::make_unique<pugi::xml_document>();
    m_doc->load_buffer(text.data(), text.size(), kXmlParseOptions);
    m_path = path;
    readScripts();
}

void TSessionFile::SetScripts(std::vector<TSessionScript> scripts)
{
    m_scripts = std::move(scripts);
    m_scriptsChanged = true;
}

void TSessionFile::readScripts()
{
    m_scripts.clear();
    m_scriptsChanged = false;
    const pugi::xml_node root = FindChildElement(*m_doc, kRootName);
    const pugi::xml_node scripts = FindChildElement(root, kScriptsName);
    // When the root or `scripts` is missing, the null node has no children and the list stays
    // empty.
    for (const pugi::xml_node script : scripts.children()) {
        if (script.type() != pugi::node_element || !SameText(script.name(), kScriptName))
            continue;
        m_scripts.push_back({ReadXmlAttribute(script, "filename", ""), script.text().get(),
                             SameText(ReadXmlAttribute(script, "active", "false"), "true")});
    }
}

void TSessionFile::writeScripts()
{
    pugi::xml_node root = FindChildElement(*m_doc, kRootName);
    if (!root)
        return;
    pugi::xml_node scripts = FindChildElement(root, kScriptsName);
    if (!scripts)
        scripts = root.append_child(std::string(kScriptsName).c_str());
    // Everything inside `scripts` goes, including comments and unknown elements; the rest of the
    // document is untouched.
    while (pugi::xml_node child = scripts.first_child())
        scripts.remove_child(child);
    for (const TSessionScript& entry : m_scripts) {
        pugi::xml_node script = scripts.append_child(std::string(kScriptName).c_str());
        // A file name takes precedence: an entry with both a name and a text is saved without the
        // text.
        if (!entry.fileName.empty())
            script.append_attribute("filename") = entry.fileName.c_str();
        else
            script.text().set(entry.text.c_str());
        if (entry.active)
            script.append_attribute("active") = "true";
    }
}

void TSessionFile::Write(const std::string& host, const std::string& database,
                         const std::string& userName)
{
    // The flag stays set until the next Open, so later calls rebuild the same list, which changes
    // nothing.
    if (m_scriptsChanged)
        writeScripts();
    // The name follows the arguments, not m_path, so the file written can differ from the one that
    // was opened, and Path still names the latter.
    writeFileAtomically(m_folder + FileName(host, database, userName),
                        FormatXmlDocument(*m_doc, kIndent, kLineEnd), kSessionFileMode);
}
