/*
 * Runs pieces of SQL script on several target sessions at once, one thread per session. The caller
 * opens the sessions, submits pieces to a bounded queue, drains it and takes the failures; each
 * thread runs a piece with autocommit off and adds its errors to a shared list. One mutex guards
 * the queue, the counters and that list, and one condition variable announces their changes.
 * Pieces may finish in any order, so a Drain must stand between pieces that depend on each other.
 */
#include "core/dump/parallel_apply.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/second_session.h"
#include "core/db/my_connection.h"
#include "core/shell/cancel.h"
#include "core/sql/script_splitter.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

// Errors after which a session is gone: the client's own (a lost connection), a killed
// connection, a server shutdown.
bool isLostError(int number)
{
    // A killed query (1317) is not counted, because the session survives it.
    return (number >= 2000 && number < 3000) || number == 1053 || number == 1927;
}

// Deadlock and lock wait timeout: both can pass when the piece is run again.
bool isLockConflict(int number)
{
    return number == 1213 || number == 1205;
}

} // namespace

// Tries a piece up to five times, repeating it only after a lock conflict. Other errors are
// recorded and the next statement runs. The result holds the last attempt's errors only, so a
// conflict that a retry overcame is not reported.
std::vector<TDumpOmission> RunPiece(TCacheConnection& session, const std::string& object,
                                    std::string_view text, const TCancelToken* cancel, bool& lost)
{
    lost = false;
    std::vector<TDumpOmission> found;
    for (int attempt = 0; attempt < 5; ++attempt) {
        found.clear();
        bool conflict = false;
        session.Connection->execute("set autocommit = 0");
        // The statements are split as they run, so a piece of many short statements holds one
        // at a time besides its text.
        size_t pos = 0;
        // The position starts at 0 in each attempt, so a retry reads the whole text again. At the
        // end 0 bytes are copied, which ends the input.
        TScriptFileReader reader(
            [text, &pos](char* buffer, size_t size, std::string&) -> int64_t {
                const size_t n = std::min(size, text.size() - pos);
                std::memcpy(buffer, text.data() + pos, n);
                pos += n;
                return int64_t(n);
            },
            text.size());
        TScriptStatement statement;
        while (reader.next(statement)) {
            if (cancel && cancel->IsCancelled())
                break;
            const TMySQLError error = session.Connection->execute(statement.text);
            if (error.Number != 0) {
                found.push_back({"statement", object,
                                 std::string(ErrorName(error.Number)) + " (" +
                                     std::to_string(error.Number) + "): " + error.Message,
                                 true});
            }
            if (isLostError(error.Number)) {
                lost = true;
                return found;
            }
            // A deadlock has already undone the transaction, so going on would apply only the tail
            // of the piece. A lock wait timeout by default undoes just its statement; the rollback
            // below brings both to the same state.
            if (isLockConflict(error.Number)) {
                conflict = true;
                break;
            }
        }
        if (!conflict) {
            session.Connection->execute("commit");
            break;
        }
        session.Connection->execute("rollback");
    }
    return found;
}

// Gives null and sets `error` if any session cannot be opened or cannot use the database. Threads
// start only after all sessions are ready, so a failure has none to stop.
std::unique_ptr<TParallelApply> TParallelApply::Open(TCacheConnection& target,
                                                     TCacheDatabase& database, unsigned jobs,
                                                     const std::string& header,
                                                     const TCancelToken* cancel, std::string& error)
{
    std::unique_ptr<TParallelApply> apply(new TParallelApply());
    apply->m_cancel = cancel;
    for (unsigned i = 0; i < jobs; ++i) {
        TMySQLError failure;
        std::unique_ptr<TCacheConnection> session = OpenSecondSession(target, failure);
        if (!session) {
            error = failure.Message;
            return nullptr;
        }
        const TQueryLogItem use = session->Databases->UseDatabase(database);
        if (IsError(use.Error)) {
            error = use.Error.Message;
            return nullptr;
        }
        for (const TScriptStatement& statement : splitScript(header))
            session->Connection->execute(statement.text);
        // Set after the header so that these values win. Pieces load in no fixed order, so a child
        // row may arrive before its parent.
        session->Connection->execute("set time_zone = '+00:00'");
        session->Connection->execute("set foreign_key_checks = 0");
        apply->m_sessions.push_back(std::move(session));
    }
    // Must be set before the first thread starts: work lowers it on exit, and waitFor takes 0 to
    // mean that all sessions are lost.
    apply->m_live = apply->m_sessions.size();
    for (const auto& session : apply->m_sessions)
        apply->m_threads.emplace_back(&TParallelApply::work, apply.get(), std::ref(*session));
    return apply;
}

// Pieces still queued are dropped, while a running one is finished before the join. Call Drain
// first if everything must be applied.
TParallelApply::~TParallelApply()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

// Holds the lock except while a piece runs, so sessions work side by side. A lost session ends its
// thread, and the others go on with the queue.
void TParallelApply::work(TCacheConnection& session)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            break;
        auto [object, text] = std::move(m_queue.front());
        m_queue.pop_front();
        // Raised under the same lock as the pop, so Drain cannot see an empty queue and no running
        // piece while this one is in hand.
        ++m_running;
        m_changed.notify_all();
        lock.unlock();
        bool lost = false;
        std::vector<TDumpOmission> found = RunPiece(session, object, text, m_cancel, lost);
        lock.lock();
        --m_running;
        m_failures.insert(m_failures.end(), found.begin(), found.end());
        m_changed.notify_all();
        if (lost)
            break;
    }
    --m_live;
    m_changed.notify_all();
}

// Needs the lock held. The condition is tested again after the wait, so work that completed just
// as the last session was lost does not throw.
template <typename Done> void TParallelApply::waitFor(std::unique_lock<std::mutex>& lock, Done done)
{
    // Polled, so a cancel is seen while every session waits on the server.
    while (!m_changed.wait_for(lock, std::chrono::milliseconds(100),
                               [&] { return done() || m_live == 0; })) {
        ThrowIfCancelled(m_cancel);
    }
    ThrowIfCancelled(m_cancel);
    if (!done())
        throw std::runtime_error("Every target session was lost.");
}

// Blocks while as many pieces wait as there are sessions. With 4 sessions, at most 4 are queued
// and 4 running, which bounds the memory held.
void TParallelApply::Submit(std::string object, std::string text)
{
    std::unique_lock lock(m_mutex);
    waitFor(lock, [&] { return m_queue.size() < m_sessions.size(); });
    m_queue.emplace_back(std::move(object), std::move(text));
    m_changed.notify_all();
}

void TParallelApply::Drain()
{
    std::unique_lock lock(m_mutex);
    waitFor(lock, [&] { return m_queue.empty() && m_running == 0; });
}

// Empties the list, so each failure is given out once. Pieces still running add theirs later, so
// drain first for a full list.
std::vector<TDumpOmission> TParallelApply::TakeFailures()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_failures, {});
}
