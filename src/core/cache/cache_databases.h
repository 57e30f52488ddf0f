#pragma once

#include "core/cache/cache_list.h"
#include "core/cache/cache_tables.h"
#include "core/cache/query_log.h"
#include "core/cache/routines.h"

#include <string>
#include <string_view>

class TCacheConnection;
class TCacheDatabases;

// One database of the server, with its tables and views and its stored routines.
class TCacheDatabase {
public:
    TCacheDatabase(TCacheDatabases& owner, std::string name);
    TCacheDatabase(const TCacheDatabase&) = delete;
    TCacheDatabase& operator=(const TCacheDatabase&) = delete;

    // The name exactly as the server gave it.
    std::string Name;
    TCacheTables Tables;
    TRoutines Routines;

    TCacheDatabases& Owner() const { return *m_owner; }
    TCacheConnection& Session() const;

    bool TriggersLoaded() const { return m_triggersLoaded; }
    // Reads the triggers of all tables in the table list unless loaded (server 5.0.10 on);
    // marked loaded also after a failed read.
    void LoadTriggers();
    // Resets the table list, the triggers-loaded flag and the routines of every database (they
    // load together).
    void Refresh();
    // Clears the triggers-loaded flag; the trigger lists are emptied by the next LoadTriggers.
    void ResetTriggers() { m_triggersLoaded = false; }

private:
    TCacheDatabases* m_owner;
    bool m_triggersLoaded = false;
};

// The databases of the server, in the order the server listed them. Owned by the session.
class TCacheDatabases : public TCacheList<TCacheDatabase> {
public:
    explicit TCacheDatabases(TCacheConnection& session);
    ~TCacheDatabases();

    TCacheConnection& Session() const { return m_session; }

    // Reads the database list unless loaded: the connection's own database alone when the session
    // is bound to one, else "show databases" (below 5.0.2), "show schemas" (below 5.1.0) or
    // information_schema.schemata. Marked loaded also after a failed read.
    void Load();

    // Appends a database with empty table and routine lists.
    TCacheDatabase* Add(std::string name);
    // Frees the database at `index` with everything under it; forgets it as the current one.
    void Delete(size_t index);
    void Remove(std::string_view name);
    // Frees every database; forgets the current one. Flags stay.
    void Clear();

    // The database last selected through UseDatabase, or null; forgotten when it is freed.
    TCacheDatabase* CurrentDatabase() const { return m_current; }
    // Makes `database` the server's current database. The statement is sent every time: the
    // user's own "use" and a reconnect change the server's choice without this list knowing.
    TQueryLogItem UseDatabase(TCacheDatabase& database);
    // Sends the create statement (with the character set and collation from server 4.1.0 on,
    // each when not empty); the list is not changed.
    TQueryLogItem CreateDatabase(std::string_view name, std::string_view charset,
                                 std::string_view collation = {});
    // The statement that drops `database`.
    std::string DropDatabaseSQL(const TCacheDatabase& database) const;
    // Sends the drop statement; on success removes the database from the list.
    TQueryLogItem DropDatabase(TCacheDatabase& database);

    // Fills the routine lists of all databases in the list unless loaded (server 5.0.2 on), with
    // one statement: mysql.proc when the account may read mysql.user (and the server has it),
    // else information_schema.routines with parameter lists from information_schema.parameters
    // (server 5.5.3 on).
    void LoadRoutines();
    bool RoutinesLoaded() const { return m_routinesLoaded; }

    // Frees every database and clears the loaded flag.
    void Reset();
    // Clears the routines-loaded flag and empties the routine list of every database.
    void ResetRoutines();
    // Resets the table list of every database.
    void ResetTables();
    // Reset, ResetRoutines and ResetTables: an empty list with both flags cleared.
    void ResetAll();

private:
    TCacheConnection& m_session;
    TCacheDatabase* m_current = nullptr;
    bool m_routinesLoaded = false;
};
