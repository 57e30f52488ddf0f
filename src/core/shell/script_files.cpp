/*
 * Lists, creates, renames, moves and deletes entries of a script folder directly on disk, keeping
 * no state between calls. Errors come back as false through error codes or errno. Creating and
 * renaming refuse to replace an existing entry, and moving inherits that rule by ending in
 * RenameEntry. Links are judged as themselves everywhere except in the listing, where a link to a
 * folder acts as a folder.
 */
#include "core/shell/script_files.h"

#include "core/shell/ascii.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Looks at the entry itself, so a link whose target is gone still occupies its name. A path that
// cannot be examined counts as absent.
bool exists(const std::string& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

} // namespace

bool IsScriptFileName(std::string_view name)
{
    return endsWithNoCase(name, ".sql");
}

std::string ScriptCaption(std::string_view name)
{
    return std::string(IsScriptFileName(name) ? name.substr(0, name.size() - 4) : name);
}

bool ListScriptFolder(const std::string& folder, std::vector<TScriptEntry>& entries)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return false;
    // Filled separately and moved out only at the end, so `entries` stays untouched on failure.
    std::vector<TScriptEntry> found;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return false;
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        // Has its own error code so that one broken link does not end the listing; such an entry
        // just counts as no folder.
        const bool isFolder = it->is_directory(typeError); // follows links, like a listing does
        if (!isFolder && !IsScriptFileName(name))
            continue;
        TScriptEntry entry;
        entry.Name = name;
        entry.Path = (fs::path(folder) / name).string();
        entry.Caption = isFolder ? name : ScriptCaption(name);
        entry.IsFolder = isFolder;
        found.push_back(std::move(entry));
    }
    // A failed increment turns the iterator into the end iterator and leaves the loop, so the
    // error has to be checked here as well.
    if (ec)
        return false;
    std::sort(found.begin(), found.end(), [](const TScriptEntry& a, const TScriptEntry& b) {
        if (a.IsFolder != b.IsFolder)
            return a.IsFolder;
        const int order = compareNoCase(a.Caption, b.Caption);
        return order != 0 ? order < 0 : a.Caption < b.Caption;
    });
    entries = std::move(found);
    return true;
}

std::string PickUntitledName(const std::string& folder, bool script)
{
    const std::string extension = script ? ".sql" : "";
    std::string name = "untitled";
    // With "untitled.sql" and "untitled1.sql" present, a script gets "untitled2". Nothing is
    // reserved: the name can be taken before the caller creates the entry.
    for (int i = 1; exists((fs::path(folder) / (name + extension)).string()); ++i)
        name = "untitled" + std::to_string(i);
    return name;
}

bool CreateEmptyFile(const std::string& path)
{
    // O_EXCL makes the check and the creation one step, and it also refuses a link without a
    // target.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    return ::close(fd) == 0;
}

bool CreateFolder(const std::string& path)
{
    std::error_code ec;
    // For a folder that already exists create_directory returns false without setting an error, so
    // the return value matters too.
    return fs::create_directory(path, ec) && !ec;
}

bool RenameEntry(const std::string& from, const std::string& to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These two errors can mean that the kernel or file system lacks the flag, so the fallback is
    // tried. Others, such as EEXIST, are final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // Without an atomic no-replace rename the check and the rename are two steps.
    if (exists(to))
        return false;
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
}

bool MoveIntoFolder(const std::string& path, const std::string& destination)
{
    std::error_code ec;
    const fs::path source = fs::absolute(path, ec).lexically_normal();
    if (ec)
        return false;
    const fs::path target = fs::absolute(destination, ec).lexically_normal();
    if (ec)
        return false;
    // The destination must not be the entry or lie inside it.
    auto s = source.begin();
    auto t = target.begin();
    while (s != source.end() && t != target.end() && *s == *t) {
        ++s;
        ++t;
    }
    // All components of the source were matched: moving /s/a to /s/a/b stops here, while /s/a to
    // /s/ab goes on.
    if (s == source.end())
        return false;
    const fs::path name = fs::path(path).filename();
    // Moving an entry to the folder it is already in yields its own path, which RenameEntry
    // refuses as taken.
    return RenameEntry(path, (fs::path(destination) / name).string());
}

bool DeleteEntry(const std::string& path)
{
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec)
        return false;
    if (status.type() == fs::file_type::directory) {
        // The names are read first: the folder is not changed while it is being read.
        std::vector<std::string> children;
        fs::directory_iterator it(path, ec);
        if (ec)
            return false;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec)
                return false;
            children.push_back(it->path().string());
        }
        if (ec)
            return false;
        // The children go first because fs::remove deletes only an empty folder.
        for (const std::string& child : children)
            if (!DeleteEntry(child))
                return false;
    }
    // A link, whatever it points to, is removed as a file.
    return fs::remove(path, ec) && !ec;
}
