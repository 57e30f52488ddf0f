/*
 * Reads the catalogue of SQL functions, grouped under captions, and finds the file it is stored
 * in. Both the text and the file entry points parse into a local document and share groupsOf,
 * which copies everything out, so the result does not depend on the document. The path search and
 * the installed path are independent of parsing: the caller picks a path, installs it, and passes
 * one to ReadFunctionCatalog itself.
 */
#include "core/shell/function_catalog.h"

#include "core/shell/xml_layer.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCatalogFile = "sql_functions.xml";
// A group name that starts with this is a key for the lookup, not a caption.
constexpr std::string_view kReference = "::";
// How many folders above the program a source tree is looked for.
constexpr int kSourceTreeLevels = 6;

std::string g_installedPath;

// Returns a view into the same characters, so the result is valid only as long as the text behind
// it; text of blanks alone gives an empty view.
std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string attribute(pugi::xml_node node, std::string_view name)
{
    return std::string(trimmed(FindAttribute(node, name).value()));
}

// A name such as "::Dates" asks the lookup for "Dates"; other names are used as they stand.
// Without a lookup, or when the answer is itself still a reference, the result is empty and
// groupsOf leaves the group out.
std::string caption(const std::string& name, const TCatalogLookup& lookup)
{
    if (name.compare(0, kReference.size(), kReference) != 0)
        return name;
    std::string text = lookup ? lookup(std::string_view(name).substr(kReference.size())) : "";
    if (text.compare(0, kReference.size(), kReference) == 0)
        return {};
    return text;
}

std::vector<TSqlFunctionGroup> groupsOf(const pugi::xml_document& doc, const TCatalogLookup& lookup)
{
    std::vector<TSqlFunctionGroup> groups;
    for (pugi::xml_node group : doc.document_element().children()) {
        if (group.type() != pugi::node_element || !SameText(group.name(), "group"))
            continue;
        TSqlFunctionGroup entry;
        entry.Caption = caption(attribute(group, "name"), lookup);
        // Skips the group together with its functions. A group that has a caption but no functions
        // is kept.
        if (entry.Caption.empty())
            continue;
        for (pugi::xml_node function : group.children()) {
            if (function.type() != pugi::node_element || !SameText(function.name(), "function"))
                continue;
            entry.Functions.push_back({attribute(function, "name"), attribute(function, "value")});
        }
        groups.push_back(std::move(entry));
    }
    return groups;
}

bool isFile(const fs::path& path)
{
    // The error_code overload reports a missing or unreadable path as false instead of throwing.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

} // namespace

std::vector<TSqlFunctionGroup> ParseFunctionCatalog(std::string_view xml,
                                                    const TCatalogLookup& lookup)
{
    pugi::xml_document doc;
    // Text that does not parse gives the same empty list as a catalogue without groups.
    if (!doc.load_buffer(xml.data(), xml.size(), kXmlParseOptions))
        return {};
    return groupsOf(doc, lookup);
}

std::vector<TSqlFunctionGroup> ReadFunctionCatalog(const std::string& path,
                                                   const TCatalogLookup& lookup)
{
    pugi::xml_document doc;
    if (!LoadXmlFile(doc, path))
        return {};
    return groupsOf(doc, lookup);
}

// The first existing file wins: the user's own copy in `home`, then the places beside an installed
// program, then a source tree above it.
std::string functionCatalogPath(const std::string& home, const std::string& programFile)
{
    const fs::path own = fs::path(home) / kCatalogFile;
    if (isFile(own))
        return own.string();
    const fs::path programFolder = fs::path(programFile).parent_path();
    if (!programFolder.empty()) {
        const fs::path candidates[] = {
            programFolder / kCatalogFile,
            (programFolder / ".." / "share" / "vantorel-tessaly" / kCatalogFile).lexically_normal(),
        };
        for (const fs::path& candidate : candidates) {
            if (isFile(candidate))
                return candidate.string();
        }
        fs::path folder = programFolder;
        // Stops at the root, whose parent is itself. From "/src/build/bin" it tries "/src/build",
        // "/src" and "/".
        for (int level = 0; level < kSourceTreeLevels && folder.has_parent_path() &&
                            folder.parent_path() != folder;
             ++level) {
            folder = folder.parent_path();
            // The "languages" folder has to be there as well, so that an unrelated "data" folder
            // higher up is less likely to be taken.
            if (isFile(folder / "data" / kCatalogFile) && fs::exists(folder / "languages"))
                return (folder / "data" / kCatalogFile).string();
        }
    }
    // Nothing was found: the path in `home` is returned all the same, so a result does not prove
    // that the file exists.
    return own.string();
}

void InstallFunctionCatalogPath(std::string path)
{
    g_installedPath = std::move(path);
}

const std::string& InstalledFunctionCatalogPath()
{
    // Empty until a path is installed. The reference is to the shared string, so a later install
    // changes what an earlier caller sees.
    return g_installedPath;
}
