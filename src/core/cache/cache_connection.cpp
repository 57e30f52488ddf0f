/*
 * Runs SQL on one server session and restores the session's settings when it connects again.
 * Execute, OpenQuery and ExecuteFile all lead to Run, which asks for confirmation where needed,
 * takes m_useMutex, ties a TMySQLScript runner to the log, the caller's hooks and the listeners,
 * and runs the text or file. After a connect, AfterConnect sends the charset, startup script,
 * variables and read-only mode through runs of its own; m_runner and m_restoring tell these apart
 * when they happen inside another run. A separate keep-alive thread pings a session that has been
 * idle.
 */
#include "core/cache/cache_connection.h"

#include "core/cache/cache_databases.h"
#include "core/cache/cache_server.h"
#include "core/cache/grants_users.h"
#include "core/shell/busy_cursor.h"
#include "core/shell/server_version.h"
#include "core/sql/script_runner.h"
#include "core/sql/statement_kind.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace {

// The sessions whose run the calling thread is inside.
thread_local std::set<const TCacheConnection*> t_sessionsRunning;

} // namespace

namespace {
// Extra attempts of a statement that may be sent again after its connection was lost.
constexpr int kSessionRetries = 5;
constexpr std::string_view kNotConfirmed =
    "Not run: the statements that change data or the schema were not confirmed";
// Stands for the whole file in the question and in the log, since its statements are not known
// before the run.
constexpr std::string_view kScriptFileChanges =
    "-- every statement of the script file (it is read as it runs)";
// Makes the server refuse writes as well, beside the check Run makes before a statement is sent.
constexpr const char* kReadOnlyStatement = "set session transaction read only";
constexpr std::string_view kReadOnlyWorkRefusal =
    "Not run: the connection profile is read only, and this work changes data or the schema";
constexpr std::string_view kReadOnlyRefusal =
    "Not sent: the connection profile is read only, and this statement changes data or the "
    "schema";
} // namespace

// The listeners of one session. Shared with the subscriptions so that a subscription may end
// after its session. Calls run outside the lock, on a copy of the list: a listener may subscribe
// or unsubscribe (itself or another) while it is called.
class TSessionListeners {
public:
    // Held by shared pointer, so an entry removed during a notification stays alive until that
    // notification has passed it.
    struct TEntry {
        uint64_t id = 0;
        TSessionListener listener;
        std::atomic<bool> active{true};
    };

    uint64_t add(TSessionListener listener)
    {
        auto entry = std::make_shared<TEntry>();
        entry->listener = std::move(listener);
        std::lock_guard lock(m_mutex);
        // Ids start at 1, which leaves 0 free to mean "no subscription" in TSessionSubscription.
        entry->id = ++m_lastId;
        m_entries.push_back(entry);
        return entry->id;
    }

    // Clearing `active` also stops notifications that already copied the list but have not reached
    // this entry. A call already under way is not waited for. An unknown id is ignored.
    void remove(uint64_t id)
    {
        std::lock_guard lock(m_mutex);
        const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                     [id](const auto& e) { return e->id == id; });
        if (it == m_entries.end())
            return;
        (*it)->active = false;
        m_entries.erase(it);
    }

    // Calls the listeners in the order they subscribed. One added during the pass is first called
    // at the next notification, as it is missing from the copy.
    template <class Call> void notify(const Call& call)
    {
        std::vector<std::shared_ptr<TEntry>> entries;
        {
            std::lock_guard lock(m_mutex);
            entries = m_entries;
        }
        for (const auto& entry : entries) {
            if (entry->active)
                call(entry->listener);
        }
    }

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<TEntry>> m_entries;
    uint64_t m_lastId = 0;
};

// The source's id becomes 0, so its reset does nothing and the listener is removed only once.
TSessionSubscription::TSessionSubscription(TSessionSubscription&& other) noexcept
    : m_listeners(std::move(other.m_listeners))
    , m_id(std::exchange(other.m_id, 0))
{
}

TSessionSubscription& TSessionSubscription::operator=(TSessionSubscription&& other) noexcept
{
    if (this != &other) {
        // Ends the subscription held so far; otherwise its listener would stay registered with
        // nothing left to remove it.
        reset();
        m_listeners = std::move(other.m_listeners);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void TSessionSubscription::reset()
{
    if (m_id == 0)
        return;
    // The session may be gone already; then lock gives null and there is nothing to remove.
    if (const auto listeners = m_listeners.lock())
        listeners->remove(m_id);
    m_id = 0;
    m_listeners.reset();
}

TCacheConnection::TCacheConnection()
    : Connection(std::make_unique<TMyConnection>())
    , Databases(std::make_unique<TCacheDatabases>(*this))
    , Server(std::make_unique<TCacheServer>(*this))
    , Users(std::make_unique<TGrantsUserList>(*this))
    , m_listeners(std::make_shared<TSessionListeners>())
{
    // Runs after each connect, before any other use of the new connection. Outside a run
    // m_restoring stays false, so the statements of a first connect are announced to listeners;
    // those of a reconnect within a run are logged but not announced.
    Connection->onAfterConnect = [this] {
        m_serverVersion = Connection->serverVersion();
        m_isMariaDB = Connection->isMariaDB();
        // A connect from inside a run is a reconnect of the runner.
        m_restoring = m_runner != nullptr;
        // Run compares this counter with its own mark to tell the listeners of a reconnect.
        if (m_restoring)
            ++m_reconnects;
        try {
            AfterConnect();
        } catch (...) {
            // Without this a failed restore would leave all later runs unannounced.
            m_restoring = false;
            throw;
        }
        m_restoring = false;
    };
}

TCacheConnection::~TCacheConnection()
{
    // The callbacks go first, so that closing cannot call back into a session being destroyed. The
    // cache objects hold a reference to this session and are released while its other members
    // still exist.
    Connection->onAfterConnect = nullptr;
    Connection->onLost = nullptr;
    Connection->close();
    Users.reset();
    Server.reset();
    Databases.reset();
}

void TCacheConnection::Connect(const TConnectParams& params, bool cachedUpdates,
                               const std::string& startupScript, TMySQLError& error)
{
    TBusyScope busy;
    // AfterConnect runs statements on this same thread while the lock is held, and Run takes it
    // again, so m_useMutex has to be recursive.
    std::lock_guard use(m_useMutex);
    m_startupScript = startupScript;
    m_charset = params.charset;
    // Emptied before the open, or AfterConnect would set variables of the previous session on the
    // new one.
    m_variables.clear();
    m_serverVersion.clear();
    m_isMariaDB = false;
    Connection->close();
    IsDatabaseBound = !params.database.empty();
    // The new account may have other rights, so CanReadUserTable has to ask again.
    m_userTableProbe.reset();
    m_caching = true;
    CachedUpdates = cachedUpdates;
    // The parameters' protection holds for this session; a protection set on the session
    // itself stays.
    m_readOnly = m_readOnly || params.readOnly;
    Production = Production || params.production;
    error = Connection->open(params);
    m_lastUsed = std::chrono::steady_clock::now().time_since_epoch().count();
}

// Connects to a handler instead of a server. The script, charset and variables are emptied so that
// AfterConnect repeats nothing from an earlier Connect; the read-only setting is left as it is.
void TCacheConnection::ConnectScripted(std::string_view version, TScriptedHandler handler)
{
    m_startupScript.clear();
    m_charset.clear();
    m_variables.clear();
    IsDatabaseBound = false;
    m_userTableProbe.reset();
    m_caching = true;
    Connection->openScripted(version, std::move(handler));
}

// Brings a new connection to the state the session had. The variables come after the startup
// script, so a value set later through SetSessionVariable wins over one the script sets. Read-only
// mode comes last.
void TCacheConnection::AfterConnect()
{
    ConnectedAt = std::chrono::system_clock::now();
    SetCharset(m_charset);
    if (!m_startupScript.empty())
        Execute(m_startupScript);
    for (const auto& [name, value] : m_variables)
        Execute("set session " + name + " = " + value);
    if (m_readOnly)
        Execute(kReadOnlyStatement);
}

void TCacheConnection::SetReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    if (readOnly && IsConnected())
        Execute(kReadOnlyStatement);
}

TSessionSubscription TCacheConnection::Subscribe(TSessionListener listener)
{
    return TSessionSubscription(m_listeners, m_listeners->add(std::move(listener)));
}

// `name` and `value` go into the statement as they are, so a string value must come with its
// quotes. Only an accepted setting is remembered for later reconnects, and a repeated name
// replaces its value: after 10 and then 20, only 20 is sent again.
TQueryLogItem TCacheConnection::SetSessionVariable(const std::string& name,
                                                   const std::string& value)
{
    const TQueryLogItem item = Execute("set session " + name + " = " + value);
    if (!IsError(item.Error)) {
        const auto it = std::find_if(m_variables.begin(), m_variables.end(),
                                     [&](const auto& v) { return v.first == name; });
        if (it != m_variables.end())
            it->second = value;
        else
            m_variables.emplace_back(name, value);
    }
    return item;
}

// Replaces the session's delivery for the life of the scope and puts the previous one back at the
// end, so scopes on one session must end in reverse order. Run copies the delivery when it starts;
// a run already under way keeps the one it had.
TListenerDeliveryScope::TListenerDeliveryScope(TCacheConnection& session,
                                               TListenerDelivery delivery)
    : m_session(session)
    , m_previous(std::exchange(session.m_listenerDelivery, std::move(delivery)))
{
}

TListenerDeliveryScope::~TListenerDeliveryScope()
{
    m_session.m_listenerDelivery = std::move(m_previous);
}

// The session's own ConfirmChanges comes first, whether or not this is a production session; the
// shared confirmation counts only for production. An empty function means that nothing is asked.
std::function<bool(const std::vector<std::string>&)> TCacheConnection::changeConfirmation() const
{
    if (ConfirmChanges)
        return ConfirmChanges;
    const std::shared_ptr<TChangeConfirmation>& shared = Connection->params().confirmation;
    if (Production && shared)
        return shared->asker();
    return {};
}

// Asks once for a whole piece of work; while the object lives, Run puts no further question for
// its statements. If the work is refused, m_refusal holds the reason and the caller must not go
// on.
TConfirmedWork::TConfirmedWork(TCacheConnection& session, const std::vector<std::string>& lines)
    : m_session(session)
{
    if (session.m_readOnly) {
        m_refusal = std::string(kReadOnlyWorkRefusal);
        return;
    }
    // Inside work that is already confirmed, the question is not repeated.
    if (session.m_confirmedWork.load() == 0) {
        const std::function<bool(const std::vector<std::string>&)> confirm =
            session.changeConfirmation();
        if (confirm && !confirm(lines)) {
            m_refusal = std::string(kNotConfirmed);
            return;
        }
    }
    m_confirmed = true;
    // A count and not a flag, so the end of an inner scope does not end the confirmation of the
    // outer one.
    ++session.m_confirmedWork;
}

TConfirmedWork::~TConfirmedWork()
{
    // A refused object never raised the count, so it must not lower it.
    if (m_confirmed)
        --m_session.m_confirmedWork;
}

TRunOutcome TCacheConnection::Run(const TScriptSource& source, const TRunOptions& options,
                                  TRunHooks& hooks)
{
    // Asked before the session is taken, so a worker's question never waits on a GUI thread that
    // waits for the session. Statements a run sends inside itself (those that restore a lost
    // session) were part of what was asked; a run of another thread in progress is not.
    const std::function<bool(const std::vector<std::string>&)> confirm = changeConfirmation();
    if (confirm && m_confirmedWork.load() == 0 && !t_sessionsRunning.contains(this)) {
        // A file is read only while it runs, so it always counts as changing. Text is scanned
        // first; the scan is told whether backslash escapes apply, because that decides where a
        // string literal ends.
        const std::vector<std::string> changing =
            source.file ? std::vector<std::string>{std::string(kScriptFileChanges)}
                        : statementsThatChange(source.text, !Connection->noBackslashEscapes());
        if (!changing.empty() && !confirm(changing)) {
            // The refusal is logged under its first changing statement and returned as one failure
            // with no statement run. Neither listeners nor hooks hear of it.
            std::lock_guard use(m_useMutex);
            TRunOutcome outcome;
            outcome.failed = 1;
            outcome.lastError = MakeError(kClientInternalError, std::string(kNotConfirmed));
            m_lastLogItem =
                Log.Add(TMySQLScript::DisplayText(changing.front()), outcome.lastError, 0);
            return outcome;
        }
    }
    std::lock_guard use(m_useMutex);
    // Its destructor also runs when the run throws, and before the lock is released. The time and
    // the count it updates are what TSessionKeepAlive goes by.
    struct TUsed {
        TCacheConnection& session;
        ~TUsed()
        {
            session.m_lastUsed = std::chrono::steady_clock::now().time_since_epoch().count();
            ++session.m_runs;
        }
    } used{*this};
    TMySQLScript runner(*Connection, hooks.dataset, options.showBusyCursor, options.continueOnError,
                        kSessionRetries);
    runner.ContinueAfterLostSession = options.continueAfterLostConnection;
    // Checked for each statement as it comes up, so it covers script files too. An empty string
    // lets the statement pass.
    if (m_readOnly)
        runner.Refuse = [](const std::string& statement) {
            return changesDataOrSchema(statementKind(statement)) ? std::string(kReadOnlyRefusal)
                                                                 : std::string();
        };
    TRunOutcome outcome;
    // Fixed at the start: a run that restores the session stays silent for its whole length.
    const bool report = !m_restoring;
    // Held by the delivered calls as well, since a delivery may make them after the session is
    // gone.
    const std::shared_ptr<TSessionListeners> listeners = m_listeners;
    const TListenerDelivery sessionDelivery = m_listenerDelivery;
    // The run's own delivery comes before the session's; with neither, listeners are called at
    // once on this thread. As a call may be made later, the lambdas passed here copy the values
    // they need.
    const auto deliver = [&hooks, &sessionDelivery](std::function<void()> call) {
        if (hooks.deliver)
            hooks.deliver(std::move(call));
        else if (sessionDelivery)
            sessionDelivery(std::move(call));
        else
            call();
    };
    runner.OnStart = [&](TMySQLScript&) {
        if (report)
            deliver([listeners] {
                listeners->notify([](const TSessionListener& l) {
                    if (l.onStart)
                        l.onStart();
                });
            });
    };
    runner.OnBeforeStatement = [&](TMySQLScript&, const std::string& text) {
        if (report)
            deliver([listeners, text] {
                listeners->notify([&](const TSessionListener& l) {
                    if (l.onBeforeStatement)
                        l.onBeforeStatement(text);
                });
            });
    };
    // The mark of what listeners have been told. If the count goes from 2 to 4 during one
    // statement, onReconnect is delivered once, ahead of that statement's onStatement, and the
    // mark becomes 4.
    uint64_t reconnectsTold = m_reconnects;
    runner.OnAfterStatement = [&](TMySQLScript&, const std::string& text, double percent,
                                  double elapsed, const TMySQLError& error) {
        if (report && m_reconnects != reconnectsTold) {
            reconnectsTold = m_reconnects;
            deliver([listeners] {
                listeners->notify([](const TSessionListener& l) {
                    if (l.onReconnect)
                        l.onReconnect();
                });
            });
        }
        m_lastLogItem = Log.Add(text, error, elapsed);
        ++outcome.statements;
        // Holds the result of the latest statement, so a success after a failure overwrites the
        // error; outcome.failed keeps the number of failures.
        outcome.lastError = m_lastLogItem->Error;
        // Called directly on the running thread, not through deliver, and before the listeners are
        // told.
        if (hooks.onStatementDone)
            hooks.onStatementDone(*m_lastLogItem);
        if (report)
            deliver([listeners, item = *m_lastLogItem, percent] {
                listeners->notify([&](const TSessionListener& l) {
                    if (l.onStatement)
                        l.onStatement(item, percent);
                });
            });
    };
    runner.OnFinish = [&](TMySQLScript&, double elapsed) {
        m_lastRunSeconds = elapsed;
        outcome.elapsedSeconds = elapsed;
        if (report)
            deliver([listeners, elapsed] {
                listeners->notify([&](const TSessionListener& l) {
                    if (l.onFinish)
                        l.onFinish(elapsed);
                });
            });
    };
    if (hooks.onSend)
        runner.OnSend = [&](TMySQLScript&) { hooks.onSend(); };
    if (hooks.onRowsOpen)
        runner.OnRowsOpen = [&](TMySQLScript&, TMyQuery& open) { return hooks.onRowsOpen(open); };
    runner.ExternalStop = hooks.stop;

    // Cleared so that lastOrEmptyEntry can tell a run that logged nothing from one that did.
    m_lastLogItem = nullptr;
    // Runs nest when a reconnect restores the session, so the outer runner is kept and put back
    // afterwards.
    TMySQLScript* outer = m_runner;
    m_runner = &runner;
    t_sessionsRunning.insert(this);
    // Only the outermost run removes the session from the thread's set; if a nested one did, the
    // rest of the outer run would no longer count as inside it.
    const auto leave = [&] {
        m_runner = outer;
        if (!outer)
            t_sessionsRunning.erase(this);
    };
    try {
        if (source.file) {
            outcome.failed = runner.RunFile(*source.file);
        } else {
            runner.Parse(source.text);
            outcome.failed = runner.Run();
        }
    } catch (...) {
        // m_runner points to a local object, so it must be put back before the exception leaves,
        // or it would dangle.
        leave();
        throw;
    }
    leave();
    return outcome;
}

TMySQLError TCacheConnection::Reconnect()
{
    // Waits for a run of another thread to end before the connection is replaced.
    std::lock_guard use(m_useMutex);
    return Connection->reconnect();
}

// Never waits for a run: false means the session was busy and `error` is untouched. True says only
// that a ping was made; its result is in `error`.
bool TCacheConnection::PingIfIdle(TMySQLError& error)
{
    std::unique_lock use(m_useMutex, std::try_to_lock);
    if (!use.owns_lock())
        return false;
    error = Connection->ping();
    return true;
}

std::chrono::steady_clock::time_point TCacheConnection::LastUsed() const
{
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(m_lastUsed.load()));
}

// The thread starts in the initializer list and uses the mutex, the condition and the stop flag at
// once, so m_thread has to be declared after them. The session must outlive this object.
TSessionKeepAlive::TSessionKeepAlive(TCacheConnection& session, std::chrono::milliseconds interval,
                                     std::function<void(const TMySQLError&)> onLost)
    : m_session(session)
    , m_interval(interval)
    , m_onLost(std::move(onLost))
    , m_thread([this] { loop(); })
{
}

// Wakes the thread at once, but waits for a ping or an onLost call in progress. onLost must
// therefore not destroy this object, as the thread would have to join itself.
TSessionKeepAlive::~TSessionKeepAlive()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void TSessionKeepAlive::loop()
{
    // The runs counted when a loss was found: no ping until a run has been since.
    std::optional<uint64_t> lostAt;
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Waking twice per interval keeps the longest silence below one and a half intervals.
        if (m_wake.wait_for(lock, m_interval / 2, [this] { return m_stop; }))
            return;
        // Read before the ping, so a run that ends meanwhile counts as newer than a loss found
        // here and lets the pings resume.
        const uint64_t runs = m_session.Runs();
        if (lostAt && *lostAt == runs)
            continue;
        lostAt.reset();
        // A ping does not change LastUsed, so a session idle for a full interval is pinged at each
        // wake until the next run.
        if (std::chrono::steady_clock::now() - m_session.LastUsed() < m_interval)
            continue;
        // The ping may take long and onLost is the caller's code; with the lock held, the
        // destructor could not even set m_stop.
        lock.unlock();
        TMySQLError error;
        const bool sent = m_session.PingIfIdle(error);
        if (sent)
            ++m_pings;
        if (sent && isConnectionLost(error.Number)) {
            lostAt = runs;
            if (m_onLost)
                m_onLost(error);
        }
        lock.lock();
    }
}

// A text without any statement logs nothing; an empty entry without an error then stands in, so
// callers always have one to return.
TQueryLogItem TCacheConnection::lastOrEmptyEntry()
{
    if (!m_lastLogItem)
        m_lastLogItem = Log.Add("", TMySQLError{}, 0);
    return *m_lastLogItem;
}

// A failed statement shows in the Error of the returned entry. When the text holds several
// statements, the entry is that of the last one logged.
TQueryLogItem TCacheConnection::Execute(std::string_view sql, const TRunOptions& options)
{
    TRunHooks hooks;
    Run(TScriptSource::Text(sql), options, hooks);
    return lastOrEmptyEntry();
}

void TCacheConnection::OpenQuery(std::string_view sql, TQueryResult& result,
                                 const TRunOptions& options)
{
    // The data set keeps a plain pointer to the connection, so `result` must not be used after the
    // session is gone. Its options are set before the run that fills it.
    result.DataSet = std::make_unique<TMyQuery>(Connection.get());
    result.DataSet->CachedUpdates = options.cachedUpdates;
    result.DataSet->FetchAll = options.fetchAll;
    TRunHooks hooks;
    hooks.dataset = result.DataSet.get();
    const TRunOutcome outcome = Run(TScriptSource::Text(sql), options, hooks);
    result.DataSet->first();
    result.ElapsedSeconds = outcome.elapsedSeconds;
    result.LogItem = lastOrEmptyEntry();
}

// Returns the number of failed statements; a file that was not confirmed counts as one.
int TCacheConnection::ExecuteFile(TScriptFileReader& reader, bool continueOnError)
{
    TRunHooks hooks;
    return Run(TScriptSource::File(reader), {.continueOnError = continueOnError}, hooks).failed;
}

// Null outside a run. The statement belongs to the runner, which lives only as long as its run, so
// the pointer must not be kept.
const TScriptStatement* TCacheConnection::CurrentStatement() const
{
    return m_runner ? &m_runner->CurrentStatement() : nullptr;
}

// Negative when the server is older than `version`, 0 when equal, positive when newer. Connect
// empties the stored version, so this also throws after a connect that failed.
int64_t TCacheConnection::CompareVersion(std::string_view version) const
{
    if (m_serverVersion.empty())
        throw std::logic_error("The server version is asked of a session that never connected");
    return VersionNumber(m_serverVersion) - VersionNumber(version);
}

bool TCacheConnection::CanReadUserTable()
{
    // Asked once per session. "limit 0" tests the right to read the table without fetching a row,
    // and a refusal is remembered just like a success.
    if (!m_userTableProbe)
        m_userTableProbe = !IsError(Execute("select user from mysql.user limit 0").Error);
    return *m_userTableProbe;
}

void TCacheConnection::SetCharset(const std::string& name)
{
    if (!SupportsCharsets())
        return;
    // Remembered so that a reconnect selects the same set again.
    m_charset = name;
    std::string charset = name;
    if (charset.empty())
        charset = SupportsUtf8mb4() ? "utf8mb4" : "utf8";
    Execute("set names '" + Connection->escapeString(charset) + "'");
}

std::string TCacheConnection::GetCharset()
{
    if (!SupportsCharsets())
        return {};
    TQueryResult result;
    OpenQuery("select @@character_set_results", result);
    std::string name;
    if (!IsError(result.LogItem.Error) && result.DataSet->recordCount() > 0) {
        // A null value leaves the name empty, as a failed query does. The text is copied before
        // FreeResult releases the result.
        const auto value = result.DataSet->valueOf(0);
        if (value)
            name = std::string(*value);
    }
    FreeResult(result);
    return name;
}

// The answer remembered by CanReadUserTable is not dropped here.
void TCacheConnection::RefreshCache()
{
    Databases->ResetAll();
    Server->Reset();
    Users->Reset();
}
