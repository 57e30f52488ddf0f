/*
 * Runs one reading statement and streams its rows through a TExportFormatter into a file that is
 * committed only when everything has succeeded. ExportTable builds the select and a row estimate
 * for a whole table and hands both to ExportQuery, which does the work. The two check functions
 * return the problem as text, or an empty string when there is none, and ExportQuery turns a
 * problem into std::invalid_argument.
 */
#include "core/export/exporter.h"

#include "core/cache/cache_connection.h"
#include "core/cache/sql_names.h"
#include "core/db/my_query.h"
#include "core/shell/atomic_file.h"
#include "core/sql/query_killer.h"
#include "core/sql/script_runner.h"
#include "core/sql/script_splitter.h"
#include "core/sql/statement_kind.h"

#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>

namespace {

// Text waits in memory up to this size before it goes to the file.
constexpr size_t kFlushBytes = 1024 * 1024;

// Covers every byte appendBinary can write in either encoding, which lets csvValue leave binary
// fields unquoted.
bool isHexOrBase64Digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
           c == '/' || c == '=';
}

} // namespace

std::string CheckExportOptions(const TExportOptions& options)
{
    // The other formats use neither the delimiter, the quote nor the NULL text, so their values do
    // not matter there.
    if (options.Format != TExportFormat::Csv)
        return {};
    const char d = options.Delimiter;
    const char q = options.Quote;
    if (d == q)
        return "the delimiter and the quote must differ";
    if (d == '\n' || d == '\r' || q == '\n' || q == '\r')
        return "the delimiter and the quote cannot be line breaks";
    // With A as the delimiter, the byte 4A written in hex would split into two fields.
    if (isHexOrBase64Digit(d) || isHexOrBase64Digit(q) || d == ' ' || q == ' ')
        return "the delimiter and the quote cannot be letters, digits, blanks or + / =";
    // csvValue writes the NULL text bare, so with a comma as delimiter the text n,a would read
    // back as two fields.
    if (options.NullText.find_first_of(std::string{d, q, '\n', '\r'}) != std::string::npos)
        return "the NULL text cannot hold the delimiter, the quote or a line break";
    return {};
}

std::string CheckExportQuery(const std::string& sql)
{
    const std::vector<TScriptStatement> statements = splitScript(sql);
    // The tests on the count come first because front() below needs a statement to exist.
    if (statements.empty())
        return "The query is empty.";
    if (statements.size() > 1)
        return "An export runs one statement; the query holds " +
               std::to_string(statements.size()) + ".";
    if (!statements.front().error.empty())
        return statements.front().error;
    if (statementKind(statements.front().text) != TStatementKind::Read)
        return "An export runs only a statement that reads (select, show, ...); this one may "
               "change data or schema: " +
               TMySQLScript::DisplayText(statements.front().text);
    return {};
}

TExportResult ExportQuery(TCacheConnection& session, const std::string& sql,
                          const std::string& path, const TExportOptions& options,
                          const TProgressFn& progress, int64_t expectedRows)
{
    // Both checks run before the file writer is made, so a refused export does not touch the
    // target path.
    if (const std::string problem = CheckExportQuery(sql); !problem.empty())
        throw std::invalid_argument(problem);
    if (const std::string problem = CheckExportOptions(options); !problem.empty())
        throw std::invalid_argument(problem);
    ThrowIfCancelled(options.Cancel);
    // An export holds data: only its owner may read a new file.
    TAtomicFileWriter file(path, 0600);
    TMyQuery query(session.Connection.get());
    // Made at the first row, because the columns it needs are known only once the query has run.
    std::unique_ptr<TExportFormatter> formatter;
    std::string buffer;
    // The extra room is for the row that crosses the flush limit: the size is tested after a row
    // is added, so the buffer passes the limit before it is emptied.
    buffer.reserve(kFlushBytes + 64 * 1024);
    TExportResult result;
    // Carries an exception out of the row callback, which returns false to stop instead of
    // throwing through stream.
    std::exception_ptr failure;
    // The first report comes at the 1024th row, later ones at most ten times a second.
    std::chrono::steady_clock::time_point lastReport{};
    const auto report = [&](bool force) {
        if (!progress)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - lastReport < std::chrono::milliseconds(100))
            return;
        lastReport = now;
        // The expected count may be an estimate, so 3000 rows of an expected 2000 show 100, not
        // 150. Without a count the percentage is -1.
        const double percent =
            expectedRows > 0
                ? std::min(100.0, static_cast<double>(result.Rows) * 100.0 / expectedRows)
                : -1;
        progress(std::to_string(result.Rows) + " rows", percent);
    };

    const auto started = std::chrono::steady_clock::now();
    const TMySQLError error =
        query.stream(sql, [&](const char* const* cells, const unsigned long* lengths) {
            try {
                if (options.Cancel && options.Cancel->IsCancelled()) {
                    // The rest of the result would be read before stream returns: the server
                    // stops sending it first.
                    if (session.Connection)
                        TQueryKiller::Interrupt(*session.Connection);
                    throw TCancelled();
                }
                if (!formatter) {
                    formatter = std::make_unique<TExportFormatter>(
                        query.fields(), options, TSQLEscaping::For(session.Connection.get()));
                    formatter->begin(buffer);
                }
                formatter->row(buffer, cells, lengths);
                ++result.Rows;
                if (buffer.size() >= kFlushBytes) {
                    file.Write(buffer);
                    buffer.clear();
                }
                // True at every 1024th row, which keeps the clock from being read for each one.
                if ((result.Rows & 1023) == 0)
                    report(false);
                return true;
            } catch (...) {
                failure = std::current_exception();
                return false;
            }
        });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Logged before any throw below, so failed and cancelled exports are logged too.
    session.Log.Add(TMySQLScript::DisplayText(sql), error, seconds);
    // The callback's own exception goes first: after an interrupt the query may report an error as
    // well, which would hide the TCancelled.
    if (failure)
        std::rethrow_exception(failure);
    if (error.Number != 0)
        throw std::runtime_error(error.Message + " (" + std::to_string(error.Number) + ")");
    // Catches a cancel that came after the last row, or during a query without rows, where the
    // callback never ran.
    ThrowIfCancelled(options.Cancel);
    if (!formatter) {
        // No rows: the header and the framing still name the columns.
        formatter = std::make_unique<TExportFormatter>(query.fields(), options,
                                                       TSQLEscaping::For(session.Connection.get()));
        formatter->begin(buffer);
    }
    // The order matters: the closing text joins the buffer before the last write, the size is
    // taken after it, and Commit comes last so that any earlier exception leaves the file
    // uncommitted.
    formatter->end(buffer);
    file.Write(buffer);
    result.Bytes = file.BytesWritten();
    file.Commit();
    result.Note = file.Note();
    report(true);
    return result;
}

TExportResult ExportTable(TCacheConnection& session, const std::string& database,
                          const std::string& table, const std::string& path,
                          const TExportOptions& options, const TProgressFn& progress)
{
    // Serves only the progress percentage; 0 stands for unknown and makes ExportQuery report -1.
    int64_t expected = 0;
    {
        TQueryResult status;
        session.OpenQuery("select table_rows from information_schema.tables where table_schema = " +
                              quoteValue(session, database) +
                              " and table_name = " + quoteValue(session, table),
                          status);
        // The server gives NULL as table_rows for a view, and an unknown table gives no record;
        // both keep the 0.
        if (status.DataSet && status.DataSet->recordCount() == 1 && !status.DataSet->isNull(0))
            expected = std::stoll(std::string(status.DataSet->value(0)));
    }
    // A copy, since the caller's options are const. The default name is the table without its
    // database, so the inserts can be loaded into another one.
    TExportOptions tableOptions = options;
    if (tableOptions.TableName.empty())
        tableOptions.TableName = table;
    return ExportQuery(session, "select * from " + quoteName(database, table), path, tableOptions,
                       progress, expected);
}
