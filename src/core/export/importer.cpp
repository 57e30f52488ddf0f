/*
 * Imports delimited records into a table over a session of its own, inside one transaction. Fields
 * are first mapped to the table's columns; the checked records then go to the server either as a
 * "load data local" stream or as batches of insert statements, the second also when the server
 * refuses local files before asking for data. Both ways share one encoder, whose decoded buffers
 * belong to the record checked last. Row numbers in server messages are translated back to lines
 * of the file. A failure is rolled back and thrown with its line and the number of rows that
 * stayed.
 */
#include "core/export/importer.h"

#include "core/cache/cache_connection.h"
#include "core/cache/sql_names.h"
#include "core/db/local_infile.h"
#include "core/db/my_query.h"
#include "core/export/import_records.h"
#include "core/shell/ascii.h"
#include "core/sql/value_format.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

namespace {

// The number N of "... at row N" in a server message, or 0.
uint64_t rowOfMessage(const std::string& message)
{
    // Searches from the end, because the message may quote a value that itself contains "at row ".
    const size_t at = message.rfind("at row ");
    if (at == std::string::npos)
        return 0;
    // The 7 skips "at row " itself, so "... at row 12" gives 12. Text without digits there gives
    // 0, the same as no row at all.
    return std::strtoull(message.c_str() + at + 7, nullptr, 10);
}

// The lines of the records the checks let through, by their number (from 1); numbers that are 0
// or past the end get line 0.
std::map<uint64_t, uint64_t> linesOfRecords(const TDelimitedInput& input,
                                            const TImportOptions& options, uint64_t maxRecordBytes,
                                            TRecordEncoder& encoder, std::set<uint64_t> numbers)
{
    std::map<uint64_t, uint64_t> lines;
    // Each requested number gets an entry up front, so callers can use at() on the result without
    // it throwing.
    for (const uint64_t n : numbers)
        lines[n] = 0;
    // Accepted records count from 1, so a 0 left in the set would never be found and the loop
    // below would read the whole file.
    numbers.erase(0);
    if (numbers.empty())
        return lines;
    // The file is read a second time with the same checks, so the same records are accepted.
    // Without the cancel flag this pass is not stopped by the user, and its rejected records go
    // into a result that is dropped, since the first pass has listed them.
    TImportOptions plain = options;
    plain.Cancel = nullptr;
    TImportResult ignored;
    TRecordStream records(input, plain, maxRecordBytes, encoder, ignored, {});
    while (!numbers.empty() && records.next()) {
        if (numbers.count(records.accepted())) {
            lines[records.accepted()] = records.record().Line;
            numbers.erase(records.accepted());
        }
    }
    return lines;
}

// The warnings of the last statement on `session`, with the row number each names (0 when none).
std::vector<std::pair<uint64_t, std::string>> readWarnings(TCacheConnection& session)
{
    // Must run directly after the statement in question, as the next ordinary statement replaces
    // the server's warning list. The list is also empty when it cannot be read.
    std::vector<std::pair<uint64_t, std::string>> warnings;
    TMyQuery query(session.Connection.get());
    if (query.execute("show warnings").Number != 0)
        return warnings;
    for (query.first(); !query.eof(); query.next()) {
        // Column 2 of "show warnings" is the message, after level and code. The row number is
        // taken before the text is moved, because std::move only casts and the move happens inside
        // emplace_back.
        std::string message(query.value(2));
        warnings.emplace_back(rowOfMessage(message), std::move(message));
    }
    return warnings;
}

// Matches both STRICT_TRANS_TABLES and STRICT_ALL_TABLES. A mode that cannot be read counts as not
// strict, so refused values then stay warnings.
bool isStrict(TCacheConnection& session)
{
    TMyQuery query(session.Connection.get());
    if (query.execute("select @@session.sql_mode").Number != 0 || query.recordCount() == 0)
        return false;
    return containsNoCase(query.value(0), "STRICT_");
}

// Errors that say the server (or the library) does not take local files at all.
bool isLocalInfileRefusal(const TMySQLError& error)
{
    // Number 2000 does not identify the refusal by itself, so the message has to contain
    // "forbidden" as well.
    return error.Number == 1148 || error.Number == 3948 || error.Number == 3950 ||
           error.Number == 4166 ||
           (error.Number == 2000 && containsNoCase(error.Message, "forbidden"));
}

// For statements whose failure must stop the import: execute reports errors by return value, which
// is easily dropped. Inside the try of importInto the exception becomes a TImportError without a
// line.
void execOrThrow(TMyConnection& connection, const std::string& sql)
{
    const TMySQLError error = connection.execute(sql);
    if (error.Number != 0)
        throw std::runtime_error(error.Message + " (" + std::to_string(error.Number) + ")");
}

// Returns one entry for each field a record must have, in file order. The entries point into
// `columns`, which must outlive the mapping and stay unchanged. For a table (id, total, name) with
// total generated, a file without a header needs two fields, while a header "id,total,name" gives
// three entries with null in the middle.
std::vector<const TTargetColumn*> mapFields(const std::vector<TTargetColumn>& columns,
                                            const TDelimitedInput& input,
                                            const TImportOptions& options, uint64_t maxRecordBytes)
{
    std::vector<const TTargetColumn*> mapping;
    if (!options.Header) {
        for (const TTargetColumn& column : columns) {
            if (!column.Generated)
                mapping.push_back(&column);
        }
        return mapping;
    }
    TDelimitedReader reader(input, options.Format, maxRecordBytes);
    TDelimitedRecord header;
    // A false return without a reader error is a file with no record; the check below reports it
    // as a missing header line.
    if (!reader.next(header) && !reader.ok())
        throw std::runtime_error(reader.error());
    if (!header.Error.empty() || header.Fields.empty())
        throw std::runtime_error("the file has no header line");
    for (const std::string& name : header.Fields) {
        const auto it = std::find_if(columns.begin(), columns.end(), [&](const TTargetColumn& c) {
            return equalsNoCase(c.Name, name);
        });
        if (it == columns.end())
            throw std::runtime_error("the header names the column \"" + name +
                                     "\", which the table does not have");
        if (std::find(mapping.begin(), mapping.end(), &*it) != mapping.end())
            throw std::runtime_error("the header names the column \"" + name + "\" twice");
        // The null entry keeps the field's position, so field counts and indexes still match the
        // records while its value is not stored.
        mapping.push_back(it->Generated ? nullptr : &*it);
    }
    return mapping;
}

// Builds the statement for the stream writeLoadLine produces, not for the file's own bytes. Fields
// id, flags (a BIT column) and one not stored give the list (id, @bit1, @skipped) followed by set
// flags = cast(@bit1 as unsigned).
std::string loadStatement(TCacheConnection& session, const std::string& path,
                          const std::string& database, const std::string& table,
                          const TRecordEncoder& encoder)
{
    std::string columns;
    std::string sets;
    for (size_t i = 0; i < encoder.fieldCount(); ++i) {
        const TTargetColumn* column = encoder.column(i);
        if (!columns.empty())
            columns += ", ";
        if (!column) {
            // The stream still carries this field, so it needs a target; a user variable takes the
            // value without storing it.
            columns += "@skipped";
        } else if (column->Bit) {
            // A BIT value is written as its number; read as text it would store the digits.
            const std::string variable = "@bit" + std::to_string(i);
            columns += variable;
            sets += sets.empty() ? " set " : ", ";
            sets += quoteName(column->Name) + " = cast(" + variable + " as unsigned)";
        } else {
            columns += quoteName(column->Name);
        }
    }
    // Separators as hex strings: the same under every SQL mode.
    return "load data local infile " + quoteValue(session, path) + " into table " +
           quoteName(database, table) +
           " character set utf8mb4 fields terminated by 0x09 escaped by 0x5C"
           " lines terminated by 0x0A (" +
           columns + ")" + sets;
}

// Sends the records as multi-row inserts inside the caller's transaction; committing is left to
// the caller. A batch is sent once its text reaches BatchBytes, so a statement may exceed that
// size by part of its last row.
void insertRecords(TCacheConnection& session, const std::string& database, const std::string& table,
                   TRecordStream& records, const TRecordEncoder& encoder,
                   const TImportOptions& options, TImportResult& result)
{
    std::string prefix = "insert into " + quoteName(database, table) + " (";
    bool first = true;
    for (size_t i = 0; i < encoder.fieldCount(); ++i) {
        // Fields without a column are left out here just as in appendInsertRow, which keeps names
        // and values aligned.
        if (const TTargetColumn* column = encoder.column(i)) {
            prefix += first ? "" : ", ";
            prefix += quoteName(column->Name);
            first = false;
        }
    }
    prefix += ") values ";
    TMyConnection& connection = *session.Connection;
    std::string batch;
    std::vector<uint64_t> lines; // of the rows of the batch
    const size_t batchBytes = std::max<size_t>(options.BatchBytes, 1);
    const auto flush = [&] {
        if (lines.empty())
            return;
        uint64_t affected = 0;
        const TMySQLError error = connection.execute(batch, &affected);
        if (error.Number != 0) {
            const uint64_t row = rowOfMessage(error.Message);
            const uint64_t line = row > 0 && row <= lines.size() ? lines[row - 1] : lines.front();
            throw TImportError("line " + std::to_string(line) + ": " + error.Message, line);
        }
        result.Rows += lines.size();
        for (auto& [row, message] : readWarnings(session)) {
            const uint64_t line = row > 0 && row <= lines.size() ? lines[row - 1] : 0;
            if (result.Warnings.size() < TImportResult::kMaxRejectedListed)
                result.Warnings.push_back({line, std::move(message)});
        }
        // An empty `lines` is what tells the loop to start the next batch with the prefix.
        batch.clear();
        lines.clear();
    };
    while (records.next()) {
        if (lines.empty())
            batch = prefix;
        else
            batch.push_back(',');
        encoder.appendInsertRow(batch, records.record(), connection);
        lines.push_back(records.record().Line);
        if (batch.size() >= batchBytes)
            flush();
    }
    // Sends the last batch, which may not have reached the size limit; with nothing pending it
    // does nothing.
    flush();
}

// The largest record an import keeps in memory: twice what the server takes in one packet, and at
// least 64 MB.
uint64_t recordLimit(TCacheConnection& session)
{
    TMyQuery query(session.Connection.get());
    uint64_t packet = 0;
    if (query.execute("select @@session.max_allowed_packet").Number == 0 && query.recordCount() > 0)
        packet = std::strtoull(std::string(query.value(0)).c_str(), nullptr, 10);
    // A packet size that cannot be read stays 0 and leaves the minimum. A packet of 16 MB also
    // gives 64 MB, one of 64 MB gives 128 MB.
    return std::max<uint64_t>(TDelimitedReader::kDefaultMaxRecordBytes, 2 * packet);
}

// Whether a rollback takes back what an import stored in `database`.`table`: its engine has
// transactions. A view or an unknown engine counts as one that cannot.
bool rollsBack(TCacheConnection& session, const std::string& database, const std::string& table)
{
    TMyQuery query(session.Connection.get());
    const std::string sql = "select e.transactions from information_schema.tables t "
                            "join information_schema.engines e on e.engine = t.engine "
                            "where t.table_schema = " +
                            quoteValue(session, database) +
                            " and t.table_name = " + quoteValue(session, table);
    // A view has no engine, so the join finds no row and the answer is false.
    if (query.execute(sql).Number != 0 || query.recordCount() == 0)
        return false;
    return equalsNoCase(query.value(0), "YES");
}

// The rows of `database`.`table`, or nullopt when the server does not say.
std::optional<uint64_t> rowCount(TMyConnection& connection, const std::string& database,
                                 const std::string& table)
{
    TMyQuery query(&connection);
    if (query.execute("select count(*) from " + quoteName(database, table)).Number != 0 ||
        query.recordCount() == 0)
        return std::nullopt;
    return std::strtoull(std::string(query.value(0)).c_str(), nullptr, 10);
}

// Runs the whole import on a connected session and returns only after a commit. `columns` has to
// live as long as `encoder`, which keeps pointers into it.
TImportResult importInto(TCacheConnection& session, const std::string& database,
                         const std::string& table, const TDelimitedInput& input,
                         const TImportOptions& options, const TProgressFn& progress)
{
    const std::vector<TTargetColumn> columns = loadColumns(session, database, table);
    const uint64_t maxRecordBytes = recordLimit(session);
    TRecordEncoder encoder(mapFields(columns, input, options, maxRecordBytes), options.Binary);
    TMyConnection& connection = *session.Connection;

    // A table that cannot roll back keeps what arrived before a failure: it is counted, so the
    // failure says what stayed.
    const bool transactional = rollsBack(session, database, table);
    // Counting is skipped for a transactional table, where the rollback makes the answer 0.
    // Otherwise the count must be taken before the first row is sent.
    const std::optional<uint64_t> before =
        transactional ? std::optional<uint64_t>(0) : rowCount(connection, database, table);
    // Called from the catch handlers only. It rolls back first, so the second count sees what
    // really remains: 100 rows before and 130 after give 30. If either count is missing, the
    // result is kStoredUnknown.
    const auto stayed = [&]() -> uint64_t {
        connection.execute("rollback");
        if (transactional)
            return 0;
        const std::optional<uint64_t> after = rowCount(connection, database, table);
        if (!before || !after)
            return TImportError::kStoredUnknown;
        return *after > *before ? *after - *before : 0;
    };

    TImportResult result;
    // Every refused value is listed, not just the first 64.
    connection.execute("set session max_error_count = " +
                       std::to_string(TImportResult::kMaxRejectedListed));
    // Stands before the try because no row has been sent yet: a failure here needs neither a
    // rollback nor a count.
    execOrThrow(connection, "start transaction");
    try {
        bool viaInserts = !options.UseLocalInfile;
        if (options.UseLocalInfile) {
            TRecordStream records(input, options, maxRecordBytes, encoder, result, progress);
            TLoadSource source(records, encoder);
            const std::string sql = loadStatement(session, input.path(), database, table, encoder);
            uint64_t affected = 0;
            const auto started = std::chrono::steady_clock::now();
            TMySQLError error;
            {
                // The inner block limits the grant to this one statement.
                const TLocalInfileGrant grant(connection, input.path(), source);
                error = connection.execute(sql, &affected);
            }
            session.Log.Add(
                sql, error,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            if (error.Number == 0) {
                // "load data local" takes refused values as warnings (the server cannot stop the
                // file half way): under a strict SQL mode they refuse the import as an insert
                // would.
                const auto warnings = readWarnings(session);
                // A set, so several warnings about one row need one lookup. With no warnings it is
                // empty and the file is not read again.
                std::set<uint64_t> rows;
                for (const auto& warning : warnings)
                    rows.insert(warning.first);
                const auto lines = linesOfRecords(input, options, maxRecordBytes, encoder, rows);
                // The warnings were fetched earlier because isStrict runs a query of its own.
                // Throwing here, before the commit, lets the handler below roll back the rows
                // already loaded.
                if (!warnings.empty() && isStrict(session)) {
                    const uint64_t line = lines.at(warnings.front().first);
                    std::string message =
                        (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) +
                        warnings.front().second;
                    if (warnings.size() > 1)
                        message += " (and " + std::to_string(warnings.size() - 1) +
                                   " more refused values)";
                    throw TImportError(message, line);
                }
                for (const auto& [row, message] : warnings) {
                    if (result.Warnings.size() < TImportResult::kMaxRejectedListed)
                        result.Warnings.push_back({lines.at(row), message});
                }
                execOrThrow(connection, "commit");
                result.Rows = affected;
                result.UsedLocalInfile = true;
                if (progress)
                    progress(std::to_string(result.Rows) + " rows", 100);
                return result;
            }
            // Tested first because a cancelled source also counts as failed and would otherwise be
            // reported as an ordinary error.
            if (source.cancelled())
                throw TCancelled();
            // Switching to inserts is possible only while no record has been handed over; after
            // that a restart could report records twice.
            if (!source.started() && isLocalInfileRefusal(error)) {
                viaInserts = true;
                result = {};
                result.FallbackReason = error.Message;
            } else if (source.failed()) {
                // When reading the records failed, the source's own message names the cause, and
                // the server's error only follows from it.
                throw std::runtime_error(source.error());
            } else {
                const uint64_t row = rowOfMessage(error.Message);
                const uint64_t line =
                    linesOfRecords(input, options, maxRecordBytes, encoder, {row}).at(row);
                throw TImportError(
                    (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) +
                        error.Message,
                    line);
            }
        }
        if (viaInserts) {
            // A new stream reads from the beginning of the input, whichever way led here.
            TRecordStream records(input, options, maxRecordBytes, encoder, result, progress);
            insertRecords(session, database, table, records, encoder, options, result);
            execOrThrow(connection, "commit");
        }
    } catch (const TCancelled&) {
        throw TImportCancelled(stayed());
    } catch (const TImportError& e) {
        // Throws the error again with its line kept and the stored count added. This handler must
        // precede the one for std::exception, which would lose the line.
        throw TImportError(e.what(), e.Line, stayed());
    } catch (const std::exception& e) {
        throw TImportError(e.what(), 0, stayed());
    }
    if (progress)
        progress(std::to_string(result.Rows) + " rows", 100);
    return result;
}

} // namespace

TImportResult ImportFile(const TConnectParams& params, const std::string& startupScript,
                         const std::string& database, const std::string& table,
                         const TDelimitedInput& input, const TImportOptions& options,
                         const TProgressFn& progress)
{
    ThrowIfCancelled(options.Cancel);
    TCacheConnection session;
    // Must come before Connect, since the client announces its local file support during the
    // handshake.
    session.Connection->setLocalInfileCapable(options.UseLocalInfile);
    TMySQLError error;
    session.Connect(params, false, startupScript, error);
    if (error.Number != 0)
        throw std::runtime_error(error.Message + " (" + std::to_string(error.Number) + ")");
    if (options.CreateColumns.empty())
        return importInto(session, database, table, input, options, progress);

    // A table made for the import does not outlive an import that fails: what stayed in it (a
    // default engine that cannot roll back) goes with it.
    execOrThrow(*session.Connection, CreateTableSQL(database, table, options.CreateColumns));
    // Reached only once the create statement has succeeded, so a failed create drops nothing. The
    // result of the drop is ignored, which lets the import's own error reach the caller.
    const auto dropTable = [&] {
        session.Connection->execute("drop table " + quoteName(database, table));
    };
    try {
        return importInto(session, database, table, input, options, progress);
    } catch (const TImportCancelled&) {
        dropTable();
        throw TImportCancelled(0);
    } catch (const TImportError& e) {
        dropTable();
        // Replaces the stored count with 0, because the rows that stayed go away with the table.
        throw TImportError(e.what(), e.Line, 0);
    } catch (...) {
        // Covers failures thrown before the import's own try, such as a failed column lookup or
        // "start transaction".
        dropTable();
        throw;
    }
}

TImportResult ImportFile(const TConnectParams& params, const std::string& startupScript,
                         const std::string& database, const std::string& table,
                         const std::string& path, const TImportOptions& options,
                         const TProgressFn& progress)
{
    // The input is made before connecting and lives until the import returns, so it can be read
    // more than once.
    const TDelimitedInput input(path, options.Cancel);
    return ImportFile(params, startupScript, database, table, input, options, progress);
}
