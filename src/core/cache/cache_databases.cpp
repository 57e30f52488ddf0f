/*
 * Keeps the cached list of server databases and, under each, its tables, triggers and stored
 * routines, filled on demand from catalog queries. Each database reaches the server through its
 * owning list, which holds the session, so the list must outlive its databases. The table and
 * trigger state belongs to one database, while routines are read for the whole list by one
 * statement and guarded by one shared flag. The database list has to be loaded before the
 * routines, because routine rows are handed out to databases already in it. Resets only clear
 * flags and lists; the next load call reads again.
 */
#include "core/cache/cache_databases.h"

#include "core/cache/cache_connection.h"
#include "core/cache/catalog_rows.h"
#include "core/cache/sql_names.h"
#include "core/shell/ascii.h"

#include <map>
#include <memory>
#include <tuple>
#include <utility>

namespace {

// "READS_SQL_DATA" (mysql.proc) or "READS SQL DATA" (information_schema) to "reads sql data".
std::string dataAccessWords(std::string_view text)
{
    std::string out = lowerAscii(text);
    for (char& c : out) {
        if (c == '_')
            c = ' ';
    }
    return out;
}

// One routine row, in either source's column names. mysql.proc writes the character set and
// collation of a function's string result into "returns"; information_schema gives them in
// columns of their own (empty names: the source has no such column).
struct TRoutineColumns {
    std::string_view database, kind, name, params, body, comment, returns, charset, collation;
};
// The initializers are positional, so they must follow the member order of TRoutineColumns.
constexpr TRoutineColumns kProcColumns{"db",      "type", "name", "param_list", "body", "comment",
                                       "returns", "",     ""};
// The empty parameter column makes readRoutine leave Params alone; LoadRoutines fills it
// afterwards from information_schema.parameters.
constexpr TRoutineColumns kSchemaColumns{
    "routine_schema",     "routine_type",    "routine_name",   "",
    "routine_definition", "routine_comment", "dtd_identifier", "character_set_name",
    "collation_name"};

// The return type of a function as mysql.proc writes it, for example
// "varchar(20) CHARSET latin1 COLLATE latin1_bin": the type, then the character set and the
// collation where the source names them apart and the type does not say them already.
std::string readReturns(const TMyQuery& q, const TRoutineColumns& c)
{
    // With a type of "varchar(20)", charset "latin1" and collation "latin1_bin" the result is
    // "varchar(20) CHARSET latin1 COLLATE latin1_bin". A type that already holds " charset " is
    // returned as it is, so the clause is not written twice.
    std::string returns = q.asString(c.returns);
    if (c.charset.empty() || containsNoCase(returns, " charset "))
        return returns;
    // A return type without characters, such as int, has no character set, and then the collation
    // is not looked at either.
    const std::string charset = q.asString(c.charset);
    if (charset.empty())
        return returns;
    returns += " CHARSET " + charset;
    const std::string collation = q.asString(c.collation);
    if (!collation.empty())
        returns += " COLLATE " + collation;
    return returns;
}

TRoutine readRoutine(const TMyQuery& q, const TRoutineColumns& c)
{
    TRoutine r;
    r.Kind = ParseRoutineKind(q.asString(c.kind));
    // Any text other than "invoker" is read as definer, which is also the server's default for a
    // routine.
    r.Security = equalsNoCase(q.asString("security_type"), "invoker") ? TRoutineSecurity::Invoker
                                                                      : TRoutineSecurity::Definer;
    r.Deterministic = equalsNoCase(q.asString("is_deterministic"), "YES");
    r.Name = q.asString(c.name);
    if (!c.params.empty())
        r.Params = q.asString(c.params);
    r.Body = q.asString(c.body);
    r.Definer = q.asString("definer");
    r.Comment = q.asString(c.comment);
    // Only functions have a return type, so Returns stays empty for procedures. Kind must
    // therefore be set before this test.
    if (r.Kind == TRoutineKind::Function)
        r.Returns = readReturns(q, c);
    r.DataAccess = dataAccessWords(q.asString("sql_data_access"));
    r.SqlMode = q.asString("sql_mode");
    return r;
}

using TRoutineKey = std::tuple<std::string, std::string, TRoutineKind>;

// Parameter lists of every routine from information_schema.parameters: mode (procedures only),
// back-quoted name and type, joined by ", ", in ordinal order.
std::map<TRoutineKey, std::string> readParameterLists(TCacheConnection& session)
{
    // The kind is part of the key because a procedure and a function of one database may share a
    // name.
    std::map<TRoutineKey, std::string> lists;
    TQueryResult result;
    // Position 0 is the return value of a function, not a parameter, so it is left out. The sort
    // matters: the loop appends each row to the end of its list, so rows must arrive in parameter
    // order.
    session.OpenQuery("select * from information_schema.parameters where ordinal_position > 0 "
                      "order by specific_schema, specific_name, ordinal_position",
                      result);
    // A failed read gives an empty map, and the routines are then listed without parameters.
    if (IsError(result.LogItem.Error) || !result.DataSet) {
        FreeResult(result);
        return lists;
    }
    TMyQuery& q = *result.DataSet;
    for (q.first(); !q.eof(); q.next()) {
        const TRoutineKind kind = ParseRoutineKind(q.asString("routine_type"));
        // The first row of a routine creates an empty entry and later rows extend it. For a
        // procedure, the rows IN a int and OUT b char(5) build "IN `a` int, OUT `b` char(5)".
        std::string& list =
            lists[{q.asString("specific_schema"), q.asString("specific_name"), kind}];
        if (!list.empty())
            list += ", ";
        const std::string mode = q.asString("parameter_mode");
        // The server reports a mode for function parameters too, but the syntax of a function does
        // not allow one, so it is written for procedures only.
        if (kind == TRoutineKind::Procedure && !mode.empty())
            list += mode + ' ';
        list += quoteName(q.asString("parameter_name")) + ' ' + q.asString("dtd_identifier");
    }
    FreeResult(result);
    return lists;
}

} // namespace

// --- TCacheDatabase ---

TCacheDatabase::TCacheDatabase(TCacheDatabases& owner, std::string name)
    : Name(std::move(name))
    , Tables(*this)
    , Routines(*this)
    , m_owner(&owner)
{
}

TCacheConnection& TCacheDatabase::Session() const
{
    return m_owner->Session();
}

void TCacheDatabase::LoadTriggers()
{
    if (m_triggersLoaded || !Session().SupportsTriggers())
        return;
    LoadDatabaseTriggers(*this);
    // When cacheKeepsLists says no, the flag stays clear and the next call reads the triggers
    // again.
    if (cacheKeepsLists(Session()))
        m_triggersLoaded = true;
}

void TCacheDatabase::Refresh()
{
    Tables.Reset();
    m_triggersLoaded = false;
    // One loaded flag covers the routines of all databases, so they cannot be marked for reading
    // again for this one alone.
    m_owner->ResetRoutines();
}

// --- TCacheDatabases ---

TCacheDatabases::TCacheDatabases(TCacheConnection& session)
    : m_session(session)
{
}

TCacheDatabases::~TCacheDatabases() = default;

void TCacheDatabases::Load()
{
    if (m_loaded)
        return;
    // Rows are appended below, so entries left from an earlier read or a direct Add would
    // otherwise appear twice. Pointers to databases obtained before this call are no longer valid
    // after it.
    Clear();
    if (m_session.IsDatabaseBound) {
        Add(m_session.Connection->params().database);
    } else {
        // The newest statement the server knows is chosen. Server 5.0.51 is below 5.1.0 but not
        // below 5.0.2 and gets "show schemas"; 4.1.22 gets "show databases".
        const bool schemata = m_session.CompareVersion("5.1.0") >= 0;
        const char* sql = "select schema_name from information_schema.schemata";
        if (!schemata)
            sql = m_session.CompareVersion("5.0.2") >= 0 ? "show schemas" : "show databases";
        TQueryResult result;
        m_session.OpenQuery(sql, result);
        if (!IsError(result.LogItem.Error) && result.DataSet) {
            TMyQuery& q = *result.DataSet;
            // Both show statements name their result column "Database"; only the
            // information_schema query returns schema_name.
            const std::string_view column = schemata ? "schema_name" : "database";
            for (q.first(); !q.eof(); q.next())
                Add(q.asString(column));
        }
        FreeResult(result);
    }
    if (cacheKeepsLists(m_session))
        m_loaded = true;
}

TCacheDatabase* TCacheDatabases::Add(std::string name)
{
    // The tables and routines of a database are constructed with a reference to it, so it is
    // created on the heap and keeps its address when the list grows.
    return append(std::make_unique<TCacheDatabase>(*this, std::move(name)));
}

void TCacheDatabases::Delete(size_t index)
{
    if (index >= m_items.size())
        return;
    // Has to happen before the erase, or CurrentDatabase would return a pointer to a freed object.
    if (m_items[index].get() == m_current)
        m_current = nullptr;
    eraseAt(index);
}

void TCacheDatabases::Remove(std::string_view name)
{
    // A name that is not in the list is ignored.
    const int index = IndexOf(name);
    if (index >= 0)
        Delete(static_cast<size_t>(index));
}

void TCacheDatabases::Clear()
{
    m_current = nullptr;
    clearItems();
}

TQueryLogItem TCacheDatabases::UseDatabase(TCacheDatabase& database)
{
    TQueryLogItem item = m_session.Execute("use " + quoteName(database.Name));
    m_current = &database;
    return item;
}

TQueryLogItem TCacheDatabases::CreateDatabase(std::string_view name, std::string_view charset,
                                              std::string_view collation)
{
    // For the name "shop", charset "utf8" and collation "utf8_bin" this builds "create database
    // `shop` character set `utf8` collate `utf8_bin`". On servers without database character sets
    // both clauses are dropped silently.
    std::string sql = "create database " + quoteName(name);
    if (!charset.empty() && m_session.SupportsDatabaseCharset())
        sql += " character set " + quoteName(charset);
    if (!collation.empty() && m_session.SupportsDatabaseCharset())
        sql += " collate " + quoteName(collation);
    return m_session.Execute(sql);
}

std::string TCacheDatabases::DropDatabaseSQL(const TCacheDatabase& database) const
{
    return "drop database " + quoteName(database.Name);
}

TQueryLogItem TCacheDatabases::DropDatabase(TCacheDatabase& database)
{
    // Copied because Remove frees `database` together with its Name. After a successful drop the
    // caller's reference is no longer valid.
    const std::string name = database.Name;
    TQueryLogItem item = m_session.Execute(DropDatabaseSQL(database), {.showBusyCursor = true});
    if (!IsError(item.Error))
        Remove(name);
    return item;
}

void TCacheDatabases::LoadRoutines()
{
    if (!m_session.SupportsRoutines() || m_routinesLoaded)
        return;
    // MySQL 8 keeps routines in its data dictionary only; mysql.proc is gone.
    const bool fromProc = !isMySQL8(m_session) && m_session.CanReadUserTable();
    // Only the information_schema source needs these lists, as mysql.proc carries param_list in
    // its own rows. Below 5.5.3 there is no parameters table, and Params stays empty.
    std::map<TRoutineKey, std::string> parameterLists;
    if (!fromProc && m_session.CompareVersion("5.5.3") >= 0)
        parameterLists = readParameterLists(m_session);

    TQueryResult result;
    m_session.OpenQuery(fromProc ? "select * from mysql.proc"
                                 : "select * from information_schema.routines",
                        result);
    if (!IsError(result.LogItem.Error) && result.DataSet) {
        TMyQuery& q = *result.DataSet;
        const TRoutineColumns& columns = fromProc ? kProcColumns : kSchemaColumns;
        for (q.first(); !q.eof(); q.next()) {
            // Routines of databases outside the list are skipped, for instance when the session is
            // bound to a single database. This is why Load must come first.
            TCacheDatabase* database = Find(q.asString(columns.database));
            if (!database)
                continue;
            TRoutine routine = readRoutine(q, columns);
            if (!fromProc) {
                // The lookup compares schema, name and kind exactly. A routine without parameters
                // has no rows there and no entry, so its Params stays empty.
                const auto it = parameterLists.find({database->Name, routine.Name, routine.Kind});
                if (it != parameterLists.end())
                    routine.Params = it->second;
            }
            // The routine is moved from here, so its name and kind have to be used before this
            // line.
            database->Routines.Add(std::move(routine));
        }
    }
    FreeResult(result);
    if (cacheKeepsLists(m_session))
        m_routinesLoaded = true;
}

void TCacheDatabases::Reset()
{
    Clear();
    m_loaded = false;
}

void TCacheDatabases::ResetRoutines()
{
    // The flag and the lists change together: a set flag over emptied lists would keep
    // LoadRoutines from filling them again.
    m_routinesLoaded = false;
    for (const auto& database : m_items)
        database->Routines.Clear();
}

void TCacheDatabases::ResetTables()
{
    for (const auto& database : m_items)
        database->Tables.Reset();
}

void TCacheDatabases::ResetAll()
{
    // This frees every database first, so the two calls after it find no items; what remains for
    // them is to clear the routines flag.
    Reset();
    ResetRoutines();
    ResetTables();
}
