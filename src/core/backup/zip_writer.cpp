// The writer of the ZIP archives of backups: entries deflated with zlib on a worker thread.

#include "core/backup/zip_writer.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

// put32 writes the low byte first, so 0x04034b50 goes out as 50 4B 03 04, the "PK" mark that opens
// a local file header.
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kFlagUtf8Name = 1 << 11;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kVersionDeflate = 20;
constexpr uint16_t kVersionZip64 = 45;
// The high byte names the system whose attributes an entry carries; 3 is Unix, which lets a reader
// take the upper half of the external attributes as a file mode.
constexpr uint16_t kMadeByUnix = 3 << 8;
constexpr uint32_t kRegularFileAttributes = uint32_t(0100644) << 16;
// As field values these two also mean "the real number is in the ZIP64 data". A size, offset or
// count equal to one of them therefore needs ZIP64 as well, which is why the tests on them use >=
// and not >.
constexpr uint32_t kMax32 = 0xFFFFFFFF;
constexpr uint16_t kMax16 = 0xFFFF;

// Headers and small entries are gathered up to this size before a write.
constexpr size_t kOutputBufferSize = size_t(256) << 10;
// zlib counts in 32 bits: larger buffers go through it in pieces of this size.
constexpr size_t kZlibPiece = size_t(1) << 30;

// Appends the low byte first, whatever the byte order of the machine: 0x1234 becomes 34 12. put32
// and put64 build on this.
void put16(std::string& out, uint16_t value)
{
    out += char(value & 0xFF);
    out += char(value >> 8);
}

void put32(std::string& out, uint32_t value)
{
    put16(out, uint16_t(value & 0xFFFF));
    put16(out, uint16_t(value >> 16));
}

void put64(std::string& out, uint64_t value)
{
    put32(out, uint32_t(value & kMax32));
    put32(out, uint32_t(value >> 32));
}

// A value that does not fit becomes kMax32, so the caller has to write the ZIP64 data under the
// same >= kMax32 condition.
uint32_t clamp32(uint64_t value)
{
    return value >= kMax32 ? kMax32 : uint32_t(value);
}

// MS-DOS time in the low half, date in the high half, of the local time `now`; times before 1980
// become 1980-01-01 00:00.
uint32_t dosDateTime(std::time_t now)
{
    std::tm local{};
    // tm_year counts from 1900, so 80 is 1980; a smaller year would wrap around in the unsigned
    // shift below. The same fixed date serves when the local time cannot be determined.
    if (!::localtime_r(&now, &local) || local.tm_year < 80)
        return uint32_t(1 << 5 | 1) << 16;
    // Years since 1980, then 4 bits of month and 5 of day. 17 May 2024 gives 44 << 9 | 5 << 5 | 17
    // = 22705.
    const uint32_t date = uint32_t(local.tm_year - 80) << 9 | uint32_t(local.tm_mon + 1) << 5 |
                          uint32_t(local.tm_mday);
    // Seconds have 5 bits and count in steps of two, so odd ones are rounded down. 13:45:31 gives
    // 13 << 11 | 45 << 5 | 15 = 28079.
    const uint32_t time =
        uint32_t(local.tm_hour) << 11 | uint32_t(local.tm_min) << 5 | uint32_t(local.tm_sec / 2);
    return date << 16 | time;
}

uint32_t crcOf(std::string_view data)
{
    // crc32_z takes a size_t length, so the data needs no splitting as it does for deflate. The
    // inner call yields zlib's starting value.
    return uint32_t(::crc32_z(::crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()),
                              data.size()));
}

// A raw deflate stream (no zlib or gzip wrapper), reused from entry to entry.
class TDeflater {
public:
    TDeflater() = default;
    ~TDeflater()
    {
        if (m_level != kNone)
            ::deflateEnd(&m_stream);
    }
    // zlib's internal state points back at its z_stream, so a copy of m_stream would be unusable,
    // and both objects would end the same stream.
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;

    // `data` deflated at `level`; valid until the next call.
    std::string_view Deflate(std::string_view data, int level)
    {
        prepare(level);
        // The buffer only grows, and is not cleared: deflate writes every byte it returns.
        reserve(std::max<size_t>(::deflateBound(&m_stream, data.size()), 64));
        size_t inDone = 0;
        size_t outDone = 0;
        int flush = Z_NO_FLUSH;
        int result = Z_OK;
        // The outer loop feeds the input in pieces of at most kZlibPiece: 2.5 GB go in as 1, 1 and
        // 0.5 GB, and only the last piece is passed with Z_FINISH.
        do {
            const size_t inPiece = std::min(data.size() - inDone, kZlibPiece);
            m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + inDone));
            m_stream.avail_in = uInt(inPiece);
            flush = inDone + inPiece == data.size() ? Z_FINISH : Z_NO_FLUSH;
            // The inner loop drains the output of one piece. A filled output area may mean that
            // more is waiting, so deflate is called again while avail_out is 0. After Z_FINISH the
            // data is complete only at Z_STREAM_END; leaving earlier would cut off its end.
            do {
                if (outDone == m_capacity)
                    reserve(m_capacity * 2);
                const size_t outPiece = std::min(m_capacity - outDone, kZlibPiece);
                m_stream.next_out = m_buffer.get() + outDone;
                m_stream.avail_out = uInt(outPiece);
                result = ::deflate(&m_stream, flush);
                // Z_BUF_ERROR is no failure here: it only says that this call could make no
                // progress, and the loop condition decides whether another one is needed.
                if (result == Z_STREAM_ERROR)
                    throw std::runtime_error("deflate failed");
                outDone += outPiece - m_stream.avail_out;
            } while (m_stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
            inDone += inPiece;
        } while (flush != Z_FINISH);
        return {reinterpret_cast<const char*>(m_buffer.get()), outDone};
    }

private:
    // Lies outside zlib's levels of -1 to 9, so it can mark that m_stream holds no state to end.
    static constexpr int kNone = -2;

    void prepare(int level)
    {
        // At an unchanged level the stream is only restarted, which keeps the memory zlib has
        // allocated for it.
        if (m_level == level) {
            ::deflateReset(&m_stream);
            return;
        }
        if (m_level != kNone)
            ::deflateEnd(&m_stream);
        // Set before the new start is tried: if that fails and throws, neither the destructor nor
        // the next call ends a stream that has already been ended.
        m_level = kNone;
        m_stream = z_stream{};
        // Negative window bits ask for raw deflate data, the form a ZIP entry holds.
        const int result =
            ::deflateInit2(&m_stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        if (result == Z_MEM_ERROR)
            throw std::system_error(std::make_error_code(std::errc::not_enough_memory),
                                    "cannot start deflate");
        if (result != Z_OK)
            throw std::invalid_argument("invalid deflate level " + std::to_string(level));
        m_level = level;
    }

    // Grows the buffer to `size` bytes, keeping its contents.
    void reserve(size_t size)
    {
        if (size <= m_capacity)
            return;
        auto bigger = std::make_unique_for_overwrite<Bytef[]>(size);
        if (m_capacity)
            std::memcpy(bigger.get(), m_buffer.get(), m_capacity);
        m_buffer = std::move(bigger);
        m_capacity = size;
    }

    z_stream m_stream{};
    int m_level = kNone;
    std::unique_ptr<Bytef[]> m_buffer;
    size_t m_capacity = 0;
};

} // namespace

// The owner thread queues jobs, and the worker compresses and writes them in the order they were
// added. They share the queue and its counters under m_mutex. The output state needs no lock,
// because it passes to the owner through the join in stopWorker; writeCentralDirectory may run
// only after that.
struct TZipWriter::TImpl {
    struct TJob {
        std::string name;
        std::string data;
        int level = kDefaultLevel;
        uint32_t dosTime = 0;
    };
    // What the central directory says about an entry. One record per entry stays in memory until
    // Close, because the directory follows all entries in the file.
    struct TCentralRecord {
        std::string name;
        uint64_t offset = 0;
        uint64_t compressedSize = 0;
        uint64_t size = 0;
        uint32_t crc = 0;
        uint32_t dosTime = 0;
        uint16_t method = kMethodStored;
    };

    // constant after construction
    std::string m_path;
    int m_fd = -1;
    // With m_device and m_inode this identifies the opened file for the destructor, which removes
    // nothing while it is false.
    bool m_regularFile = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;

    // guarded by mutex; a side that waits says so, and is woken only then
    std::mutex m_mutex;
    std::condition_variable m_workReady;
    std::condition_variable m_spaceReady;
    std::deque<TJob> m_queue;
    // Entries queued or being written by the worker, and their bytes.
    size_t m_pendingEntries = 0;
    size_t m_pendingBytes = 0;
    bool m_workerWaiting = false;
    bool m_ownerWaiting = false;
    bool m_stopping = false; // the worker ends once the queue is empty
    // Never cleared, so after one failed write no further entry can be queued and Close cannot
    // succeed.
    std::exception_ptr m_error;

    // worker thread only while it runs, then the thread that joined it
    std::thread m_worker;
    TDeflater m_deflater;
    std::string m_output;
    // The position after all appended bytes, including those still waiting in m_output.
    uint64_t m_offset = 0;
    std::vector<TCentralRecord> m_central;

    // owner thread only
    bool m_closed = false;
    std::time_t m_lastTime = -1;
    uint32_t m_lastDosTime = 0;

    void run();
    void writeEntry(TJob& job);
    void writeCentralDirectory();
    void append(std::string_view bytes);
    void flush();
    void writeAll(std::string_view bytes);
    void stopWorker();
};

void TZipWriter::TImpl::run()
{
    for (;;) {
        TJob job;
        {
            std::unique_lock lock(m_mutex);
            m_workerWaiting = true;
            // m_stopping alone does not end the loop: entries still queued are written first, and
            // the worker returns once it finds the queue empty.
            m_workReady.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
            m_workerWaiting = false;
            if (m_queue.empty())
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Read before writeEntry, which empties job.data; the amount subtracted below must equal
        // what AddEntry added.
        const size_t bytes = job.data.size();
        std::exception_ptr failure;
        try {
            writeEntry(job);
        } catch (...) {
            // An exception that left the thread function would end the program, so it is kept for
            // the owner thread to rethrow.
            failure = std::current_exception();
        }
        bool wake = false;
        {
            std::lock_guard lock(m_mutex);
            --m_pendingEntries;
            m_pendingBytes -= bytes;
            if (failure) {
                m_error = failure;
                // The dropped entries leave the counters too. With three pending, one failed and
                // two queued, the count goes from 3 to 2 to 0.
                m_pendingEntries -= m_queue.size();
                for (const TJob& dropped : m_queue)
                    m_pendingBytes -= dropped.data.size();
                m_queue.clear();
            }
            // Read under the lock, but the notification follows after it, so the owner does not
            // wake only to wait for the mutex.
            wake = m_ownerWaiting;
        }
        if (wake)
            m_spaceReady.notify_one();
    }
}

// Compresses the whole entry before writing its header, so the header already carries the final
// sizes and CRC. The output is never sought back into.
void TZipWriter::TImpl::writeEntry(TJob& job)
{
    TCentralRecord record;
    record.name = std::move(job.name);
    record.offset = m_offset;
    record.size = job.data.size();
    record.dosTime = job.dosTime;
    std::string_view body;
    // An empty entry keeps the record's defaults: stored, CRC 0 and both sizes 0.
    if (!job.data.empty()) {
        record.method = kMethodDeflated;
        record.crc = crcOf(job.data);
        body = m_deflater.Deflate(job.data, job.level);
    }
    record.compressedSize = body.size();
    // body points into the deflater's buffer, not into job.data, so the input's memory can go
    // before the writing starts.
    job.data = std::string();

    // In a local header the ZIP64 field holds both sizes, so one large size moves both of them
    // there. The offset has no place in this header and does not matter here.
    const bool zip64 = record.size >= kMax32 || record.compressedSize >= kMax32;
    std::string header;
    // 30 bytes of fixed fields, the name, and up to 20 bytes of ZIP64 field: 4 for its id and
    // length, 16 for the two sizes.
    header.reserve(30 + record.name.size() + 20);
    put32(header, kLocalHeaderSignature);
    put16(header, zip64 ? kVersionZip64 : kVersionDeflate);
    put16(header, kFlagUtf8Name);
    put16(header, record.method);
    put32(header, record.dosTime);
    put32(header, record.crc);
    put32(header, zip64 ? kMax32 : uint32_t(record.compressedSize));
    put32(header, zip64 ? kMax32 : uint32_t(record.size));
    put16(header, uint16_t(record.name.size()));
    put16(header, zip64 ? 20 : 0);
    header += record.name;
    if (zip64) {
        put16(header, kZip64ExtraId);
        put16(header, 16);
        put64(header, record.size);
        put64(header, record.compressedSize);
    }
    append(header);
    append(body);
    m_central.push_back(std::move(record));
}

void TZipWriter::TImpl::writeCentralDirectory()
{
    const uint64_t start = m_offset;
    std::string bytes;
    for (const TCentralRecord& record : m_central) {
        // Holds only the values that do not fit, in the order the format fixes; a reader knows
        // which are present from the fields set to kMax32. A small entry beyond 4 GB needs just
        // its offset: 8 bytes, or 12 with id and length.
        std::string extra;
        if (record.size >= kMax32)
            put64(extra, record.size);
        if (record.compressedSize >= kMax32)
            put64(extra, record.compressedSize);
        if (record.offset >= kMax32)
            put64(extra, record.offset);
        if (!extra.empty()) {
            std::string field;
            put16(field, kZip64ExtraId);
            put16(field, uint16_t(extra.size()));
            extra.insert(0, field);
        }
        const uint16_t version = extra.empty() ? kVersionDeflate : kVersionZip64;
        put32(bytes, kCentralHeaderSignature);
        put16(bytes, kMadeByUnix | kVersionZip64);
        put16(bytes, version);
        put16(bytes, kFlagUtf8Name);
        put16(bytes, record.method);
        put32(bytes, record.dosTime);
        put32(bytes, record.crc);
        put32(bytes, clamp32(record.compressedSize));
        put32(bytes, clamp32(record.size));
        put16(bytes, uint16_t(record.name.size()));
        put16(bytes, uint16_t(extra.size()));
        put16(bytes, 0); // comment length
        put16(bytes, 0); // disk number
        put16(bytes, 0); // internal attributes
        put32(bytes, kRegularFileAttributes);
        put32(bytes, clamp32(record.offset));
        bytes += record.name;
        bytes += extra;
        // Handed on in portions, so the directory of very many entries is not built up whole in
        // memory.
        if (bytes.size() >= kOutputBufferSize) {
            append(bytes);
            bytes.clear();
        }
    }
    append(bytes);
    bytes.clear();

    // append counts bytes even while they are buffered, so the difference is exact without a
    // flush. It is taken before the end records, which do not belong to the directory.
    const uint64_t size = m_offset - start;
    const uint64_t count = m_central.size();
    if (count >= kMax16 || start >= kMax32 || size >= kMax32) {
        // The locator below has to give the position of this record, so it is noted before
        // anything more is appended.
        const uint64_t end64 = m_offset;
        put32(bytes, kEnd64Signature);
        // Two 16-bit, two 32-bit and four 64-bit fields follow: 4 + 8 + 32 = 44.
        put64(bytes, 44); // size of the record after this field
        put16(bytes, kMadeByUnix | kVersionZip64);
        put16(bytes, kVersionZip64);
        put32(bytes, 0); // this disk
        put32(bytes, 0); // disk of the central directory
        put64(bytes, count);
        put64(bytes, count);
        put64(bytes, size);
        put64(bytes, start);
        put32(bytes, kEnd64LocatorSignature);
        put32(bytes, 0); // disk of the ZIP64 end record
        put64(bytes, end64);
        put32(bytes, 1); // number of disks
    }
    const uint16_t count16 = count >= kMax16 ? kMax16 : uint16_t(count);
    put32(bytes, kEndSignature);
    put16(bytes, 0);
    put16(bytes, 0);
    put16(bytes, count16);
    put16(bytes, count16);
    put32(bytes, clamp32(size));
    put32(bytes, clamp32(start));
    put16(bytes, 0); // comment length
    append(bytes);
    // Close closes the descriptor right after this, so bytes left in m_output would be lost.
    flush();
}

// Gathers small pieces and keeps the order of the bytes: what is buffered goes out before a piece
// that does not fit beside it. With 200000 bytes buffered, 100000 more exceed 262144, so the
// buffer is flushed and the new piece buffered; a piece of 262144 or more is then written
// directly.
void TZipWriter::TImpl::append(std::string_view bytes)
{
    m_offset += bytes.size();
    if (m_output.size() + bytes.size() <= kOutputBufferSize) {
        m_output += bytes;
        return;
    }
    flush();
    if (bytes.size() < kOutputBufferSize)
        m_output += bytes;
    else
        writeAll(bytes);
}

void TZipWriter::TImpl::flush()
{
    writeAll(m_output);
    m_output.clear();
}

void TZipWriter::TImpl::writeAll(std::string_view bytes)
{
    while (!bytes.empty()) {
        // write may take fewer bytes than it was given; the rest stays in `bytes` for the next
        // round.
        const ssize_t written = ::write(m_fd, bytes.data(), std::min(bytes.size(), kZlibPiece));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(),
                                    "cannot write \"" + m_path + "\"");
        }
        bytes.remove_prefix(size_t(written));
    }
}

// Lets the worker finish what is queued and waits for its end. A second call finds no thread to
// join, so the destructor can call this after Close has.
void TZipWriter::TImpl::stopWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_workReady.notify_one();
    if (m_worker.joinable())
        m_worker.join();
}

TZipWriter::TZipWriter(const std::string& path)
    : m_impl(std::make_unique<TImpl>())
{
    m_impl->m_path = path;
    // Mode 0600 applies only to a newly created file; an existing one is emptied and keeps its
    // mode.
    m_impl->m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (m_impl->m_fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot create \"" + path + "\"");
    struct stat info {};
    // Asks the descriptor and not the path, so the identity is that of the file really opened.
    if (::fstat(m_impl->m_fd, &info) == 0 && S_ISREG(info.st_mode)) {
        m_impl->m_regularFile = true;
        m_impl->m_device = info.st_dev;
        m_impl->m_inode = info.st_ino;
    }
    m_impl->m_output.reserve(kOutputBufferSize);
    // Started last, when the descriptor and the buffer are ready. The thread holds a plain pointer
    // to the TImpl, so it must be joined before m_impl is released.
    m_impl->m_worker = std::thread([impl = m_impl.get()] { impl->run(); });
}

TZipWriter::~TZipWriter()
{
    {
        std::lock_guard lock(m_impl->m_mutex);
        // Entries not yet begun are given up; otherwise the worker would still compress and write
        // them before it stopped.
        m_impl->m_queue.clear();
    }
    m_impl->stopWorker();
    if (m_impl->m_closed)
        return;
    ::close(m_impl->m_fd);
    // Only the regular file this writer created is removed, never a device or a replacement.
    struct stat info {};
    if (m_impl->m_regularFile && ::stat(m_impl->m_path.c_str(), &info) == 0 &&
        info.st_dev == m_impl->m_device && info.st_ino == m_impl->m_inode)
        ::unlink(m_impl->m_path.c_str());
}

void TZipWriter::AddEntry(std::string_view name, std::string data, int level)
{
    if (m_impl->m_closed)
        throw std::logic_error("the archive \"" + m_impl->m_path + "\" is closed");
    if (name.empty() || name.size() > kMax16)
        throw std::invalid_argument("invalid entry name length " + std::to_string(name.size()));
    if (level < Z_DEFAULT_COMPRESSION || level > Z_BEST_COMPRESSION)
        throw std::invalid_argument("invalid deflate level " + std::to_string(level));
    TImpl& impl = *m_impl;
    const std::time_t now = std::time(nullptr);
    // Entries added within the same second share one conversion to local time.
    if (now != impl.m_lastTime) {
        impl.m_lastTime = now;
        impl.m_lastDosTime = dosDateTime(now);
    }
    const size_t bytes = data.size();
    TImpl::TJob job{std::string(name), std::move(data), level, impl.m_lastDosTime};
    bool wake = false;
    {
        std::unique_lock lock(impl.m_mutex);
        impl.m_ownerWaiting = true;
        // The bytes are tested without the new entry, so its own size never keeps it out: with 3
        // MB pending, a 10 MB entry is still queued and 13 MB are then held. Four entries of 1 MB
        // reach kMaxPendingBytes and hold back a fifth.
        impl.m_spaceReady.wait(lock, [&impl] {
            return impl.m_error || impl.m_pendingEntries == 0 ||
                   (impl.m_pendingEntries < kMaxPendingEntries &&
                    impl.m_pendingBytes < kMaxPendingBytes);
        });
        impl.m_ownerWaiting = false;
        if (impl.m_error)
            std::rethrow_exception(impl.m_error);
        impl.m_queue.push_back(std::move(job));
        ++impl.m_pendingEntries;
        impl.m_pendingBytes += bytes;
        // A busy worker looks at the queue again by itself before it waits, so it needs no
        // notification.
        wake = impl.m_workerWaiting;
    }
    if (wake)
        impl.m_workReady.notify_one();
}

void TZipWriter::Close()
{
    if (m_impl->m_closed)
        return;
    {
        std::unique_lock lock(m_impl->m_mutex);
        m_impl->m_ownerWaiting = true;
        m_impl->m_spaceReady.wait(
            lock, [this] { return m_impl->m_error || m_impl->m_pendingEntries == 0; });
        m_impl->m_ownerWaiting = false;
        if (m_impl->m_error)
            std::rethrow_exception(m_impl->m_error);
    }
    m_impl->stopWorker();
    m_impl->writeCentralDirectory();
    const int fd = m_impl->m_fd;
    // Given up before the result is known, so the descriptor is not closed twice: after a failure
    // the destructor calls close on -1, which touches no open file.
    m_impl->m_fd = -1;
    m_impl->m_closed = true;
    if (::close(fd) != 0) {
        m_impl->m_closed = false;
        throw std::system_error(errno, std::generic_category(),
                                "cannot close \"" + m_impl->m_path + "\"");
    }
}
