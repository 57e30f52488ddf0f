#pragma once

#include "core/dump/dumper.h"
#include "core/dump/parallel_apply.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string_view>
#include <vector>

class TCacheDatabase;

// An object a transfer writes on its target: kind "table", "view", "procedure" or "function", and
// its name.
struct TTransferObject {
    std::string Kind;
    std::string Name;
    bool operator==(const TTransferObject&) const = default;
};

// The objects of `selection` that `target` already holds under the same name and kind, in the
// selection's order: a transfer drops and creates them again. Reads the target's tables and
// routines on its session (unless loaded).
std::vector<TTransferObject> ExistingTransferObjects(TCacheDatabase& target,
                                                     const TDumpSelection& selection);

// Drops `objects` from `target` on its session, the last first, each with the cache's drop
// statement of its kind; objects the target no longer holds are passed over. Returns what
// failed (kind "statement" with the object's name and the server's error). Reads the target's
// tables and routines again first.
std::vector<TDumpOmission> DropTransferObjects(TCacheDatabase& target,
                                               const std::vector<TTransferObject>& objects);

// Copies selected tables (with rows and triggers), views and routines of a source database into
// a target database on another session, piece by piece, with no file in between. Every object is
// dropped on the target before it is created. Statements that fail on the target are listed in
// LeftOut (kind "statement") and the run goes on.
//
// Reading and writing overlap: the pieces are run on the target by a worker thread of the
// transfer while the next ones are read, at most two pieces ahead. The target session (and its
// statement listeners) is used by that worker alone during Transfer.
//
// A transfer onto its own source (the same server, told by the server's host name, port, server
// id or uuid and data folder, and the same database) is refused before anything runs. Both sessions
// run in UTC time for the transfer and get their time zones back afterwards.
//
// With Options.Jobs > 1 the insert batches of the tables also run on that many further target
// sessions at the same time (see TParallelApply); every other piece (a create script, the end of
// a table's rows, its triggers, a view, a routine) waits until they have run, and the batches
// after it wait for it. Without Options.LockTables only: a table locked by the target session
// would keep the others waiting.
class TDataTransfer : public TDumper {
public:
    // `source` is the session the objects are read from. Reads the message texts (section
    // "class_data_transfer").
    explicit TDataTransfer(TCacheConnection& source);

    // `target` belongs to the target session, `source` to the source session; the selection
    // holds objects of `source`. Uses Options (Compatible is decided by the target's version).
    // Throws std::invalid_argument when both belong to one session, std::runtime_error when the
    // target is the source or a database cannot be selected, TCancelled at a cancel.
    void Transfer(TCacheDatabase& target, TCacheDatabase& source, const TDumpSelection& selection);

    // The objects whose create script the last run sent to the target, in the order it sent them
    // (also after a cancel or a failure: those it got to). Whether the object existed before is
    // not known here (see ExistingTransferObjects).
    const std::vector<TTransferObject>& Written() const { return m_written; }

protected:
    void putText(TDumpPart part, std::string_view text) override;
    void beginPart(TDumpPart part, const std::string& name) override;

private:
    struct TPiece {
        std::string object;
        std::string text;
        // The kind of the object when this piece holds its create script, else empty.
        std::string creates;
    };
    void runPieces();
    // Waits on `lock` until `done` holds; rethrows the worker's failure, throws TCancelled at a
    // cancel (seen within a tenth of a second).
    template <typename Done> void waitForWorker(std::unique_lock<std::mutex>& lock, Done done);
    void execute(const TPiece& piece);
    // Hands an insert batch to the parallel target sessions (opened at the first batch); false
    // when there are none (Options.Jobs 1, a lock option, sessions that cannot connect).
    bool applyInParallel(std::string_view text);
    // Waits for the parallel target sessions and lists the statements that failed there.
    void drainParallel();

    // The run's thread only.
    TCacheDatabase* m_targetDatabase = nullptr;
    std::string m_header;
    std::unique_ptr<TParallelApply> m_apply;
    bool m_applyTried = false;

    TTexts m_texts;
    TCacheConnection* m_target = nullptr;
    std::string m_object;
    // The kind of the current object until its first piece is put, then empty.
    std::string m_creates;

    // Shared with the worker, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<TPiece> m_pieces;
    bool m_finished = false;
    std::exception_ptr m_failure;
    std::vector<TDumpOmission> m_targetFailures;
    std::vector<TTransferObject> m_written;
    // Whether the worker is running a piece on the target now (a cancel interrupts it).
    bool m_executing = false;
    // Set at a cancel: the worker starts no further statement.
    std::atomic<bool> m_stopTarget{false};
};
