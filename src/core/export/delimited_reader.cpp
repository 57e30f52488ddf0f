#include "core/export/delimited_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kBufferBytes = 1024 * 1024;

} // namespace

TDelimitedReader::TDelimitedReader(const std::string& path, TDelimitedFormat format)
    : m_format(std::move(format))
    , m_buffer(kBufferBytes)
{
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = path + ": " + std::strerror(errno);
        return;
    }
    struct stat info {};
    if (::fstat(m_fd, &info) == 0) {
        if (S_ISDIR(info.st_mode))
            m_error = path + ": is a folder";
        else if (S_ISREG(info.st_mode))
            m_total = static_cast<uint64_t>(info.st_size);
    }
}

TDelimitedReader::~TDelimitedReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TDelimitedReader::fill()
{
    if (m_fd < 0 || !m_error.empty())
        return false;
    for (;;) {
        const ssize_t n = ::read(m_fd, m_buffer.data(), m_buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_error = std::string("read error: ") + std::strerror(errno);
            return false;
        }
        m_pos = 0;
        m_end = static_cast<size_t>(n);
        return n > 0;
    }
}

std::string& TDelimitedReader::field(TDelimitedRecord& record, size_t index)
{
    if (record.Fields.size() <= index) {
        record.Fields.resize(index + 1);
        record.Null.resize(index + 1);
    }
    record.Fields[index].clear();
    record.Null[index] = false;
    return record.Fields[index];
}

void TDelimitedReader::skipLine()
{
    for (int c = get(); c >= 0; c = get()) {
        if (c == '\n') {
            ++m_line;
            return;
        }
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
    record.Line = m_line;
    return m_format.Tsv ? nextTsv(record) : nextCsv(record);
}

bool TDelimitedReader::nextCsv(TDelimitedRecord& record)
{
    const char delimiter = m_format.Delimiter;
    const char quote = m_format.Quote;
    size_t count = 0;
    for (;;) {
        std::string& text = field(record, count++);
        int c = peek();
        if (c == static_cast<unsigned char>(quote)) {
            get();
            for (;;) {
                c = get();
                if (c < 0) {
                    record.Error = "a quoted field is not closed before the end of the file";
                    record.Fields.resize(count);
                    record.Null.resize(count);
                    return true;
                }
                if (c == static_cast<unsigned char>(quote)) {
                    if (peek() == static_cast<unsigned char>(quote)) {
                        get();
                        text.push_back(quote);
                        continue;
                    }
                    break;
                }
                if (c == '\n')
                    ++m_line;
                text.push_back(static_cast<char>(c));
            }
            c = get();
            if (c == '\r' && peek() == '\n')
                c = get();
            if (c != static_cast<unsigned char>(delimiter) && c != '\n' && c >= 0) {
                record.Error = "text after the closing quote of field " + std::to_string(count);
                if (c != '\n')
                    skipLine();
                else
                    ++m_line;
                record.Fields.resize(count);
                record.Null.resize(count);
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
                text.append(start, static_cast<size_t>(p - start));
                m_consumed += static_cast<uint64_t>(p - start);
                m_pos += static_cast<size_t>(p - start);
                if (p < end) {
                    c = get();
                    break;
                }
            }
            if (c == '\n' && !text.empty() && text.back() == '\r')
                text.pop_back();
            record.Null[count - 1] = text == m_format.NullText;
        }
        if (c == '\n')
            ++m_line;
        if (c != static_cast<unsigned char>(delimiter))
            break;
    }
    record.Fields.resize(count);
    record.Null.resize(count);
    return true;
}

bool TDelimitedReader::nextTsv(TDelimitedRecord& record)
{
    size_t count = 0;
    std::string* text = &field(record, count++);
    bool escapedOnly = false; // the field so far is exactly "\N"
    for (;;) {
        int c = get();
        if (c < 0 || c == '\n' || c == '\t') {
            if (c == '\n' && !text->empty() && text->back() == '\r' && !escapedOnly)
                text->pop_back();
            if (escapedOnly) {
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
            text->push_back(static_cast<char>(c));
            escapedOnly = false;
            continue;
        }
        const bool fieldStart = text->empty();
        c = get();
        switch (c) {
        case 't':
            text->push_back('\t');
            break;
        case 'n':
            text->push_back('\n');
            break;
        case 'r':
            text->push_back('\r');
            break;
        case '0':
            text->push_back('\0');
            break;
        case 'b':
            text->push_back('\b');
            break;
        case 'Z':
            text->push_back('\x1A');
            break;
        case 'N':
            if (fieldStart) {
                escapedOnly = true;
                text->push_back('N');
                continue;
            }
            text->push_back('N');
            break;
        case -1:
            text->push_back('\\');
            break;
        default:
            text->push_back(static_cast<char>(c));
        }
        escapedOnly = false;
    }
    record.Fields.resize(count);
    record.Null.resize(count);
    return true;
}
