#include "db/sql_escape.h"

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

// The offset of the first block of 16 bytes at or after `from` that may hold a byte to escape
// (a control character, a quote or a backslash), or the offset of the last bytes shorter than a
// block. Dumps and exports pass most of their text through here: testing 16 bytes at a time
// skips the long runs that need nothing.
size_t skipPlainBlocks(std::string_view text, size_t from)
{
#if defined(__SSE2__)
    const __m128i controls = _mm_set1_epi8(31);
    const __m128i quote = _mm_set1_epi8('\'');
    const __m128i doubleQuote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (from + 16 <= text.size()) {
        __m128i bytes;
        std::memcpy(&bytes, text.data() + from, sizeof bytes);
        // max(byte, 31) == 31 exactly for the bytes 0 to 31, taken unsigned.
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(bytes, controls), controls),
                         _mm_cmpeq_epi8(bytes, quote)),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, doubleQuote), _mm_cmpeq_epi8(bytes, backslash)));
        if (_mm_movemask_epi8(hits) != 0)
            return from;
        from += 16;
    }
#endif
    return from;
}

} // namespace

void appendEscapedSQLString(std::string& out, std::string_view text)
{
    size_t start = 0; // the first byte not yet copied
    size_t at = 0;
    while (at < text.size()) {
        // Whole blocks without special bytes are skipped, the block that may hold one is looked
        // at byte by byte.
        at = skipPlainBlocks(text, at);
        const size_t end = std::min(at + 16, text.size());
        for (; at < end; ++at) {
            const char e = kEscape[static_cast<unsigned char>(text[at])];
            if (e == 0)
                continue;
            out.append(text.data() + start, at - start);
            out.push_back('\\');
            out.push_back(e);
            start = at + 1;
        }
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

