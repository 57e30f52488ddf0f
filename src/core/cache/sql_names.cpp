/*
 * Turns names and text into pieces of SQL and reads names back out of it. The functions work on
 * bytes and need no connection, except quoteValue, which leaves the escaping to the session's
 * connection. A name meant for a like condition goes through escapeLikePattern first and
 * quoteValue second. readName undoes the doubling of the quote character that quoteName adds.
 */
#include "core/cache/sql_names.h"

#include "core/cache/cache_connection.h"

std::string quoteName(std::string_view name)
{
    std::string out;
    out.reserve(name.size() + 2);
    out += '`';
    for (const char c : name) {
        if (c == '`')
            out += '`';
        out += c;
    }
    out += '`';
    return out;
}

std::string commentLineText(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Seen as unsigned, bytes from 0x80 up are 128 to 255, so UTF-8 text passes unchanged; as
        // signed char they would be negative and look like control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        }
    }
    return out;
}

std::string quoteName(std::string_view database, std::string_view name)
{
    return quoteName(database) + '.' + quoteName(name);
}

std::string escapeLikePattern(std::string_view name)
{
    std::string out;
    out.reserve(name.size() + 4);
    for (const char c : name) {
        if (c == '\\' || c == '_' || c == '%')
            out += '\\';
        out += c;
    }
    return out;
}

std::string quoteValue(const TCacheConnection& session, std::string_view text)
{
    return '\'' + session.Connection->escapeString(text) + '\'';
}

bool readName(std::string_view text, size_t& pos, std::string& name)
{
    // The scan moves its own index and fills a local string, so a failure leaves both `pos` and
    // `name` untouched.
    size_t i = pos;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32)
        ++i;
    if (i >= text.size())
        return false;
    const char quote = text[i];
    std::string out;
    if (quote == '`' || quote == '"') {
        for (size_t j = i + 1; j < text.size(); ++j) {
            if (text[j] != quote) {
                out += text[j];
                continue;
            }
            // Two quotes in a row stand for one inside the name, a single one ends it: `a``b`
            // reads as a`b.
            if (j + 1 < text.size() && text[j + 1] == quote) {
                out += quote;
                ++j;
                continue;
            }
            name = std::move(out);
            pos = j + 1;
            return true;
        }
        return false;
    }
    constexpr std::string_view kStops = ",().;`\"";
    size_t j = i;
    while (j < text.size() && static_cast<unsigned char>(text[j]) > 32 &&
           kStops.find(text[j]) == std::string_view::npos)
        ++j;
    // A stop character right at the start, as in ",x", is no name, so an empty bare word is never
    // returned.
    if (j == i)
        return false;
    name = std::string(text.substr(i, j - i));
    pos = j;
    return true;
}
