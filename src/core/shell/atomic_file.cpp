#include "core/shell/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// Temporary names keep a readable part of the target's name but stay well below NAME_MAX.
constexpr size_t kMaxNamePart = 200;

// A large file written piece by piece starts going to disk every this many bytes, so the flush
// of Commit finds little left to write instead of all of it at once.
constexpr uint64_t kWriteBehindBytes = 8 * 1024 * 1024;

[[noreturn]] void fail(int error, const std::string& what, const std::string& path)
{
    throw std::system_error(error, std::generic_category(), what + " \"" + path + "\"");
}

class TFd {
public:
    explicit TFd(int fd)
        : m_fd(fd)
    {
    }
    ~TFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int get() const { return m_fd; }
    // Closes now and returns the error of close, 0 on success.
    int closeNow()
    {
        const int rc = ::close(m_fd);
        m_fd = -1;
        return rc == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a write to `path` lands on, after following symbolic links.
struct TTarget {
    std::string path;     // the final target
    bool inPlace = false; // a character device or a FIFO: written without a temporary file
    bool exists = false;  // a regular file exists there
    mode_t mode = 0;      // its permissions, when it exists
    uid_t owner = 0;      // its owner and group, when it exists
    gid_t group = 0;
};

constexpr int kMaxLinkHops = 40;

// Refuses the link `link` (whose status is `st`) where the kernel's protected-symlinks rule would:
// following it by hand must not reach further than opening the path would.
void checkLinkMayBeFollowed(const std::string& link, const struct stat& st, const std::string& path)
{
    const std::string folder = folderOf(link);
    struct stat folderSt {};
    if (::stat(folder.c_str(), &folderSt) != 0)
        fail(errno, "Cannot examine the folder of", path);
    if (!mayFollowSymlink(folderSt.st_mode, folderSt.st_uid, st.st_uid, ::geteuid()))
        throw std::system_error(
            EACCES, std::generic_category(),
            "Refused to follow the symbolic link \"" + link + "\": in the shared folder \"" +
                folder + "\" (sticky, writable by everyone) it belongs to user " +
                std::to_string(st.st_uid) +
                ", neither you nor the folder's owner; name the file it points to instead");
}

TTarget resolveTarget(const std::string& path)
{
    TTarget target;
    target.path = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(target.path.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return target;
            fail(errno, "Cannot examine", path);
        }
        if (S_ISLNK(st.st_mode)) {
            checkLinkMayBeFollowed(target.path, st, path);
            std::string link(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
            const ssize_t n = ::readlink(target.path.c_str(), link.data(), link.size());
            if (n < 0)
                fail(errno, "Cannot read the symbolic link", path);
            if (size_t(n) >= link.size())
                fail(ENAMETOOLONG, "Cannot read the symbolic link", path);
            link.resize(size_t(n));
            target.path = link.front() == '/' ? link : folderOf(target.path) + "/" + link;
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            target.exists = true;
            target.mode = st.st_mode & 07777;
            target.owner = st.st_uid;
            target.group = st.st_gid;
        } else if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
            target.inPlace = true;
        } else {
            fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL,
                 "Not a regular file, a character device or a FIFO:", path);
        }
        return target;
    }
    fail(ELOOP, "Cannot follow the symbolic links of", path);
}

// Opens a character device or a FIFO for writing. A FIFO waits for its reader. Fails when the
// file was replaced by something else in the meantime.
int openInPlace(const TTarget& target, const std::string& path)
{
    const int fd = ::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        fail(errno, "Cannot open", path);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        ::close(fd);
        fail(EINVAL, "Not a character device or a FIFO any more:", path);
    }
    return fd;
}

void writeAll(int fd, std::string_view bytes, const std::string& path)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, "Cannot write", path);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

// Gives the new file `fd` the owner and group of the file it replaces. Where the caller may not
// set the owner it keeps the group if it can, and returns a sentence saying what changed; empty
// when nothing did.
std::string keepOwner(int fd, const TTarget& target, const std::string& path)
{
    if (!target.exists)
        return {};
    if (::fchown(fd, target.owner, target.group) == 0)
        return {};
    const bool groupKept = ::fchown(fd, static_cast<uid_t>(-1), target.group) == 0;
    return "\"" + path + "\" now belongs to user " + std::to_string(::geteuid()) +
           " instead of user " + std::to_string(target.owner) +
           (groupKept ? ""
                      : " and to your group instead of group " + std::to_string(target.group)) +
           ": only root may give a file to another user";
}

// Flushes the folder so that a rename inside it survives a power loss. Best effort: some file
// systems refuse fsync on folders, which loses nothing that the rename itself did not promise.
void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes `bytes` to a new temporary file next to `path` and returns its name. With `target`, the
// file gets the owner of the file it replaces (`note` says when it cannot).
std::string writeTemporary(const std::string& path, std::string_view bytes, mode_t mode,
                           const TTarget* target = nullptr, std::string* note = nullptr)
{
    std::string name = nameOf(path);
    if (name.size() > kMaxNamePart)
        name.resize(kMaxNamePart);
    std::string temp = folderOf(path) + "/." + name + ".tmp-XXXXXX";
    TFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        fail(errno, "Cannot create a temporary file for", path);
    try {
        writeAll(fd.get(), bytes, path);
        if (target) {
            std::string changed = keepOwner(fd.get(), *target, path);
            if (note)
                *note = std::move(changed);
        }
        if (::fchmod(fd.get(), mode) != 0)
            fail(errno, "Cannot set the permissions of", path);
        if (::fsync(fd.get()) != 0)
            fail(errno, "Cannot flush", path);
        if (const int error = fd.closeNow(); error != 0)
            fail(error, "Cannot write", path);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    return temp;
}

// Renames without replacing: EEXIST when `to` exists. Falls back to link and unlink on file
// systems without RENAME_NOREPLACE.
int renameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

} // namespace

bool mayFollowSymlink(mode_t folderMode, uid_t folderOwner, uid_t linkOwner, uid_t caller)
{
    const bool shared = (folderMode & S_ISVTX) != 0 && (folderMode & S_IWOTH) != 0;
    return !shared || linkOwner == caller || linkOwner == folderOwner;
}

void writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode,
                         std::string* note)
{
    if (note)
        note->clear();
    const TTarget target = resolveTarget(path);
    if (target.inPlace) {
        TFd fd(openInPlace(target, path));
        writeAll(fd.get(), bytes, path);
        if (const int error = fd.closeNow(); error != 0)
            fail(error, "Cannot write", path);
        return;
    }
    const std::string temp = writeTemporary(target.path, bytes, mode, &target, note);
    if (::rename(temp.c_str(), target.path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail(error, "Cannot replace", path);
    }
    syncFolder(folderOf(target.path));
}

bool createFileAtomically(const std::string& path, std::string_view bytes, mode_t mode)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0)
        return false;
    const std::string temp = writeTemporary(path, bytes, mode);
    const int error = renameNoReplace(temp, path);
    if (error != 0) {
        ::unlink(temp.c_str());
        if (error == EEXIST)
            return false;
        fail(error, "Cannot create", path);
    }
    syncFolder(folderOf(path));
    return true;
}

bool readWholeFile(const std::string& path, std::string& bytes, size_t maxBytes,
                   std::string* reason)
{
    bytes.clear();
    const auto refuse = [reason](const std::string& why) {
        if (reason)
            *reason = why;
        return false;
    };
    const auto tooLarge = [&] {
        return refuse("larger than " + std::to_string(maxBytes) + " bytes");
    };
    // O_NONBLOCK: opening a FIFO waits for a writer otherwise. It changes nothing for the reads
    // of a regular file, the only kind read.
    TFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return refuse(std::generic_category().message(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return refuse(std::generic_category().message(errno));
    if (S_ISDIR(st.st_mode))
        return refuse("a folder, not a file");
    if (!S_ISREG(st.st_mode))
        return refuse("not a regular file");
    if (static_cast<unsigned long long>(st.st_size) > maxBytes)
        return tooLarge();
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    // The size may change while reading: read until end of file, never beyond maxBytes.
    for (;;) {
        if (done == bytes.size()) {
            if (bytes.size() >= maxBytes + 1)
                break;
            bytes.resize(std::min(maxBytes + 1, bytes.size() + 4096));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            bytes.clear();
            return refuse(std::generic_category().message(error));
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (done > maxBytes) {
        bytes.clear();
        return tooLarge();
    }
    bytes.resize(done);
    return true;
}

void writeAllToDescriptor(int fd, std::string_view bytes, const std::string& what)
{
    writeAll(fd, bytes, what);
}

TAtomicFileWriter::TAtomicFileWriter(const std::string& path, mode_t newFileMode)
    : m_path(path)
    , m_mode(newFileMode)
{
    const TTarget target = resolveTarget(path);
    if (target.inPlace) {
        m_fd = openInPlace(target, path);
        return;
    }
    m_target = target.path;
    if (target.exists) {
        // New contents do not inherit set-user or set-group rights.
        m_mode = target.mode & ~mode_t(S_ISUID | S_ISGID);
        m_replaced = target.exists;
        m_owner = target.owner;
        m_group = target.group;
    }
    std::string name = nameOf(m_target);
    if (name.size() > kMaxNamePart)
        name.resize(kMaxNamePart);
    m_temp = folderOf(m_target) + "/." + name + ".tmp-XXXXXX";
    m_fd = ::mkostemp(m_temp.data(), O_CLOEXEC);
    if (m_fd < 0)
        fail(errno, "Cannot create a temporary file for", path);
}

TAtomicFileWriter::~TAtomicFileWriter()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        if (!m_temp.empty())
            ::unlink(m_temp.c_str());
    }
}

void TAtomicFileWriter::Write(std::string_view bytes)
{
    if (m_fd < 0)
        fail(EBADF, "Cannot write", m_path);
    writeAll(m_fd, bytes, m_path);
    m_written += bytes.size();
#ifdef __linux__
    // Only a hint: a failure here shows again, and is reported, in Commit's fsync.
    if (!m_temp.empty() && m_written - m_started >= kWriteBehindBytes) {
        ::sync_file_range(m_fd, static_cast<off_t>(m_started),
                          static_cast<off_t>(m_written - m_started), SYNC_FILE_RANGE_WRITE);
        m_started = m_written;
    }
#endif
}

std::string TAtomicFileWriter::Commit(std::string_view suffix)
{
    if (m_fd < 0)
        fail(EBADF, "Cannot write", m_path);
    const int fd = m_fd;
    if (m_temp.empty()) {
        m_fd = -1;
        if (::close(fd) != 0)
            fail(errno, "Cannot write", m_path);
        return m_path;
    }
    if (m_replaced) {
        TTarget replaced;
        replaced.exists = true;
        replaced.owner = m_owner;
        replaced.group = m_group;
        m_note = keepOwner(fd, replaced, m_path);
    }
    if (::fchmod(fd, m_mode) != 0)
        fail(errno, "Cannot set the permissions of", m_path);
    if (::fsync(fd) != 0)
        fail(errno, "Cannot flush", m_path);
    m_fd = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(m_temp.c_str());
        fail(error, "Cannot write", m_path);
    }
    const std::string target = m_target + std::string(suffix);
    if (::rename(m_temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(m_temp.c_str());
        fail(error, "Cannot replace", m_path);
    }
    syncFolder(folderOf(target));
    return target;
}
