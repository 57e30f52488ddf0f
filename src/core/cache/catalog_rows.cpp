/*
 * Small helpers for reading catalog results: trimming and splitting text, fetching a field by name
 * and testing server versions. The text functions return views into the caller's text, which must
 * outlive them.
 */
#include "core/cache/catalog_rows.h"

#include "core/cache/cache_connection.h"

namespace {

bool isBlank(char c)
{
    // Without the cast, bytes from 128 up would be negative where char is signed and would count
    // as blanks.
    return static_cast<unsigned char>(c) <= 32;
}

} // namespace

std::string_view trimLeadingBlanks(std::string_view text)
{
    size_t begin = 0;
    while (begin < text.size() && isBlank(text[begin]))
        ++begin;
    return text.substr(begin);
}

std::string_view trimBlanks(std::string_view text)
{
    text = trimLeadingBlanks(text);
    size_t end = text.size();
    while (end > 0 && isBlank(text[end - 1]))
        --end;
    return text.substr(0, end);
}

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.push_back(text.substr(start, i - start));
        // CR LF is one break, so its LF is skipped; "a", CR LF, CR LF, "b" gives "a", an empty
        // line and "b".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

std::optional<std::string> fieldValue(const TMyQuery& query, std::string_view name)
{
    const int col = query.fieldIndex(name);
    if (col < 0)
        return std::nullopt;
    const auto value = query.valueOf(static_cast<size_t>(col));
    if (!value)
        return std::nullopt;
    return std::string(*value);
}

bool hasField(const TMyQuery& query, std::string_view name)
{
    return query.fieldIndex(name) >= 0;
}

bool cacheKeepsLists(const TCacheConnection& session)
{
    return session.IsCaching();
}

bool serverHas(const TCacheConnection& session, std::string_view mysqlFrom,
               std::string_view mariadbFrom)
{
    const std::string_view from = session.IsMariaDB() ? mariadbFrom : mysqlFrom;
    // The empty threshold is tested first, so it never reaches the version comparison.
    return !from.empty() && session.CompareVersion(from) >= 0;
}

bool isMySQL8(const TCacheConnection& session)
{
    // The empty second threshold makes the answer false on every MariaDB version.
    return serverHas(session, "8.0.0", "");
}
