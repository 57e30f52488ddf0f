/*
 * Compares, converts and searches text by folding one byte at a time with the constexpr
 * lowerAscii(char); the prefix, suffix and search functions hand substrings to equalsNoCase.
 */
#include "core/shell/ascii.h"

#include <algorithm>

std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    // A char argument picks the constexpr overload, so this does not recurse.
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

int compareNoCase(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Where char is signed, byte 0xC3 would be negative and sort before 'a' without the cast.
        const auto x = static_cast<unsigned char>(lowerAscii(a[i]));
        const auto y = static_cast<unsigned char>(lowerAscii(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

bool endsWithNoCase(std::string_view text, std::string_view suffix)
{
    // The size test must come first: a longer suffix would wrap the subtraction and make substr
    // throw.
    return text.size() >= suffix.size() &&
           equalsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

size_t findNoCase(std::string_view text, std::string_view word, size_t from)
{
    if (word.empty())
        return from <= text.size() ? from : std::string_view::npos;
    // Sizes are added, not subtracted, since text.size() - word.size() would wrap for a longer
    // word.
    for (size_t i = from; i + word.size() <= text.size(); ++i) {
        if (equalsNoCase(text.substr(i, word.size()), word))
            return i;
    }
    return std::string_view::npos;
}
