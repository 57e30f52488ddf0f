#include "core/db/sql_escape.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Bit i set: byte i of the 16 at `p` may need escaping (a control character, a quote or a
// backslash; the control characters that need none are sorted out by the table).
unsigned candidates(const char* p)
{
    const __m128i controls = _mm_set1_epi8(31);
    __m128i bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    // max(byte, 31) == 31 exactly for the bytes 0 to 31, taken unsigned.
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(bytes, controls), controls),
                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\''))),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

} // namespace

void appendEscapedSQLString(std::string& out, std::string_view text)
{
    const char* const data = text.data();
    const size_t size = text.size();
    size_t start = 0; // the first byte not yet copied
    // Called for the few bytes that may need escaping.
    const auto escapeAt = [&](size_t at) {
        const char e = kEscape[static_cast<unsigned char>(data[at])];
        if (e == 0)
            return;
        out.append(data + start, at - start);
        out.push_back('\\');
        out.push_back(e);
        start = at + 1;
    };
#if defined(__SSE2__)
    // Dumps and exports pass most of their text through here: 16 bytes are tested at once, and
    // only the bytes that may need escaping are looked at one by one.
    if (size >= 16) {
        size_t at = 0;
        for (; at + 16 <= size; at += 16) {
            for (unsigned mask = candidates(data + at); mask != 0; mask &= mask - 1)
                escapeAt(at + static_cast<size_t>(__builtin_ctz(mask)));
        }
        if (at < size) {
            // The rest: the last 16 bytes of the text, less those already tested.
            const size_t last = size - 16;
            const unsigned seen = static_cast<unsigned>(at - last);
            for (unsigned mask = candidates(data + last) >> seen << seen; mask != 0;
                 mask &= mask - 1)
                escapeAt(last + static_cast<size_t>(__builtin_ctz(mask)));
        }
        out.append(data + start, size - start);
        return;
    }
#endif
    for (size_t at = 0; at < size; ++at) {
        if (kEscape[static_cast<unsigned char>(data[at])] != 0)
            escapeAt(at);
    }
    out.append(data + start, size - start);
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
