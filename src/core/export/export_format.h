#pragma once

#include "core/db/my_query.h"
#include "core/sql/value_format.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TCancelToken;

// The file formats of an export.
enum class TExportFormat {
    Csv,       // RFC 4180: delimiter, quote and NULL text choosable
    Tsv,       // tab-separated, backslash escapes, as "load data" reads by default
    Json,      // one array of objects
    JsonLines, // one object per line
    Sql,       // batched insert statements
};

// How binary values (binary, varbinary, the blob types, geometries) appear in the text formats.
// SQL inserts always write them as 0x... literals.
enum class TBinaryEncoding { Hex, Base64 };

// "csv", "tsv", "json", "jsonl", "sql" (any case) to a format; false for any other text.
bool parseExportFormat(std::string_view text, TExportFormat& format);
// "hex", "base64" (any case) to an encoding; false for any other text.
bool parseBinaryEncoding(std::string_view text, TBinaryEncoding& encoding);

// How an export writes its values.
struct TExportOptions {
    TExportFormat Format = TExportFormat::Csv;
    // CSV: the byte between fields and the byte around fields that need it (doubled inside).
    char Delimiter = ',';
    char Quote = '"';
    // CSV and TSV: a first line of column names.
    bool Header = true;
    // CSV: the unquoted text of a NULL value. A string equal to it, and the empty string when it
    // is empty, are quoted, so NULL and every string stay apart. TSV writes NULL as \N.
    std::string NullText{};
    // CSV and TSV: the end of every line; empty means CR LF for CSV (RFC 4180), LF for TSV.
    std::string LineEnd{};
    TBinaryEncoding Binary = TBinaryEncoding::Hex;
    // SQL: the table the insert statements name (unqualified); empty means "export".
    std::string TableName{};
    // SQL: an insert statement grows to about this many bytes before the next one starts.
    size_t BatchBytes = 1024 * 1024;
    // Polled at every row: a cancelled export stops, throws TCancelled and leaves no file. Not
    // owned.
    const TCancelToken* Cancel = nullptr;
};

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view text);
// Appends the Base64 text (RFC 4648, with padding) of `bytes`.
void appendBase64(std::string& out, std::string_view bytes);
// Decodes Base64 text (padding optional, no blanks); false when `text` is not Base64.
bool decodeBase64(std::string_view text, std::string& out);
// Decodes hexadecimal digits (any case, an even count); false otherwise.
bool decodeHex(std::string_view text, std::string& out);

// Turns the rows of one result into the bytes of one export file, row by row, with no server: the
// exporter feeds it streamed rows, tests feed it rows of their own.
//
// Values keep every byte. Numbers are written as the server gave them; decimals are text in JSON
// (a string keeps every digit); BIT values are unsigned integers; dates and times keep the
// server's text. Binary values are Hex or Base64 text in CSV, TSV and JSON. In JSON, a value of a
// text column that is not valid UTF-8 is written as the object {"base64": "..."} of its bytes,
// so the file stays valid JSON and no byte is lost; every other text is a JSON string with the
// control characters, the quote and the backslash escaped.
class TExportFormatter {
public:
    TExportFormatter(std::vector<TFieldInfo> fields, const TExportOptions& options,
                     const TSQLEscaping& escaping = {});

    // The text before the first row: the header line, "[", nothing.
    void begin(std::string& out);
    // One row; `cells[i]` null means NULL.
    void row(std::string& out, const char* const* cells, const unsigned long* lengths);
    // The text after the last row: "]" and the end of an open insert statement.
    void end(std::string& out);

    const std::vector<TFieldInfo>& fields() const { return m_fields; }

private:
    void csvValue(std::string& out, size_t col, std::optional<std::string_view> value);
    void tsvValue(std::string& out, size_t col, std::optional<std::string_view> value);
    // A text as CSV: quoted when it holds the delimiter, the quote or a line break, has blanks at
    // either end, or could be read as NULL; `number` texts are never scanned.
    void csvText(std::string& out, std::string_view text, bool number);
    static void tsvText(std::string& out, std::string_view text);
    void jsonValue(std::string& out, size_t col, std::optional<std::string_view> value);
    void jsonObject(std::string& out, const char* const* cells, const unsigned long* lengths);
    void sqlRow(std::string& out, const char* const* cells, const unsigned long* lengths);
    void appendBinary(std::string& out, std::string_view bytes) const;

    std::vector<TFieldInfo> m_fields;
    TExportOptions m_options;
    TSQLEscaping m_escaping;
    // JSON: the quoted key of every column, with its colon.
    std::vector<std::string> m_jsonKeys;
    bool m_firstRow = true;
    // SQL: bytes of the open insert statement, 0 when none is open.
    size_t m_statementBytes = 0;
    std::string m_insertPrefix;
};

// Whether a column's values are binary in an export: binary strings, the blob types and
// geometries.
bool isBinaryField(const TFieldInfo& field);
