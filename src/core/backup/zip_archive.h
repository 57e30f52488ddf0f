#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ZIP archives of backups: entries at the top level, written as a stream (an entry's bytes are
// compressed and written as it is added; nothing of earlier entries is kept in memory) and read
// through libzip.

// Writes a ZIP file entry by entry. Entries are deflated at `level` (zlib's levels; 0 stores the
// bytes deflated without compression); an empty entry is stored. Archives and offsets beyond 4 GB
// use the ZIP64 extensions. Not thread-safe; it may compress on a worker thread of its own.
class TZipWriter {
public:
    static constexpr int kDefaultLevel = -1;
    // Bounds of the entries waiting for the worker thread (or being written by it): at most this
    // many entries, and no further entry is queued while they hold kMaxPendingBytes or more.
    static constexpr size_t kMaxPendingEntries = 64;
    static constexpr size_t kMaxPendingBytes = size_t(4) << 20;

    // Creates (truncates) `path`. Throws std::system_error when it cannot be created.
    explicit TZipWriter(const std::string& path);
    // Discards an archive that was not closed: the file is removed when it is the regular file
    // this writer created (a device such as /dev/full is left alone).
    ~TZipWriter();
    TZipWriter(const TZipWriter&) = delete;
    TZipWriter& operator=(const TZipWriter&) = delete;

    // Adds the entry `name` (stored as given, UTF-8 flag set) with `data`, dated now (local time).
    // The entry is compressed and written on the writer's worker thread; this call blocks while
    // the pending entries reach the bounds above (so about four entries of 1 MB). Throws
    // std::system_error on a write error (a full disk), also one of an earlier entry;
    // std::invalid_argument for an empty name, a name longer than 65535 bytes or a level outside
    // -1..9; std::logic_error after Close.
    void AddEntry(std::string_view name, std::string data, int level = kDefaultLevel);
    // Waits for the pending entries, writes the central directory and closes the file. Throws
    // std::system_error on failure (also one of an earlier entry); the archive then stays unclosed
    // and the destructor removes it. Does nothing when already closed.
    void Close();

private:
    struct TImpl;
    std::unique_ptr<TImpl> m_impl;
};

// Reads the entries of a ZIP file (libzip).
class TZipReader {
public:
    // Opens `path`; nullptr (and `error` set) when it is no readable ZIP file.
    static std::unique_ptr<TZipReader> Open(const std::string& path, std::string& error);
    ~TZipReader();
    TZipReader(const TZipReader&) = delete;
    TZipReader& operator=(const TZipReader&) = delete;

    // Entry names in archive order.
    std::vector<std::string> Names() const;
    bool Has(std::string_view name) const;
    // Uncompressed size of an entry, nullopt when there is none of that name.
    std::optional<uint64_t> Size(std::string_view name) const;
    static constexpr uint64_t kNoLimit = UINT64_MAX;
    // The uncompressed bytes of an entry (name compared exactly). False with `error` set when
    // the entry is missing or cannot be read (a damaged archive, a CRC mismatch), or when it
    // inflates to more than `limit` bytes: refused by the size its header states, and, as a
    // header can lie, by what is inflated (never more than `limit` plus one piece of 1 MB is held).
    bool Read(std::string_view name, std::string& out, std::string& error,
              uint64_t limit = kNoLimit) const;

    // Reads one entry piece by piece, so an entry of any size is read in bounded memory. The
    // stream uses the archive: read no other entry of it until the stream is gone.
    class TEntryStream {
    public:
        ~TEntryStream();
        TEntryStream(const TEntryStream&) = delete;
        TEntryStream& operator=(const TEntryStream&) = delete;
        // Up to `size` inflated bytes into `buffer`: the count, 0 at the end of the entry (its
        // checksum verified), or -1 with `error` set for a damaged entry.
        int64_t read(char* buffer, size_t size, std::string& error);

    private:
        friend class TZipReader;
        TEntryStream(void* file, std::string name);
        void* m_file; // zip_file_t
        std::string m_name;
    };
    // nullptr (and `error` set) when there is no such entry or it cannot be opened.
    std::unique_ptr<TEntryStream> OpenEntry(std::string_view name, std::string& error) const;

private:
    TZipReader() = default;
    struct TImpl;
    std::unique_ptr<TImpl> m_impl;
};
