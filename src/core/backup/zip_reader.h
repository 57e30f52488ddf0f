// The reader of the ZIP archives of backups (TZipReader), through libzip.

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
