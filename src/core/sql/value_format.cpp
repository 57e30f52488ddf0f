#include "sql/value_format.h"

#include "cache/my_connection.h"
#include "shell/text_format.h"

#include <array>

namespace {

// Escape table: 0 means the byte stands for itself, else the character after the backslash.
constexpr std::array<char, 256> makeEscapeTable()
{
    std::array<char, 256> t{};
    t[0] = '0';
    t[8] = 'b';
    t[9] = 't';
    t[10] = 'n';
    t[13] = 'r';
    t[26] = 'Z';
    t['"'] = '"';
    t['\''] = '\'';
    t['\\'] = '\\';
    return t;
}
constexpr std::array<char, 256> kEscape = makeEscapeTable();

bool isNumericText(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'))
            return false;
    }
    return true;
}

} // namespace

void appendEscapedSQLString(std::string& out, std::string_view text)
{
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char e = kEscape[static_cast<unsigned char>(text[i])];
        if (e == 0)
            continue;
        out.append(text.data() + start, i - start);
        out.push_back('\\');
        out.push_back(e);
        start = i + 1;
    }
    out.append(text.data() + start, text.size() - start);
}

std::string EscapeSQLString(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 1);
    appendEscapedSQLString(out, text);
    return out;
}

void appendHex(std::string& out, std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const size_t at = out.size();
    out.resize(at + 2 + bytes.size() * 2);
    char* p = out.data() + at;
    *p++ = '0';
    *p++ = 'x';
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *p++ = kDigits[b >> 4];
        *p++ = kDigits[b & 15];
    }
}

TSQLEscaping TSQLEscaping::For(const TMyConnection* connection)
{
    TSQLEscaping e;
    if (connection && connection->handle()) {
        e.noBackslashEscapes = connection->noBackslashEscapes();
        e.unsafeCharset = connection->hasUnsafeMultibyteCharset();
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

void appendFieldSQL(std::string& out, const TFieldInfo& field, std::optional<std::string_view> value,
                    bool quoted, bool hex, const TSQLEscaping& escaping)
{
    if (!value || field.kind == TFieldKind::Null) {
        out += "null";
        return;
    }
    const std::string_view text = *value;
    switch (field.kind) {
    case TFieldKind::Blob:
    case TFieldKind::Text:
        if (!text.empty() && (hex || (escaping.unsafeCharset && field.kind == TFieldKind::Blob)))
            appendHex(out, text);
        else
            appendQuotedEscaped(out, text, quoted, escaping);
        return;
    case TFieldKind::Integer:
    case TFieldKind::Decimal:
        if (isNumericText(text))
            out += text;
        else
            appendQuotedEscaped(out, text, quoted, escaping);
        return;
    case TFieldKind::Float: {
        const size_t at = out.size();
        out += text;
        for (size_t i = at; i < out.size(); ++i) {
            if (out[i] == ',')
                out[i] = '.';
        }
        if (!isNumericText(std::string_view(out).substr(at))) {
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
