#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_fields.h"
#include "core/cache/cache_tables.h"
#include "core/cache/second_session.h"
#include "core/cache/sql_names.h"
#include "core/db/my_query.h"
#include "core/dump/dumper.h"
#include "core/dump/dumper_rows.h"
#include "core/dump/dumper_shared.h"
#include "core/shell/cancel.h"
#include "core/shell/language.h"
#include "core/shell/text_format.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace {

// Text a run keeps in memory per reading session, waiting to be written.
constexpr size_t kBufferBytesPerJob = 32 * 1024 * 1024;

bool isIntegerType(const TCacheField& field)
{
    return field.TypeName == "tinyint" || field.TypeName == "smallint" ||
           field.TypeName == "mediumint" || field.TypeName == "int" ||
           field.TypeName == "integer" || field.TypeName == "bigint";
}

// The one integer column of the primary key of `table`, or null (no key, a key of several
// columns, a key of another type).
const TCacheField* integerKey(const TCacheTable& table)
{
    const TCacheField* key = nullptr;
    for (const auto& field : table.Fields) {
        if (field->Key != TFieldKey::Primary)
            continue;
        if (key)
            return nullptr;
        key = field.get();
    }
    return key && isIntegerType(*key) && key->Generated == TGeneratedKind::None ? key : nullptr;
}

// Key values mapped to unsigned numbers in the same order, so ranges are computed alike for
// signed and unsigned columns.
constexpr uint64_t kSignBias = uint64_t(1) << 63;

uint64_t toOrdered(std::string_view text, bool isUnsigned)
{
    const std::string value(text);
    if (isUnsigned)
        return std::stoull(value);
    return static_cast<uint64_t>(std::stoll(value)) ^ kSignBias;
}

std::string fromOrdered(uint64_t value, bool isUnsigned)
{
    if (isUnsigned)
        return std::to_string(value);
    return std::to_string(static_cast<int64_t>(value ^ kSignBias));
}

// One part of a table's rows, read by one session. The fields below Sql are guarded by the
// run's mutex.
struct TPiece {
    TPiece(size_t table, std::string sql)
        : Table(table)
        , Sql(std::move(sql))
    {
    }

    size_t Table = 0;
    std::string Sql;
    bool Claimed = false;
    bool Done = false;
    // Insert statements and the rows each holds.
    std::deque<std::pair<std::string, int64_t>> Batches;
    TMySQLError Error;
    std::exception_ptr Failure;
};

} // namespace

unsigned DefaultDumpJobs()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 4u);
}

TSnapshotLock SnapshotLockFor(const TCacheConnection& session)
{
    if (session.IsMariaDB() && session.CompareVersion("10.4.1") >= 0)
        return {{"backup stage start", "backup stage block_commit"}, "backup stage end", false};
    return {{"flush tables with read lock"}, "unlock tables", true};
}

std::unique_ptr<TDumper::TReaders> TDumper::openReaders(TCacheDatabase& database,
                                                        std::string_view charset, bool compatible)
{
    auto readers = std::make_unique<TReaders>();
    const std::string setup = GetSessionSetup(charset, compatible);
    for (unsigned i = 0; i < Options.Jobs; ++i) {
        TMySQLError error;
        std::unique_ptr<TCacheConnection> session = OpenSecondSession(m_session, error);
        if (!session) {
            m_oneSessionReason = "a further session cannot connect: " + error.Message;
            message("Reading on one session: " + m_oneSessionReason);
            return nullptr;
        }
        useDatabase(*session, database);
        if (!setup.empty())
            session->Execute(setup);
        // TIMESTAMP values are read in UTC, as on the run's session.
        session->Execute("set time_zone = '+00:00'");
        session->Execute("set transaction isolation level repeatable read");
        // A session whose text waits for the writer (behind a long table) pauses inside its
        // result; the server must not drop it meanwhile.
        session->Execute("set session net_write_timeout = 86400");
        readers->Sessions.push_back(std::move(session));
    }

    // Commits wait while the snapshots start, so every session sees the same committed data.
    const TSnapshotLock snapshotLock = SnapshotLockFor(m_session);
    TQueryLogItem lock;
    for (const std::string& statement : snapshotLock.Take) {
        lock = m_session.Execute(statement);
        if (IsError(lock.Error))
            break;
    }
    const auto unlock = [&] { m_session.Execute(snapshotLock.Release); };
    if (IsError(lock.Error)) {
        unlock();
        m_oneSessionReason =
            "the global lock for a shared snapshot was refused: " + lock.Error.Message;
        message("Reading on one session: " + m_oneSessionReason);
        return nullptr;
    }
    m_session.Execute("set transaction isolation level repeatable read");
    TQueryLogItem start = m_session.Execute("start transaction with consistent snapshot");
    for (size_t i = 0; i < readers->Sessions.size() && !IsError(start.Error); ++i)
        start = readers->Sessions[i]->Execute("start transaction with consistent snapshot");
    TQueryResult status;
    if (!IsError(start.Error))
        m_session.OpenQuery("show master status", status);
    unlock();
    if (IsError(start.Error)) {
        m_session.Execute("commit");
        m_oneSessionReason = "a shared snapshot could not be started: " + start.Error.Message;
        message("Reading on one session: " + m_oneSessionReason);
        return nullptr;
    }
    if (const TMyQuery* rows = status.DataSet.get();
        rows && rows->recordCount() > 0 && rows->fieldCount() >= 2) {
        m_logPosition =
            std::string(rows->rows().cell(0, 0)) + ":" + std::string(rows->rows().cell(0, 1));
    }
    m_jobsUsed = Options.Jobs;
    if (OnSnapshot) {
        std::vector<uint64_t> ids;
        for (const auto& session : readers->Sessions)
            ids.push_back(session->Connection->threadId());
        OnSnapshot(*this, ids);
    }
    return readers;
}

void TDumper::writeTablesParallel(TReaders& readers, const TDumpSelection& selection,
                                  const TTexts& texts)
{
    const std::vector<TCacheTable*>& tables = selection.Tables;
    const TTableWeights weights = WeighTables(tables);

    // The pieces in the order they are written: tables in the walk's order, each table's ranges
    // in key order. Ranges are computed in the snapshot, so two runs over the same data read the
    // same pieces.
    std::vector<TRowSource> sources;
    std::vector<TPiece> pieces;
    for (size_t t = 0; t < tables.size(); ++t) {
        checkCancel();
        TCacheTable& table = *tables[t];
        sources.push_back(rowSource(table));
        const std::string& select = sources.back().Select;
        // Only a transactional table is read in key ranges: every range then reads the shared
        // snapshot. Any other table has no snapshot, so ranges read at different moments would
        // tear a table that is being written; it is read by one statement, under the table lock
        // that statement holds for its whole read.
        const TCacheField* key = isTransactional(table) ? integerKey(table) : nullptr;
        const int64_t chunk = std::max<int64_t>(Options.ChunkBytes, 1);
        uint64_t count = key && table.DataLength > chunk
                             ? static_cast<uint64_t>((table.DataLength + chunk - 1) / chunk)
                             : 1;
        std::vector<std::string> bounds;
        if (count > 1) {
            const std::string name = quoteName(key->Name);
            TQueryResult range;
            m_session.OpenQuery("select min(" + name + "), max(" + name + ") from " +
                                    quoteName(table.Database().Name, table.Name),
                                range);
            const TMyQuery* data = range.DataSet.get();
            if (data && data->recordCount() == 1 && !data->isNull(0) && !data->isNull(1)) {
                const uint64_t low = toOrdered(data->value(0), key->Unsigned);
                const uint64_t high = toOrdered(data->value(1), key->Unsigned);
                const uint64_t span = high - low;
                count = std::min<uint64_t>(count, span / 2 + 1);
                uint64_t last = low;
                for (uint64_t i = 1; i < count; ++i) {
                    const auto step = static_cast<uint64_t>(static_cast<long double>(span) *
                                                            static_cast<long double>(i) /
                                                            static_cast<long double>(count));
                    if (low + step > last) {
                        last = low + step;
                        bounds.push_back(fromOrdered(last, key->Unsigned));
                    }
                }
            }
        }
        if (bounds.empty()) {
            pieces.emplace_back(t, select);
            continue;
        }
        const std::string name = quoteName(key->Name);
        for (size_t i = 0; i <= bounds.size(); ++i) {
            std::string where;
            if (i > 0)
                where = name + " >= " + bounds[i - 1];
            if (i < bounds.size())
                where += (where.empty() ? "" : " and ") + name + " < " + bounds[i];
            pieces.emplace_back(t, select + " where " + where + " order by " + name);
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    size_t next = 0;     // the first piece no session has claimed
    size_t writing = 0;  // the piece the writer waits for
    size_t buffered = 0; // bytes of text waiting in pieces
    size_t live = readers.Sessions.size();
    std::atomic<bool> abort = false;
    const size_t budget = kBufferBytesPerJob * readers.Sessions.size();
    // Batches the writer is done with, handed back to the readers with their memory: a fresh
    // batch of a megabyte would otherwise grow from nothing and fault in new pages each time.
    std::vector<std::string> spare;
    const size_t spareLimit = 4 * readers.Sessions.size();

    const auto work = [&](TCacheConnection& session) {
        for (;;) {
            size_t index = 0;
            {
                std::lock_guard lock(mutex);
                if (abort || next >= pieces.size())
                    break;
                index = next++;
                pieces[index].Claimed = true;
            }
            TPiece& piece = pieces[index];
            const auto stop = [&] {
                return abort.load() || (Options.Cancel && Options.Cancel->IsCancelled());
            };
            int64_t rows = 0;
            int64_t sent = 0;
            const auto onBatch = [&](std::string& batch) {
                std::unique_lock lock(mutex);
                // The writer's piece always goes on, so waiting here never blocks the run.
                changed.wait(lock, [&] { return abort || index == writing || buffered < budget; });
                buffered += batch.size();
                piece.Batches.emplace_back(std::move(batch), rows - sent);
                sent = rows;
                batch = std::string();
                if (!spare.empty()) {
                    batch = std::move(spare.back());
                    spare.pop_back();
                }
                changed.notify_all();
            };
            TMySQLError error;
            std::exception_ptr failure;
            try {
                error = streamBatches(
                    session, sources[piece.Table], piece.Sql, rows, stop, [] {}, onBatch);
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard lock(mutex);
            piece.Error = error;
            piece.Failure = failure;
            piece.Done = true;
            changed.notify_all();
            // A session that failed may have lost its snapshot (a lost connection): it reads
            // nothing more, the others take the remaining pieces.
            if (failure || error.Number != 0)
                break;
        }
        std::lock_guard lock(mutex);
        --live;
        changed.notify_all();
    };

    std::vector<std::thread> threads;
    const auto stopWorkers = [&] {
        {
            std::lock_guard lock(mutex);
            abort = true;
            changed.notify_all();
        }
        for (std::thread& thread : threads)
            thread.join();
        threads.clear();
    };
    for (const auto& session : readers.Sessions)
        threads.emplace_back(work, std::ref(*session));

    try {
        size_t p = 0;
        for (size_t t = 0; t < tables.size(); ++t) {
            checkCancel();
            TCacheTable& table = *tables[t];
            const std::string text = FormatText(texts.Table, table.Name);
            message(text);
            beginPart(TDumpPart::Table, table.Name);
            std::string script;
            std::string error;
            const bool written = GetCreateScript(table, script, &error);
            if (written)
                putText(TDumpPart::Table, script);
            else
                leaveOut("table", table.Name, error, m_readLost);
            const double estimate = static_cast<double>(std::max<int64_t>(table.Rows, 0));
            int64_t rows = 0;
            for (; p < pieces.size() && pieces[p].Table == t; ++p) {
                TPiece& piece = pieces[p];
                std::string batch;
                for (;;) {
                    int64_t batchRows = 0;
                    {
                        std::unique_lock lock(mutex);
                        if (batch.capacity() > 0 && spare.size() < spareLimit) {
                            batch.clear();
                            spare.push_back(std::move(batch));
                        }
                        batch = std::string();
                        writing = p;
                        changed.notify_all();
                        const auto ready = [&] {
                            return piece.Done || !piece.Batches.empty() ||
                                   (!piece.Claimed && live == 0);
                        };
                        // Polled, so a cancel is seen while every session waits on the server.
                        while (!changed.wait_for(lock, std::chrono::milliseconds(100), ready))
                            checkCancel();
                        if (piece.Batches.empty()) {
                            if (!piece.Done) // no session is left to read it
                                ClearError(2013, "no reading session is left", piece.Error);
                            break;
                        }
                        batch = std::move(piece.Batches.front().first);
                        batchRows = piece.Batches.front().second;
                        piece.Batches.pop_front();
                        buffered -= batch.size();
                        changed.notify_all();
                    }
                    if (!written)
                        continue;
                    if (rows == 0)
                        putText(TDumpPart::Table, sources[t].Begin(Options.LockTables));
                    rows += batchRows;
                    const double progress =
                        estimate > 0 ? std::min(100.0, static_cast<double>(rows) / estimate * 100)
                                     : 100.0;
                    message(text + " (" + std::to_string(RoundPercent(progress)) + "%)",
                            progress / 100 * weights.Share[t] + weights.Before[t]);
                    putText(TDumpPart::Table, batch);
                }
                if (piece.Failure) {
                    try {
                        std::rethrow_exception(piece.Failure);
                    } catch (const TCancelled&) {
                        checkCancel();
                        throw;
                    }
                }
                if (written && piece.Error.Number != 0) {
                    leaveOut("rows", table.Name,
                             "after " + std::to_string(rows) + " rows: " + piece.Error.Message);
                }
            }
            if (written) {
                if (rows > 0)
                    putText(TDumpPart::Table, sources[t].End(Options.LockTables));
                for (const auto& trigger : table.Triggers)
                    putText(TDumpPart::Table, GetTriggerScript(table, *trigger));
            }
            endPart(TDumpPart::Table, table.Name);
        }
    } catch (...) {
        stopWorkers();
        throw;
    }
    stopWorkers();
}
