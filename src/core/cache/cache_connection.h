#pragma once

#include "cache/query_log.h"
#include "db/my_connection.h"
#include "db/my_query.h"
#include "db/mysql_error.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class TCacheDatabase;
class TCacheDatabases;
class TCacheServer;
class TCacheTable;
class TGrantsUserList;
class TMySQLScript;
class TScriptFileReader;
struct TScriptStatement;

// How Execute and OpenQuery run their statements.
struct TRunOptions {
    // Go on with the next statement after a failed one.
    bool continueOnError = true;
    bool showBusyCursor = false;
    // OpenQuery: the dataset holds its edits until they are applied.
    bool cachedUpdates = false;
    // OpenQuery: every row is read before the call returns (else the result stays open).
    bool fetchAll = true;
};

// What OpenQuery gives back: the log entry of the last statement run, the dataset positioned on
// the rows of the last statement that returned any (owned by the caller), and the run time.
struct TQueryResult {
    TQueryLogItem LogItem;
    std::unique_ptr<TMyQuery> DataSet;
    double ElapsedSeconds = 0;
};
inline void FreeResult(TQueryResult& result)
{
    result.DataSet.reset();
}

// The server session: one per open server connection. Every statement of the program passes
// through Execute or OpenQuery, which run it with the script runner and log it. Server errors are
// returned in log entries, never thrown. Used by one thread at a time.
class TCacheConnection {
public:
    TCacheConnection();
    ~TCacheConnection();
    TCacheConnection(const TCacheConnection&) = delete;
    TCacheConnection& operator=(const TCacheConnection&) = delete;

    // Connects with `params` (an empty charset means utf8mb4 where the server has it, else utf8),
    // then selects the character set and runs the start-up script. `error` tells success.
    void Connect(const TConnectParams& params, bool cachedUpdates, const std::string& startupScript,
                 TMySQLError& error);
    // Connects to no server: statements go to `handler` and the server reports `version` (as
    // Connect, but on a scripted connection). Version switches are tested this way.
    void ConnectScripted(std::string_view version, TScriptedHandler handler);
    // Selects the character set and runs the start-up script; also after every reconnect.
    void AfterConnect();
    bool IsConnected() const { return Connection->isOpen(); }
    const std::string& StartupScript() const { return m_startupScript; }

    // Runs `sql` (any number of statements) without a result set; returns the log entry of the
    // last statement run (an entry with empty text when there was none).
    TQueryLogItem Execute(std::string_view sql, const TRunOptions& options = {});
    // Runs `sql` into a new dataset (see TQueryResult).
    void OpenQuery(std::string_view sql, TQueryResult& result, const TRunOptions& options = {});
    // Runs the statements of a script file as they are read; returns the number of failed ones.
    int ExecuteFile(TScriptFileReader& reader, bool continueOnError);
    // The statement being run (valid inside the statement events), or null.
    const TScriptStatement* CurrentStatement() const;

    // Server version text minus `version`, both by VersionNumber.
    int64_t CompareVersion(std::string_view version) const;
    const std::string& ServerVersion() const { return Connection->serverVersion(); }
    bool IsMariaDB() const { return Connection->isMariaDB(); }

    bool SupportsRoutines() const { return CompareVersion("5.0.2") >= 0; }
    bool SupportsViews() const { return CompareVersion("5.0.2") >= 0; }
    bool SupportsTriggers() const { return CompareVersion("5.0.10") >= 0; }
    bool SupportsIndexType() const { return CompareVersion("5.0.0") >= 0; }
    bool SupportsColumnCollation() const { return CompareVersion("4.1.1") >= 0; }
    bool SupportsColumnComments() const { return CompareVersion("4.1.1") >= 0; }
    bool SupportsViewSecurity() const { return CompareVersion("5.0.14") >= 0; }
    bool SupportsTableCollation() const { return CompareVersion("4.1.1") >= 0; }
    bool SupportsDatabaseCharset() const { return CompareVersion("4.1.0") >= 0; }
    bool SupportsTriggerDefiner() const { return CompareVersion("5.0.17") >= 0; }
    bool SupportsCharsets() const { return CompareVersion("4.1.0") >= 0; }
    // utf8mb4 exists from MySQL 5.5.3 and MariaDB 5.5 on.
    bool SupportsUtf8mb4() const { return CompareVersion("5.5.3") >= 0; }

    // Whether the account may read mysql.user; probed once per Connect.
    bool CanReadUserTable();
    bool IsCaching() const { return m_caching; }

    // Selects a character set ("set names"); empty means utf8mb4 where the server has it.
    void SetCharset(const std::string& name);
    // The current result character set, or empty.
    std::string GetCharset();

    // Drops every cached list of the session; each reloads on its next use.
    void RefreshCache();

    // A dotted path of back-ticked names from the editor's completion (`db`.`table`, `db`,
    // `table`) to the database or table it names, loading lists as needed. A single name is a
    // database, else a table of `defaultDatabase`. Both null when nothing matches.
    struct TResolvedPath {
        TCacheDatabase* database = nullptr;
        TCacheTable* table = nullptr;
    };
    TResolvedPath ResolvePath(std::string_view path, TCacheDatabase* defaultDatabase);

    // Owned parts. Databases, Server and Users refer back to this session.
    std::unique_ptr<TMyConnection> Connection;
    TQueryLog Log;
    std::unique_ptr<TCacheDatabases> Databases;
    std::unique_ptr<TCacheServer> Server;
    std::unique_ptr<TGrantsUserList> Users;

    std::chrono::system_clock::time_point ConnectedAt;
    bool IsDatabaseBound = false;
    bool CachedUpdates = false;

    std::function<void(TCacheConnection&)> OnStart;
    std::function<void(TCacheConnection&, const std::string& text)> OnBeforeStatement;
    std::function<void(TCacheConnection&, const std::string& text, double percent, double elapsed,
                       const TMySQLError& error)>
        OnStatement;
    std::function<void(TCacheConnection&, double elapsed)> OnFinish;

private:
    void bindRunner(TMySQLScript& runner);
    // Runs `body` with `runner` bound to this session's log and listeners as the current run.
    int run(TMySQLScript& runner, const std::function<int()>& body);
    TQueryLogItem lastOrEmptyEntry();

    std::string m_charset;
    std::string m_startupScript;
    std::optional<bool> m_userTableProbe;
    bool m_caching = false;
    const TQueryLogItem* m_lastLogItem = nullptr;
    double m_lastRunSeconds = 0;
    TMySQLScript* m_runner = nullptr;
    // Set while a reconnect restores the session state: those statements are logged but not
    // reported to the listeners, which follow the caller's run.
    bool m_restoring = false;
};
