#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

// Whole-file writes that never leave a half-written file behind.
//
// The bytes go to a hidden temporary file in the target's folder (".<name>.tmp-XXXXXX", so it never
// matches "*.xml"), which is flushed to disk, given its mode, and renamed onto the target; the
// folder is flushed afterwards. A crash at any point leaves either the old file or the new one,
// never a mixture; at worst an orphaned temporary file stays behind.
//
// The target is what `path` names after following symbolic links: a link stays a link and the
// file it points to is replaced (the temporary file lies next to that file). A link is followed
// only where the kernel's protected-symlinks rule lets a path be opened through it
// (mayFollowSymlink): in a sticky, world-writable folder such as /tmp, another user's link is
// refused. A character device or a FIFO is written in place (no temporary file, no rename, no
// flush). Any other kind of file (a folder, a socket, a block device) is refused.
//
// A replaced regular file keeps its owner and group where the caller may set them (root may);
// where not, the new file is the caller's and a note says so.
//
// Failures throw std::system_error whose message names the path; the temporary file is removed.

// Whether a symbolic link owned by `linkOwner` in a folder of `folderMode` owned by `folderOwner`
// may be followed for `caller`: always outside a sticky, world-writable folder; inside one only
// when the link belongs to the caller or to the folder's owner.
bool mayFollowSymlink(mode_t folderMode, uid_t folderOwner, uid_t linkOwner, uid_t caller);

// Writes `bytes` to `path`, replacing any existing file; a new or replaced file gets `mode` exactly
// (the umask does not apply). `note`, when given, is set to a sentence when a replaced file could
// not keep its owner, else cleared.
void writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode,
                         std::string* note = nullptr);

// Writes `bytes` to `path` only when nothing exists there yet: false (and nothing written) when
// `path` exists, also when another process creates it at the same moment.
bool createFileAtomically(const std::string& path, std::string_view bytes, mode_t mode);

// Reads a whole regular file. False when it cannot be opened or read, is not a regular file, or is
// larger than `maxBytes`; `bytes` is then empty and `reason` (when given) says why in a few
// words ("not a regular file", "No such file or directory"). Never waits: a FIFO or a device is
// refused without being read.
bool readWholeFile(const std::string& path, std::string& bytes, size_t maxBytes,
                   std::string* reason = nullptr);

// A file written piece by piece that appears under its name only when complete: the pieces go to
// a hidden temporary file next to the target, and Commit flushes it and renames it onto the
// target. A new file gets `newFileMode` exactly; a replaced regular file keeps its mode (without
// set-user and set-group rights) and, where the caller may set it, its owner (see Note). A
// character device or a FIFO is written in place. Destroyed without Commit (after a failure or a
// cancel), it removes the temporary file and leaves any earlier file at the path untouched.
// Failures throw std::system_error naming the path.
class TAtomicFileWriter {
public:
    TAtomicFileWriter(const std::string& path, mode_t newFileMode);
    ~TAtomicFileWriter();
    TAtomicFileWriter(const TAtomicFileWriter&) = delete;
    TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

    void Write(std::string_view bytes);
    // Publishes the file under the target's name followed by `suffix` (empty: the target itself;
    // ".incomplete" keeps an unfinished output beside an earlier complete one) and returns the
    // path it now has. Written in place (a device, a FIFO), there is nothing to rename: returns
    // the path as given.
    std::string Commit(std::string_view suffix = {});
    uint64_t BytesWritten() const { return m_written; }
    // After Commit: a sentence when the replaced file could not keep its owner, else empty.
    const std::string& Note() const { return m_note; }

private:
    std::string m_path;   // as given, for messages
    std::string m_target; // the file that Commit replaces; empty when writing in place
    std::string m_temp;
    int m_fd = -1;
    mode_t m_mode;
    uint64_t m_written = 0;
    uint64_t m_started = 0;  // bytes whose write to disk has been started
    bool m_replaced = false; // a regular file is replaced: its owner and group are kept
    uid_t m_owner = 0;
    gid_t m_group = 0;
    std::string m_note;
};

// Writes all of `bytes` to the descriptor `fd` (retrying short writes); throws std::system_error
// naming `what` on failure.
void writeAllToDescriptor(int fd, std::string_view bytes, const std::string& what);
