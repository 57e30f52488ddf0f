#pragma once

#include "core/cache/query_log.h"
#include "core/db/my_connection.h"
#include "core/db/my_query.h"
#include "core/db/mysql_error.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

class TCacheConnection;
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
    // Go on in a new session after the connection was lost (the statement that met the loss
    // fails and says so). Off, a lost connection ends the run whatever continueOnError says:
    // what follows would run without the lost session's transaction, user variables and
    // temporary tables.
    bool continueAfterLostConnection = false;
    bool showBusyCursor = false;
    // OpenQuery: the dataset holds its edits until they are applied.
    bool cachedUpdates = false;
    // OpenQuery: every row is read before the call returns (else the result stays open).
    bool fetchAll = true;
};

// What a session tells the code that follows its statements (a query log view, a status line, a
// progress report). Every member may be empty. `onStatement` gets the log entry of the statement
// just run (credentials masked) and the share of the script done before it (-1 when unknown).
struct TSessionListener {
    std::function<void()> onStart = {};
    std::function<void(const std::string& text)> onBeforeStatement = {};
    std::function<void(const TQueryLogItem& item, double percent)> onStatement = {};
    std::function<void(double elapsedSeconds)> onFinish = {};
    // The connection was found lost during the run and opened again (the session state restored:
    // character set, current database, start-up script, remembered variables); before the report
    // of the statement that met the loss.
    std::function<void()> onReconnect = {};
};

class TSessionListeners;

// A listener's place in a session: the listener is called until the subscription is reset or
// destroyed. Move-only. May be reset or destroyed inside a listener call (the listener is then
// not called again, the running call ends normally) and after the session is gone.
class TSessionSubscription {
public:
    TSessionSubscription() = default;
    ~TSessionSubscription() { reset(); }
    TSessionSubscription(TSessionSubscription&& other) noexcept;
    TSessionSubscription& operator=(TSessionSubscription&& other) noexcept;
    TSessionSubscription(const TSessionSubscription&) = delete;
    TSessionSubscription& operator=(const TSessionSubscription&) = delete;

    void reset();
    bool active() const { return m_id != 0; }

private:
    friend class TCacheConnection;
    TSessionSubscription(std::weak_ptr<TSessionListeners> listeners, uint64_t id)
        : m_listeners(std::move(listeners))
        , m_id(id)
    {
    }
    std::weak_ptr<TSessionListeners> m_listeners;
    uint64_t m_id = 0;
};

// Where the statements of a run come from: a text, or a script file read as the run goes.
struct TScriptSource {
    std::string_view text;
    TScriptFileReader* file = nullptr; // not owned; when set, `text` is ignored

    static TScriptSource Text(std::string_view sql) { return {sql, nullptr}; }
    static TScriptSource File(TScriptFileReader& reader) { return {{}, &reader}; }
};

// What the caller of TCacheConnection::Run takes part in. Every member may be empty.
struct TRunHooks {
    // Receives the rows of the statements (not owned): it keeps those of the last statement that
    // returned any, or hands each open result to `onRowsOpen`. Without it results are drained.
    TMyQuery* dataset = nullptr;
    // On the running thread, just before a statement is sent, again before a re-send (the
    // connection id, for a "kill query" from elsewhere, may have changed by a reconnect).
    std::function<void()> onSend = {};
    // On the running thread, after each statement was logged, before the listeners hear of it.
    std::function<void(const TQueryLogItem& item)> onStatementDone = {};
    // On the running thread, when a statement left its result open on `dataset` (its FetchAll is
    // false): reads the rows to the end and returns the error met while reading.
    std::function<TMySQLError(TMyQuery& dataset)> onRowsOpen = {};
    // Set from any thread: the run starts no further statement.
    const std::atomic<bool>* stop = nullptr;
    // Carries each call of the session's listeners (for the call to run on another thread, in
    // order). Default: the call runs in place, on the running thread.
    std::function<void(std::function<void()> call)> deliver = {};
};

// The end of a run.
struct TRunOutcome {
    int failed = 0;     // failed statements (a read error of a script file counts as one)
    int statements = 0; // statements run (logged)
    double elapsedSeconds = 0;
    TMySQLError lastError; // of the last statement run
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
// Hands a listener call to the thread the listeners belong to (for example by posting it to the
// GUI thread's event queue).
using TListenerDelivery = std::function<void(std::function<void()> call)>;

// While it lives, the listener calls of every run of `session` whose hooks give no delivery of
// their own go through `delivery`: for long work that uses the session on a worker thread, while
// its listeners (a status line, a log view) belong to the GUI thread. Made and destroyed on the
// thread that owns the session, while no run is active; scopes nest.
class TListenerDeliveryScope {
public:
    TListenerDeliveryScope(TCacheConnection& session, TListenerDelivery delivery);
    ~TListenerDeliveryScope();
    TListenerDeliveryScope(const TListenerDeliveryScope&) = delete;
    TListenerDeliveryScope& operator=(const TListenerDeliveryScope&) = delete;

private:
    TCacheConnection& m_session;
    TListenerDelivery m_previous;
};

// A piece of work that runs many statements on one session (a restore), asked for once as a
// whole. Made on the thread that uses the session: a read-only session refuses it (see Refusal);
// a session that asks before changes (ConfirmChanges, a production profile's confirmation) asks
// with `lines`, which say what the work changes and where. While a confirmed scope lives, the
// session's runs on any thread are not asked again; a scope made inside a confirmed one is
// confirmed without a question. Scopes nest; the session outlives them.
class TConfirmedWork {
public:
    TConfirmedWork(TCacheConnection& session, const std::vector<std::string>& lines);
    ~TConfirmedWork();
    TConfirmedWork(const TConfirmedWork&) = delete;
    TConfirmedWork& operator=(const TConfirmedWork&) = delete;

    // Whether the work may run: the session is not read only, and no one was asked or the answer
    // was yes.
    bool Confirmed() const { return m_confirmed; }
    // Why it may not, as a message for the user; empty when Confirmed().
    const std::string& Refusal() const { return m_refusal; }

private:
    TCacheConnection& m_session;
    bool m_confirmed = false;
    std::string m_refusal;
};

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
    // Restores the session state after a connect: selects the character set, runs the start-up
    // script, then sets again every variable set through SetSessionVariable. Runs after every
    // reconnect too (the current database is kept by the connection).
    void AfterConnect();
    bool IsConnected() const { return Connection->isOpen(); }
    // Opens the connection again with the parameters of the last connect (see
    // TMyConnection::reconnect), under the session's use lock.
    TMySQLError Reconnect();
    const std::string& StartupScript() const { return m_startupScript; }

    // The one way statements run: splits `source`, runs each statement on the connection, logs
    // it and tells the listeners (through hooks.deliver), following `options` and `hooks`.
    // A statement whose connection was lost is sent again only when it provably did not run or
    // cannot change data (see TMySQLScript); otherwise the loss is its error, and the message
    // says that the following statements run in a new session. Server errors are returned, never
    // thrown. Runs on the calling thread, which owns the session until it returns.
    TRunOutcome Run(const TScriptSource& source, const TRunOptions& options, TRunHooks& hooks);
    // Runs `sql` (any number of statements) without a result set; returns the log entry of the
    // last statement run (an entry with empty text when there was none).
    TQueryLogItem Execute(std::string_view sql, const TRunOptions& options = {});
    // Runs `sql` into a new dataset (see TQueryResult).
    void OpenQuery(std::string_view sql, TQueryResult& result, const TRunOptions& options = {});
    // Runs the statements of a script file as they are read; returns the number of failed ones.
    int ExecuteFile(TScriptFileReader& reader, bool continueOnError);

    // Calls `listener` for every run of this session from now on until the subscription ends.
    // Listeners are called in the order they subscribed. Statements that a reconnect runs to
    // restore the session are logged but not reported. Any thread.
    [[nodiscard]] TSessionSubscription Subscribe(TSessionListener listener);

    // Runs "set session `name` = `value`" (`value` is SQL: quote text, e.g. "'+00:00'") and, when
    // it succeeds, remembers it: every reconnect sets it again, after the start-up script. For the
    // session variables the program itself sets (time_zone, sql_mode, transaction isolation...).
    // A later call for the same name replaces the remembered value; Connect forgets them all.
    TQueryLogItem SetSessionVariable(const std::string& name, const std::string& value);
    // The statement being run (valid inside the statement events), or null.
    const TScriptStatement* CurrentStatement() const;

    // Server version text minus `version`, both by VersionNumber. The server is the one of the
    // last successful connect, also while the connection is lost (a closed connection reports
    // no version). Throws std::logic_error on a session that never connected: no SQL is built
    // for an unknown server.
    int64_t CompareVersion(std::string_view version) const;
    // Version text of the last successful connect (empty before the first one).
    const std::string& ServerVersion() const { return m_serverVersion; }
    bool IsMariaDB() const { return m_isMariaDB; }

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

    // Pings the server unless a run (or a connect) holds the session: then it is not idle, and
    // nothing is sent. True when a ping was sent; `error` is its outcome. Any thread: the session's
    // use lock is only tried, never waited for.
    bool PingIfIdle(TMySQLError& error);
    // When the last run or connect ended, and how many runs there were.
    std::chrono::steady_clock::time_point LastUsed() const;
    uint64_t Runs() const { return m_runs.load(); }

    // A read-only session: every connect and reconnect runs "set session transaction read only"
    // (now too, when connected), and every run refuses the statements that change data or schema
    // (statementKind): they fail with a message that says so and are never sent.
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return m_readOnly; }
    // Connect makes the session read only when its parameters are (TConnectParams::readOnly).
    //
    // Asked before a run whose statements change data or schema, with those statements
    // (statementsThatChange; for a script file, one line that names it); false sends nothing, and
    // the run fails with a message that says so. Called on the running thread before the session
    // is taken; never for a run inside a run (a reconnect restoring the session). When empty, a
    // production session asks its parameters' shared confirmation (TConnectParams::confirmation),
    // so every session opened from a production profile's parameters asks the same one.
    std::function<bool(const std::vector<std::string>& statements)> ConfirmChanges;
    // The session belongs to a production profile (the workspace shows it); Connect sets it when
    // its parameters say so.
    bool Production = false;

    // Owned parts. Databases, Server and Users refer back to this session.
    std::unique_ptr<TMyConnection> Connection;
    TQueryLog Log;
    std::unique_ptr<TCacheDatabases> Databases;
    std::unique_ptr<TCacheServer> Server;
    std::unique_ptr<TGrantsUserList> Users;

    std::chrono::system_clock::time_point ConnectedAt;
    bool IsDatabaseBound = false;
    bool CachedUpdates = false;

private:
    friend class TListenerDeliveryScope;
    friend class TConfirmedWork;
    TQueryLogItem lastOrEmptyEntry();
    // ConfirmChanges, else the shared one of a production session's parameters; empty: no one
    // is asked.
    std::function<bool(const std::vector<std::string>&)> changeConfirmation() const;

    // See TListenerDeliveryScope; empty: listeners are called on the running thread.
    TListenerDelivery m_listenerDelivery;

    std::shared_ptr<TSessionListeners> m_listeners;
    // Of the last successful connect; kept while the connection is lost.
    std::string m_serverVersion;
    bool m_isMariaDB = false;
    // The session state a reconnect restores (besides the current database).
    std::string m_charset;
    std::string m_startupScript;
    std::vector<std::pair<std::string, std::string>> m_variables; // name, value; in set order
    std::optional<bool> m_userTableProbe;
    bool m_caching = false;
    bool m_readOnly = false;
    const TQueryLogItem* m_lastLogItem = nullptr;
    double m_lastRunSeconds = 0;
    TMySQLScript* m_runner = nullptr;
    // Set while a reconnect restores the session state: those statements are logged but not
    // reported to the listeners, which follow the caller's run.
    bool m_restoring = false;
    // Reconnects made inside runs (told to the listeners as onReconnect).
    uint64_t m_reconnects = 0;

    // Held by every run and connect (recursively: a reconnect runs statements inside a run); only
    // tried by PingIfIdle from another thread.
    std::recursive_mutex m_useMutex;
    std::atomic<int64_t> m_lastUsed{0}; // steady clock, nanoseconds since its epoch
    std::atomic<uint64_t> m_runs{0};
    // Live confirmed TConfirmedWork scopes: while any, runs are not asked for.
    std::atomic<int> m_confirmedWork{0};
};

// Keeps the connection of an idle session open: a thread of its own pings the server whenever the
// session has not been used for `interval` and no run holds it. A ping that finds the connection
// lost calls `onLost` (on that thread) and pings stop until the next run (whose statement opens
// the connection again). Destruction stops the thread and waits for a ping under way.
class TSessionKeepAlive {
public:
    TSessionKeepAlive(TCacheConnection& session, std::chrono::milliseconds interval,
                      std::function<void(const TMySQLError& error)> onLost);
    ~TSessionKeepAlive();
    TSessionKeepAlive(const TSessionKeepAlive&) = delete;
    TSessionKeepAlive& operator=(const TSessionKeepAlive&) = delete;

    // Pings sent so far.
    uint64_t Pings() const { return m_pings.load(); }

private:
    void loop();

    // constant after construction
    TCacheConnection& m_session;
    std::chrono::milliseconds m_interval;
    std::function<void(const TMySQLError&)> m_onLost;

    std::atomic<uint64_t> m_pings{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;  // guarded by m_mutex
    std::thread m_thread; // last: started when the rest is ready
};
