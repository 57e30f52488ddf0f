/*
 * Looks up interface texts by dotted key in XML translations, falling back from the current
 * translation to a base one. TLanguageManager scans a folder by reading only the headers, creates
 * an unloaded TLanguage per valid file, and loads a document when its translation is selected. A
 * lookup goes from the free functions through the installed manager to the current TLanguage,
 * which walks its document, follows "::" references and asks its parent when it has nothing. The
 * expected order is scan, optionally add the built-in base, select, then look up.
 */
#include "core/shell/language.h"

#include "core/shell/ascii.h"
#include "core/shell/trace.h"
#include "core/shell/xml_layer.h"

#include <algorithm>
#include <filesystem>
#include <pugixml.hpp>
#include <system_error>

namespace fs = std::filesystem;

// The included text is the initializer, and the semicolon below ends the definition. The extern
// declaration in the header gives this const external linkage. FromText keeps a view of it, so the
// characters must last as long as the program.
const std::string_view kBuiltInRootLanguage =
#include "builtin_root_language.inc"
    ;

namespace {

// Longest chain of "::" references followed; a longer chain (a cycle) counts as missing.
constexpr int kMaxReferenceDepth = 16;
// Counts nodes of every type that headerOf visits, so comments and text before `meta` use up the
// limit too.
constexpr int kHeaderNodes = 64;
constexpr std::string_view kReference = "::";

// Not owned: the manager must outlive the lookups, or be replaced by null before it goes.
const TLanguageManager* g_manager = nullptr;

std::string_view lastPart(std::string_view key)
{
    const auto dot = key.rfind('.');
    return dot == std::string_view::npos ? key : key.substr(dot + 1);
}

// For "menu.file.open" this gives "::open". The leading "::" lets callers recognise a key without
// text, as ParseFunctionCatalog does.
std::string missingText(std::string_view key)
{
    return std::string(kReference) + std::string(lastPart(key));
}

// substr stops at the end of the value, so values shorter than the marker are simply no reference.
bool isReference(std::string_view value)
{
    return value.substr(0, kReference.size()) == kReference;
}

// The top-level element `root`: the document element itself or one of its children.
pugi::xml_node rootElement(const pugi::xml_document& doc)
{
    if (pugi::xml_node root = FindChildElement(doc, "root"))
        return root;
    return FindChildElement(doc.document_element(), "root");
}

// The next node after `node` in document order, or a null node at the end.
pugi::xml_node nextInDocument(pugi::xml_node node)
{
    if (pugi::xml_node child = node.first_child())
        return child;
    // Climbs until an ancestor has a following sibling. Above the document node the parent is
    // null, which ends the walk.
    while (node && !node.next_sibling())
        node = node.parent();
    return node ? node.next_sibling() : pugi::xml_node();
}

} // namespace

// Only records the names; nothing is read before Load. The file name is taken from m_path, not
// `path`, which has already been moved from; this relies on m_path being declared first.
TLanguage::TLanguage(std::string path, std::string displayName, const TLanguage* parent)
    : m_path(std::move(path))
    , m_fileName(fs::path(m_path).filename().string())
    , m_displayName(std::move(displayName))
    , m_parent(parent)
{
}

// The empty path marks a translation held in memory: Load then parses m_text, and UsesBuiltInBase
// tests for it. The file name is set afterwards because the constructor would derive an empty one.
std::unique_ptr<TLanguage> TLanguage::FromText(std::string fileName, std::string_view text,
                                               std::string displayName, const TLanguage* parent)
{
    auto language = std::make_unique<TLanguage>(std::string(), std::move(displayName), parent);
    language->m_fileName = std::move(fileName);
    language->m_text = text;
    return language;
}

// Defined here because the header only forward-declares pugi::xml_document, and unique_ptr needs
// the complete type to delete it.
TLanguage::~TLanguage() = default;

// Parses into a local document and stores it only on success, so m_doc never holds a half-read
// tree. Does nothing when already loaded.
bool TLanguage::Load()
{
    if (m_doc)
        return true;
    auto doc = std::make_unique<pugi::xml_document>();
    if (m_path.empty()) {
        if (!doc->load_buffer(m_text.data(), m_text.size(), kXmlParseOptions)) {
            Trace("Error loading the built-in language \"" + m_fileName + "\"");
            return false;
        }
        m_doc = std::move(doc);
        return true;
    }
    std::string reason;
    if (!LoadXmlFile(*doc, m_path, kXmlParseOptions, &reason)) {
        Trace("Error loading language file \"" + m_path + "\": " + reason);
        return false;
    }
    m_doc = std::move(doc);
    return true;
}

// Names and parent stay, so Load can be called again. Until then itemAttribute finds nothing and
// lookups go to the parent.
void TLanguage::Unload()
{
    m_doc.reset();
}

std::string TLanguage::GetText(std::string_view key) const
{
    return text(key, 0);
}

std::string TLanguage::GetHint(std::string_view key) const
{
    return hint(key, 0);
}

// The parent is asked for the same key at the same depth, since only "::" steps count towards the
// limit. Depths 0 to 16 are looked up; a seventeenth reference ends in missingText, which is how a
// cycle such as a to b to a stops.
std::string TLanguage::text(std::string_view key, int depth) const
{
    if (depth > kMaxReferenceDepth)
        return missingText(key);
    const std::string value = itemAttribute(key, "value");
    if (value.empty())
        return m_parent ? m_parent->text(key, depth) : missingText(key);
    // The view points into `value`, which stays alive until the recursive call returns.
    if (isReference(value))
        return text(std::string_view(value).substr(kReference.size()), depth + 1);
    return value;
}

// Follows the same steps as text(), but a reference leads to the other key's hint, not its text,
// and a missing hint is empty rather than marked with "::".
std::string TLanguage::hint(std::string_view key, int depth) const
{
    if (depth > kMaxReferenceDepth)
        return {};
    const std::string value = itemAttribute(key, "hint");
    if (value.empty())
        return m_parent ? m_parent->hint(key, depth) : std::string();
    if (isReference(value))
        return hint(std::string_view(value).substr(kReference.size()), depth + 1);
    return value;
}

// For "menu.file.open" it goes from `root` to group "menu", group "file" and then item "open"; a
// key without a dot names an item directly under `root`. A missing group or item is traced, even
// if the parent then supplies the text. A missing attribute or an unloaded document gives empty
// without a trace.
std::string TLanguage::itemAttribute(std::string_view key, const char* attribute) const
{
    if (!m_doc)
        return {};
    pugi::xml_node node = rootElement(*m_doc);
    std::string_view rest = key;
    for (auto dot = rest.find('.'); node && dot != std::string_view::npos; dot = rest.find('.')) {
        node = FindNamedChild(node, "group", rest.substr(0, dot));
        rest.remove_prefix(dot + 1);
    }
    if (node)
        node = FindNamedChild(node, "item", rest);
    if (!node) {
        Trace("Path reading error: \"" + std::string(key) + "\"");
        return {};
    }
    return FindAttribute(node, attribute).value();
}

namespace {

// The display name from the `meta` element among the first nodes of `doc`; false when there is
// none or it names another kind or version of file.
bool headerOf(const pugi::xml_document& doc, std::string& displayName)
{
    pugi::xml_node node = doc.first_child();
    for (int seen = 0; node && seen < kHeaderNodes; ++seen, node = nextInDocument(node)) {
        if (node.type() != pugi::node_element || !equalsNoCase(node.name(), "meta"))
            continue;
        // The first `meta` decides: if it does not match, later ones are not tried and displayName
        // is left untouched.
        if (!equalsNoCase(FindAttribute(node, "id").value(), "vantorel_language") ||
            !equalsNoCase(FindAttribute(node, "version").value(), "1.0.0"))
            return false;
        displayName = FindAttribute(node, "language").value();
        return true;
    }
    return false;
}

} // namespace

bool ReadLanguageHeader(const std::string& path, std::string& displayName)
{
    pugi::xml_document doc;
    // Only the beginning matters: a file whose body is broken still has a valid header.
    const auto result = LoadXmlFile(doc, path, pugi::parse_full | pugi::parse_ws_pcdata_single);
    // Parse errors do not end the check here; headerOf searches whatever nodes were read before
    // the error.
    if (result.status == pugi::status_file_not_found)
        return false;
    return headerOf(doc, displayName);
}

TLanguageManager::TLanguageManager(std::string folder)
    : m_folder(std::move(folder))
{
}

TLanguageManager::~TLanguageManager() = default;

// The base pointer and current index refer to the list being cleared, so they are reset with it.
// References obtained from Languages() before the call are no longer valid.
void TLanguageManager::ScanLanguages()
{
    m_languages.clear();
    m_base = nullptr;
    m_current = -1;

    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing; the list then ends
    // up empty.
    for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > 4 && endsWithNoCase(name, ".xml") && it->is_regular_file(ec))
            names.push_back(name);
    }
    // Directory order is unspecified. Sorting makes list positions repeatable and decides which
    // "root.xml" counts as the last.
    std::sort(names.begin(), names.end());

    std::vector<std::pair<std::string, std::string>> valid; // path, display name
    for (const std::string& name : names) {
        const std::string path = (fs::path(m_folder) / name).string();
        std::string displayName;
        if (ReadLanguageHeader(path, displayName))
            valid.emplace_back(path, displayName);
    }
    // The base is created first so that the others can point at it; it keeps its list position.
    size_t baseIndex = valid.size();
    // There is no break, so the last match wins: with "ROOT.XML" and "root.xml" side by side, the
    // lower-case one sorts later and becomes the base. An index equal to valid.size() means there
    // is no base.
    for (size_t i = 0; i < valid.size(); ++i) {
        if (equalsNoCase(fs::path(valid[i].first).filename().string(), "root.xml"))
            baseIndex = i;
    }
    std::unique_ptr<TLanguage> base;
    if (baseIndex < valid.size()) {
        base =
            std::make_unique<TLanguage>(valid[baseIndex].first, valid[baseIndex].second, nullptr);
        // Moving the unique_ptr into the list later does not move the object, so this pointer and
        // the parent pointers stay valid.
        m_base = base.get();
    }
    for (size_t i = 0; i < valid.size(); ++i) {
        if (i == baseIndex)
            m_languages.push_back(std::move(base));
        else
            m_languages.push_back(
                std::make_unique<TLanguage>(valid[i].first, valid[i].second, m_base));
    }
}

// The header is checked before anything changes, so a false result leaves the list and the current
// translation alone. The base is not parsed for lookups here; SelectLanguageIndex loads it.
bool TLanguageManager::AddBuiltInBase()
{
    if (m_base)
        return false;
    pugi::xml_document doc;
    std::string displayName;
    doc.load_buffer(kBuiltInRootLanguage.data(), kBuiltInRootLanguage.size(),
                    pugi::parse_full | pugi::parse_ws_pcdata_single);
    if (!headerOf(doc, displayName))
        return false;
    // Parents may change only while no translation is current, so the current one is released
    // first. Resetting the index also matters because the insertion below shifts later positions.
    if (m_current >= 0)
        m_languages[static_cast<size_t>(m_current)]->Unload();
    m_current = -1;
    auto base = TLanguage::FromText("root.xml", kBuiltInRootLanguage, displayName, nullptr);
    m_base = base.get();
    // Must run before the base is inserted: otherwise the base would become its own parent, and a
    // lookup of a missing key would recurse without end.
    for (const auto& language : m_languages)
        language->m_parent = m_base;
    // Finds the first name that sorts after "root.xml": with "de.xml" and "sv.xml" the base goes
    // between them.
    const auto place = std::find_if(m_languages.begin(), m_languages.end(), [](const auto& l) {
        return std::string_view(l->FileName()) > std::string_view("root.xml");
    });
    m_languages.insert(place, std::move(base));
    return true;
}

// Searches from the end so that the last match wins, the same choice ScanLanguages makes for the
// base.
bool TLanguageManager::SelectLanguage(std::string_view fileName)
{
    for (int i = LanguageCount() - 1; i >= 0; --i) {
        if (equalsNoCase(m_languages[static_cast<size_t>(i)]->FileName(), fileName))
            return SelectLanguageIndex(i);
    }
    return false;
}

// Choosing the current index again is harmless: Load returns at once and nothing is unloaded.
bool TLanguageManager::SelectLanguageIndex(int index)
{
    if (index < 0 || index >= LanguageCount())
        return false;
    TLanguage& chosen = *m_languages[static_cast<size_t>(index)];
    // The new file is loaded before the old one is let go, so a file that does not parse leaves
    // the current translation working.
    if (!chosen.Load())
        return false;
    // The base stays loaded while any translation is current: the others fall back to it.
    if (m_base && m_base != &chosen)
        m_base->Load();
    // The previous document is dropped to free its memory, unless it is the base, which the new
    // translation falls back to.
    if (m_current >= 0 && m_current != index) {
        TLanguage& previous = *m_languages[static_cast<size_t>(m_current)];
        if (&previous != m_base)
            previous.Unload();
    }
    m_current = index;
    return true;
}

std::string TLanguageManager::GetText(std::string_view key) const
{
    return m_current >= 0 ? m_languages[static_cast<size_t>(m_current)]->GetText(key)
                          : missingText(key);
}

std::string TLanguageManager::GetHint(std::string_view key) const
{
    return m_current >= 0 ? m_languages[static_cast<size_t>(m_current)]->GetHint(key)
                          : std::string();
}

// "::menu.open" gives GetText("menu.open"). Without a current translation the result is "::open",
// still marked as missing.
std::string TLanguageManager::ResolveText(std::string_view text) const
{
    return isReference(text) ? GetText(text.substr(kReference.size())) : std::string(text);
}

void InstallLanguageManager(const TLanguageManager* manager)
{
    g_manager = manager;
}

std::string GetText(std::string_view key)
{
    return g_manager ? g_manager->GetText(key) : missingText(key);
}

std::string GetHint(std::string_view key)
{
    return g_manager ? g_manager->GetHint(key) : std::string();
}

// Without a manager a reference still becomes the missing-key form, and plain text passes through
// unchanged.
std::string ResolveText(std::string_view text)
{
    if (g_manager)
        return g_manager->ResolveText(text);
    return isReference(text) ? missingText(text.substr(kReference.size())) : std::string(text);
}

// The value goes straight to the output and is not searched again, so "Open %s?" with the value
// "a%s" gives "Open a%s?". `format` shrinks after each hit, which makes `pos` relative to the
// remaining part.
std::string FormatText(std::string_view format, std::string_view value)
{
    std::string out;
    for (size_t pos = format.find("%s"); pos != std::string_view::npos; pos = format.find("%s")) {
        out.append(format.substr(0, pos));
        out.append(value);
        format.remove_prefix(pos + 2);
    }
    out.append(format);
    return out;
}
