/*
 * Runs an SQL text or a script file as a background job and hands its rows, statement reports and
 * summary to callbacks on the GUI thread. Start() and StartFile() reset the state in begin(),
 * launch() gives work() to the job runner, and finish() ends the run. Callbacks are tied to a
 * generation number and skipped once it is outdated. Stop() sets a flag the work reads and repeats
 * a kill until finish(). A count of undelivered chunks keeps the reading from running far ahead of
 * the GUI thread.
 */
#include "ui/sql/sql_run.h"

#include "core/sql/query_killer.h"
#include "core/sql/script_splitter.h"
#include "ui/common/job_runner.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace {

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
    , m_runner(std::make_unique<TJobRunner>())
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
            // Set under the mutex so that a worker that has just tested its wait condition cannot
            // miss the wake-up and sleep on.
            std::lock_guard lock(m_flowMutex);
            m_abort = true;
        }
        m_flow.notify_all();
        // An earlier attempt may still be using m_killer on its own thread; it has to end before
        // the direct Kill() below.
        waitForKill();
        if (m_killer)
            m_killer->Kill();
        // Waits for the work; nothing it still sends is delivered.
        m_runner.reset();
        m_subscription.reset();
    }
    // An attempt can outlast the work, and its thread uses m_killer through a plain pointer.
    waitForKill();
}

bool TSqlRun::IsRunning() const
{
    return m_runner && m_runner->IsRunning();
}

bool TSqlRun::begin()
{
    if (IsRunning())
        return false;
    // The killer is replaced below, so no attempt may still be using the old one.
    waitForKill();
    // Makes everything still queued from an earlier run outdated.
    ++m_generation;
    m_stop = false;
    m_abort = false;
    m_chunksInFlight = 0;
    m_stopError = {};
    m_killer = std::make_unique<TQueryKiller>(m_session.Connection->params());
    // The session's listener calls arrive on the GUI thread (see work), this one among them.
    const unsigned generation = m_generation;
    m_subscription = m_session.Subscribe({
        .onBeforeStatement =
            [this, generation](const std::string& text) {
                if (generation == m_generation && OnStatementStarted)
                    OnStatementStarted(QString::fromStdString(text));
            },
        .onStatement =
            [this, generation](const TQueryLogItem& item, double percent) {
                if (generation == m_generation && OnStatementDone)
                    OnStatementDone(TRunStatement{QString::fromStdString(item.Text), percent,
                                                  item.ElapsedSeconds, item.Error, m_statementRows,
                                                  m_statementDatabase});
            },
    });
    return true;
}

bool TSqlRun::Start(std::string sql)
{
    if (!begin())
        return false;
    return launch(std::move(sql), std::string());
}

bool TSqlRun::StartFile(std::string path)
{
    // An empty path is refused because work() takes it to mean that the script is given as text.
    if (path.empty() || !begin())
        return false;
    return launch(std::string(), std::move(path));
}

bool TSqlRun::launch(std::string sql, std::string path)
{
    const unsigned generation = m_generation;
    TJob job = MakeJob([this, generation, sql = std::move(sql), path = std::move(path)](
                           TJobContext& context) { return work(context, generation, sql, path); },
                       [this, generation](TRunSummary summary) { finish(summary, generation); });
    // The work catches what the run throws; anything else still ends the run here.
    job.failed = [this, generation](const TJobFailure& failure) {
        // A summary with one failure, so the run ends through finish() like any other.
        TRunSummary summary;
        summary.failed = 1;
        ClearError(kClientInternalError, failure.message, summary.lastError);
        finish(summary, generation);
    };
    if (!m_runner->Start(std::move(job))) {
        // Without a started job finish() never comes, so the subscription has to be dropped here.
        m_subscription.reset();
        return false;
    }
    Q_EMIT runningChanged(true);
    return true;
}

// Returns without waiting for the end. The flag ends the reading between chunks, while the kill
// reaches a statement the server is still executing; the timer repeats it until finish().
void TSqlRun::Stop()
{
    if (!IsRunning())
        return;
    m_stop = true;
    kill();
    m_stopTimer->start();
}

// Allows one attempt at a time: a timer tick that finds the last one unfinished does nothing. The
// result of a finished attempt is collected before the next starts, so m_stopError holds the
// latest.
void TSqlRun::kill()
{
    // Connecting the second connection may take a while: it runs beside the GUI thread.
    if (m_kill.valid() && m_kill.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    if (m_kill.valid()) {
        m_stopError = m_kill.get();
    }
    TQueryKiller* killer = m_killer.get();
    // The async policy matters: a deferred call would never report ready, and the check above
    // would then block every later attempt.
    m_kill = std::async(std::launch::async, [killer] { return killer->Kill(); });
}

void TSqlRun::waitForKill()
{
    if (m_kill.valid())
        m_kill.wait();
}

// The generation is compared on delivery, not when posting, so a body queued before a newer run
// began is dropped too.
void TSqlRun::post(TJobContext& context, unsigned generation, std::function<void()> body)
{
    context.Post([this, generation, body = std::move(body)] {
        if (generation == m_generation)
            body();
    });
}

TMySQLError TSqlRun::streamRows(TJobContext& context, unsigned generation, TMyQuery& dataset,
                                int64_t& rows)
{
    // Turns the -1 of "no rows opened" into 0 but keeps a count already there, so further results
    // of the same statement add up.
    rows = std::max<int64_t>(rows, 0);
    auto postFields = [&] {
        // Shared, because a std::function must be copyable; the closure then moves the contents
        // out.
        auto fields = std::make_shared<std::vector<TFieldInfo>>(dataset.fields());
        post(context, generation, [this, fields] {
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
        // Sent ahead of the rows below, so the new columns are known when the first rows of the
        // new result arrive.
        if (replaced)
            postFields();
        if (dataset.recordCount() > 0) {
            rows += static_cast<int64_t>(dataset.recordCount());
            auto chunkRows = std::make_shared<TRowStore>(dataset.takeRows());
            {
                // Counted before posting; otherwise the GUI thread could take the chunk and lower
                // the count first.
                std::lock_guard lock(m_flowMutex);
                ++m_chunksInFlight;
            }
            // Posted without the generation check so that the count always comes down. When the
            // runner goes first (the run is destroyed), the wait below ends by m_abort instead.
            context.Post([this, generation, chunkRows] {
                {
                    std::lock_guard lock(m_flowMutex);
                    --m_chunksInFlight;
                }
                m_flow.notify_all();
                if (generation == m_generation && OnRows)
                    OnRows(std::move(*chunkRows));
            });
            std::unique_lock lock(m_flowMutex);
            // With 8 chunks waiting the worker sleeps until one is taken. At the largest request
            // size that is 8 * 8192 = 65536 rows.
            m_flow.wait(lock, [this] { return m_chunksInFlight < kMaxChunksInFlight || m_abort; });
        }
        // Tested before the stop flag, so a statement that has ended still returns its own error.
        if (finished)
            return error;
        if (m_stop) {
            // The kill ends the statement on the server; what it still sends is drained.
            dataset.close();
            return {};
        }
        // The requests grow as 256, 1024, 4096 and then stay at 8192, since 16384 exceeds the
        // limit.
        chunk = std::min(chunk * 4, kChunkRows);
    }
}

// Runs on the job's thread; what it has for the GUI side goes through posted closures or the
// returned summary.
TRunSummary TSqlRun::work(TJobContext& context, unsigned generation, const std::string& sql,
                          const std::string& path)
{
    TMyConnection& connection = *m_session.Connection;
    const bool fromFile = !path.empty();
    TMyQuery dataset(&connection);
    dataset.FetchAll = false;
    TQueryKiller& killer = *m_killer;
    TRunSummary summary;

    TRunHooks hooks;
    hooks.dataset = fromFile ? nullptr : &dataset;
    // The thread id is read at each send, so the target belongs to the connection as it is at that
    // moment.
    hooks.onSend = [&] { killer.SetTarget(connection.threadId()); };
    // -1 means that no rows were opened. onStatementDone takes the value and puts -1 back, so a
    // SELECT without rows reports 0 and a following UPDATE -1.
    int64_t statementRows = -1;
    hooks.onStatementDone = [&](const TQueryLogItem&) {
        // Keeps a late kill from hitting the connection when this statement is over.
        killer.ClearTarget();
        // Arrives on the GUI thread before the session's report of the statement.
        post(context, generation,
             [this, rows = std::exchange(statementRows, -1),
              database = QString::fromStdString(connection.currentDatabase())] {
                 m_statementRows = rows;
                 m_statementDatabase = database;
             });
    };
    hooks.onRowsOpen = [&](TMyQuery& open) {
        return streamRows(context, generation, open, statementRows);
    };
    hooks.stop = &m_stop;
    // Every listener call of the session, of a detached run too, runs on the GUI thread.
    hooks.deliver = [&context](std::function<void()> call) { context.Post(std::move(call)); };

    try {
        TRunOutcome outcome;
        if (fromFile) {
            TScriptFileReader reader(path);
            // A file carries on after a failing statement, so its summary can count several
            // failures; text ends at the first.
            outcome = m_session.Run(TScriptSource::File(reader), {.continueOnError = true}, hooks);
        } else {
            outcome = m_session.Run(TScriptSource::Text(sql), {.continueOnError = false}, hooks);
        }
        summary.failed = outcome.failed;
        summary.statements = outcome.statements;
        summary.elapsed = outcome.elapsedSeconds;
        summary.lastError = outcome.lastError;
    } catch (const std::exception& e) {
        // If Run() throws, no outcome was copied, so the summary shows this one failure and no
        // statement count.
        ++summary.failed;
        ClearError(kClientInternalError, e.what(), summary.lastError);
    }
    dataset.close();
    // Needed after an exception too, when onStatementDone may not have cleared the target.
    killer.ClearTarget();
    summary.stopped = m_stop;
    return summary;
}

void TSqlRun::finish(const TRunSummary& done, unsigned generation)
{
    m_stopTimer->stop();
    TRunSummary summary = done;
    // get() waits for an attempt still under way, so the summary carries its final result.
    if (m_kill.valid()) {
        m_stopError = m_kill.get();
    }
    summary.stopError = m_stopError;
    // Dropped before OnFinished, so no statement report can follow the summary.
    m_subscription.reset();
    if (generation == m_generation && OnFinished)
        OnFinished(summary);
    // Outside the generation check: listeners also learn of the end of a run whose callbacks are
    // no longer wanted.
    Q_EMIT runningChanged(false);
}
