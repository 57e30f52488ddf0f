// The writer of the ZIP archives of backups (TZipWriter).

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// ZIP archives of backups: entries at the top level, written as a stream (an entry's bytes are
// compressed and written as it is added; nothing of earlier entries is kept in memory).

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
