#pragma once

#include "core/shell/cancel.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How a delimited text file is read.
struct TDelimitedFormat {
    // false: CSV by RFC 4180 (fields between Quote characters may hold the delimiter, line breaks
    // and doubled quotes; lines end with CR LF or LF). true: tab-separated with backslash escapes
    // (\t \n \r \0 \\ \b \Z, \N alone is NULL), as "load data" reads by default.
    bool Tsv = false;
    char Delimiter = ',';
    char Quote = '"';
    // CSV: an unquoted field equal to this text is NULL (so with the empty text an unquoted empty
    // field is NULL and a quoted one the empty string).
    std::string NullText{};
};

// One record of a delimited file.
struct TDelimitedRecord {
    std::vector<std::string> Fields;
    std::vector<bool> Null;
    // The line the record starts on, from 1.
    uint64_t Line = 0;
    // Why the record cannot be read (a quote not closed, text after a closing quote, more bytes
    // than the reader's limit); empty when it can. A bad record ends at the end of its line (a
    // record over the limit at its own end), and reading goes on after it.
    std::string Error;
};

// The bytes of one input, opened once, that any number of readers read from the start.
//
// A regular file is read in place, and its size at open is what a reader expects to find. Any
// other input (a pipe, a FIFO, standard input, a device) can be read only once: it is copied to
// its end into a temporary file that only this object holds (its name is removed at once, so
// nothing is left behind), and every reader reads the copy.
class TDelimitedInput {
public:
    // Opens `path`. Throws std::runtime_error when it cannot be opened or copied (a folder, a
    // full disk), and TCancelled when `cancel` is set while a pipe is copied. Not owned.
    explicit TDelimitedInput(const std::string& path, const TCancelToken* cancel = nullptr);
    ~TDelimitedInput();
    TDelimitedInput(const TDelimitedInput&) = delete;
    TDelimitedInput& operator=(const TDelimitedInput&) = delete;

    const std::string& path() const { return m_path; }
    int fd() const { return m_fd; }
    // The bytes of the input when it was opened (a copied input: all it held).
    uint64_t size() const { return m_size; }
    // Whether the input was copied because it could not be read twice.
    bool copied() const { return m_copied; }

private:
    void copyToTemporaryFile(int source, const TCancelToken* cancel);

    std::string m_path;
    int m_fd = -1;
    uint64_t m_size = 0;
    bool m_copied = false;
};

// Reads the records of a delimited input one at a time through a fixed buffer, so memory stays
// bounded whatever the input's size: a record longer than maxRecordBytes is read to its end
// without keeping its bytes and comes back with an Error. Blank lines are skipped, and so is a
// UTF-8 byte-order mark at the start of the input.
//
// An input that holds fewer or more bytes than it did at open (a file written to while it is
// read) ends the reading with an error(), so a changed file is never taken as complete.
class TDelimitedReader {
public:
    static constexpr uint64_t kDefaultMaxRecordBytes = 64ull * 1024 * 1024;

    TDelimitedReader(const TDelimitedInput& input, TDelimitedFormat format,
                     uint64_t maxRecordBytes = kDefaultMaxRecordBytes);
    TDelimitedReader(const TDelimitedReader&) = delete;
    TDelimitedReader& operator=(const TDelimitedReader&) = delete;

    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }

    // Reads the next record into `record` (its strings are reused); false at the end of the input
    // or on a read error (error() then says why).
    bool next(TDelimitedRecord& record);

    uint64_t bytesRead() const { return m_consumed; }
    uint64_t totalBytes() const { return m_total; }
    uint64_t maxRecordBytes() const { return m_maxRecordBytes; }

private:
    // The next byte, or -1 at the end (or on a read error).
    int get()
    {
        if (m_pos == m_end && !fill())
            return -1;
        ++m_consumed;
        return static_cast<unsigned char>(m_buffer[m_pos++]);
    }
    int peek()
    {
        if (m_pos == m_end && !fill())
            return -1;
        return static_cast<unsigned char>(m_buffer[m_pos]);
    }
    bool fill();
    bool nextCsv(TDelimitedRecord& record);
    bool nextTsv(TDelimitedRecord& record);
    // Skips to the byte after the next line feed.
    void skipLine();
    std::string& field(TDelimitedRecord& record, size_t index);
    // Adds bytes to a field of the record being read, or only counts them once the record is
    // over the limit (its fields are then let go).
    void append(TDelimitedRecord& record, std::string& text, const char* bytes, size_t count);
    void append(TDelimitedRecord& record, std::string& text, char byte)
    {
        append(record, text, &byte, 1);
    }
    // Ends a record: the fields read, and the error of a record over the limit.
    void finish(TDelimitedRecord& record, size_t count);

    const int m_fd;
    TDelimitedFormat m_format;
    const uint64_t m_maxRecordBytes;
    std::string m_error;
    std::vector<char> m_buffer;
    size_t m_pos = 0;
    size_t m_end = 0;
    uint64_t m_offset = 0; // of the byte after the buffer's end, in the input
    uint64_t m_consumed = 0;
    uint64_t m_total = 0;
    uint64_t m_line = 1;
    uint64_t m_recordBytes = 0;
    bool m_oversized = false;
};
