/*
 * Replays table entries of a backup archive on several database sessions at once. Each session
 * gets one thread, and all threads take work from one task list whose states, counters and
 * failures sit behind one mutex. An entry is claimed and inflated under that mutex, then run
 * without it, so only the SQL overlaps. The calling thread meanwhile reports progress and watches
 * for a cancel. It joins every thread before it passes on the failures or lets the cancel surface,
 * because the threads use its local variables.
 */
#include "core/backup/data_storage.h"
#include "core/backup/zip_reader.h"
#include "core/cache/cache_connection.h"
#include "core/cache/second_session.h"
#include "core/db/my_connection.h"
#include "core/dump/parallel_apply.h"
#include "core/shell/cancel.h"
#include "core/sql/script_splitter.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace {

constexpr const char* kInitialization = "__initialization.sql";

} // namespace

bool TDataStorage::restoreTablesParallel(TCacheDatabase& database, const TZipReader& zip,
                                         const std::vector<TRestoreTask>& tasks)
{
    std::mutex mutex; // guards everything below that the sessions share, and `zip`
    std::string initialization;
    // An archive without this entry is accepted; the sessions then only get the settings made
    // below.
    if (zip.Has(kInitialization)) {
        std::string error;
        if (!zip.Read(kInitialization, initialization, error, m_entryLimit))
            return false;
    }
    std::vector<std::unique_ptr<TCacheConnection>> sessions;
    // All sessions are opened and set up before a thread starts, so a false return means that no
    // table entry has run.
    for (unsigned i = 0; i < Options.Jobs; ++i) {
        TMySQLError error;
        std::unique_ptr<TCacheConnection> session = OpenSecondSession(m_session, error);
        if (!session) {
            message("Restoring on one session: a further session cannot connect: " + error.Message);
            return false;
        }
        useDatabase(*session, database);
        // The data goes in without checks against tables not restored yet; the sessions are
        // closed afterwards, so the checks are never switched on again on them.
        for (const TScriptStatement& statement : splitScript(initialization))
            session->Connection->execute(statement.text);
        // Runs after the initialization script, so it prevails over a value that script sets.
        session->Connection->execute("set foreign_key_checks = 0");
        sessions.push_back(std::move(session));
    }

    // A table's tasks are consecutive: first part, middle parts, last part.
    enum class TState : uint8_t { Waiting, Running, Done };
    std::vector<TState> state(tasks.size(), TState::Waiting);
    std::vector<size_t> first(tasks.size()); // the position of each task's first part
    // With a table of four parts followed by a table of one, `first` is 0, 0, 0, 0, 4. Tasks 0 and
    // 4 can start at once, 1 and 2 once 0 is done, and 3 after 0, 1 and 2.
    for (size_t i = 0; i < tasks.size(); ++i)
        first[i] = tasks[i].Part == 0 || i == 0 ? i : first[i - 1];
    // Reads `state`, so the caller must hold `mutex`.
    const auto ready = [&](size_t i) {
        if (state[i] != TState::Waiting)
            return false;
        if (i == first[i])
            return true;
        if (state[first[i]] != TState::Done)
            return false;
        if (tasks[i].Part + 1 < tasks[i].Parts)
            return true;
        // The last part (the triggers) waits for every other part.
        for (size_t j = first[i]; j < i; ++j) {
            if (state[j] != TState::Done)
                return false;
        }
        return true;
    };
    std::vector<TDumpOmission> failures;
    size_t done = 0;
    size_t live = sessions.size();
    bool abort = false;
    std::condition_variable changed;

    const auto work = [&](TCacheConnection& session) {
        std::unique_lock lock(mutex);
        for (;;) {
            size_t index = tasks.size();
            // The predicate also picks the task: `index` stays at tasks.size() when the wait ends
            // because of a cancel or because everything is done.
            changed.wait(lock, [&] {
                if (abort || done == tasks.size())
                    return true;
                for (size_t i = 0; i < tasks.size(); ++i) {
                    if (ready(i)) {
                        index = i;
                        return true;
                    }
                }
                return false;
            });
            if (index == tasks.size())
                break;
            // Marked before the lock is released, or another session could claim the same task.
            state[index] = TState::Running;
            const TRestoreTask& task = tasks[index];
            std::string text;
            std::string error;
            const bool read = zip.Read(task.Entry, text, error, m_entryLimit);
            lock.unlock();
            std::vector<TDumpOmission> found;
            bool lost = false;
            if (read)
                found = RunPiece(session, task.Entry, text, Options.Cancel, lost);
            else
                found.push_back({"file", task.Entry, error, true});
            lock.lock();
            failures.insert(failures.end(), found.begin(), found.end());
            state[index] = TState::Done;
            ++done;
            // Wakes all waiters, as one finished first part can make several middle parts ready.
            changed.notify_all();
            // The entry of a lost session counts as done and is not retried; the remaining
            // sessions go on with the list.
            if (lost)
                break;
        }
        --live;
        changed.notify_all();
    };

    std::vector<std::thread> threads;
    for (const auto& session : sessions)
        threads.emplace_back(work, std::ref(*session));
    bool cancelled = false;
    {
        std::unique_lock lock(mutex);
        size_t shown = 0;
        while (done < tasks.size() && live > 0) {
            // The timeout lets a cancel be noticed within about 100 ms even while no entry
            // finishes.
            changed.wait_for(lock, std::chrono::milliseconds(100));
            if (Options.Cancel && Options.Cancel->IsCancelled()) {
                cancelled = true;
                abort = true;
                changed.notify_all();
                break;
            }
            if (done != shown) {
                shown = done;
                const std::string& script = tasks[std::min(done, tasks.size() - 1)].Script;
                const double progress =
                    static_cast<double>(done) / static_cast<double>(tasks.size()) * 100;
                // Released so that the sessions can go on while the message is handled.
                lock.unlock();
                message(formatPerforming(script, progress), progress);
                lock.lock();
            }
        }
        if (done < tasks.size() && !cancelled) {
            // Every session was lost: what is left was not restored.
            for (size_t i = 0; i < tasks.size(); ++i) {
                // No task can be Running here, since no session is live; finished ones have
                // already added their own failures.
                if (state[i] == TState::Waiting)
                    failures.push_back({"file", tasks[i].Entry, "no restoring session is left"});
            }
        }
    }
    for (std::thread& thread : threads)
        thread.join();
    for (TDumpOmission& failure : failures)
        leaveOut(std::move(failure.Kind), std::move(failure.Name), std::move(failure.Reason));
    if (cancelled)
        checkCancel();
    // True even when entries failed: those are listed through leaveOut.
    return true;
}
