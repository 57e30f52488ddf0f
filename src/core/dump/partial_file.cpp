/*
 * Creates a uniquely named temporary file, takes output through its descriptor and either hands
 * over the closed file or removes it. A non-negative m_fd marks the file as still owned here, and
 * the destructor goes by it.
 */
#include "dump/partial_file.h"

#include "shell/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <stdlib.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void fail(int error, const std::string& what, const std::string& path)
{
    throw std::system_error(error, std::generic_category(), what + " \"" + path + "\"");
}

} // namespace

TPartialFile::TPartialFile(const std::string& path, mode_t mode)
    : m_path(path)
{
    const std::filesystem::path target(path);
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string pattern =
        (folder / ("." + target.filename().string() + ".partial-XXXXXX")).string();
    // mkostemp replaces the X's in place, so it gets a writable, null-terminated copy of the
    // pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    m_fd = mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0)
        fail(errno, "Cannot create", path);
    m_temp = name.data();
    // mkostemp creates the file with mode 0600; fchmod sets the wanted mode whatever the umask is.
    if (fchmod(m_fd, mode) != 0) {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        std::remove(m_temp.c_str());
        fail(error, "Cannot create", path);
    }
}

TPartialFile::~TPartialFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        std::remove(m_temp.c_str());
    }
}

void TPartialFile::Write(std::string_view bytes)
{
    writeAllToDescriptor(m_fd, bytes, m_path);
}

std::string TPartialFile::Finish()
{
    // When fsync fails, m_fd stays set, so the destructor closes and removes the file.
    if (::fsync(m_fd) != 0)
        fail(errno, "Cannot write", m_path);
    const int fd = m_fd;
    // Cleared before close, so the destructor neither closes the descriptor again nor removes the
    // finished file.
    m_fd = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        std::remove(m_temp.c_str());
        fail(error, "Cannot write", m_path);
    }
    return m_temp;
}
