#include "core/sql/script_splitter.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

// The scanner only moves past a byte once the bytes after it decide what it is. When a decision
// needs bytes that were not fed yet ("--" at the end of a piece, half a delimiter, a backslash
// before the next piece), it stops and resumes from the same place on the next call, so any way
// of cutting the source gives the same statements. After finish() the end of the source decides.

namespace {

enum TLexState : int {
    kCode = 0,
    kSingleQuote,
    kDoubleQuote,
    kBackTick,
    kLineComment,
    kBlockComment
};

constexpr size_t kNone = std::string::npos;
constexpr size_t kReadChunk = size_t(1) << 20;
constexpr std::string_view kDelimiterWord = "delimiter";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

inline unsigned char byteAt(const std::string& s, size_t pos)
{
    return static_cast<unsigned char>(s[pos]);
}

inline bool isBlank(unsigned char c)
{
    return c <= 32;
}

inline unsigned char lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

int64_t countLines(const char* begin, const char* end)
{
    int64_t lines = 0;
    while (begin < end) {
        const void* p = std::memchr(begin, '\n', static_cast<size_t>(end - begin));
        if (!p)
            break;
        ++lines;
        begin = static_cast<const char*>(p) + 1;
    }
    return lines;
}

// Position of the first `quote` or backslash at or after `pos`, or `size`. Looks at eight bytes
// at a time: literals in dumps are long runs of ordinary text.
size_t findQuoteOrBackslash(const char* text, size_t pos, size_t size, char quote)
{
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fu;
    const uint64_t quotes = kOnes * static_cast<unsigned char>(quote);
    const uint64_t backslashes = kOnes * static_cast<unsigned char>('\\');
    // 0x80 in each byte of `x` that is zero, 0 in every other byte (no carries between bytes).
    const auto zeroBytes = [](uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); };
    while (pos + 8 <= size) {
        uint64_t word;
        std::memcpy(&word, text + pos, 8);
        const uint64_t hits = zeroBytes(word ^ quotes) | zeroBytes(word ^ backslashes);
        if (hits != 0) {
            if constexpr (std::endian::native == std::endian::little)
                return pos + (std::countr_zero(hits) >> 3);
            else
                return pos + (std::countl_zero(hits) >> 3);
        }
        pos += 8;
    }
    while (pos < size && text[pos] != quote && text[pos] != '\\')
        ++pos;
    return pos;
}

// The delimiter named on a `delimiter` command line (the text after the word): the first
// blank-separated word, without the quotes around it. Empty when the line holds no word.
std::string_view delimiterArgument(std::string_view line)
{
    size_t i = 0;
    while (i < line.size() && isBlank(static_cast<unsigned char>(line[i])))
        ++i;
    size_t end = i;
    while (end < line.size() && !isBlank(static_cast<unsigned char>(line[end])))
        ++end;
    std::string_view word = line.substr(i, end - i);
    if (word.size() >= 2 && word.front() == word.back() &&
        (word.front() == '\'' || word.front() == '"' || word.front() == '`'))
        word = word.substr(1, word.size() - 2);
    return word;
}

} // namespace

TScriptSplitter::TScriptSplitter()
{
    setDelimiter(";");
}

void TScriptSplitter::feed(std::string_view chunk)
{
    if (m_finished || chunk.empty())
        return;
    dropConsumed();
    m_buffer.append(chunk);
}

void TScriptSplitter::finish()
{
    m_finished = true;
}

bool TScriptSplitter::next(TScriptStatement& out)
{
    for (;;) {
        TStep step;
        switch (m_state) {
        case kCode:
            step = m_stmtStart == kNone ? scanLeading(out) : scanCode(out);
            break;
        case kSingleQuote:
            step = scanQuoted('\'');
            break;
        case kDoubleQuote:
            step = scanQuoted('"');
            break;
        case kBackTick:
            step = scanPast('`');
            break;
        case kLineComment:
            step = scanPast('\n');
            break;
        default:
            step = scanBlockComment();
            break;
        }
        if (step == TStep::Emitted)
            return true;
        if (step == TStep::NeedMore) {
            if (!m_finished)
                return false;
            // The whole source is scanned: what is pending is the last statement.
            if (m_stmtStart == kNone)
                return false;
            emitStatement(m_buffer.size(), m_buffer.size(), out);
            return true;
        }
    }
}

// Drops the decided bytes before the pending statement, once they are at least as many as the
// bytes kept, so every byte is moved a bounded number of times.
size_t TScriptSplitter::pendingBytes() const
{
    return m_buffer.size() - (m_stmtStart != kNone ? m_stmtStart : m_scan);
}

void TScriptSplitter::dropConsumed()
{
    const size_t keep = m_stmtStart != kNone ? m_stmtStart : m_scan;
    if (keep == 0 || keep < m_buffer.size() - keep)
        return;
    m_line += countLines(m_buffer.data() + m_lineMark, m_buffer.data() + keep);
    m_lineMark = 0;
    m_buffer.erase(0, keep);
    m_scan -= keep;
    if (m_stmtStart != kNone)
        m_stmtStart -= keep;
    m_consumed += keep;
}

void TScriptSplitter::setDelimiter(std::string_view delimiter)
{
    m_delimiter.assign(delimiter);
    m_codeStop.fill(false);
    for (unsigned char c : {'\'', '"', '`', '#', '-', '/'})
        m_codeStop[c] = true;
    if (!m_delimiter.empty())
        m_codeStop[static_cast<unsigned char>(m_delimiter[0])] = true;
}

void TScriptSplitter::startStatement(size_t pos)
{
    m_line += countLines(m_buffer.data() + m_lineMark, m_buffer.data() + pos);
    m_lineMark = pos;
    m_stmtLine = m_line;
    m_stmtStart = pos;
}

// Stores the pending statement, which ends before `end`; scanning goes on at `next`.
void TScriptSplitter::emitStatement(size_t end, size_t next, TScriptStatement& out)
{
    while (end > m_stmtStart && isBlank(byteAt(m_buffer, end - 1)))
        --end;
    out.text.assign(m_buffer, m_stmtStart, end - m_stmtStart);
    out.line = m_stmtLine;
    out.endOffset = m_consumed + next;
    out.error.clear();
    m_stmtStart = kNone;
    m_scan = next;
    m_state = kCode;
}

TScriptSplitter::TMatch TScriptSplitter::matchAt(size_t pos, std::string_view word,
                                                 bool anyCase) const
{
    const size_t have = std::min(word.size(), m_buffer.size() - pos);
    for (size_t k = 0; k < have; ++k) {
        const unsigned char c = byteAt(m_buffer, pos + k);
        const unsigned char w = static_cast<unsigned char>(word[k]);
        if (anyCase ? lower(c) != w : c != w)
            return TMatch::No;
    }
    if (have == word.size())
        return TMatch::Yes;
    return m_finished ? TMatch::No : TMatch::More;
}

// Whether the '-' at `pos` opens a comment: "--" followed by a blank, a control byte or the end.
TScriptSplitter::TMatch TScriptSplitter::dashCommentAt(size_t pos) const
{
    const size_t n = m_buffer.size();
    if (pos + 1 >= n)
        return m_finished ? TMatch::No : TMatch::More;
    if (m_buffer[pos + 1] != '-')
        return TMatch::No;
    if (pos + 2 >= n)
        return m_finished ? TMatch::Yes : TMatch::More;
    return isBlank(byteAt(m_buffer, pos + 2)) ? TMatch::Yes : TMatch::No;
}

// What the '/' at `pos` opens. "/*!", "/*M!" and "/*+" open text that is code for the server.
int TScriptSplitter::slashAt(size_t pos) const
{
    const size_t n = m_buffer.size();
    if (pos + 1 >= n)
        return m_finished ? 0 : -1;
    if (m_buffer[pos + 1] != '*')
        return 0;
    if (pos + 2 >= n)
        return m_finished ? 2 : -1;
    const char c = m_buffer[pos + 2];
    if (c == '!' || c == '+')
        return 3;
    if (c != 'M')
        return 2;
    if (pos + 3 >= n)
        return m_finished ? 2 : -1;
    return m_buffer[pos + 3] == '!' ? 4 : 2;
}

// Before a statement: skips blanks, comments and empty pieces, runs `delimiter` commands, and
// starts the statement at its first byte of code.
TScriptSplitter::TStep TScriptSplitter::scanLeading(TScriptStatement& out)
{
    const size_t n = m_buffer.size();
    size_t i = m_scan;
    while (i < n && isBlank(byteAt(m_buffer, i)))
        ++i;
    m_scan = i;
    if (i >= n)
        return TStep::NeedMore;
    const unsigned char c = byteAt(m_buffer, i);

    if (!m_delimiter.empty() && c == static_cast<unsigned char>(m_delimiter[0])) {
        const TMatch m = matchAt(i, m_delimiter, false);
        if (m == TMatch::More)
            return TStep::NeedMore;
        if (m == TMatch::Yes) {
            m_scan = i + m_delimiter.size(); // an empty statement is not sent
            return TStep::GoOn;
        }
    }
    if (c == 0xEF && m_consumed + i == 0) {
        const TMatch m = matchAt(i, kByteOrderMark, false);
        if (m == TMatch::More)
            return TStep::NeedMore;
        if (m == TMatch::Yes) {
            m_scan = i + kByteOrderMark.size();
            return TStep::GoOn;
        }
    }
    if (c == '#') {
        m_state = kLineComment;
        m_scan = i + 1;
        return TStep::GoOn;
    }
    if (c == '-') {
        const TMatch m = dashCommentAt(i);
        if (m == TMatch::More)
            return TStep::NeedMore;
        if (m == TMatch::Yes) {
            m_state = kLineComment;
            m_scan = i + 2;
            return TStep::GoOn;
        }
    }
    if (c == '/') {
        const int kind = slashAt(i);
        if (kind < 0)
            return TStep::NeedMore;
        if (kind == 2) {
            m_state = kBlockComment;
            m_scan = i + 2;
            return TStep::GoOn;
        }
    }
    if (c == 'd' || c == 'D') {
        bool emitted = false;
        const TMatch m = delimiterCommand(i, out, emitted);
        if (m == TMatch::More)
            return TStep::NeedMore;
        if (m == TMatch::Yes)
            return emitted ? TStep::Emitted : TStep::GoOn;
    }
    // The code scan looks at this byte again (it may open a quote or a code comment).
    startStatement(i);
    return TStep::GoOn;
}

// At `pos`, where a statement may begin: runs the `delimiter` command standing there (Yes), or
// answers No when the text there is no such command. A command without a delimiter keeps the
// delimiter and becomes a rejected statement in `out` (`emitted`), as the command-line client
// refuses it: taken as "no delimiter", it would make the rest of the source one statement.
TScriptSplitter::TMatch TScriptSplitter::delimiterCommand(size_t pos, TScriptStatement& out,
                                                          bool& emitted)
{
    const size_t n = m_buffer.size();
    const TMatch m = matchAt(pos, kDelimiterWord, true);
    if (m != TMatch::Yes)
        return m;
    const size_t after = pos + kDelimiterWord.size();
    if (after < n && !isBlank(byteAt(m_buffer, after)))
        return TMatch::No;
    // The command takes the rest of its line.
    const char* b = m_buffer.data();
    const void* newline = after < n ? std::memchr(b + after, '\n', n - after) : nullptr;
    if (!newline && !m_finished)
        return TMatch::More;
    const size_t lineEnd = newline ? static_cast<const char*>(newline) - b : n;
    const std::string_view argument =
        delimiterArgument(std::string_view(m_buffer).substr(after, lineEnd - after));
    if (argument.empty()) {
        startStatement(pos);
        emitStatement(lineEnd, lineEnd, out);
        out.error = "DELIMITER must be followed by a delimiter";
        emitted = true;
        return TMatch::Yes;
    }
    setDelimiter(argument);
    m_scan = lineEnd;
    return TMatch::Yes;
}

TScriptSplitter::TStep TScriptSplitter::scanCode(TScriptStatement& out)
{
    const size_t n = m_buffer.size();
    const unsigned char* b = reinterpret_cast<const unsigned char*>(m_buffer.data());
    const unsigned char delimiterFirst =
        m_delimiter.empty() ? 0 : static_cast<unsigned char>(m_delimiter[0]);
    size_t i = m_scan;
    for (;;) {
        while (i < n && !m_codeStop[b[i]])
            ++i;
        if (i >= n) {
            m_scan = i;
            return TStep::NeedMore;
        }
        const unsigned char c = b[i];
        if (!m_delimiter.empty() && c == delimiterFirst) {
            const TMatch m = matchAt(i, m_delimiter, false);
            if (m == TMatch::More) {
                m_scan = i;
                return TStep::NeedMore;
            }
            if (m == TMatch::Yes) {
                emitStatement(i, i + m_delimiter.size(), out);
                return TStep::Emitted;
            }
        }
        switch (c) {
        case '\'':
            m_state = kSingleQuote;
            m_scan = i + 1;
            return TStep::GoOn;
        case '"':
            m_state = kDoubleQuote;
            m_scan = i + 1;
            return TStep::GoOn;
        case '`':
            m_state = kBackTick;
            m_scan = i + 1;
            return TStep::GoOn;
        case '#':
            m_state = kLineComment;
            m_scan = i + 1;
            return TStep::GoOn;
        case '-': {
            const TMatch m = dashCommentAt(i);
            if (m == TMatch::More) {
                m_scan = i;
                return TStep::NeedMore;
            }
            if (m == TMatch::Yes) {
                m_state = kLineComment;
                m_scan = i + 2;
                return TStep::GoOn;
            }
            ++i;
            break;
        }
        case '/': {
            const int kind = slashAt(i);
            if (kind < 0) {
                m_scan = i;
                return TStep::NeedMore;
            }
            if (kind == 2) {
                m_state = kBlockComment;
                m_scan = i + 2;
                return TStep::GoOn;
            }
            i += kind == 0 ? 1 : kind; // a code comment's content is scanned as code
            break;
        }
        default:
            ++i; // the delimiter's first byte, not followed by the rest of it
            break;
        }
    }
}

// Inside '...' or "...": a backslash escapes the next byte (when escapes are on); a doubled
// quote closes the literal and opens the next one at once, which splits the same way.
TScriptSplitter::TStep TScriptSplitter::scanQuoted(char quote)
{
    const size_t n = m_buffer.size();
    const char* b = m_buffer.data();
    size_t i = m_scan;
    if (!m_backslashEscapes)
        return scanPast(quote);
    for (;;) {
        i = findQuoteOrBackslash(b, i, n, quote);
        if (i >= n) {
            m_scan = n;
            return TStep::NeedMore;
        }
        if (b[i] == quote) {
            m_state = kCode;
            m_scan = i + 1;
            return TStep::GoOn;
        }
        if (i + 1 >= n) {
            m_scan = m_finished ? n : i;
            return TStep::NeedMore;
        }
        i += 2;
    }
}

// Back-tick names (a doubled back-tick reads as two names in a row), line comments and literals
// without escapes all end at one byte: jump past it, back to code.
TScriptSplitter::TStep TScriptSplitter::scanPast(char end)
{
    const size_t n = m_buffer.size();
    const void* p = std::memchr(m_buffer.data() + m_scan, end, n - m_scan);
    if (!p) {
        m_scan = n;
        return TStep::NeedMore;
    }
    m_state = kCode;
    m_scan = static_cast<const char*>(p) - m_buffer.data() + 1;
    return TStep::GoOn;
}

TScriptSplitter::TStep TScriptSplitter::scanBlockComment()
{
    const size_t n = m_buffer.size();
    const char* b = m_buffer.data();
    size_t i = m_scan;
    for (;;) {
        const void* p = std::memchr(b + i, '*', n - i);
        if (!p) {
            m_scan = n;
            return TStep::NeedMore;
        }
        const size_t star = static_cast<const char*>(p) - b;
        if (star + 1 >= n) {
            m_scan = m_finished ? n : star;
            return TStep::NeedMore;
        }
        if (b[star + 1] == '/') {
            m_state = kCode;
            m_scan = star + 2;
            return TStep::GoOn;
        }
        i = star + 1;
    }
}

std::vector<TScriptStatement> splitScript(std::string_view text, bool backslashEscapes)
{
    // Pieces keep the splitter's buffer small; the result does not depend on them.
    TScriptSplitter splitter;
    splitter.setBackslashEscapes(backslashEscapes);
    std::vector<TScriptStatement> statements;
    TScriptStatement statement;
    for (size_t pos = 0; pos < text.size(); pos += kReadChunk) {
        splitter.feed(text.substr(pos, kReadChunk));
        while (splitter.next(statement))
            statements.push_back(std::move(statement));
    }
    splitter.finish();
    while (splitter.next(statement))
        statements.push_back(std::move(statement));
    return statements;
}

TScriptFileReader::TScriptFileReader(const std::string& path)
{
    if (path == "-") {
        m_file = stdin;
    } else {
        m_file = std::fopen(path.c_str(), "rb");
        if (!m_file) {
            m_error = "Cannot open " + path + ": " + std::strerror(errno);
            return;
        }
        m_ownsFile = true;
    }
    struct stat info {};
    if (fstat(fileno(m_file), &info) == 0 && S_ISREG(info.st_mode))
        m_totalBytes = static_cast<uint64_t>(info.st_size);
}

TScriptFileReader::TScriptFileReader(TReadFn read, uint64_t totalBytes)
    : m_read(std::move(read))
    , m_totalBytes(totalBytes)
{
}

TScriptFileReader::~TScriptFileReader()
{
    if (m_ownsFile && m_file)
        std::fclose(m_file);
}

bool TScriptFileReader::next(TScriptStatement& out)
{
    if (!m_error.empty())
        return false;
    for (;;) {
        if (m_splitter.next(out))
            return true;
        if (m_eof)
            return false;
        if (m_maxStatementBytes > 0 && m_splitter.pendingBytes() > m_maxStatementBytes) {
            m_error = "A statement near byte " + std::to_string(m_bytesRead) + " is longer than " +
                      std::to_string(m_maxStatementBytes) + " bytes, the limit for one statement";
            m_eof = true;
            return false;
        }
        m_chunk.resize(kReadChunk);
        size_t got = 0;
        std::string readError;
        if (m_read) {
            const int64_t n = m_read(m_chunk.data(), m_chunk.size(), readError);
            if (n < 0 && readError.empty())
                readError = "read failed";
            got = n > 0 ? size_t(n) : 0;
            m_eof = n <= 0;
        } else {
            got = std::fread(m_chunk.data(), 1, m_chunk.size(), m_file);
            if (got < m_chunk.size()) {
                if (std::ferror(m_file))
                    readError = std::strerror(errno);
                m_eof = true;
            }
        }
        m_bytesRead += got;
        if (!readError.empty()) {
            // A statement cut by the error must not run: stop without finishing.
            m_error = "Read error after byte " + std::to_string(m_bytesRead) + ": " + readError;
            m_eof = true;
            return false;
        }
        m_splitter.feed(std::string_view(m_chunk.data(), got));
        if (m_eof)
            m_splitter.finish();
    }
}
