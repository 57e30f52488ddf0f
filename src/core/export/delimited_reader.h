#pragma once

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
    // Why the record cannot be read (a quote not closed, text after a closing quote); empty when
    // it can. A bad record ends at the end of its line, and reading goes on after it.
    std::string Error;
};

// Reads the records of a delimited file one at a time through a fixed buffer, so memory stays
// bounded whatever the file's size. Blank lines are skipped.
class TDelimitedReader {
public:
    // Opens `path`; ok() tells whether that worked, error() why not.
    TDelimitedReader(const std::string& path, TDelimitedFormat format);
    ~TDelimitedReader();
    TDelimitedReader(const TDelimitedReader&) = delete;
    TDelimitedReader& operator=(const TDelimitedReader&) = delete;

    bool ok() const { return m_fd >= 0 && m_error.empty(); }
    const std::string& error() const { return m_error; }

    // Reads the next record into `record` (its strings are reused); false at the end of the file
    // or on a read error (error() then says why).
    bool next(TDelimitedRecord& record);

    uint64_t bytesRead() const { return m_consumed; }
    uint64_t totalBytes() const { return m_total; }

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

    TDelimitedFormat m_format;
    int m_fd = -1;
    std::string m_error;
    std::vector<char> m_buffer;
    size_t m_pos = 0;
    size_t m_end = 0;
    uint64_t m_consumed = 0;
    uint64_t m_total = 0;
    uint64_t m_line = 1;
};
