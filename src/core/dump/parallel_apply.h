#pragma once

#include "core/dump/dumper.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class TCacheConnection;
class TCacheDatabase;
class TCancelToken;

// Runs the statements of `text` on `session` as one transaction and commits it. A deadlock or a
// lock wait timeout (sessions writing neighbouring rows of one table) rolls the piece back and
// runs it again, up to five times. Returns the statements that failed (kind "statement", name
// `object`); `lost` tells that the session's connection is gone (nothing more should run on it).
// Stops between statements at a cancel of `cancel`.
std::vector<TDumpOmission> RunPiece(TCacheConnection& session, const std::string& object,
                                    std::string_view text, const TCancelToken* cancel, bool& lost);

// Runs pieces of SQL text that do not depend on each other (the insert batches of the tables
// being copied) on several sessions of one target at the same time. Each session is set up like
// the run's target (the database selected, the dump header run, time zone UTC, foreign key
// checks off) and commits after every piece, so it never holds locks between pieces. Failed
// statements are collected, not thrown; a session whose connection is lost stops and the others
// go on.
class TParallelApply {
public:
    // Opens `jobs` sessions with the parameters of `target`. Null, with the reason in `error`,
    // when one cannot connect.
    static std::unique_ptr<TParallelApply> Open(TCacheConnection& target, TCacheDatabase& database,
                                                unsigned jobs, const std::string& header,
                                                const TCancelToken* cancel, std::string& error);
    ~TParallelApply();
    TParallelApply(const TParallelApply&) = delete;
    TParallelApply& operator=(const TParallelApply&) = delete;

    // Queues `text` (statements of `object`); waits while each session has a piece waiting.
    // Throws std::runtime_error when no session is left, TCancelled at a cancel.
    void Submit(std::string object, std::string text);
    // Waits until every queued piece has run. Throws as Submit.
    void Drain();
    // The statements that failed since the last call.
    std::vector<TDumpOmission> TakeFailures();

private:
    TParallelApply() = default;
    void work(TCacheConnection& session);
    // Waits on `lock` until `done` holds, seeing a cancel and a run without sessions.
    template <typename Done> void waitFor(std::unique_lock<std::mutex>& lock, Done done);

    const TCancelToken* m_cancel = nullptr;
    std::vector<std::unique_ptr<TCacheConnection>> m_sessions;
    std::vector<std::thread> m_threads;

    // Under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<std::string, std::string>> m_queue;
    size_t m_running = 0;
    size_t m_live = 0;
    bool m_stop = false;
    std::vector<TDumpOmission> m_failures;
};
