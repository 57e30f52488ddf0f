#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

// The hidden temporary file a run writes its output into, in the folder of the requested path
// (".<name>.partial-XXXXXX"). Finish flushes it to disk and closes it; the caller then renames
// it (TDumper::publish). Destroyed before Finish (a failure, a cancel), it removes the file.
// Failures throw std::system_error naming the path.
class TPartialFile {
public:
    TPartialFile(const std::string& path, mode_t mode);
    ~TPartialFile();
    TPartialFile(const TPartialFile&) = delete;
    TPartialFile& operator=(const TPartialFile&) = delete;

    void Write(std::string_view bytes);
    // Flushes and closes the file; returns its path. The file is the caller's afterwards.
    std::string Finish();
    const std::string& TempPath() const { return m_temp; }

private:
    std::string m_path;
    std::string m_temp;
    int m_fd = -1;
};
