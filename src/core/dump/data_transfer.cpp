/*
 * Copies database objects between two sessions by turning the dump walk into a producer: putText
 * queues each piece of text and one worker thread runs it on the target. A piece stays at the
 * front of m_pieces until it has run, so the queue's length also tells whether the target is idle.
 * Insert batches can bypass the queue through m_apply, with waits on both sides that keep them
 * behind their table's create script and ahead of what follows. The worker's failure is kept in
 * m_failure and thrown again on the caller's thread.
 */
#include "core/dump/data_transfer.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/catalog_rows.h"
#include "core/cache/server_identity.h"
#include "core/cache/sql_names.h"
#include "core/db/my_query.h"
#include "core/dump/autocommit_guard.h"
#include "core/dump/session_time_zone.h"
#include "core/shell/cancel.h"
#include "core/sql/query_killer.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

TDataTransfer::TDataTransfer(TCacheConnection& source)
    : TDumper(source)
    , m_texts(readTexts("class_data_transfer", "msgTransferTable", "msgTransferView",
                        "msgTransferProcedure", "msgTransferFunction"))
{
}

namespace {

const char* routineKindOf(const TRoutine& routine)
{
    return routine.Kind == TRoutineKind::Function ? "function" : "procedure";
}

bool sameRoutineName(std::string_view a, std::string_view b)
{
    // Routine names ignore case on every server.
    return equalsNoCase(a, b);
}

} // namespace

std::vector<TTransferObject> ExistingTransferObjects(TCacheDatabase& target,
                                                     const TDumpSelection& selection)
{
    TCacheConnection& session = target.Session();
    target.Tables.Load(false);
    if (session.SupportsRoutines())
        session.Databases->LoadRoutines();
    std::vector<TTransferObject> existing;
    const auto addTables = [&](const std::vector<TCacheTable*>& tables, bool views) {
        for (const TCacheTable* table : tables) {
            // A name held by the other kind does not count: a view `a` in the selection is not
            // listed when the target has a table `a`.
            const TCacheTable* found = target.Tables.Find(table->Name);
            if (found && found->IsView() == views)
                existing.push_back({views ? "view" : "table", table->Name});
        }
    };
    addTables(selection.Tables, false);
    addTables(selection.Views, true);
    for (const TRoutine* routine : selection.Routines) {
        const bool held =
            std::any_of(target.Routines.begin(), target.Routines.end(), [&](const auto& r) {
                return r->Kind == routine->Kind && sameRoutineName(r->Name, routine->Name);
            });
        if (held)
            existing.push_back({routineKindOf(*routine), routine->Name});
    }
    return existing;
}

std::vector<TDumpOmission> DropTransferObjects(TCacheDatabase& target,
                                               const std::vector<TTransferObject>& objects)
{
    TCacheConnection& session = target.Session();
    // Lists loaded earlier may no longer match the server, and Load(false) alone would keep them.
    target.Tables.Reset();
    target.Tables.Load(false);
    if (session.SupportsRoutines()) {
        session.Databases->ResetRoutines();
        session.Databases->LoadRoutines();
    }
    std::vector<TDumpOmission> failed;
    const auto run = [&](const TTransferObject& object, const std::string& sql) {
        const TQueryLogItem item = session.Execute(sql);
        if (IsError(item.Error))
            failed.push_back({"statement", object.Name,
                              std::string(ErrorName(item.Error.Number)) + " (" +
                                  std::to_string(item.Error.Number) + "): " + item.Error.Message});
    };
    // The last first: a view goes before the tables it reads.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        const TTransferObject& object = *it;
        if (object.Kind == "table" || object.Kind == "view") {
            const TCacheTable* table = target.Tables.Find(object.Name);
            // Checks the kind as well, so a table that has taken the name of a listed view is not
            // dropped.
            if (table && table->IsView() == (object.Kind == "view"))
                run(object, target.Tables.DropTableSQL(*table));
            continue;
        }
        const TRoutineKind kind =
            object.Kind == "function" ? TRoutineKind::Function : TRoutineKind::Procedure;
        for (const auto& routine : target.Routines) {
            if (routine->Kind == kind && sameRoutineName(routine->Name, object.Name)) {
                run(object, target.Routines.DropRoutineSQL(*routine));
                break;
            }
        }
    }
    // The loaded lists still hold the dropped objects, so the next reader must load them afresh.
    target.Tables.Reset();
    if (session.SupportsRoutines())
        session.Databases->ResetRoutines();
    return failed;
}

void TDataTransfer::Transfer(TCacheDatabase& target, TCacheDatabase& source,
                             const TDumpSelection& selection)
{
    resetRun();
    if (&target.Session() == &m_session) {
        // The target is written by a worker thread while the source is read.
        throw std::invalid_argument("A transfer needs a target session of its own.");
    }
    const TServerIdentity from = ReadServerIdentity(m_session);
    const TServerIdentity to = ReadServerIdentity(target.Session());
    // Server, data folder and database name must all agree. With IgnoresNameCase, `Shop` and
    // `shop` are the same database; without it they are two, and the transfer may go ahead.
    if (from.SameServer(to) && from.DataDir == to.DataDir &&
        (from.IgnoresNameCase ? equalsNoCase(source.Name, target.Name)
                              : source.Name == target.Name)) {
        throw std::runtime_error("The target database " + quoteName(target.Name) +
                                 " is the source database: a transfer onto itself is refused.");
    }
    m_target = &target.Session();
    m_targetDatabase = &target;
    m_header.clear();
    m_apply.reset();
    m_applyTried = false;
    useDatabase(*m_target, target);

    // An insert must fit the target's packet limit with room to spare.
    TQueryResult packet;
    m_target->OpenQuery("select @@max_allowed_packet", packet);
    if (packet.DataSet && packet.DataSet->recordCount() > 0) {
        // With a packet limit of 1048576 bytes a batch gets at most 524288, and a smaller
        // BatchBytes stays as it is. Without a row or a positive limit, BatchBytes is left alone.
        const int64_t limit = packet.DataSet->asInteger("@@max_allowed_packet", 0);
        if (limit > 0)
            Options.BatchBytes =
                std::min<size_t>(Options.BatchBytes, static_cast<size_t>(limit / 2));
    }

    // A 5.x source writes its create statements for a 4.x target in the older SQL mode.
    const bool compatible =
        m_target->CompareVersion("5.0.0") < 0 && m_session.CompareVersion("5.0.0") >= 0;
    // Both guards work on the target session from this thread. They are therefore built before the
    // worker starts and, as locals, destroyed after stopWorker() has joined it: the time zone
    // first, then the autocommit mode.
    const TAutocommitGuard autocommit(*m_target);
    // TIMESTAMP values are written in UTC (the header says so too; this also covers a run that
    // ends before its footer).
    const TSessionTimeZone utc(*m_target, "+00:00");
    m_pieces.clear();
    m_finished = false;
    m_failure = nullptr;
    m_targetFailures.clear();
    m_written.clear();
    m_executing = false;
    m_stopTarget = false;
    std::thread worker(&TDataTransfer::runPieces, this);
    // Must run on each way out once the thread exists, because destroying a joinable std::thread
    // ends the program. Without a cancel the worker first runs what is still queued, unless a
    // piece fails.
    const auto stopWorker = [&] {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
            // A cancelled run does not wait for the statement the target is running: the server
            // stops it now, so its work ends with the run.
            if (Options.Cancel && Options.Cancel->IsCancelled()) {
                m_stopTarget = true;
                // The lock is still held, so the worker cannot mark its piece as done between the
                // test and the interrupt.
                if (m_executing && m_target->Connection)
                    TQueryKiller::Interrupt(*m_target->Connection);
            }
        }
        m_changed.notify_all();
        worker.join();
        for (TDumpOmission& failure : m_targetFailures)
            leaveOut(std::move(failure.Kind), std::move(failure.Name), std::move(failure.Reason));
        m_targetFailures.clear();
    };
    try {
        walk(source, runCharset(), compatible, selection, m_texts);
        if (m_apply)
            drainParallel();
        m_apply.reset();
    } catch (...) {
        m_apply.reset();
        stopWorker();
        m_target = nullptr;
        // When a cancel was asked for, TCancelled is thrown in place of whatever error ended the
        // walk.
        checkCancel();
        throw;
    }
    stopWorker();
    m_target = nullptr;
    // The worker may fail on one of the last pieces, after the walk has stopped waiting for it, so
    // its failure is looked at again here.
    if (m_failure) {
        checkCancel();
        std::rethrow_exception(m_failure);
    }
}

void TDataTransfer::beginPart(TDumpPart part, const std::string& name)
{
    m_object = name;
    // The kind is kept until putText takes it for the object's first piece; header and footer
    // pieces create nothing and get an empty kind.
    switch (part) {
    case TDumpPart::Table:
        m_creates = "table";
        break;
    case TDumpPart::View:
        m_creates = "view";
        break;
    case TDumpPart::Procedure:
        m_creates = "procedure";
        break;
    case TDumpPart::Function:
        m_creates = "function";
        break;
    default:
        m_creates.clear();
    }
}

bool TDataTransfer::applyInParallel(std::string_view text)
{
    if (!m_apply) {
        // One attempt for each run: after a failed one, further batches go through the queue
        // without a new connection try or message.
        if (m_applyTried || Options.Jobs < 2 || Options.LockTables)
            return false;
        m_applyTried = true;
        std::string error;
        m_apply = TParallelApply::Open(*m_target, *m_targetDatabase, Options.Jobs, m_header,
                                       Options.Cancel, error);
        if (!m_apply) {
            message("Writing on one target session: a further session cannot connect: " + error);
            return false;
        }
    }
    {
        // The batch comes after the pieces before it (its table's create script).
        std::unique_lock lock(m_mutex);
        // An empty queue means that the worker has finished, not just fetched, the last piece,
        // because runPieces removes a piece after running it.
        waitForWorker(lock, [this] { return m_pieces.empty(); });
    }
    m_apply->Submit(m_object, std::string(text));
    return true;
}

void TDataTransfer::drainParallel()
{
    m_apply->Drain();
    for (TDumpOmission& failure : m_apply->TakeFailures())
        leaveOut(std::move(failure.Kind), std::move(failure.Name), std::move(failure.Reason));
}

void TDataTransfer::putText(TDumpPart part, std::string_view text)
{
    // Kept for the further sessions, which are opened later, at the first insert batch, and are
    // given the same header.
    if (part == TDumpPart::Header)
        m_header = std::string(text);
    if (part == TDumpPart::Table &&
        (text.starts_with("insert into ") || text.starts_with("insert delayed into "))) {
        if (applyInParallel(text))
            return;
    } else if (m_apply) {
        drainParallel();
    }
    std::unique_lock lock(m_mutex);
    // The running piece still counts, so with one running and one waiting the reader stops here.
    // This bounds the text held in memory.
    waitForWorker(lock, [this] { return m_pieces.size() < 2; });
    // Exchanging m_creates marks only the first piece: for a table sent as script, rows and
    // triggers, just the script carries `table`.
    m_pieces.push_back({m_object, std::string(text), std::exchange(m_creates, {})});
    lock.unlock();
    m_changed.notify_all();
}

template <typename Done>
void TDataTransfer::waitForWorker(std::unique_lock<std::mutex>& lock, Done done)
{
    // Polled, so a cancel is seen while the target runs a long piece: the run then stops it.
    while (!m_changed.wait_for(lock, std::chrono::milliseconds(100),
                               [&] { return done() || m_failure; })) {
        if (Options.Cancel && Options.Cancel->IsCancelled()) {
            lock.unlock();
            checkCancel();
        }
    }
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void TDataTransfer::runPieces()
{
    for (;;) {
        TPiece piece;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_pieces.empty() || m_finished; });
            if (m_pieces.empty())
                return;
            piece = std::move(m_pieces.front());
            m_executing = true;
        }
        try {
            ThrowIfCancelled(Options.Cancel);
            // Runs without m_mutex: the reader must be able to queue meanwhile, and the statement
            // listener takes the lock itself.
            execute(piece);
            std::lock_guard lock(m_mutex);
            m_executing = false;
            // Recorded even when statements of the piece failed, since execute() reports those
            // without throwing.
            if (!piece.creates.empty())
                m_written.push_back({piece.creates, piece.object});
        } catch (...) {
            std::lock_guard lock(m_mutex);
            m_executing = false;
            m_failure = std::current_exception();
            // The worker ends here, so queued pieces are discarded; the reader learns of the
            // failure in its next waitForWorker().
            m_pieces.clear();
            m_changed.notify_all();
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_pieces.pop_front();
        }
        m_changed.notify_all();
    }
}

void TDataTransfer::execute(const TPiece& piece)
{
    // Every statement of the piece is tried; each failure is reported with the object it
    // belongs to, and the query log of the target holds it too.
    TCacheConnection& target = *m_target;
    const TSessionSubscription failures = target.Subscribe({
        .onStatement =
            [&](const TQueryLogItem& item, double) {
                const TMySQLError& error = item.Error;
                if (error.Number != 0) {
                    std::lock_guard lock(m_mutex);
                    // Header and footer pieces have no object name, so the statement's text is
                    // given instead.
                    m_targetFailures.push_back(
                        {"statement", piece.object.empty() ? item.Text : piece.object,
                         std::string(ErrorName(error.Number)) + " (" +
                             std::to_string(error.Number) + "): " + error.Message});
                }
            },
    });
    // A cancel starts no further statement of the piece.
    TRunHooks hooks;
    hooks.stop = &m_stopTarget;
    target.Run(TScriptSource::Text(piece.text), {}, hooks);
}
