/*
 * Keeps the client's settings as one XML tree that is read, changed in place and written back
 * whole. The typed readers and writers share findProperty, which walks a dotted key down to its
 * node and gives a null node when a step fails; the XML helpers then return the fallback or false.
 * The free functions at the end forward to the one installed TConfig, so InstallConfig has to run
 * before they can see any setting.
 */
#include "core/shell/config.h"

#include "core/shell/atomic_file.h"
#include "core/shell/trace.h"
#include "core/shell/xml_layer.h"

#include <cerrno>
#include <pugixml.hpp>
#include <sys/stat.h>

// The header's extern declaration gives this constant external linkage; without it, a const at
// namespace scope would be private to this file. The included text supplies the initialiser.
const std::string_view kShippedClientXml =
#include "shipped_client_xml.inc"
    ;

namespace {

constexpr mode_t kConfigFileMode = 0644;
// Comments are kept in the tree because Save writes the tree back whole; otherwise the first save
// would drop them from the user's file.
constexpr unsigned kConfigParseOptions = kXmlParseOptions | pugi::parse_comments;

// Not owned: the installed object has to outlive its use, or be replaced by null before it is
// destroyed.
TConfig* g_config = nullptr;

// The installed configuration; without one, a trace says so.
TConfig* installed()
{
    if (!g_config)
        Trace("Path reading error: config not found!");
    return g_config;
}

} // namespace

TConfig::TConfig()
    : m_doc(std::make_unique<pugi::xml_document>())
{
}

TConfig::~TConfig() = default;

bool TConfig::Load(const std::string& path)
{
    m_path = path;
    // This default covers a file that parses but holds no document element.
    std::string reason = "no root element";
    m_loaded = LoadXmlFile(*m_doc, path, kConfigParseOptions, &reason) && m_doc->document_element();
    m_loadError = m_loaded ? "" : "Cannot read \"" + path + "\": " + reason;
    // Drops whatever was parsed before the failure, so no partial tree remains.
    if (!m_loaded)
        m_doc->reset();
    return m_loaded;
}

bool TConfig::LoadOrSeed(const std::string& path)
{
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link counts as existing and goes to
    // Load. So does any error but ENOENT, such as a denied folder; seeding there could let Save
    // replace settings that merely could not be read.
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT)
        return LoadText(kShippedClientXml, path);
    return Load(path);
}

// load_buffer parses a copy, so `bytes` may go away afterwards. A failure leaves LoadError empty,
// unlike in Load; callers have to look at the result.
bool TConfig::LoadText(std::string_view bytes, const std::string& path)
{
    m_path = path;
    m_loadError.clear();
    m_loaded = m_doc->load_buffer(bytes.data(), bytes.size(), kConfigParseOptions) &&
               m_doc->document_element();
    if (!m_loaded)
        m_doc->reset();
    return m_loaded;
}

void TConfig::Save() const
{
    if (m_loaded)
        writeFileAtomically(m_path, Text(), kConfigFileMode);
}

std::string TConfig::Text() const
{
    return FormatXmlDocument(*m_doc, "        ", "\r\n");
}

namespace {

// The property that `key` names, or a null node (and a trace) when a step finds nothing.
pugi::xml_node findProperty(const pugi::xml_document& doc, bool loaded, std::string_view key)
{
    if (!loaded) {
        Trace("Path reading error: config not found!");
        return {};
    }
    pugi::xml_node node = doc.document_element();
    // For "updates.server" the first pass finds the group "updates" and leaves "server", which has
    // no dot and is looked up as a property in that group. A key without a dot names a property
    // directly under the document element.
    std::string_view rest = key;
    for (;;) {
        const auto dot = rest.find('.');
        if (dot == std::string_view::npos) {
            node = FindNamedChild(node, "property", rest);
            break;
        }
        node = FindNamedChild(node, "group", rest.substr(0, dot));
        if (!node)
            break;
        rest.remove_prefix(dot + 1);
    }
    if (!node)
        Trace("Path reading error: \"" + std::string(key) + "\"");
    return node;
}

} // namespace

std::string TConfig::ReadString(std::string_view key, std::string_view fallback) const
{
    return ReadXmlText(findProperty(*m_doc, m_loaded, key), fallback);
}

int TConfig::ReadInt(std::string_view key, int fallback) const
{
    return ReadXmlInt(findProperty(*m_doc, m_loaded, key), fallback);
}

bool TConfig::ReadBool(std::string_view key, bool fallback) const
{
    return ReadXmlBool(findProperty(*m_doc, m_loaded, key), fallback);
}

bool TConfig::WriteString(std::string_view key, std::string_view value)
{
    return WriteXmlText(findProperty(*m_doc, m_loaded, key), value);
}

bool TConfig::WriteInt(std::string_view key, int value)
{
    return WriteXmlInt(findProperty(*m_doc, m_loaded, key), value);
}

bool TConfig::WriteBool(std::string_view key, bool value)
{
    return WriteXmlBool(findProperty(*m_doc, m_loaded, key), value);
}

void InstallConfig(TConfig* config)
{
    g_config = config;
}

std::string ReadConfigString(std::string_view key, std::string_view fallback)
{
    TConfig* config = installed();
    return config ? config->ReadString(key, fallback) : std::string(fallback);
}

int ReadConfigInt(std::string_view key, int fallback)
{
    TConfig* config = installed();
    return config ? config->ReadInt(key, fallback) : fallback;
}

bool ReadConfigBool(std::string_view key, bool fallback)
{
    TConfig* config = installed();
    return config ? config->ReadBool(key, fallback) : fallback;
}

bool WriteConfigString(std::string_view key, std::string_view value)
{
    TConfig* config = installed();
    return config && config->WriteString(key, value);
}

bool WriteConfigInt(std::string_view key, int value)
{
    TConfig* config = installed();
    return config && config->WriteInt(key, value);
}

bool WriteConfigBool(std::string_view key, bool value)
{
    TConfig* config = installed();
    return config && config->WriteBool(key, value);
}
