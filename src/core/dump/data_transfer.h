#pragma once

#include "core/dump/dumper.h"
#include "core/dump/parallel_apply.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string_view>
#include <vector>

class TCacheDatabase;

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

protected:
    void putText(TDumpPart part, std::string_view text) override;
    void beginPart(TDumpPart part, const std::string& name) override;

private:
    struct TPiece {
        std::string object;
        std::string text;
    };
    void runPieces();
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

    // Shared with the worker, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<TPiece> m_pieces;
    bool m_finished = false;
    std::exception_ptr m_failure;
    std::vector<TDumpOmission> m_targetFailures;
};
