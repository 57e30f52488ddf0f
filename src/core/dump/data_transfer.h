#pragma once

#include "dump/dumper.h"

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
class TDataTransfer : public TDumper {
public:
    // `source` is the session the objects are read from. Reads the message texts (section
    // "class_data_transfer").
    explicit TDataTransfer(TCacheConnection& source);

    // `target` belongs to the target session, `source` to the source session; the selection
    // holds objects of `source`.
    void Transfer(TCacheDatabase& target, TCacheDatabase& source, bool hexBlobs,
                  bool delayedInsert, bool lockTables, std::string_view charset,
                  const TDumpSelection& selection);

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
