/*
 * Turns result rows into CSV, TSV, JSON, JSON Lines or SQL text and holds the Base64, hex and
 * UTF-8 helpers this takes. A formatter is built once for a set of columns, then called as begin,
 * row for each record and end, and it appends to a string the caller owns and may empty between
 * calls. In CSV and TSV a value function picks the form by column kind and a text function quotes
 * or escapes; JSON goes through jsonObject to jsonValue. Two fields carry state from row to row:
 * m_firstRow places the commas of a JSON array, and m_statementBytes tells whether an insert
 * statement is open, which end must close.
 */
#include "core/export/export_format.h"

#include "core/cache/sql_names.h"
#include "core/db/sql_escape.h"
#include "core/shell/ascii.h"

#include <array>
#include <cstring>

namespace {

// The index of a character is its 6-bit value. decodeBase64 spells out the inverse mapping by
// hand, so the two must change together.
constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The value of a BIT column (big-endian bytes) as an unsigned decimal number.
void appendBitNumber(std::string& out, std::string_view bytes)
{
    // Each step moves the number up one byte: the bytes 01 02 give 1 * 256 + 2 = 258. Eight bytes,
    // the width of BIT(64), just fill the integer, and no bytes give 0.
    uint64_t number = 0;
    for (const char c : bytes)
        number = (number << 8) | static_cast<unsigned char>(c);
    out += std::to_string(number);
}

// Appends `text` as the inside of a JSON string (no quotes).
void appendJsonEscaped(std::string& out, std::string_view text)
{
    // Bytes from start up to i are a run that needs no escape and is copied in one piece when an
    // escape interrupts it. For a"b that is a, then the escaped quote, then b by the last append.
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The unsigned type matters: a signed byte from 0x80 up would compare as below 0x20. Such
        // bytes pass through unchanged, so callers check isValidUtf8 first.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.data() + start, i - start);
        start = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out.push_back(kHexDigits[c >> 4]);
            out.push_back(kHexDigits[c & 15]);
        }
    }
    out.append(text.data() + start, text.size() - start);
}

// These kinds may stand bare in JSON and skip the CSV scan for delimiters, so a kind added here
// must never have text that needs quoting.
bool isNumericKind(TFieldKind kind)
{
    return kind == TFieldKind::Integer || kind == TFieldKind::Float;
}

} // namespace

// On false, format keeps the value the caller gave it.
bool parseExportFormat(std::string_view text, TExportFormat& format)
{
    static const std::array<std::pair<const char*, TExportFormat>, 5> kNames = {{
        {"csv", TExportFormat::Csv},
        {"tsv", TExportFormat::Tsv},
        {"json", TExportFormat::Json},
        {"jsonl", TExportFormat::JsonLines},
        {"sql", TExportFormat::Sql},
    }};
    for (const auto& [name, value] : kNames) {
        if (equalsNoCase(text, name)) {
            format = value;
            return true;
        }
    }
    return false;
}

bool parseBinaryEncoding(std::string_view text, TBinaryEncoding& encoding)
{
    if (equalsNoCase(text, "hex"))
        encoding = TBinaryEncoding::Hex;
    else if (equalsNoCase(text, "base64"))
        encoding = TBinaryEncoding::Base64;
    else
        return false;
    return true;
}

// Decodes each sequence to its code point and checks its range, since the shape of the bytes alone
// would let overlong forms and surrogates through. Empty text is valid.
bool isValidUtf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        // Plain ASCII runs are the common case: skip eight bytes at a time.
        while (end - p >= 8) {
            // memcpy reads the word without needing p to be aligned. The mask tests the top bit of
            // all eight bytes at once, so byte order does not matter.
            uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ULL) != 0)
                break;
            p += 8;
        }
        // The skip above can stop exactly at the end, as with 16 ASCII bytes, and *p would then
        // read past the text.
        if (p >= end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        uint32_t min;
        uint32_t code;
        // C0 and C1 could only start overlong forms, F5 and up only codes above U+10FFFF, and 80
        // to BF are continuation bytes without a lead; all of these fall to the last branch.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            min = 0x80;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            min = 0x800;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            min = 0x10000;
            code = c & 0x07;
        } else {
            return false;
        }
        // end - p counts the lead byte too, so a sequence needs extra + 1 bytes: an E2 with only
        // one byte after it has 2 <= 2 and is refused before p[2] is read.
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        // E0 80 80 decodes to 0, below the minimum 0x800, so it is overlong; ED A0 80 gives the
        // surrogate 0xD800; F4 90 80 80 gives 0x110000, above the last code point.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

void appendBase64(std::string& out, std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve(out.size() + (n + 2) / 3 * 4);
    for (; n >= 3; n -= 3, p += 3) {
        // Three bytes make 24 bits, cut into four digits from the top: 4D 61 6E gives 19, 22, 5,
        // 46, written TWFu.
        const uint32_t v = (p[0] << 16) | (p[1] << 8) | p[2];
        out.push_back(kBase64Digits[v >> 18]);
        out.push_back(kBase64Digits[(v >> 12) & 63]);
        out.push_back(kBase64Digits[(v >> 6) & 63]);
        out.push_back(kBase64Digits[v & 63]);
    }
    if (n > 0) {
        // One or two bytes are left; the absent ones count as zero bits and their digits become
        // padding. 4D alone gives TQ==, and 4D 61 gives TWE=.
        const uint32_t v = (p[0] << 16) | (n > 1 ? p[1] << 8 : 0);
        out.push_back(kBase64Digits[v >> 18]);
        out.push_back(kBase64Digits[(v >> 12) & 63]);
        out.push_back(n > 1 ? kBase64Digits[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
}

// When this returns false after a bad character, out holds the bytes decoded before it, so callers
// must look at the result first.
bool decodeBase64(std::string_view text, std::string& out)
{
    out.clear();
    // Dropping the padding here is what makes it optional. An equals sign anywhere but at the end
    // is refused below as no digit.
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // A last group of one digit holds 6 bits, too few for a byte, so no encoder produces it.
    if (text.size() % 4 == 1)
        return false;
    uint32_t acc = 0;
    int bits = 0;
    out.reserve(text.size() * 3 / 4);
    for (const char ch : text) {
        int v;
        if (ch >= 'A' && ch <= 'Z')
            v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z')
            v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9')
            v = ch - '0' + 52;
        else if (ch == '+')
            v = 62;
        else if (ch == '/')
            v = 63;
        else
            return false;
        // Only the low bits not yet written count; older ones shift out of the unsigned
        // accumulator harmlessly. For TQ, the second digit makes 12 bits: the upper 8 are written
        // as 4D and the 4 left over are dropped at the end.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return true;
}

// Empty text decodes to no bytes and returns true. After a bad digit, out still holds the pairs
// decoded before it.
bool decodeHex(std::string_view text, std::string& out)
{
    out.clear();
    if (text.size() % 2 != 0)
        return false;
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]);
        const int lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        // The first digit is the high half: 4d gives 4 * 16 + 13 = 77.
        out.push_back(static_cast<char>((hi << 4) | lo));
    }
    return true;
}

// BIT is not among these kinds although its values arrive as raw bytes: the value functions test
// for it first and write a number. sqlRow also uses this to ask for hex literals.
bool isBinaryField(const TFieldInfo& field)
{
    return field.kind == TFieldKind::Blob || field.kind == TFieldKind::Binary ||
           field.kind == TFieldKind::Geometry;
}

TExportFormatter::TExportFormatter(std::vector<TFieldInfo> fields, const TExportOptions& options,
                                   const TSQLEscaping& escaping)
    : m_fields(std::move(fields))
    , m_options(options)
    , m_escaping(escaping)
{
    // Settled once, so begin and row can append it unchecked. Only CSV and TSV use it; the JSON
    // and SQL branches write their own line feeds.
    if (m_options.LineEnd.empty())
        m_options.LineEnd = m_options.Format == TExportFormat::Tsv ? "\n" : "\r\n";
    if (m_options.Format == TExportFormat::Json || m_options.Format == TExportFormat::JsonLines) {
        for (const TFieldInfo& field : m_fields) {
            std::string key = "\"";
            // A key must be a plain JSON string, so a name that is not UTF-8 becomes bare Base64
            // text, without the object that jsonValue wraps around such values.
            if (isValidUtf8(field.name))
                appendJsonEscaped(key, field.name);
            else
                appendBase64(key, field.name);
            key += "\":";
            m_jsonKeys.push_back(std::move(key));
        }
    }
    // Every statement repeats this prefix, so each batch names its table and columns and can run
    // on its own.
    if (m_options.Format == TExportFormat::Sql) {
        m_insertPrefix = "insert into ";
        m_insertPrefix += quoteName(m_options.TableName.empty() ? std::string_view("export")
                                                                : m_options.TableName);
        m_insertPrefix += " (";
        for (size_t i = 0; i < m_fields.size(); ++i) {
            if (i > 0)
                m_insertPrefix += ", ";
            m_insertPrefix += quoteName(m_fields[i].name);
        }
        m_insertPrefix += ") values\n";
    }
}

void TExportFormatter::appendBinary(std::string& out, std::string_view bytes) const
{
    if (m_options.Binary == TBinaryEncoding::Base64) {
        appendBase64(out, bytes);
        return;
    }
    // The string grows once and is filled through a pointer, taken only after resize because that
    // may move the buffer. The byte 4D takes two places, as 4 and D.
    const size_t at = out.size();
    out.resize(at + bytes.size() * 2);
    char* p = out.data() + at;
    for (const char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        *p++ = kHexDigits[b >> 4];
        *p++ = kHexDigits[b & 15];
    }
}

void TExportFormatter::begin(std::string& out)
{
    m_firstRow = true;
    switch (m_options.Format) {
    case TExportFormat::Csv:
    case TExportFormat::Tsv:
        if (!m_options.Header)
            return;
        // Names get the same quoting or escaping as values, so a name that holds the delimiter
        // stays one field.
        for (size_t i = 0; i < m_fields.size(); ++i) {
            if (i > 0)
                out.push_back(m_options.Format == TExportFormat::Csv ? m_options.Delimiter : '\t');
            // A header name is always text, never read as NULL.
            if (m_options.Format == TExportFormat::Csv)
                csvText(out, m_fields[i].name, false);
            else
                tsvText(out, m_fields[i].name);
        }
        out += m_options.LineEnd;
        return;
    case TExportFormat::Json:
        out += "[";
        return;
    case TExportFormat::JsonLines:
    case TExportFormat::Sql:
        return;
    }
}

// Both arrays must have an entry for each of m_fields, in the same order. Lengths are in bytes, so
// zero bytes inside a value are kept.
void TExportFormatter::row(std::string& out, const char* const* cells, const unsigned long* lengths)
{
    const auto value = [&](size_t i) -> std::optional<std::string_view> {
        if (!cells[i])
            return std::nullopt;
        return std::string_view(cells[i], lengths[i]);
    };
    switch (m_options.Format) {
    case TExportFormat::Csv:
        for (size_t i = 0; i < m_fields.size(); ++i) {
            if (i > 0)
                out.push_back(m_options.Delimiter);
            csvValue(out, i, value(i));
        }
        out += m_options.LineEnd;
        break;
    case TExportFormat::Tsv:
        for (size_t i = 0; i < m_fields.size(); ++i) {
            if (i > 0)
                out.push_back('\t');
            tsvValue(out, i, value(i));
        }
        out += m_options.LineEnd;
        break;
    case TExportFormat::Json:
        // The comma goes before a row, not after it, because a row cannot know whether another one
        // follows.
        out += m_firstRow ? "\n" : ",\n";
        jsonObject(out, cells, lengths);
        break;
    case TExportFormat::JsonLines:
        jsonObject(out, cells, lengths);
        out += "\n";
        break;
    case TExportFormat::Sql:
        sqlRow(out, cells, lengths);
        break;
    }
    m_firstRow = false;
}

void TExportFormatter::end(std::string& out)
{
    // Without rows the bracket from begin is closed at once, giving [] on one line; otherwise the
    // closing bracket gets its own line.
    if (m_options.Format == TExportFormat::Json)
        out += m_firstRow ? "]\n" : "\n]\n";
    // sqlRow may have closed the last statement on reaching the batch size, and without rows none
    // was opened; the count is 0 in both cases and no stray semicolon is written.
    if (m_options.Format == TExportFormat::Sql && m_statementBytes > 0) {
        out += ";\n";
        m_statementBytes = 0;
    }
}

void TExportFormatter::csvValue(std::string& out, size_t col, std::optional<std::string_view> value)
{
    // Written without quotes, which is what tells NULL from a string of the same text.
    if (!value) {
        out += m_options.NullText;
        return;
    }
    const TFieldInfo& field = m_fields[col];
    if (field.kind == TFieldKind::Bit) {
        appendBitNumber(out, *value);
        return;
    }
    if (isBinaryField(field)) {
        // No bytes give no digits, and an empty unquoted field would read as NULL here, so the
        // empty value is written as a pair of quotes.
        if (value->empty() && m_options.NullText.empty()) {
            out.push_back(m_options.Quote);
            out.push_back(m_options.Quote);
            return;
        }
        // Hex and Base64 digits never need quotes (a delimiter or quote among them is refused
        // when the options are read).
        appendBinary(out, *value);
        return;
    }
    csvText(out, *value, isNumericKind(field.kind));
}

void TExportFormatter::csvText(std::string& out, std::string_view text, bool number)
{
    // With the NULL text NULL, a string of those four letters is quoted while a real NULL stays
    // bare. An empty string is quoted only when the NULL text is empty too.
    bool quote = text.empty() ? m_options.NullText.empty() : text == m_options.NullText;
    if (!quote && !number) {
        for (const char c : text) {
            if (c == m_options.Delimiter || c == m_options.Quote || c == '\n' || c == '\r') {
                quote = true;
                break;
            }
        }
        // Blanks at either end survive every reader only inside quotes.
        if (!text.empty() && (text.front() == ' ' || text.back() == ' '))
            quote = true;
    }
    if (!quote) {
        out += text;
        return;
    }
    out.push_back(m_options.Quote);
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == m_options.Quote) {
            // The run copied includes the quote itself, and the next line adds its double: a"b
            // becomes "a""b" with the default quote.
            out.append(text.data() + start, i + 1 - start);
            out.push_back(m_options.Quote);
            start = i + 1;
        }
    }
    out.append(text.data() + start, text.size() - start);
    out.push_back(m_options.Quote);
}

void TExportFormatter::tsvValue(std::string& out, size_t col, std::optional<std::string_view> value)
{
    // Cannot be mistaken for a string: tsvText doubles the backslash of a text that reads \N.
    if (!value) {
        out += "\\N";
        return;
    }
    const TFieldInfo& field = m_fields[col];
    if (field.kind == TFieldKind::Bit) {
        appendBitNumber(out, *value);
        return;
    }
    // Hex and Base64 digits include no tab, backslash or line break, so they skip tsvText.
    if (isBinaryField(field)) {
        appendBinary(out, *value);
        return;
    }
    tsvText(out, *value);
}

void TExportFormatter::tsvText(std::string& out, std::string_view text)
{
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char* escape = nullptr;
        switch (c) {
        case '\\':
            escape = "\\\\";
            break;
        case '\t':
            escape = "\\t";
            break;
        case '\n':
            escape = "\\n";
            break;
        case '\r':
            escape = "\\r";
            break;
        case '\0':
            escape = "\\0";
            break;
        default:
            // Moves on to the next byte of the loop, leaving this one in the pending run; only
            // escaped bytes reach the copy below.
            continue;
        }
        out.append(text.data() + start, i - start);
        out += escape;
        start = i + 1;
    }
    out.append(text.data() + start, text.size() - start);
}

void TExportFormatter::jsonValue(std::string& out, size_t col,
                                 std::optional<std::string_view> value)
{
    if (!value) {
        out += "null";
        return;
    }
    const TFieldInfo& field = m_fields[col];
    const std::string_view text = *value;
    if (field.kind == TFieldKind::Bit) {
        appendBitNumber(out, text);
        return;
    }
    // A numeric column whose text fails isNumberText falls through and is written as a quoted
    // string.
    if (isNumericKind(field.kind) && isNumberText(text)) {
        // JSON numbers have no leading "+", no bare "." and no trailing ".": the server never
        // writes those.
        out += text;
        return;
    }
    out.push_back('"');
    if (isBinaryField(field)) {
        appendBinary(out, text);
        out.push_back('"');
        return;
    }
    if (!isValidUtf8(text)) {
        // Takes back the opening quote, since the value becomes an object instead of a string. The
        // single byte FF is written as {"base64":"/w=="}.
        out.pop_back();
        out += "{\"base64\":\"";
        appendBase64(out, text);
        out += "\"}";
        return;
    }
    appendJsonEscaped(out, text);
    out.push_back('"');
}

void TExportFormatter::jsonObject(std::string& out, const char* const* cells,
                                  const unsigned long* lengths)
{
    out.push_back('{');
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        out += m_jsonKeys[i];
        std::optional<std::string_view> value;
        // A null cell leaves value empty and jsonValue writes null, so every object has all the
        // keys.
        if (cells[i])
            value = std::string_view(cells[i], lengths[i]);
        jsonValue(out, i, value);
    }
    out.push_back('}');
}

void TExportFormatter::sqlRow(std::string& out, const char* const* cells,
                              const unsigned long* lengths)
{
    const size_t at = out.size();
    // Zero reliably means that no statement is open, because each row adds at least its brackets
    // to the count.
    if (m_statementBytes == 0) {
        out += m_insertPrefix;
        out += "  (";
    } else {
        out += ",\n  (";
    }
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        std::optional<std::string_view> value;
        if (cells[i])
            value = std::string_view(cells[i], lengths[i]);
        // Binary values in hex: the file then loads under any character set.
        appendFieldSQL(out, m_fields[i], value, true, isBinaryField(m_fields[i]), m_escaping);
    }
    out.push_back(')');
    m_statementBytes += out.size() - at;
    // Tested after the row is written, so a statement has at least one row and may pass the limit
    // by part of a row. With a limit of 100, a prefix and first row of 70 bytes and a second row
    // of 40 make 110, and the statement closes after the second.
    if (m_statementBytes >= m_options.BatchBytes) {
        out += ";\n";
        m_statementBytes = 0;
    }
}
