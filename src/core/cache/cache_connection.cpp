#include "cache/cache_connection.h"

#include "cache/cache_databases.h"
#include "cache/cache_server.h"
#include "cache/grants_users.h"
#include "db/server_version.h"
#include "shell/busy_cursor.h"
#include "sql/script_runner.h"

namespace {
constexpr int kSessionRetries = 5;
}

TCacheConnection::TCacheConnection()
    : Connection(std::make_unique<TMyConnection>())
    , Databases(std::make_unique<TCacheDatabases>(*this))
    , Server(std::make_unique<TCacheServer>(*this))
    , Users(std::make_unique<TGrantsUserList>(*this))
{
    Connection->onAfterConnect = [this] {
        // A connect from inside a run is a reconnect of the runner.
        m_restoring = m_runner != nullptr;
        AfterConnect();
        m_restoring = false;
    };
}

TCacheConnection::~TCacheConnection()
{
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
    m_startupScript = startupScript;
    m_charset = params.charset;
    Connection->close();
    IsDatabaseBound = !params.database.empty();
    m_userTableProbe.reset();
    m_caching = true;
    CachedUpdates = cachedUpdates;
    error = Connection->open(params);
}

void TCacheConnection::ConnectScripted(std::string_view version, TScriptedHandler handler)
{
    m_startupScript.clear();
    m_charset.clear();
    IsDatabaseBound = false;
    m_userTableProbe.reset();
    m_caching = true;
    Connection->openScripted(version, std::move(handler));
}

void TCacheConnection::AfterConnect()
{
    ConnectedAt = std::chrono::system_clock::now();
    SetCharset(m_charset);
    if (!m_startupScript.empty())
        Execute(m_startupScript);
}

void TCacheConnection::bindRunner(TMySQLScript& runner)
{
    const bool report = !m_restoring;
    runner.OnStart = [this, report](TMySQLScript&) {
        if (report && OnStart)
            OnStart(*this);
    };
    runner.OnBeforeStatement = [this, report](TMySQLScript&, const std::string& text) {
        if (report && OnBeforeStatement)
            OnBeforeStatement(*this, text);
    };
    runner.OnAfterStatement = [this, report](TMySQLScript&, const std::string& text, double percent,
                                             double elapsed, const TMySQLError& error) {
        m_lastLogItem = Log.Add(text, error, elapsed);
        if (report && OnStatement)
            OnStatement(*this, m_lastLogItem->Text, percent, elapsed, m_lastLogItem->Error);
    };
    runner.OnFinish = [this, report](TMySQLScript&, double elapsed) {
        m_lastRunSeconds = elapsed;
        if (report && OnFinish)
            OnFinish(*this, elapsed);
    };
}

int TCacheConnection::run(TMySQLScript& runner, const std::function<int()>& body)
{
    m_lastLogItem = nullptr;
    bindRunner(runner);
    TMySQLScript* outer = m_runner;
    m_runner = &runner;
    try {
        const int failed = body();
        m_runner = outer;
        return failed;
    } catch (...) {
        m_runner = outer;
        throw;
    }
}

TQueryLogItem TCacheConnection::lastOrEmptyEntry()
{
    if (!m_lastLogItem)
        m_lastLogItem = Log.Add("", TMySQLError{}, 0);
    return *m_lastLogItem;
}

TQueryLogItem TCacheConnection::Execute(std::string_view sql, const TRunOptions& options)
{
    TMySQLScript runner(*Connection, nullptr, options.showBusyCursor, options.continueOnError,
                        kSessionRetries);
    run(runner, [&] {
        runner.Parse(sql);
        return runner.Run();
    });
    return lastOrEmptyEntry();
}

void TCacheConnection::OpenQuery(std::string_view sql, TQueryResult& result,
                                 const TRunOptions& options)
{
    result.DataSet = std::make_unique<TMyQuery>(Connection.get());
    result.DataSet->CachedUpdates = options.cachedUpdates;
    result.DataSet->FetchAll = options.fetchAll;
    TMySQLScript runner(*Connection, result.DataSet.get(), options.showBusyCursor,
                        options.continueOnError, kSessionRetries);
    run(runner, [&] {
        runner.Parse(sql);
        return runner.Run();
    });
    result.DataSet->first();
    result.ElapsedSeconds = m_lastRunSeconds;
    result.LogItem = lastOrEmptyEntry();
}

int TCacheConnection::ExecuteFile(TScriptFileReader& reader, bool continueOnError)
{
    TMySQLScript runner(*Connection, nullptr, false, continueOnError, kSessionRetries);
    return run(runner, [&] { return runner.RunFile(reader); });
}

const TScriptStatement* TCacheConnection::CurrentStatement() const
{
    return m_runner ? &m_runner->CurrentStatement() : nullptr;
}

int64_t TCacheConnection::CompareVersion(std::string_view version) const
{
    return VersionNumber(Connection->serverVersion()) - VersionNumber(version);
}

bool TCacheConnection::CanReadUserTable()
{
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
        const auto value = result.DataSet->valueOf(0);
        if (value)
            name = std::string(*value);
    }
    FreeResult(result);
    return name;
}

void TCacheConnection::RefreshCache()
{
    Databases->ResetAll();
    Server->Reset();
    Users->Reset();
}
