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

std::string quotedEscaped(std::string_view text, bool quoted, const TMyConnection* connection)
{
    std::string out;
    out.reserve(text.size() * 2 + 2);
    if (quoted)
        out.push_back('\'');
    if (connection)
        out += connection->escapeString(text);
    else
        appendEscapedSQLString(out, text);
    if (quoted)
        out.push_back('\'');
    return out;
}

std::string hexOf(std::string_view bytes)
{
    std::string out;
    appendHex(out, bytes);
    return out;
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

std::string FieldToSQL(const TFieldInfo& field, std::optional<std::string_view> value, bool quoted,
                       bool hex, const TMyConnection* connection)
{
    if (!value || field.kind == TFieldKind::Null)
        return "null";
    const std::string_view text = *value;
    const bool unsafeCharset = connection && connection->hasUnsafeMultibyteCharset();
    switch (field.kind) {
    case TFieldKind::Blob:
    case TFieldKind::Text:
        if (!text.empty() && (hex || (unsafeCharset && field.kind == TFieldKind::Blob)))
            return hexOf(text);
        return quotedEscaped(text, quoted, connection);
    case TFieldKind::Integer:
    case TFieldKind::Decimal:
        if (isNumericText(text))
            return std::string(text);
        return quotedEscaped(text, quoted, connection);
    case TFieldKind::Float: {
        std::string out(text);
        for (char& c : out) {
            if (c == ',')
                c = '.';
        }
        if (isNumericText(out))
            return out;
        return quotedEscaped(text, quoted, connection);
    }
    case TFieldKind::Bit:
    case TFieldKind::Geometry:
        if (text.empty())
            return quoted ? "''" : "";
        return hexOf(text);
    case TFieldKind::Binary:
        if (unsafeCharset && !text.empty())
            return hexOf(text);
        return quotedEscaped(text, quoted, connection);
    case TFieldKind::Date:
    case TFieldKind::Time:
    case TFieldKind::DateTime:
    case TFieldKind::String:
    case TFieldKind::Null:
        break;
    }
    return quotedEscaped(text, quoted, connection);
}

std::string BlobSummary(const TFieldInfo& field, std::optional<uint64_t> byteSize)
{
    const char* label = field.kind == TFieldKind::Blob ? "BLOB" : "TEXT";
    if (!byteSize)
        return std::string(label) + ": (null)";
    return std::string(label) + ": " + FormatByteSize(*byteSize);
}
