// The reader of the ZIP archives of backups: entries listed and inflated through libzip.

#include "core/backup/zip_reader.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <zip.h>

// Owns the libzip handle for the lifetime of the reader.
struct TZipReader::TImpl {
    zip_t* archive = nullptr;

    ~TImpl()
    {
        if (archive)
            ::zip_discard(archive);
    }

    // The index of `name`, or -1.
    zip_int64_t locate(std::string_view name) const
    {
        // The C string passed to libzip ends at the first NUL, so "a\0b" would otherwise find the
        // entry "a".
        if (name.find('\0') != std::string_view::npos)
            return -1;
        // Flags of 0 ask for an exact, case-sensitive match. The copy supplies the terminating NUL
        // that a string_view need not have.
        return ::zip_name_locate(archive, std::string(name).c_str(), 0);
    }
};

std::unique_ptr<TZipReader> TZipReader::Open(const std::string& path, std::string& error)
{
    int code = 0;
    zip_t* archive = ::zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!archive) {
        zip_error_t zipError;
        ::zip_error_init_with_code(&zipError, code);
        // The text belongs to `zipError`, so it is copied into `error` before the fini call.
        error = "\"" + path + "\": " + ::zip_error_strerror(&zipError);
        ::zip_error_fini(&zipError);
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique here.
    std::unique_ptr<TZipReader> reader(new TZipReader());
    reader->m_impl = std::make_unique<TImpl>();
    reader->m_impl->archive = archive;
    return reader;
}

// Defaulted here because TImpl must be a complete type where unique_ptr deletes it.
TZipReader::~TZipReader() = default;

std::vector<std::string> TZipReader::Names() const
{
    std::vector<std::string> names;
    const zip_int64_t count = ::zip_get_num_entries(m_impl->archive, 0);
    // A negative count cast to size_t would ask for an enormous reservation.
    names.reserve(size_t(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = ::zip_get_name(m_impl->archive, zip_uint64_t(i), 0);
        // An unreadable name becomes an empty string, so positions still match the archive's
        // indexes.
        names.emplace_back(name ? name : "");
    }
    return names;
}

bool TZipReader::Has(std::string_view name) const
{
    return m_impl->locate(name) >= 0;
}

// libzip flags which fields of `stat` it filled in; without the size flag the value means nothing,
// so the size counts as unknown.
std::optional<uint64_t> TZipReader::Size(std::string_view name) const
{
    const zip_int64_t index = m_impl->locate(name);
    zip_stat_t stat;
    if (index < 0 || ::zip_stat_index(m_impl->archive, zip_uint64_t(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE))
        return std::nullopt;
    return stat.size;
}

TZipReader::TEntryStream::TEntryStream(void* file, std::string name)
    : m_file(file)
    , m_name(std::move(name))
{
}

// Closes an entry that was not read to its end; read() clears `m_file` once it has closed the
// handle itself.
TZipReader::TEntryStream::~TEntryStream()
{
    if (m_file)
        ::zip_fclose(static_cast<zip_file_t*>(m_file));
}

// `size` must be above 0, since a result of 0 bytes is taken as the end of the entry.
int64_t TZipReader::TEntryStream::read(char* buffer, size_t size, std::string& error)
{
    if (!m_file)
        return 0;
    auto* file = static_cast<zip_file_t*>(m_file);
    const zip_int64_t got = ::zip_fread(file, buffer, size);
    if (got < 0) {
        error = "\"" + m_name + "\": " + ::zip_file_strerror(file);
        return -1;
    }
    if (got > 0)
        return got;
    // The end: closing reports what only the end can show (a checksum mismatch).
    const int code = ::zip_fclose(file);
    // The handle is gone whatever zip_fclose returned; clearing it keeps the destructor from
    // closing it twice and makes later calls return 0.
    m_file = nullptr;
    if (code != 0) {
        zip_error_t zipError;
        ::zip_error_init_with_code(&zipError, code);
        error = "\"" + m_name + "\": " + ::zip_error_strerror(&zipError);
        ::zip_error_fini(&zipError);
        return -1;
    }
    return 0;
}

std::unique_ptr<TZipReader::TEntryStream> TZipReader::OpenEntry(std::string_view name,
                                                                std::string& error) const
{
    const zip_int64_t index = m_impl->locate(name);
    if (index < 0) {
        error = "no entry \"" + std::string(name) + "\"";
        return nullptr;
    }
    zip_file_t* file = ::zip_fopen_index(m_impl->archive, zip_uint64_t(index), 0);
    if (!file) {
        error = "\"" + std::string(name) + "\": " + ::zip_strerror(m_impl->archive);
        return nullptr;
    }
    // The stream takes over the open file, which still depends on the archive handle, so the
    // reader must outlive its use.
    return std::unique_ptr<TEntryStream>(new TEntryStream(file, std::string(name)));
}

// On every failure `out` is left empty, so a caller never sees part of an entry.
bool TZipReader::Read(std::string_view name, std::string& out, std::string& error,
                      uint64_t limit) const
{
    out.clear();
    const zip_int64_t index = m_impl->locate(name);
    if (index < 0) {
        error = "no entry \"" + std::string(name) + "\"";
        return false;
    }
    const auto tooLarge = [&] {
        error = "\"" + std::string(name) + "\" inflates to more than " + std::to_string(limit) +
                " bytes, the limit for an entry";
    };
    const std::optional<uint64_t> size = Size(name);
    // A size equal to `limit` passes. An unknown size passes too and is left to the check in the
    // loop.
    if (size && *size > limit) {
        tooLarge();
        return false;
    }
    zip_file_t* file = ::zip_fopen_index(m_impl->archive, zip_uint64_t(index), 0);
    if (!file) {
        error = "\"" + std::string(name) + "\": " + ::zip_strerror(m_impl->archive);
        return false;
    }
    // A damaged entry can claim any size: the buffer grows with what is actually read, in
    // pieces, and a piece that would take it beyond `limit` is refused before it is appended.
    constexpr size_t kPiece = size_t(1) << 20;
    // Only a hint, capped at 64 MiB: a header that states 1 GB within the limit reserves 64 MiB,
    // and the string grows from there if the data really comes.
    if (size)
        out.reserve(size_t(std::min<uint64_t>(*size, uint64_t(64) << 20)));
    const std::unique_ptr<char[]> piece(new char[kPiece]);
    for (;;) {
        const zip_int64_t got = ::zip_fread(file, piece.get(), kPiece);
        if (got < 0) {
            error = "\"" + std::string(name) + "\": " + ::zip_file_strerror(file);
            ::zip_fclose(file);
            out.clear();
            return false;
        }
        if (got == 0)
            break;
        // With a limit of 64 MiB, 64 full pieces fit, and one further byte is refused.
        if (uint64_t(out.size()) + uint64_t(got) > limit) {
            tooLarge();
            ::zip_fclose(file);
            // Swapping with an empty string gives the memory back, whereas clear() would normally
            // keep the capacity.
            std::string().swap(out);
            return false;
        }
        out.append(piece.get(), size_t(got));
    }
    // The entry counts as read only once closing succeeds, so bytes already collected are dropped
    // if it fails.
    if (const int code = ::zip_fclose(file); code != 0) {
        zip_error_t zipError;
        ::zip_error_init_with_code(&zipError, code);
        error = "\"" + std::string(name) + "\": " + ::zip_error_strerror(&zipError);
        ::zip_error_fini(&zipError);
        out.clear();
        return false;
    }
    return true;
}
