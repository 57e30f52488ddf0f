#include "sql/sql_run.h"

// The core's script splitter has a member named "emit": Qt's keyword macro must not touch it.
// This file signals with Q_EMIT.
#undef emit
#include "sql/query_killer.h"
#include "sql/script_runner.h"
#include "sql/script_splitter.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>

namespace {

constexpr int kRetries = 5;
// The first chunk is small so that the first rows show at once; later ones are larger.
constexpr size_t kFirstChunkRows = 256;
constexpr size_t kChunkRows = 8192;
// Chunks posted and not yet taken by the GUI thread before the reading waits.
constexpr int kMaxChunksInFlight = 8;
constexpr int kStopRepeatMs = 250;

} // namespace

TSqlRun::TSqlRun(TCacheConnection& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_stopTimer(new QTimer(this))
{
    m_stopTimer->setInterval(kStopRepeatMs);
    connect(m_stopTimer, &QTimer::timeout, this, &TSqlRun::kill);
}

TSqlRun::~TSqlRun()
{
    if (IsRunning()) {
        m_stop = true;
        {
            std::lock_guard lock(m_flowMutex);
            m_abort = true;
        }
        m_flow.notify_all();
        waitForKill();
        if (m_killer)
            m_killer->Kill();
        m_worker.join();
        m_session.OnStart = std::move(m_savedStart);
        m_session.OnBeforeStatement = std::move(m_savedBefore);
        m_session.OnStatement = std::move(m_savedStatement);
        m_session.OnFinish = std::move(m_savedFinish);
    }
    waitForKill();
}

bool TSqlRun::begin()
{
    if (IsRunning())
        return false;
    waitForKill();
    ++m_generation;
    m_stop = false;
    m_abort = false;
    m_chunksInFlight = 0;
    m_stopError = {};
    m_killer = std::make_unique<TQueryKiller>(m_session.Connection->params());
    // The listeners run on the GUI thread, told by the run.
    m_savedStart = std::move(m_session.OnStart);
    m_savedBefore = std::move(m_session.OnBeforeStatement);
    m_savedStatement = std::move(m_session.OnStatement);
    m_savedFinish = std::move(m_session.OnFinish);
    m_session.OnStart = nullptr;
    m_session.OnBeforeStatement = nullptr;
    m_session.OnStatement = nullptr;
    m_session.OnFinish = nullptr;
    if (m_savedStart)
        m_savedStart(m_session);
    return true;
}

bool TSqlRun::Start(std::string sql)
{
    if (!begin())
        return false;
    m_worker = std::thread(&TSqlRun::work, this, m_generation, std::move(sql), std::string());
    Q_EMIT runningChanged(true);
    return true;
}

bool TSqlRun::StartFile(std::string path)
{
    if (path.empty() || !begin())
        return false;
    m_worker = std::thread(&TSqlRun::work, this, m_generation, std::string(), std::move(path));
    Q_EMIT runningChanged(true);
    return true;
}

void TSqlRun::Stop()
{
    if (!IsRunning())
        return;
    m_stop = true;
    kill();
    m_stopTimer->start();
}

void TSqlRun::kill()
{
    // Connecting the second connection may take a while: it runs beside the GUI thread.
    if (m_kill.valid() && m_kill.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    if (m_kill.valid()) {
        m_stopError = m_kill.get();
    }
    TQueryKiller* killer = m_killer.get();
    m_kill = std::async(std::launch::async, [killer] { return killer->Kill(); });
}

void TSqlRun::waitForKill()
{
    if (m_kill.valid())
        m_kill.wait();
}

void TSqlRun::post(unsigned generation, std::function<void()> body)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation, body = std::move(body)] {
            if (generation == m_generation)
                body();
        },
        Qt::QueuedConnection);
}

TMySQLError TSqlRun::streamRows(unsigned generation, TMyQuery& dataset)
{
    auto postFields = [&] {
        auto fields = std::make_shared<std::vector<TFieldInfo>>(dataset.fields());
        post(generation, [this, fields] {
            if (OnResult)
                OnResult(std::move(*fields));
        });
    };
    postFields();
    size_t chunk = kFirstChunkRows;
    for (;;) {
        bool finished = false;
        bool replaced = false;
        TMySQLError error;
        dataset.fetchMore(chunk, finished, replaced, error);
        if (replaced)
            postFields();
        if (dataset.recordCount() > 0) {
            auto rows = std::make_shared<TRowStore>(dataset.takeRows());
            {
                std::lock_guard lock(m_flowMutex);
                ++m_chunksInFlight;
            }
            // Posted without the generation check so that the count always comes down.
            QMetaObject::invokeMethod(
                this,
                [this, generation, rows] {
                    {
                        std::lock_guard lock(m_flowMutex);
                        --m_chunksInFlight;
                    }
                    m_flow.notify_all();
                    if (generation == m_generation && OnRows)
                        OnRows(std::move(*rows));
                },
                Qt::QueuedConnection);
            std::unique_lock lock(m_flowMutex);
            m_flow.wait(lock, [this] { return m_chunksInFlight < kMaxChunksInFlight || m_abort; });
        }
        if (finished)
            return error;
        if (m_stop) {
            // The kill ends the statement on the server; what it still sends is drained.
            dataset.close();
            return {};
        }
        chunk = std::min(chunk * 4, kChunkRows);
    }
}

void TSqlRun::work(unsigned generation, std::string sql, std::string path)
{
    TMyConnection& connection = *m_session.Connection;
    const bool fromFile = !path.empty();
    TMyQuery dataset(&connection);
    dataset.FetchAll = false;
    TMySQLScript runner(connection, fromFile ? nullptr : &dataset, false, fromFile, kRetries);
    TRunSummary summary;
    TQueryKiller& killer = *m_killer;

    runner.OnSend = [&](TMySQLScript&) { killer.SetTarget(connection.threadId()); };
    runner.OnBeforeStatement = [&](TMySQLScript&, const std::string& text) {
        const QString display = QString::fromStdString(text);
        post(generation, [this, display] {
            if (m_savedBefore)
                m_savedBefore(m_session, display.toStdString());
            if (OnStatementStarted)
                OnStatementStarted(display);
        });
    };
    runner.OnRowsOpen = [&](TMySQLScript&, TMyQuery& open) { return streamRows(generation, open); };
    runner.OnAfterStatement = [&](TMySQLScript& script, const std::string& text, double percent,
                                  double elapsed, const TMySQLError& error) {
        killer.ClearTarget();
        const TQueryLogItem* item = m_session.Log.Add(text, error, elapsed);
        ++summary.statements;
        summary.lastError = item->Error;
        if (m_stop)
            script.RequestStop();
        TRunStatement report{QString::fromStdString(item->Text), percent, elapsed, item->Error};
        post(generation, [this, report] {
            if (m_savedStatement)
                m_savedStatement(m_session, report.text.toStdString(), report.percent,
                                 report.elapsed, report.error);
            if (OnStatementDone)
                OnStatementDone(report);
        });
    };
    runner.OnFinish = [&](TMySQLScript&, double elapsed) { summary.elapsed = elapsed; };

    try {
        if (fromFile) {
            TScriptFileReader reader(path);
            summary.failed = runner.RunFile(reader);
        } else {
            runner.Parse(sql);
            summary.failed = runner.Run();
        }
    } catch (const std::exception& e) {
        ++summary.failed;
        ClearError(kClientInternalError, e.what(), summary.lastError);
    }
    dataset.close();
    killer.ClearTarget();
    summary.stopped = m_stop;
    QMetaObject::invokeMethod(
        this, [this, summary, generation] { finish(summary, generation); }, Qt::QueuedConnection);
}

void TSqlRun::finish(const TRunSummary& done, unsigned generation)
{
    m_worker.join();
    m_stopTimer->stop();
    TRunSummary summary = done;
    if (m_kill.valid()) {
        m_stopError = m_kill.get();
    }
    summary.stopError = m_stopError;
    m_session.OnStart = std::move(m_savedStart);
    m_session.OnBeforeStatement = std::move(m_savedBefore);
    m_session.OnStatement = std::move(m_savedStatement);
    m_session.OnFinish = std::move(m_savedFinish);
    if (generation == m_generation && OnFinished)
        OnFinished(summary);
    Q_EMIT runningChanged(false);
    if (m_session.OnFinish)
        m_session.OnFinish(m_session, summary.elapsed);
}
