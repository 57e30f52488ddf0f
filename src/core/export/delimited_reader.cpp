/*
 * Reads CSV or TSV records from a file in large blocks. TDelimitedInput supplies a descriptor with
 * a known size: a regular file is used directly, anything else that can be read is first copied
 * into a temporary file. TDelimitedReader refills m_buffer through fill() and hands out one record
 * per next(), which passes the work to nextCsv() or nextTsv(). These build the fields with field()
 * and append(), which count towards the record limit, and end with finish(). A faulty record is
 * reported in record.Error and reading can go on, whereas a failure of the file sets m_error and
 * ends it.
 */
#include "core/export/delimited_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kBufferBytes = 1024 * 1024;

std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

} // namespace

TDelimitedInput::TDelimitedInput(const std::string& path, const TCancelToken* cancel)
    : m_path(path)
{
    // Opening a FIFO waits for its writer; a signal (Ctrl-C) ends the wait when it cancels.
    int fd = -1;
    for (;;) {
        ThrowIfCancelled(cancel);
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR)
            break;
    }
    if (fd < 0)
        throw std::runtime_error(systemError(path));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // The message is built before close, which may change errno.
        const std::string message = systemError(path);
        ::close(fd);
        throw std::runtime_error(message);
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        throw std::runtime_error(path + ": is a folder");
    }
    if (S_ISREG(info.st_mode)) {
        m_fd = fd;
        // The size at this moment is the reference for fill(), which reports a file that shrinks
        // or grows later.
        m_size = static_cast<uint64_t>(info.st_size);
        return;
    }
    try {
        // A pipe has no size to go by and pread cannot read it, so whatever is not a regular file
        // is copied first.
        copyToTemporaryFile(fd, cancel);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

TDelimitedInput::~TDelimitedInput()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void TDelimitedInput::copyToTemporaryFile(int source, const TCancelToken* cancel)
{
    std::string name = (std::filesystem::temp_directory_path() / "tessaly-import-XXXXXX").string();
    // The name is removed right after creation. The file lives on through its descriptor and its
    // space is freed once that is closed, so no copy stays behind even after a crash.
    const int copy = ::mkostemp(name.data(), O_CLOEXEC);
    if (copy < 0)
        throw std::runtime_error(systemError("cannot make a temporary copy of " + m_path));
    ::unlink(name.c_str());
    m_fd = copy;
    m_copied = true;
    std::vector<char> buffer(kBufferBytes);
    for (;;) {
        ThrowIfCancelled(cancel);
        // Waits a fifth of a second at most, so a cancel is seen while the writer is silent.
        pollfd ready{source, POLLIN, 0};
        const int polled = ::poll(&ready, 1, 200);
        if (polled < 0 && errno != EINTR)
            throw std::runtime_error(systemError(m_path));
        // Zero is the timeout, and a signal gives -1 with EINTR; both go back to the cancel check.
        if (polled <= 0)
            continue;
        const ssize_t n = ::read(source, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            throw std::runtime_error(systemError(m_path));
        if (n == 0)
            return;
        for (ssize_t written = 0; written < n;) {
            const ssize_t w =
                ::write(copy, buffer.data() + written, static_cast<size_t>(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                throw std::runtime_error(
                    systemError("cannot write the temporary copy of " + m_path));
            written += w;
        }
        m_size += static_cast<uint64_t>(n);
    }
}

// The reader keeps just the descriptor number, so the input must outlive it. pread does not move a
// shared file position, so several readers can use one input.
TDelimitedReader::TDelimitedReader(const TDelimitedInput& input, TDelimitedFormat format,
                                   uint64_t maxRecordBytes)
    : m_fd(input.fd())
    , m_format(std::move(format))
    , m_maxRecordBytes(maxRecordBytes)
    , m_buffer(kBufferBytes)
    , m_total(input.size())
{
}

// Replaces the whole buffer, so callers use it up first (m_pos == m_end) and take new pointers
// afterwards. False means the end of the data or an error; once m_error is set, each later call
// returns false too.
bool TDelimitedReader::fill()
{
    if (!m_error.empty())
        return false;
    for (;;) {
        const ssize_t n =
            ::pread(m_fd, m_buffer.data(), m_buffer.size(), static_cast<off_t>(m_offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_error = systemError("read error");
            return false;
        }
        const bool first = m_offset == 0;
        m_pos = 0;
        m_end = static_cast<size_t>(n);
        m_offset += static_cast<uint64_t>(n);
        // With a size of 100 at the start, an end at offset 60 means the file was cut, and an
        // offset of 120 means it grew.
        if (n == 0 && m_offset < m_total) {
            m_error = "the file was cut while it was read: it held " + std::to_string(m_total) +
                      " bytes when the import began, " + std::to_string(m_offset) + " now";
            return false;
        }
        if (m_offset > m_total) {
            m_error = "the file grew while it was read: it held " + std::to_string(m_total) +
                      " bytes when the import began, more now";
            return false;
        }
        if (n == 0)
            return false;
        // A UTF-8 byte-order mark (written by spreadsheet programs) is no part of the data.
        if (first && m_end >= 3 && std::memcmp(m_buffer.data(), "\xEF\xBB\xBF", 3) == 0) {
            m_pos = 3;
            m_consumed += 3;
            // The block held nothing but the mark, so another read is needed before data can be
            // reported.
            if (m_pos == m_end)
                continue;
        }
        return true;
    }
}

// Starts field `index` and returns the string to fill. A record object may be used again, so the
// old text and null flag are reset. The reference holds until the next call, whose resize may move
// the strings.
std::string& TDelimitedReader::field(TDelimitedRecord& record, size_t index)
{
    // Past the limit the parsers get this dummy string, so they can run on to the record's end
    // without a special case.
    static thread_local std::string discarded;
    if (!m_oversized) {
        // Each field costs its string as well as its bytes.
        m_recordBytes += sizeof(std::string);
        if (m_recordBytes > m_maxRecordBytes)
            append(record, discarded, nullptr, 0);
    }
    if (m_oversized) {
        discarded.clear();
        return discarded;
    }
    if (record.Fields.size() <= index) {
        record.Fields.resize(index + 1);
        record.Null.resize(index + 1);
    }
    record.Fields[index].clear();
    record.Null[index] = false;
    return record.Fields[index];
}

void TDelimitedReader::append(TDelimitedRecord& record, std::string& text, const char* bytes,
                              size_t count)
{
    if (m_oversized)
        return;
    m_recordBytes += count;
    if (m_recordBytes <= m_maxRecordBytes) {
        text.append(bytes, count);
        return;
    }
    // Over the limit: the bytes kept so far are let go (the strings stay, so references to them
    // do), and the rest of the record is only counted.
    m_oversized = true;
    // Swapping with a fresh string gives the memory back; clear() may keep the capacity.
    for (std::string& kept : record.Fields)
        std::string().swap(kept);
    text.clear();
}

// Cuts off fields left from an earlier, longer record: after one of five fields, a record of two
// shrinks the vectors to two. For an oversized record the limit message replaces any error set
// before.
void TDelimitedReader::finish(TDelimitedRecord& record, size_t count)
{
    if (m_oversized) {
        record.Fields.clear();
        record.Null.clear();
        record.Error =
            "the record is longer than the limit of " + std::to_string(m_maxRecordBytes) + " bytes";
        return;
    }
    record.Fields.resize(count);
    record.Null.resize(count);
}

// Moves past the next line feed, in this block or a later one, so that reading resumes on a new
// line after a bad record. Without a line feed it stops at the end of the data.
void TDelimitedReader::skipLine()
{
    for (;;) {
        if (m_pos == m_end && !fill())
            return;
        const char* start = m_buffer.data() + m_pos;
        const void* lf = std::memchr(start, '\n', m_end - m_pos);
        if (!lf) {
            m_consumed += m_end - m_pos;
            m_pos = m_end;
            continue;
        }
        const size_t n = static_cast<size_t>(static_cast<const char*>(lf) - start) + 1;
        m_consumed += n;
        m_pos += n;
        ++m_line;
        return;
    }
}

bool TDelimitedReader::next(TDelimitedRecord& record)
{
    record.Error.clear();
    for (;;) {
        // Blank lines (LF or CR LF alone) hold no record.
        const int c = peek();
        if (c < 0)
            return false;
        if (c == '\n') {
            get();
            ++m_line;
            continue;
        }
        if (c == '\r') {
            get();
            if (peek() == '\n') {
                get();
                ++m_line;
                continue;
            }
            // A lone CR at the start of a line is dropped: a written CR is always quoted (CSV)
            // or escaped (TSV).
        }
        break;
    }
    // Taken before parsing, because line feeds inside quotes move m_line on: the record carries
    // the number of its first line.
    record.Line = m_line;
    m_recordBytes = 0;
    m_oversized = false;
    const bool read = m_format.Tsv ? nextTsv(record) : nextCsv(record);
    // A record cut by a read error or a changed file is no record.
    return read && m_error.empty();
}

bool TDelimitedReader::nextCsv(TDelimitedRecord& record)
{
    const char delimiter = m_format.Delimiter;
    const char quote = m_format.Quote;
    size_t count = 0;
    for (;;) {
        std::string& text = field(record, count++);
        int c = peek();
        // A quote opens a quoted field just as its first byte; in a"b it is ordinary text. The
        // cast matters for bytes above 127, which are negative where char is signed.
        if (c == static_cast<unsigned char>(quote)) {
            get();
            for (;;) {
                if (m_pos == m_end && !fill()) {
                    record.Error = "a quoted field is not closed before the end of the file";
                    finish(record, count);
                    return true;
                }
                // The bytes up to the next quote, without a call per byte.
                const char* start = m_buffer.data() + m_pos;
                const char* end = m_buffer.data() + m_end;
                const char* p = static_cast<const char*>(
                    std::memchr(start, quote, static_cast<size_t>(end - start)));
                const char* stop = p ? p : end;
                const size_t n = static_cast<size_t>(stop - start);
                m_line += static_cast<uint64_t>(std::count(start, stop, '\n'));
                append(record, text, start, n);
                m_consumed += n;
                m_pos += n;
                if (!p)
                    continue;
                get();
                // A doubled quote stands for one, so "a""b" gives a"b; a single one closes the
                // field.
                if (peek() == static_cast<unsigned char>(quote)) {
                    get();
                    append(record, text, quote);
                    continue;
                }
                break;
            }
            // After the closing quote a delimiter, LF, CR LF or the end of the data may follow. In
            // "a"b,c the b makes an error for field 1, and the rest of the line is skipped.
            c = get();
            if (c == '\r' && peek() == '\n')
                c = get();
            if (c != static_cast<unsigned char>(delimiter) && c != '\n' && c >= 0) {
                if (c != '\n')
                    skipLine();
                else
                    ++m_line;
                finish(record, count);
                if (record.Error.empty())
                    record.Error = "text after the closing quote of field " + std::to_string(count);
                return true;
            }
        } else {
            // Unquoted: up to the delimiter or the line end; a CR right before the LF belongs to
            // the line end.
            for (;;) {
                if (m_pos == m_end && !fill()) {
                    c = -1;
                    break;
                }
                // Scan the buffer for the next special byte without a call per byte.
                const char* start = m_buffer.data() + m_pos;
                const char* end = m_buffer.data() + m_end;
                const char* p = start;
                while (p < end && *p != delimiter && *p != '\n')
                    ++p;
                append(record, text, start, static_cast<size_t>(p - start));
                m_consumed += static_cast<uint64_t>(p - start);
                m_pos += static_cast<size_t>(p - start);
                if (p < end) {
                    c = get();
                    break;
                }
            }
            // The CR was added as ordinary text and is taken off once an LF is known to follow,
            // which also works when the two lie in different blocks.
            if (c == '\n' && !text.empty() && text.back() == '\r')
                text.pop_back();
            // This comes after the CR is removed, or the last field of a CR LF line would not
            // match NullText. Quoted fields are not compared, so quoting the null text keeps it a
            // string. An oversized record may have no Null entry at this index.
            if (!m_oversized)
                record.Null[count - 1] = text == m_format.NullText;
        }
        if (c == '\n')
            ++m_line;
        // A delimiter opens another field even at the end of the data, so "a," holds two fields;
        // an LF or the end closes the record.
        if (c != static_cast<unsigned char>(delimiter))
            break;
    }
    finish(record, count);
    return true;
}

bool TDelimitedReader::nextTsv(TDelimitedRecord& record)
{
    size_t count = 0;
    std::string* text = &field(record, count++);
    bool escapedOnly = false; // the field so far is exactly "\N"
    for (;;) {
        // Plain bytes up to the next tab, line feed or backslash, without a call per byte.
        if (m_pos < m_end || fill()) {
            const char* start = m_buffer.data() + m_pos;
            const char* end = m_buffer.data() + m_end;
            const char* p = start;
            while (p < end && *p != '\t' && *p != '\n' && *p != '\\')
                ++p;
            if (p > start) {
                const size_t n = static_cast<size_t>(p - start);
                append(record, *text, start, n);
                m_consumed += n;
                m_pos += n;
                escapedOnly = false;
                if (p == end)
                    continue;
            }
        }
        int c = get();
        if (c < 0 || c == '\n' || c == '\t') {
            if (c == '\n' && !text->empty() && text->back() == '\r' && !escapedOnly)
                text->pop_back();
            // The N of \N was stored as text until now. The field is null if nothing came after
            // it, while \Nx gives the text Nx.
            if (escapedOnly && !m_oversized) {
                record.Null[count - 1] = true;
                text->clear();
            }
            escapedOnly = false;
            if (c == '\t') {
                text = &field(record, count++);
                continue;
            }
            if (c == '\n')
                ++m_line;
            break;
        }
        if (c != '\\') {
            append(record, *text, static_cast<char>(c));
            escapedOnly = false;
            continue;
        }
        // Looked at before the escape adds its byte: \N can mean null at the start of a field, but
        // a\N gives the text aN.
        const bool fieldStart = text->empty();
        c = get();
        switch (c) {
        case 't':
            append(record, *text, '\t');
            break;
        case 'n':
            append(record, *text, '\n');
            break;
        case 'r':
            append(record, *text, '\r');
            break;
        case '0':
            append(record, *text, '\0');
            break;
        case 'b':
            append(record, *text, '\b');
            break;
        case 'Z':
            append(record, *text, '\x1A');
            break;
        case 'N':
            append(record, *text, 'N');
            if (fieldStart) {
                escapedOnly = true;
                continue;
            }
            break;
        case -1:
            append(record, *text, '\\');
            break;
        // The byte is kept without its backslash, so a doubled backslash gives one.
        default:
            append(record, *text, static_cast<char>(c));
        }
        escapedOnly = false;
    }
    finish(record, count);
    return true;
}
