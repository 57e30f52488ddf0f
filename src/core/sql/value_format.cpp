/*
 * Turns the server's text for a column value into an SQL literal appended to the caller's buffer,
 * and builds the short size label of a large object. FieldToSQL works out the escaping through
 * TSQLEscaping::For, then passes through appendFieldSQL to appendValueSQL, where the column kind
 * picks bare text, hex or an escaped string. A loop over many cells can keep one TSQLEscaping and
 * call appendValueSQL directly. That struct may hold a plain pointer to the connection, so the
 * connection must outlive it.
 */
#include "core/sql/value_format.h"

#include "core/db/my_connection.h"
#include "core/shell/text_format.h"

#include <array>

namespace {

// Skips the digits at `at`; returns how many there were.
size_t skipDigits(std::string_view text, size_t& at)
{
    const size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    return at - start;
}

} // namespace

bool isNumberText(std::string_view text)
{
    size_t at = 0;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;
    // Digits before and after the point are added up, so ".5" and "5." each count one and pass,
    // while "." and "-" count none and are refused.
    size_t digits = skipDigits(text, at);
    if (at < text.size() && text[at] == '.') {
        ++at;
        digits += skipDigits(text, at);
    }
    if (digits == 0)
        return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '-' || text[at] == '+'))
            ++at;
        if (skipDigits(text, at) == 0)
            return false;
    }
    // Anything left over refuses the text: "12abc" stops at index 2 of 5.
    return at == text.size();
}

TSQLEscaping TSQLEscaping::For(const TMyConnection* connection)
{
    TSQLEscaping e;
    if (connection && connection->handle()) {
        e.noBackslashEscapes = connection->noBackslashEscapes();
        e.unsafeCharset = connection->hasUnsafeMultibyteCharset();
        // For other connections the pointer stays null, which sends appendQuotedEscaped to the
        // escaping table.
        if (e.noBackslashEscapes || e.unsafeCharset)
            e.connection = connection;
    }
    return e;
}

namespace {

void appendQuotedEscaped(std::string& out, std::string_view text, bool quoted,
                         const TSQLEscaping& escaping)
{
    if (quoted)
        out.push_back('\'');
    if (escaping.connection)
        out += escaping.connection->escapeString(text);
    else
        appendEscapedSQLString(out, text);
    if (quoted)
        out.push_back('\'');
}

} // namespace

void appendFieldSQL(std::string& out, const TFieldInfo& field,
                    std::optional<std::string_view> value, bool quoted, bool hex,
                    const TSQLEscaping& escaping)
{
    appendValueSQL(out, field, !value, value.value_or(std::string_view()), quoted, hex, escaping);
}

void appendValueSQL(std::string& out, const TFieldInfo& field, bool isNull, std::string_view text,
                    bool quoted, bool hex, const TSQLEscaping& escaping)
{
    if (isNull || field.kind == TFieldKind::Null) {
        out += "null";
        return;
    }
    switch (field.kind) {
    case TFieldKind::Blob:
    case TFieldKind::Text:
        // Text goes in hex only on request, a blob also when the character set calls for it. An
        // empty value would leave no digits after the 0x, so it takes the string branch.
        if (!text.empty() && (hex || (escaping.unsafeCharset && field.kind == TFieldKind::Blob)))
            appendHex(out, text);
        else
            appendQuotedEscaped(out, text, quoted, escaping);
        return;
    case TFieldKind::Integer:
    case TFieldKind::Decimal:
        if (isNumberText(text))
            out += text;
        else
            appendQuotedEscaped(out, text, quoted, escaping);
        return;
    case TFieldKind::Float: {
        // The text is appended first and edited in place, with `at` marking where it began. "1,5"
        // becomes "1.5" and stays; "a,b" becomes "a.b", fails the number test, is cut off again at
        // `at`, and the original text with its comma is written as a string.
        const size_t at = out.size();
        out += text;
        for (size_t i = at; i < out.size(); ++i) {
            if (out[i] == ',')
                out[i] = '.';
        }
        if (!isNumberText(std::string_view(out).substr(at))) {
            out.resize(at);
            appendQuotedEscaped(out, text, quoted, escaping);
        }
        return;
    }
    case TFieldKind::Bit:
    case TFieldKind::Geometry:
        if (text.empty()) {
            if (quoted)
                out += "''";
        } else {
            appendHex(out, text);
        }
        return;
    case TFieldKind::Binary:
        if (escaping.unsafeCharset && !text.empty())
            appendHex(out, text);
        else
            appendQuotedEscaped(out, text, quoted, escaping);
        return;
    case TFieldKind::Date:
    case TFieldKind::Time:
    case TFieldKind::DateTime:
    case TFieldKind::String:
    case TFieldKind::Null:
        break;
    }
    appendQuotedEscaped(out, text, quoted, escaping);
}

std::string FieldToSQL(const TFieldInfo& field, std::optional<std::string_view> value, bool quoted,
                       bool hex, const TMyConnection* connection)
{
    std::string out;
    appendFieldSQL(out, field, value, quoted, hex, TSQLEscaping::For(connection));
    return out;
}

std::string BlobSummary(const TFieldInfo& field, std::optional<uint64_t> byteSize)
{
    const char* label = field.kind == TFieldKind::Blob ? "BLOB" : "TEXT";
    if (!byteSize)
        return std::string(label) + ": (null)";
    return std::string(label) + ": " + FormatByteSize(*byteSize);
}
