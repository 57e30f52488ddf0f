#pragma once

#include "core/shell/cancel.h"

#include <QObject>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

class QThread;
struct TJobState;

// Long work off the GUI thread.
//
// A job is a work function that runs on a worker thread, plus callbacks that run on the GUI thread:
// progress reports, intermediate results the work posts, and exactly one end: `done` when the work
// returned, `cancelled` when it threw TCancelled (it saw the cancel request), `failed` when it
// threw anything else. Everything reaches the GUI thread by queued calls, in the order the worker
// sent it, and the end comes last.
//
//     TJobRunner* runner = new TJobRunner(this);
//     TJob job = MakeJob(
//         [table](TJobContext& context) {         // worker thread
//             return countRows(table, context.Progress(), &context.Token());
//         },
//         [this](long long rows) { showCount(rows); }); // GUI thread
//     job.failed = [this](const TJobFailure& failure) { showError(failure.message); };
//     job.progress = [this](const std::string& message, double percent) { ... };
//     runner->Start(std::move(job));
//
// A runner runs one job at a time: Start refuses a second one until the first has ended (its end
// callback has run). Whoever needs several jobs at once uses several runners.

// Why a job failed: the exception that ended its work, and its text (what()).
struct TJobFailure {
    std::string message;
    std::exception_ptr error;
};

// What the work function gets: the job's cancel request, its progress callback and a way to send
// intermediate results to the GUI thread. Worker thread only; valid while the work runs.
class TJobContext {
public:
    explicit TJobContext(TJobState& state)
        : m_state(state)
    {
    }

    // Set by TJobRunner::Cancel (and when the runner is destroyed). Work that stops because of it
    // throws TCancelled (ThrowIfCancelled) so that `cancelled` is its end.
    const TCancelToken& Token() const;
    bool IsCancelled() const { return Token().IsCancelled(); }
    void ThrowIfCancelled() const { ::ThrowIfCancelled(&Token()); }

    // The job's progress in the engine's one shape, to hand to long work. The job's `progress`
    // receives on the GUI thread the state after each report: the last non-empty message and the
    // last percent from 0 to 100 (-1 while none was given), in order with the posts. Reports in a
    // row that the GUI thread has not taken yet merge into the latest one.
    const TProgressFn& Progress() const;

    // Runs `onGuiThread` on the GUI thread after everything sent before it and before the job's
    // end; for intermediate results (a chunk of rows). Nothing runs when the runner is destroyed
    // first. Move-only data travels in a std::shared_ptr.
    void Post(std::function<void()> onGuiThread);

private:
    TJobState& m_state;
};

// One job. Every callback is optional except `work`; the GUI-thread callbacks run inside
// RunGuarded (an exception escaping one is shown, the runner goes on). A callback must not destroy
// the runner (deleteLater is fine); the end callback may Start the next job.
struct TJob {
    // Worker thread.
    std::function<void(TJobContext&)> work;
    // GUI thread: the end after `work` returned.
    std::function<void()> done;
    // GUI thread: the end after `work` threw TCancelled.
    std::function<void()> cancelled;
    // GUI thread: the end after `work` threw anything else.
    std::function<void(const TJobFailure&)> failed;
    // GUI thread: the current progress (see TJobContext::Progress).
    TProgressFn progress;
};

// A job whose work returns a value that `done` receives on the GUI thread:
// `work(TJobContext&) -> R`, `done(R)`. R may be move-only; a result not handed to `done` (the job
// failed or was cancelled after it) is freed on the GUI thread.
template <class Work, class Done> TJob MakeJob(Work work, Done done)
{
    using TResult = std::invoke_result_t<Work&, TJobContext&>;
    auto result = std::make_shared<std::optional<TResult>>();
    TJob job;
    job.work = [work = std::move(work), result](TJobContext& context) mutable {
        result->emplace(work(context));
    };
    job.done = [done = std::move(done), result]() mutable {
        TResult value = std::move(**result);
        result->reset();
        done(std::move(value));
    };
    return job;
}

// Runs jobs on a worker thread, one at a time, and brings their progress, posts and end to the
// GUI thread. Lives on the GUI thread; its functions are for the GUI thread.
class TJobRunner : public QObject {
    Q_OBJECT
public:
    explicit TJobRunner(QObject* parent = nullptr);
    // Cancels a running job and waits for its work to return; no callback of it runs any more.
    ~TJobRunner() override;

    // Starts `job` on a new worker thread. False, starting nothing, while a job runs or when the
    // job has no work.
    bool Start(TJob job);
    // Asks the running job to stop (sets its cancel token); its end still arrives. Nothing when no
    // job runs.
    void Cancel();
    // From Start until the job's end callback has been called.
    bool IsRunning() const { return m_thread != nullptr; }

signals:
    // A job ended; sent after its end callback.
    void finished();

private:
    friend struct TJobState;

    // Runs what the worker of `state` sent so far, in order.
    void deliver(const std::shared_ptr<TJobState>& state);
    // The worker thread has ended: delivers the rest and the end.
    void workerEnded();

    // GUI thread only.
    std::shared_ptr<TJobState> m_state;
    TJob m_job;
    QThread* m_thread = nullptr;
};
