#include "ui/common/job_runner.h"

#include "ui/common/errors.h"

#include <QThread>
#include <deque>
#include <mutex>
#include <utility>

// What the worker and the GUI thread share for one job.
struct TJobState : std::enable_shared_from_this<TJobState> {
    enum class TEnd { Done, Cancelled, Failed };

    // constant after Start
    TJobRunner* runner = nullptr;
    TProgressFn progressFn; // the worker's face of progress; calls report()

    TCancelToken token;

    // Written by the worker before its thread ends; read on the GUI thread after that.
    TEnd end = TEnd::Done;
    TJobFailure failure;

    // One thing sent to the GUI thread: a post, or (when `post` is empty) a progress state.
    struct TEntry {
        std::function<void()> post;
        std::string message;
        double percent = -1;
    };

    // Guarded by mutex.
    std::mutex mutex;
    std::deque<TEntry> mailbox;
    bool wakeQueued = false; // a deliver call is on its way to the GUI thread
    std::string message;     // the progress so far
    double percent = -1;

    // Worker thread: adds a post.
    void send(std::function<void()> post);
    // Worker thread: updates the progress. A report that follows another not yet delivered
    // replaces it; else it is added after what was sent before it.
    void report(const std::string& text, double value);

private:
    // Worker thread, mutex held: whether a deliver call must be sent.
    bool needsWake() { return !std::exchange(wakeQueued, true); }
    void wake();
};

void TJobState::send(std::function<void()> post)
{
    bool wakeUp = false;
    {
        std::lock_guard lock(mutex);
        mailbox.push_back({std::move(post), {}, -1});
        wakeUp = needsWake();
    }
    if (wakeUp)
        wake();
}

void TJobState::wake()
{
    QMetaObject::invokeMethod(
        runner, [runner = runner, self = shared_from_this()] { runner->deliver(self); },
        Qt::QueuedConnection);
}

void TJobState::report(const std::string& text, double value)
{
    bool wakeUp = false;
    {
        std::lock_guard lock(mutex);
        if (!text.empty())
            message = text;
        if (value >= 0)
            percent = value;
        if (!mailbox.empty() && !mailbox.back().post) {
            mailbox.back().message = message;
            mailbox.back().percent = percent;
        } else {
            mailbox.push_back({{}, message, percent});
            wakeUp = needsWake();
        }
    }
    if (wakeUp)
        wake();
}

const TCancelToken& TJobContext::Token() const
{
    return m_state.token;
}

const TProgressFn& TJobContext::Progress() const
{
    return m_state.progressFn;
}

void TJobContext::Post(std::function<void()> onGuiThread)
{
    if (onGuiThread)
        m_state.send(std::move(onGuiThread));
}

TJobRunner::TJobRunner(QObject* parent)
    : QObject(parent)
{
}

TJobRunner::~TJobRunner()
{
    if (m_thread) {
        m_state->token.Cancel();
        m_thread->wait();
        delete m_thread;
    }
}

bool TJobRunner::Start(TJob job)
{
    if (m_thread || !job.work)
        return false;
    auto state = std::make_shared<TJobState>();
    state->runner = this;
    // The worker's progress function refers to the state without owning it: the worker owns
    // the state while it runs.
    state->progressFn = [raw = state.get()](const std::string& text, double value) {
        raw->report(text, value);
    };
    m_state = state;
    m_job = std::move(job);
    m_thread = QThread::create([state, work = m_job.work] {
        TJobContext context(*state);
        try {
            work(context);
            state->end = TJobState::TEnd::Done;
        } catch (const TCancelled&) {
            state->end = TJobState::TEnd::Cancelled;
        } catch (const std::exception& e) {
            state->end = TJobState::TEnd::Failed;
            state->failure = {e.what(), std::current_exception()};
        } catch (...) {
            state->end = TJobState::TEnd::Failed;
            state->failure = {"Unknown exception", std::current_exception()};
        }
    });
    connect(m_thread, &QThread::finished, this, &TJobRunner::workerEnded, Qt::QueuedConnection);
    m_thread->start();
    return true;
}

void TJobRunner::Cancel()
{
    if (m_state)
        m_state->token.Cancel();
}

void TJobRunner::deliver(const std::shared_ptr<TJobState>& state)
{
    if (state != m_state)
        return; // a job that has ended already
    for (;;) {
        TJobState::TEntry entry;
        {
            std::lock_guard lock(state->mutex);
            if (state->mailbox.empty()) {
                state->wakeQueued = false;
                return;
            }
            entry = std::move(state->mailbox.front());
            state->mailbox.pop_front();
        }
        if (entry.post)
            RunGuarded(entry.post);
        else if (m_job.progress)
            RunGuarded([&] { m_job.progress(entry.message, entry.percent); });
    }
}

void TJobRunner::workerEnded()
{
    if (!m_thread)
        return;
    const std::shared_ptr<TJobState> state = m_state;
    deliver(state);
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_state.reset();
    const TJob job = std::exchange(m_job, {});
    switch (state->end) {
    case TJobState::TEnd::Done:
        if (job.done)
            RunGuarded(job.done);
        break;
    case TJobState::TEnd::Cancelled:
        if (job.cancelled)
            RunGuarded(job.cancelled);
        break;
    case TJobState::TEnd::Failed:
        if (job.failed)
            RunGuarded([&] { job.failed(state->failure); });
        break;
    }
    emit finished();
}
