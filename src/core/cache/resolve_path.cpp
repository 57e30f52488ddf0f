#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/catalog_rows.h"
#include "core/cache/sql_names.h"

namespace {

// The first back-quoted name of `text` (back-ticks doubled inside read as one), trimmed, and what
// follows its closing back-tick. False when there is none, it is not closed, or it is empty.
bool firstQuotedName(std::string_view text, std::string& name, std::string_view& rest)
{
    size_t pos = text.find('`');
    if (pos == std::string_view::npos || !readName(text, pos, name))
        return false;
    name = std::string(trimBlanks(name));
    rest = text.substr(pos);
    return !name.empty();
}

// The table of `database` that `text` names by one back-quoted name, loading the table list with
// view details; null when the text holds more than that name or no such table exists.
TCacheTable* resolveTable(std::string_view text, TCacheDatabase& database)
{
    std::string name;
    std::string_view rest;
    if (!firstQuotedName(text, name, rest) || !trimBlanks(rest).empty())
        return nullptr;
    database.Tables.Load(true);
    return database.Tables.Find(name);
}

} // namespace

TCacheConnection::TResolvedPath TCacheConnection::ResolvePath(std::string_view path,
                                                              TCacheDatabase* defaultDatabase)
{
    TResolvedPath resolved;
    std::string name;
    std::string_view rest;
    if (!firstQuotedName(path, name, rest))
        return resolved;
    Databases->Load();
    TCacheDatabase* database = Databases->Find(name);
    if (!database) {
        if (defaultDatabase)
            resolved.table = resolveTable(path, *defaultDatabase);
        return resolved;
    }
    if (trimBlanks(rest).empty())
        resolved.database = database;
    else
        resolved.table = resolveTable(rest, *database);
    return resolved;
}
