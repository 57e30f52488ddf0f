#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The catalogue of SQL functions that the SQL view's Functions panel lists: an XML file
// "sql_functions.xml" with any root element; under it elements "group" (attribute "name"), under
// each group elements "function" (attributes "name", the caption, and "value", the text to
// insert). Element and attribute names are compared without regard to case, attribute values are
// trimmed, other elements are ignored.

struct TSqlFunction {
    std::string Name;
    std::string Value;
};

struct TSqlFunctionGroup {
    std::string Caption;
    std::vector<TSqlFunction> Functions;
};

// Turns a translation key into its text.
using TCatalogLookup = std::function<std::string(std::string_view key)>;

// The groups of the catalogue text `xml`, in document order. A group name beginning with "::" is
// a translation key: the rest of the name, looked up by `lookup`, is the caption; a text that
// comes back beginning with "::" (the marker of a key without text) counts as empty. Any other
// name is the caption as written. A group whose caption is empty is left out with its functions.
// A text that does not parse gives no groups.
std::vector<TSqlFunctionGroup> ParseFunctionCatalog(std::string_view xml,
                                                    const TCatalogLookup& lookup);
// ParseFunctionCatalog of the file at `path`; no groups when it cannot be read.
std::vector<TSqlFunctionGroup> ReadFunctionCatalog(const std::string& path,
                                                   const TCatalogLookup& lookup);

// The catalogue file: the first "sql_functions.xml" that exists of: the home's, the one next to
// the program, the installed one "<program folder>/../share/vantorel-tessaly/sql_functions.xml",
// and "data/sql_functions.xml" of a source tree in a folder above the program (a build run from
// its build folder). The home's path when none exists.
std::string functionCatalogPath(const std::string& home, const std::string& programFile);

// The catalogue path of this run, set once at start; empty (the default) when none was set.
void InstallFunctionCatalogPath(std::string path);
const std::string& InstalledFunctionCatalogPath();
