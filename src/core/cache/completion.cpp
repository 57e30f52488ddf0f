/*
 * Turns the text before the caret into a list of names to insert. BuildProposals looks at the last
 * byte: after a full stop, ReadDottedPath reads the path backwards into back-quoted form, that
 * path is resolved to a table or a database, and the matching list is built from it. Otherwise the
 * current database, or failing that the list of databases, is the source. `mayReadServer` is
 * handed down to the steps that could load something; when it is false, resolveCached takes the
 * place of the session's ResolvePath, so the work stays within the cache.
 */
#include "core/cache/completion.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_fields.h"
#include "core/cache/cache_tables.h"
#include "core/cache/routines.h"

#include <algorithm>

namespace {

bool isPathDelimiter(char c)
{
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
    // pass the "<= 32" test, cutting names at non-ASCII letters.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 32 || u == 127)
        return true;
    // "$", "_", "@" and "#" are absent, so they can be part of an unquoted name.
    static constexpr std::string_view kDelimiters = "!\"'()*+,-./:;<=>?[\\]^{|}`";
    return kDelimiters.find(c) != std::string_view::npos;
}

std::string backQuote(std::string_view name)
{
    std::string out = "`";
    for (char c : name) {
        out += c;
        if (c == '`')
            out += '`';
    }
    out += '`';
    return out;
}

// Reads the segment that ends at `end` (exclusive) backwards; sets `begin` to its first byte
// (the opening quote for a quoted name). False when no segment ends there.
bool readSegmentBackwards(std::string_view text, size_t end, size_t& begin, std::string& name)
{
    if (end == 0)
        return false;
    const char last = text[end - 1];
    if (last == '`' || last == '"') {
        // A quoted name: the opening quote is the first one, going backwards, that is not one
        // of a doubled pair.
        std::string reversed;
        // `pos` counts the bytes still to look at, starting before the closing quote. For "x""y"
        // the scan takes y, then the doubled pair as one quote, then x, and stops at the opening
        // quote with the name x"y.
        size_t pos = end - 1;
        while (pos > 0) {
            const char c = text[pos - 1];
            if (c == last) {
                // The pair has to be tested before the single quote; otherwise its right half
                // would be taken for the opening quote and the name cut short.
                if (pos >= 2 && text[pos - 2] == last) {
                    reversed += c;
                    pos -= 2;
                    continue;
                }
                begin = pos - 1;
                name.assign(reversed.rbegin(), reversed.rend());
                return !name.empty();
            }
            reversed += c;
            --pos;
        }
        return false; // not opened on this line
    }
    size_t pos = end;
    while (pos > 0 && !isPathDelimiter(text[pos - 1]))
        --pos;
    if (pos == end)
        return false;
    begin = pos;
    name = std::string(text.substr(pos, end - pos));
    return true;
}

void addTables(const TCacheDatabase& database, TTableKind kind, TProposalKind proposal,
               std::vector<TProposal>& out)
{
    for (const auto& table : database.Tables) {
        if (table->Kind == kind)
            out.push_back({proposal, table->Name, table->Name});
    }
}

void addRoutines(const TCacheDatabase& database, TRoutineKind kind, TProposalKind proposal,
                 std::vector<TProposal>& out)
{
    for (const auto& routine : database.Routines) {
        if (routine->Kind == kind)
            out.push_back({proposal, routine->Name, routine->Name + "()"});
    }
}

std::vector<TProposal> databaseProposals(TCacheConnection& session, bool mayReadServer)
{
    if (mayReadServer)
        session.Databases->Load();
    std::vector<TProposal> out;
    for (const auto& database : *session.Databases)
        out.push_back({TProposalKind::Database, database->Name, database->Name});
    return out;
}

std::vector<TProposal> objectProposals(TCacheDatabase& database, bool mayReadServer)
{
    if (mayReadServer) {
        database.Tables.Load(true);
        database.Owner().LoadRoutines();
    }
    std::vector<TProposal> out;
    // One pass per kind over the same list groups the result in the order of TProposalKind; within
    // a kind the cache's order stays.
    addTables(database, TTableKind::BaseTable, TProposalKind::Table, out);
    addTables(database, TTableKind::Temporary, TProposalKind::Temporary, out);
    addTables(database, TTableKind::View, TProposalKind::View, out);
    addTables(database, TTableKind::SystemView, TProposalKind::SystemView, out);
    addRoutines(database, TRoutineKind::Procedure, TProposalKind::Procedure, out);
    addRoutines(database, TRoutineKind::Function, TProposalKind::Function, out);
    return out;
}

std::vector<TProposal> fieldProposals(TCacheTable& table, bool mayReadServer)
{
    if (mayReadServer)
        table.LoadFields();
    std::vector<TProposal> out;
    for (const auto& field : table.Fields)
        out.push_back({TProposalKind::Field, field->Name, field->Name});
    return out;
}

// The segments of a back-quoted path as ReadDottedPath writes it.
std::vector<std::string> splitQuotedPath(std::string_view path)
{
    std::vector<std::string> names;
    size_t pos = 0;
    while (pos < path.size() && path[pos] == '`') {
        std::string name;
        ++pos;
        while (pos < path.size()) {
            if (path[pos] == '`') {
                if (pos + 1 < path.size() && path[pos + 1] == '`') {
                    name += '`';
                    pos += 2;
                    continue;
                }
                break;
            }
            name += path[pos++];
        }
        names.push_back(std::move(name));
        // For "`shop`.`orders`" the first turn stops at 5, the closing back-tick, and goes on at
        // 7, the next opening one. After the last name `pos` lies past the end, which ends the
        // outer loop.
        pos += 2; // closing back-tick and full stop
    }
    return names;
}

// ResolvePath over what the cache holds, sending nothing.
TCacheConnection::TResolvedPath resolveCached(TCacheConnection& session, std::string_view path,
                                              TCacheDatabase* defaultDatabase)
{
    TCacheConnection::TResolvedPath resolved;
    const std::vector<std::string> names = splitQuotedPath(path);
    if (names.empty() || names.size() > 2)
        return resolved;
    // A single name is tried as a database first and only then as a table of `defaultDatabase`, so
    // a database hides a table of the same name. With two names the first must be a database the
    // cache knows, else nothing is resolved.
    TCacheDatabase* database = session.Databases->Find(names[0]);
    if (!database) {
        if (defaultDatabase && names.size() == 1)
            resolved.table = defaultDatabase->Tables.Find(names[0]);
        return resolved;
    }
    if (names.size() == 1)
        resolved.database = database;
    else
        resolved.table = database->Tables.Find(names[1]);
    return resolved;
}

} // namespace

std::string ReadDottedPath(std::string_view text)
{
    std::vector<std::string> segments;
    size_t end = text.size();
    for (;;) {
        size_t begin = 0;
        std::string name;
        if (!readSegmentBackwards(text, end, begin, name))
            break;
        segments.push_back(std::move(name));
        if (begin == 0 || text[begin - 1] != '.')
            break;
        // Steps over the full stop to the segment before it. When none can be read there, the
        // segments found so far make up the path: "(.orders" gives "`orders`".
        end = begin - 1;
    }
    std::string path;
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        if (!path.empty())
            path += '.';
        path += backQuote(*it);
    }
    return path;
}

bool EndsCompletionName(char c)
{
    return c == '(' || c == ')' || c == '[' || c == ']' || c == '.' || c == ' ';
}

std::vector<TProposal> BuildProposals(TCacheConnection& session, std::string_view lineBeforeCaret,
                                      TCacheDatabase* currentDatabase, bool mayReadServer)
{
    if (!lineBeforeCaret.empty() && lineBeforeCaret.back() == '.') {
        const std::string path =
            ReadDottedPath(lineBeforeCaret.substr(0, lineBeforeCaret.size() - 1));
        // A full stop after something that is no name, as in ").", proposes nothing instead of
        // falling back to the current database.
        if (path.empty())
            return {};
        const TCacheConnection::TResolvedPath target =
            mayReadServer ? session.ResolvePath(path, currentDatabase)
                          : resolveCached(session, path, currentDatabase);
        if (target.table)
            return fieldProposals(*target.table, mayReadServer);
        if (target.database)
            return objectProposals(*target.database, mayReadServer);
        return {};
    }
    // A word begun before the caret does not filter the list: "select * from ord" gets the same
    // proposals as "select * from ".
    if (currentDatabase)
        return objectProposals(*currentDatabase, mayReadServer);
    return databaseProposals(session, mayReadServer);
}
