// TDumper's rows on the run's session: a table's pieces, its rows streamed as batched inserts.

#include "core/dump/dumper_rows.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_fields.h"
#include "core/cache/cache_tables.h"
#include "core/cache/sql_names.h"
#include "core/cache/triggers.h"
#include "core/db/my_query.h"
#include "core/dump/dumper.h"
#include "core/dump/dumper_shared.h"
#include "core/shell/ascii.h"
#include "core/shell/cancel.h"
#include "core/sql/query_killer.h"
#include "core/sql/script_runner.h"
#include "core/sql/value_format.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

namespace {

constexpr std::string_view kCrLf = "\r\n";

} // namespace

// Passes one piece of script to the OnTableChunk handler and does nothing when none is set. The
// progress is a percentage. The text is only a view, valid during the call: the batch behind it is
// cleared and filled again afterwards.
void TDumper::deliver(TCacheTable& table, double progress, std::string_view text)
{
    if (OnTableChunk)
        OnTableChunk(*this, table, progress, text);
}

// Triggers go out after the rows, so that replaying the inserts does not fire them.
void TDumper::DumpTable(TCacheTable& table)
{
    if (!OnTableChunk)
        return;
    std::string script;
    std::string error;
    // A table without a create script is reported and left out whole: no rows or triggers follow,
    // since they would have no table to go into. GetCreateScript sets m_readLost, which tells
    // leaveOut whether the connection was lost.
    if (!GetCreateScript(table, script, &error)) {
        leaveOut("table", table.Name, error, m_readLost);
        return;
    }
    deliver(table, 0, script);
    streamRows(table);
    for (const auto& trigger : table.Triggers)
        deliver(table, 100, GetTriggerScript(table, *trigger));
}

// A transactional table loads inside one transaction that End commits, so the lock option does not
// apply to it. End must get the same lockTables value, or a lock taken here would stay held or be
// released without need.
std::string TDumper::TRowSource::Begin(bool lockTables) const
{
    if (Transactional)
        return lines({"set autocommit = 0;"});
    std::string before = lines({"/*!40000 alter table " + Quoted + " disable keys */;"});
    if (lockTables)
        before += lines({"lock tables " + Quoted + " write;"});
    return before;
}

std::string TDumper::TRowSource::End(bool lockTables) const
{
    if (Transactional)
        return lines({"commit;"});
    std::string after;
    if (lockTables)
        after += lines({"unlock tables;"});
    after += lines({"/*!40000 alter table " + Quoted + " enable keys */;"});
    return after;
}

// Builds the select and the insert start in step, so that the values match the columns by
// position. For a float `f` and a generated `g`, the select reads `f`+0e0 and the insert lists
// (`f`). The select names the database but the insert does not, so the script can be replayed into
// another one.
TDumper::TRowSource TDumper::rowSource(TCacheTable& table) const
{
    // The columns to read: every stored column, invisible ones included; generated columns are
    // computed by the server again. FLOAT values are read as doubles: their text form has only
    // six digits, the double one gives the exact value back.
    table.LoadFields();
    // A table read with its history also gives its row start and end, which the insert writes
    // back (system_versioning_insert_history): the columns named in the table, else the hidden
    // ones of a table that names none.
    const bool history =
        std::find(m_historyTables.begin(), m_historyTables.end(), &table) != m_historyTables.end();
    const auto isPeriodColumn = [](const TCacheField& field) {
        return equalsNoCase(field.GenerationExpression, "ROW START") ||
               equalsNoCase(field.GenerationExpression, "ROW END");
    };
    std::string select;
    std::string columnList;
    // An insert without a column list expects a value for every visible column, in table order.
    // The list is therefore written once a column is skipped, is invisible or holds the row's
    // period.
    bool listColumns = false;
    bool periodColumns = false;
    for (const auto& field : table.Fields) {
        // Tested before the generated check, which would otherwise skip the period columns, as
        // they carry a generation expression too.
        if (history && isPeriodColumn(*field)) {
            periodColumns = true;
            listColumns = true;
        } else if (field->Generated != TGeneratedKind::None) {
            listColumns = true;
            continue;
        }
        if (findNoCase(field->Extra, "invisible") != std::string::npos)
            listColumns = true;
        // Both lists grow together, so one test places the comma for both.
        if (!select.empty()) {
            select += ",";
            columnList += ",";
        }
        const std::string name = quoteName(field->Name);
        select += equalsNoCase(field->TypeName, "float") ? name + "+0e0" : name;
        columnList += name;
    }
    if (history && !periodColumns && !select.empty()) {
        select += ",`row_start`,`row_end`";
        columnList += ",`row_start`,`row_end`";
        listColumns = true;
    }
    // With no column picked, columnList is empty too, so the list is dropped along with it.
    if (select.empty()) {
        select = "*";
        listColumns = false;
    }
    TRowSource source;
    source.Select = "select " + select + " from " + quoteName(table.Database().Name, table.Name);
    if (history)
        source.Select += " for system_time all";
    source.Transactional = isTransactional(table);
    // Delayed inserts are written only for MariaDB or servers before 5.7.0, and only for tables
    // that support them.
    const bool delayed = Options.DelayedInsert && table.SupportsDelayedInsert() &&
                         (m_session.IsMariaDB() || m_session.CompareVersion("5.7.0") < 0);
    source.Prefix = delayed ? "insert delayed into " : "insert into ";
    source.Prefix += quoteName(table.Name);
    if (listColumns)
        source.Prefix += " (" + columnList + ")";
    source.Prefix += " values";
    source.Prefix += kCrLf;
    source.Quoted = quoteName(table.Name);
    return source;
}

// Turns the result of `sql` into multi-row inserts and hands each finished one to onBatch. `rows`
// is the caller's counter and is raised per row; onFirst runs only when it is still 0. A server
// error is returned, while an exception from a callback is thrown again once the stream has ended.
TMySQLError TDumper::streamBatches(TCacheConnection& session, const TRowSource& source,
                                   const std::string& sql, int64_t& rows,
                                   const std::function<bool()>& stop,
                                   const std::function<void()>& onFirst,
                                   const std::function<void(std::string& batch)>& onBatch) const
{
    TMyQuery query(session.Connection.get());
    const TSQLEscaping escaping = TSQLEscaping::For(session.Connection.get());
    std::string batch;
    // At least 1, so a BatchBytes of 0 gives one insert per row. The limit is checked after a
    // whole row, so a batch can exceed it by part of a row; the extra 64 KiB reserved leaves room
    // for that.
    const size_t batchBytes = std::max<size_t>(Options.BatchBytes, 1);
    batch.reserve(batchBytes + 64 * 1024);
    std::exception_ptr failure;

    // Each row is left open until the next one or this call closes it. Two rows give "  (1),",
    // then "  (2);" under the prefix. The cleared batch makes the next row start a new insert.
    const auto flush = [&] {
        batch += ");";
        batch += kCrLf;
        onBatch(batch);
        batch.clear();
        // The callback may have taken the batch's memory with its text.
        if (batch.capacity() < batchBytes)
            batch.reserve(batchBytes + 64 * 1024);
    };
    const auto started = std::chrono::steady_clock::now();
    const TMySQLError streamError =
        query.stream(sql, [&](const char* const* cells, const unsigned long* lengths) {
            // No exception leaves the row callback: it is kept in `failure`, the stream is stopped
            // by returning false, and it is thrown again below.
            try {
                if (stop())
                    throw TCancelled();
                // Waits for a row, so an empty table gets no opening text; streamRows leaves out
                // the closing text by the same count.
                if (rows == 0)
                    onFirst();
                if (batch.empty()) {
                    batch += source.Prefix;
                    batch += "  (";
                } else {
                    batch += "),";
                    batch += kCrLf;
                    batch += "  (";
                }
                const auto& fields = query.fields();
                for (size_t i = 0; i < fields.size(); ++i) {
                    if (i > 0)
                        batch += ',';
                    // A null cell has no bytes to measure, so its length is taken as 0 and the
                    // flag alone makes it NULL.
                    const bool isNull = cells[i] == nullptr;
                    appendValueSQL(batch, fields[i], isNull,
                                   std::string_view(cells[i], isNull ? 0 : lengths[i]), true,
                                   Options.HexBlobs, escaping);
                }
                // Counted before the flush, so the progress sent with a batch includes its last
                // row.
                ++rows;
                if (batch.size() >= batchBytes)
                    flush();
                return true;
            } catch (...) {
                // A callback that ends the stream (a cancel seen by the writer, a failed write)
                // stops the server's sending too, so the rest of the result is not read first.
                failure = std::current_exception();
                if (session.Connection)
                    TQueryKiller::Interrupt(*session.Connection);
                return false;
            }
        });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Logged before the rethrow, so a cancelled or failed read appears in the log as well.
    session.Log.Add(TMySQLScript::DisplayText(sql), streamError, seconds);
    if (failure)
        std::rethrow_exception(failure);
    // Writes the rows still held. After a server error midway these are the last rows received,
    // and the insert is still closed properly.
    if (!batch.empty())
        flush();
    return streamError;
}

void TDumper::streamRows(TCacheTable& table)
{
    const TRowSource source = rowSource(table);
    const double estimate = static_cast<double>(std::max<int64_t>(table.Rows, 0));
    int64_t rows = 0;
    // With an estimate of 200, 50 rows give 25 percent and 250 rows stay at 100. An estimate of 0,
    // which also replaces a negative one, gives 100 from the start.
    const auto progress = [&] {
        return estimate > 0 ? std::min(100.0, static_cast<double>(rows) / estimate * 100) : 100.0;
    };
    const auto stop = [&] { return Options.Cancel && Options.Cancel->IsCancelled(); };
    const auto onFirst = [&] { deliver(table, 0, source.Begin(Options.LockTables)); };
    const auto onBatch = [&](std::string& batch) { deliver(table, progress(), batch); };
    TMySQLError streamError;
    try {
        streamError = streamBatches(m_session, source, source.Select, rows, stop, onFirst, onBatch);
    } catch (const TCancelled&) {
        // Records the cancel before passing it on; the closing text is not delivered then.
        m_cancelled = true;
        throw;
    }
    if (rows > 0)
        deliver(table, 100, source.End(Options.LockTables));
    // Rows read before the error stay in the dump, closed by the End text, and the omission tells
    // how many there were. DumpTable still goes on to the triggers.
    if (streamError.Number != 0) {
        leaveOut("rows", table.Name,
                 "after " + std::to_string(rows) + " rows: " + streamError.Message);
    }
}
