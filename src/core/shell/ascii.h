#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Letter case of ASCII letters only, the same under every locale: the other bytes (UTF-8 parts
// included) compare and convert as themselves. Identifiers, keywords and the words servers write
// are compared with these.

constexpr char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
// `text` with its ASCII letters in lower case.
std::string lowerAscii(std::string_view text);

// Negative, 0 or positive as `a` sorts before, with or after `b` when ASCII letters are taken in
// lower case; other bytes by their unsigned value, a prefix first.
int compareNoCase(std::string_view a, std::string_view b);
bool equalsNoCase(std::string_view a, std::string_view b);
bool startsWithNoCase(std::string_view text, std::string_view prefix);
bool endsWithNoCase(std::string_view text, std::string_view suffix);
// Position of the first `word` in `text` at or after `from`, without regard to case, or npos.
// An empty word is found at `from` (npos when `from` is past the end).
size_t findNoCase(std::string_view text, std::string_view word, size_t from = 0);
inline bool containsNoCase(std::string_view text, std::string_view word)
{
    return findNoCase(text, word) != std::string_view::npos;
}
