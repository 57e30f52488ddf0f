#pragma once

// The records of an import, on their way from the file to the server: the target table's
// columns, the mapping of fields to them and the checks that leave a record out, the checked
// record stream, and the load stream written straight into the client library's buffer. Used
// by the importer only.

#include "core/cache/cache_connection.h"
#include "core/cache/sql_names.h"
#include "core/db/local_infile.h"
#include "core/db/my_query.h"
#include "core/export/importer.h"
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

    // Where the writing of a record's load line stands.
    struct TLoadCursor {
        size_t Field = 0;
        size_t Offset = 0;    // in the field's value
        bool Started = false; // the field's separator is written
        char Pending = 0;     // the second byte of an escape that did not fit
    };

    // Writes the checked record as a line of the load format (tab-separated, backslash escapes,
    // \N for NULL) from `cursor` into `out`, as much as fits in `size` bytes, straight from the
    // record's values. Returns the bytes written; the line is whole when `done` turns true.
    size_t writeLoadLine(const TDelimitedRecord& record, TLoadCursor& cursor, char* out,
                         size_t size, bool& done) const
    {
        size_t n = 0;
        done = false;
        while (n < size) {
            if (cursor.Pending != 0) {
                out[n++] = cursor.Pending;
                cursor.Pending = 0;
                continue;
            }
            if (cursor.Field == m_mapping.size()) {
                out[n++] = '\n';
                done = true;
                return n;
            }
            if (!cursor.Started) {
                cursor.Started = true;
                if (cursor.Field > 0) {
                    out[n++] = '\t';
                    continue;
                }
            }
            if (record.Null[cursor.Field]) {
                out[n++] = '\\';
                cursor.Pending = 'N';
                nextField(cursor);
                continue;
            }
            const std::string_view text = value(record, cursor.Field);
            while (cursor.Offset < text.size() && n < size) {
                const char c = text[cursor.Offset++];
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
                    out[n++] = c;
                    continue;
                }
                out[n++] = '\\';
                cursor.Pending = escape;
                break;
            }
            if (cursor.Offset == text.size())
                nextField(cursor);
        }
        return n;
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
    static void nextField(TLoadCursor& cursor)
    {
        ++cursor.Field;
        cursor.Offset = 0;
        cursor.Started = false;
    }

    std::vector<const TTargetColumn*> m_mapping; // null: a field that is not stored
    TBinaryEncoding m_binary;
    std::vector<std::string> m_decoded;
};

// The records of the file, checked; rejected ones are listed in the result.
class TRecordStream {
public:
    TRecordStream(const TDelimitedInput& input, const TImportOptions& options,
                  uint64_t maxRecordBytes, TRecordEncoder& encoder, TImportResult& result,
                  const TProgressFn& progress)
        : m_reader(input, options.Format, maxRecordBytes)
        , m_options(options)
        , m_encoder(encoder)
        , m_result(result)
        , m_progress(progress)
    {
        if (options.Header)
            m_reader.next(m_record);
        if (!m_reader.ok())
            throw std::runtime_error(m_reader.error());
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

// Feeds the server the checked records in the load format while the statement runs, written
// straight from each record into the library's buffer: a long record is not copied again.
class TLoadSource : public TLocalInfileSource {
public:
    explicit TLoadSource(TRecordStream& records, TRecordEncoder& encoder)
        : m_records(records)
        , m_encoder(encoder)
    {
    }

    long read(char* buffer, size_t size) override
    {
        size_t n = 0;
        try {
            while (n < size && !m_done) {
                if (!m_inRecord) {
                    if (!m_records.next()) {
                        m_done = true;
                        break;
                    }
                    m_cursor = {};
                    m_inRecord = true;
                }
                bool whole = false;
                n += m_encoder.writeLoadLine(m_records.record(), m_cursor, buffer + n, size - n,
                                             whole);
                m_inRecord = !whole;
            }
        } catch (const TCancelled&) {
            m_cancelled = true;
            m_error = "Cancelled by the user.";
            return -1;
        } catch (const std::exception& e) {
            m_error = e.what();
            return -1;
        }
        m_sent = m_sent || n > 0;
        return static_cast<long>(n);
    }
    std::string error() const override { return m_error; }

    bool cancelled() const { return m_cancelled; }
    bool failed() const { return !m_error.empty(); }
    // Whether the server asked for the file at all.
    bool started() const { return m_sent || m_done || !m_error.empty(); }

private:
    TRecordStream& m_records;
    TRecordEncoder& m_encoder;
    TRecordEncoder::TLoadCursor m_cursor;
    bool m_inRecord = false;
    bool m_done = false;
    bool m_sent = false;
    bool m_cancelled = false;
    std::string m_error;
};

} // namespace
