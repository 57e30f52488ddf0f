#include "db/sql_escape.h"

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

