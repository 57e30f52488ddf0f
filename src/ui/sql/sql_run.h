#pragma once

#include "core/cache/cache_connection.h"
#include "core/db/my_query.h"
#include "core/db/mysql_error.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QTimer;
class TJobContext;
class TJobRunner;
class TQueryKiller;

// One statement of a run, as reported after it ran.
struct TRunStatement {
    QString text;       // display text
    double percent = 0; // share of the script (or of the file read) done before it
    double elapsed = 0; // seconds
    TMySQLError error;
    int64_t rows = -1; // rows of its result set; -1 when it returned none
    QString database;  // the current database after it ran
};

// The end of a run.
struct TRunSummary {
    int failed = 0;        // failed statements
    int statements = 0;    // statements run
    double elapsed = 0;    // seconds, the whole run
    TMySQLError lastError; // of the last statement run
    bool stopped = false;  // the user asked the run to stop
    TMySQLError stopError; // why the running statement could not be interrupted, if it could not
};

// Runs SQL on the session's connection on the worker thread of a job runner, so that the window
// stays responsive, and reports on the GUI thread. Result sets stream: the fields of each result
// and then its rows in chunks, as they arrive; a result of a later statement (or a later result of
// one CALL) starts again with its fields. Stop interrupts the running statement with "kill query"
// over a second connection and starts no further one.
//
// The run is the session's own run (TCacheConnection::Run) moved to a thread: the session logs
// the statements, and its listeners are called on the GUI thread, in order. While a run is
// active, the session belongs to the run's thread: the GUI must not use it (the owner disables
// whatever would). GUI thread only, apart from the run's own thread.
class TSqlRun : public QObject {
    Q_OBJECT
public:
    explicit TSqlRun(TCacheConnection& session, QObject* parent = nullptr);
    // Stops an active run and waits for its thread.
    ~TSqlRun() override;

    // Runs the statements of `sql`, stopping at the first failure. False when a run is active.
    bool Start(std::string sql);
    // Runs the file at `path` statement by statement as it is read (bounded memory), going on
    // after failures; result sets are read and dropped. False when a run is active.
    bool StartFile(std::string path);
    // Asks the active run to stop (no effect without one).
    void Stop();
    bool IsRunning() const;
    bool StopRequested() const { return m_stop; }
    // What the active run still reports goes nowhere; the run goes on to its end. The end of a
    // run (runningChanged) is still signalled.
    void Detach() { ++m_generation; }

    // Reports, on the GUI thread, of the run started last and not detached.
    std::function<void(const QString& text)> OnStatementStarted;
    std::function<void(std::vector<TFieldInfo> fields)> OnResult;
    std::function<void(TRowStore&& rows)> OnRows;
    std::function<void(const TRunStatement& statement)> OnStatementDone;
    std::function<void(const TRunSummary& summary)> OnFinished;

signals:
    void runningChanged(bool running);

private:
    bool begin();
    bool launch(std::string sql, std::string path);
    TRunSummary work(TJobContext& context, unsigned generation, const std::string& sql,
                     const std::string& path);
    // Adds the rows read to `rows` (from 0 when it is -1).
    TMySQLError streamRows(TJobContext& context, unsigned generation, TMyQuery& dataset,
                           int64_t& rows);
    // Posts `body` to the GUI thread; it runs when the run `generation` is still the current one.
    void post(TJobContext& context, unsigned generation, std::function<void()> body);
    void finish(const TRunSummary& summary, unsigned generation);
    void waitForKill();
    // Sends the kill unless one is under way.
    void kill();

    TCacheConnection& m_session;
    std::unique_ptr<TQueryKiller> m_killer;
    // Runs the work; owned here (not as a child) so that it is gone before the members the work
    // uses.
    std::unique_ptr<TJobRunner> m_runner;
    std::future<TMySQLError> m_kill;
    // Repeats the kill until the run ends: a statement sent just after a kill is stopped too.
    QTimer* m_stopTimer;

    // GUI thread only
    unsigned m_generation = 0;
    TMySQLError m_stopError; // the last failed kill of the run
    // This run's own listener on the session, for the reports above; held while a run is active.
    TSessionSubscription m_subscription;
    // Of the statement that ended last, for its report.
    int64_t m_statementRows = -1;
    QString m_statementDatabase;

    // shared with the run's thread
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_abort{false};
    std::mutex m_flowMutex;
    std::condition_variable m_flow;
    int m_chunksInFlight = 0; // guarded by m_flowMutex
};
