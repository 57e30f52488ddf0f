#include "core/export/importer.h"

#include "core/cache/cache_connection.h"
#include "core/cache/sql_names.h"
#include "core/db/local_infile.h"
#include "core/db/my_query.h"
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

// A column of the target table.
struct TTargetColumn {
    std::string Name;
    bool Binary = false;
    bool Bit = false;
    bool Generated = false;
};

std::vector<TTargetColumn> loadColumns(TCacheConnection& session, const std::string& database,
                                       const std::string& table)
{
    TQueryResult result;
    session.OpenQuery("select column_name, data_type, extra from information_schema.columns "
                      "where table_schema = " +
                          quoteValue(session, database) + " and table_name = " +
                          quoteValue(session, table) + " order by ordinal_position",
                      result);
    if (result.LogItem.Error.Number != 0)
        throw std::runtime_error(result.LogItem.Error.Message);
    static constexpr std::array<std::string_view, 14> kBinaryTypes = {
        "binary",       "varbinary",         "tinyblob",   "blob",
        "mediumblob",   "longblob",          "geometry",   "point",
        "linestring",   "polygon",           "multipoint", "multilinestring",
        "multipolygon", "geometrycollection"};
    std::vector<TTargetColumn> columns;
    TMyQuery* data = result.DataSet.get();
    if (!data)
        throw std::runtime_error("table " + database + "." + table + " not found");
    for (data->first(); !data->eof(); data->next()) {
        TTargetColumn column;
        column.Name = std::string(data->value(0));
        const std::string type = lowerAscii(data->value(1));
        column.Binary =
            std::find(kBinaryTypes.begin(), kBinaryTypes.end(), type) != kBinaryTypes.end();
        column.Bit = type == "bit";
        column.Generated = containsNoCase(data->value(2), "generated");
        columns.push_back(std::move(column));
    }
    if (columns.empty())
        throw std::runtime_error("table " + database + "." + table + " not found");
    return columns;
}

// Turns records into what the server loads: the mapping of fields to columns, and the checks
// that leave a record out.
class TRecordEncoder {
public:
    TRecordEncoder(std::vector<const TTargetColumn*> mapping, TBinaryEncoding binary)
        : m_mapping(std::move(mapping))
        , m_binary(binary)
    {
    }

    size_t fieldCount() const { return m_mapping.size(); }
    const TTargetColumn* column(size_t i) const { return m_mapping[i]; }

    // Why `record` cannot be stored, or empty. Decodes the binary fields into m_decoded.
    std::string check(const TDelimitedRecord& record)
    {
        if (!record.Error.empty())
            return record.Error;
        if (record.Fields.size() != m_mapping.size()) {
            return std::to_string(record.Fields.size()) + " fields, but " +
                   std::to_string(m_mapping.size()) + " are expected";
        }
        m_decoded.resize(m_mapping.size());
        for (size_t i = 0; i < m_mapping.size(); ++i) {
            const TTargetColumn* column = m_mapping[i];
            if (!column || !column->Binary || record.Null[i])
                continue;
            const bool ok = m_binary == TBinaryEncoding::Hex
                                ? decodeHex(record.Fields[i], m_decoded[i])
                                : decodeBase64(record.Fields[i], m_decoded[i]);
            if (!ok) {
                return "field " + std::to_string(i + 1) + " (" + column->Name + ") is not " +
                       (m_binary == TBinaryEncoding::Hex ? "hexadecimal" : "Base64");
            }
        }
        return {};
    }

    // The value of field `i` after check: the decoded bytes of a binary column, else the text.
    std::string_view value(const TDelimitedRecord& record, size_t i) const
    {
        const TTargetColumn* column = m_mapping[i];
        if (column && column->Binary)
            return m_decoded[i];
        return record.Fields[i];
    }

    // Appends the checked record as a line of the load format (tab-separated, backslash escapes,
    // \N for NULL).
    void appendLoadLine(std::string& out, const TDelimitedRecord& record) const
    {
        for (size_t i = 0; i < m_mapping.size(); ++i) {
            if (i > 0)
                out.push_back('\t');
            if (record.Null[i]) {
                out += "\\N";
                continue;
            }
            const std::string_view text = value(record, i);
            size_t start = 0;
            for (size_t k = 0; k < text.size(); ++k) {
                const char c = text[k];
                char escape;
                switch (c) {
                case '\\':
                    escape = '\\';
                    break;
                case '\t':
                    escape = 't';
                    break;
                case '\n':
                    escape = 'n';
                    break;
                case '\0':
                    escape = '0';
                    break;
                default:
                    continue;
                }
                out.append(text.data() + start, k - start);
                out.push_back('\\');
                out.push_back(escape);
                start = k + 1;
            }
            out.append(text.data() + start, text.size() - start);
        }
        out.push_back('\n');
    }

    // Appends the checked record as "(v1,v2,...)" of an insert statement.
    void appendInsertRow(std::string& out, const TDelimitedRecord& record,
                         const TMyConnection& connection) const
    {
        out.push_back('(');
        bool first = true;
        for (size_t i = 0; i < m_mapping.size(); ++i) {
            const TTargetColumn* column = m_mapping[i];
            if (!column)
                continue;
            if (!first)
                out.push_back(',');
            first = false;
            if (record.Null[i]) {
                out += "null";
                continue;
            }
            const std::string_view text = value(record, i);
            if (column->Binary && !text.empty()) {
                appendHex(out, text);
            } else if (column->Bit && isNumberText(text)) {
                out += text;
            } else {
                out.push_back('\'');
                out += connection.escapeString(text);
                out.push_back('\'');
            }
        }
        out.push_back(')');
    }

private:
    std::vector<const TTargetColumn*> m_mapping; // null: a field that is not stored
    TBinaryEncoding m_binary;
    std::vector<std::string> m_decoded;
};

// The records of the file, checked; rejected ones are listed in the result.
class TRecordStream {
public:
    TRecordStream(const std::string& path, const TImportOptions& options, TRecordEncoder& encoder,
                  TImportResult& result, const TProgressFn& progress)
        : m_reader(path, options.Format)
        , m_options(options)
        , m_encoder(encoder)
        , m_result(result)
        , m_progress(progress)
    {
        if (!m_reader.ok())
            throw std::runtime_error(m_reader.error());
        if (options.Header)
            m_reader.next(m_record);
    }

    // The next record that can be stored; false at the end. Throws TCancelled on a cancel and
    // std::runtime_error on a read error.
    bool next()
    {
        while (m_reader.next(m_record)) {
            ThrowIfCancelled(m_options.Cancel);
            report();
            std::string reason = m_encoder.check(m_record);
            if (reason.empty()) {
                ++m_accepted;
                return true;
            }
            ++m_result.RejectedCount;
            if (m_result.Rejected.size() < TImportResult::kMaxRejectedListed)
                m_result.Rejected.push_back({m_record.Line, std::move(reason)});
        }
        if (!m_reader.error().empty())
            throw std::runtime_error(m_reader.error());
        return false;
    }

    const TDelimitedRecord& record() const { return m_record; }
    uint64_t accepted() const { return m_accepted; }

private:
    void report()
    {
        if (!m_progress || (++m_calls & 1023) != 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_last < std::chrono::milliseconds(100))
            return;
        m_last = now;
        const uint64_t total = m_reader.totalBytes();
        m_progress(std::to_string(m_accepted) + " rows",
                   total > 0 ? static_cast<double>(m_reader.bytesRead()) * 100.0 / total : -1);
    }

    TDelimitedReader m_reader;
    const TImportOptions& m_options;
    TRecordEncoder& m_encoder;
    TImportResult& m_result;
    const TProgressFn m_progress; // a copy: callers may pass a temporary
    TDelimitedRecord m_record;
    uint64_t m_accepted = 0;
    uint64_t m_calls = 0;
    std::chrono::steady_clock::time_point m_last{};
};

// Feeds the server the checked records in the load format while the statement runs.
class TLoadSource : public TLocalInfileSource {
public:
    explicit TLoadSource(TRecordStream& records, TRecordEncoder& encoder)
        : m_records(records)
        , m_encoder(encoder)
    {
        m_pending.reserve(kChunk + 64 * 1024);
    }

    long read(char* buffer, size_t size) override
    {
        try {
            while (m_pending.size() - m_taken < size && !m_done) {
                if (m_taken > 0) {
                    m_pending.erase(0, m_taken);
                    m_taken = 0;
                }
                while (m_pending.size() < kChunk) {
                    if (!m_records.next()) {
                        m_done = true;
                        break;
                    }
                    m_encoder.appendLoadLine(m_pending, m_records.record());
                }
            }
        } catch (const TCancelled&) {
            m_cancelled = true;
            m_error = "Cancelled by the user.";
            return -1;
        } catch (const std::exception& e) {
            m_error = e.what();
            return -1;
        }
        const size_t n = std::min(size, m_pending.size() - m_taken);
        std::memcpy(buffer, m_pending.data() + m_taken, n);
        m_taken += n;
        m_sent = m_sent || n > 0;
        return static_cast<long>(n);
    }
    std::string error() const override { return m_error; }

    bool cancelled() const { return m_cancelled; }
    bool failed() const { return !m_error.empty(); }
    // Whether the server asked for the file at all.
    bool started() const { return m_sent || m_done || !m_error.empty(); }

private:
    static constexpr size_t kChunk = 256 * 1024;
    TRecordStream& m_records;
    TRecordEncoder& m_encoder;
    std::string m_pending;
    size_t m_taken = 0;
    bool m_done = false;
    bool m_sent = false;
    bool m_cancelled = false;
    std::string m_error;
};

// The number N of "... at row N" in a server message, or 0.
uint64_t rowOfMessage(const std::string& message)
{
    const size_t at = message.rfind("at row ");
    if (at == std::string::npos)
        return 0;
    return std::strtoull(message.c_str() + at + 7, nullptr, 10);
}

// The lines of the records the checks let through, by their number (from 1); numbers that are 0
// or past the end get line 0.
std::map<uint64_t, uint64_t> linesOfRecords(const std::string& path, const TImportOptions& options,
                                            TRecordEncoder& encoder, std::set<uint64_t> numbers)
{
    std::map<uint64_t, uint64_t> lines;
    for (const uint64_t n : numbers)
        lines[n] = 0;
    numbers.erase(0);
    if (numbers.empty())
        return lines;
    TImportOptions plain = options;
    plain.Cancel = nullptr;
    TImportResult ignored;
    TRecordStream records(path, plain, encoder, ignored, {});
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
    std::vector<std::pair<uint64_t, std::string>> warnings;
    TMyQuery query(session.Connection.get());
    if (query.execute("show warnings").Number != 0)
        return warnings;
    for (query.first(); !query.eof(); query.next()) {
        std::string message(query.value(2));
        warnings.emplace_back(rowOfMessage(message), std::move(message));
    }
    return warnings;
}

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
    return error.Number == 1148 || error.Number == 3948 || error.Number == 3950 ||
           error.Number == 4166 ||
           (error.Number == 2000 && containsNoCase(error.Message, "forbidden"));
}

void execOrThrow(TMyConnection& connection, const std::string& sql)
{
    const TMySQLError error = connection.execute(sql);
    if (error.Number != 0)
        throw std::runtime_error(error.Message + " (" + std::to_string(error.Number) + ")");
}

std::vector<const TTargetColumn*> mapFields(const std::vector<TTargetColumn>& columns,
                                            const std::string& path, const TImportOptions& options)
{
    std::vector<const TTargetColumn*> mapping;
    if (!options.Header) {
        for (const TTargetColumn& column : columns) {
            if (!column.Generated)
                mapping.push_back(&column);
        }
        return mapping;
    }
    TDelimitedReader reader(path, options.Format);
    TDelimitedRecord header;
    if (!reader.ok())
        throw std::runtime_error(reader.error());
    if (!reader.next(header) || !header.Error.empty())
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
        mapping.push_back(it->Generated ? nullptr : &*it);
    }
    return mapping;
}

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

void insertRecords(TCacheConnection& session, const std::string& database, const std::string& table,
                   TRecordStream& records, const TRecordEncoder& encoder,
                   const TImportOptions& options, TImportResult& result)
{
    std::string prefix = "insert into " + quoteName(database, table) + " (";
    bool first = true;
    for (size_t i = 0; i < encoder.fieldCount(); ++i) {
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
    flush();
}

} // namespace

TImportResult ImportFile(const TConnectParams& params, const std::string& startupScript,
                         const std::string& database, const std::string& table,
                         const std::string& path, const TImportOptions& options,
                         const TProgressFn& progress)
{
    ThrowIfCancelled(options.Cancel);
    TCacheConnection session;
    session.Connection->setLocalInfileCapable(options.UseLocalInfile);
    TMySQLError error;
    session.Connect(params, false, startupScript, error);
    if (error.Number != 0)
        throw std::runtime_error(error.Message + " (" + std::to_string(error.Number) + ")");
    const std::vector<TTargetColumn> columns = loadColumns(session, database, table);
    TRecordEncoder encoder(mapFields(columns, path, options), options.Binary);
    TMyConnection& connection = *session.Connection;

    TImportResult result;
    bool viaInserts = !options.UseLocalInfile;
    if (options.UseLocalInfile) {
        TRecordStream records(path, options, encoder, result, progress);
        TLoadSource source(records, encoder);
        const std::string sql = loadStatement(session, path, database, table, encoder);
        // Every refused value is listed, not just the first 64.
        connection.execute("set session max_error_count = " +
                           std::to_string(TImportResult::kMaxRejectedListed));
        execOrThrow(connection, "start transaction");
        uint64_t affected = 0;
        const auto started = std::chrono::steady_clock::now();
        {
            const TLocalInfileGrant grant(connection, path, source);
            error = connection.execute(sql, &affected);
        }
        session.Log.Add(
            sql, error,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        if (error.Number == 0) {
            // "load data local" takes refused values as warnings (the server cannot stop the
            // file half way): under a strict SQL mode they refuse the import as an insert would.
            const auto warnings = readWarnings(session);
            std::set<uint64_t> rows;
            for (const auto& warning : warnings)
                rows.insert(warning.first);
            const auto lines = linesOfRecords(path, options, encoder, rows);
            if (!warnings.empty() && isStrict(session)) {
                connection.execute("rollback");
                const uint64_t line = lines.at(warnings.front().first);
                throw TImportError(
                    (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) +
                        warnings.front().second,
                    line);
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
        connection.execute("rollback");
        if (source.cancelled())
            throw TCancelled();
        if (!source.started() && isLocalInfileRefusal(error)) {
            viaInserts = true;
            result = {};
            result.FallbackReason = error.Message;
        } else if (source.failed()) {
            throw std::runtime_error(source.error());
        } else {
            const uint64_t row = rowOfMessage(error.Message);
            const uint64_t line = linesOfRecords(path, options, encoder, {row}).at(row);
            throw TImportError((line > 0 ? "line " + std::to_string(line) + ": " : std::string()) +
                                   error.Message,
                               line);
        }
    }
    if (viaInserts) {
        TRecordStream records(path, options, encoder, result, progress);
        connection.execute("set session max_error_count = " +
                           std::to_string(TImportResult::kMaxRejectedListed));
        execOrThrow(connection, "start transaction");
        try {
            insertRecords(session, database, table, records, encoder, options, result);
        } catch (...) {
            connection.execute("rollback");
            throw;
        }
        execOrThrow(connection, "commit");
    }
    if (progress)
        progress(std::to_string(result.Rows) + " rows", 100);
    return result;
}
