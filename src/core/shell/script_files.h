#pragma once

#include <string>
#include <string_view>
#include <vector>

// File operations of the script files panel, on UTF-8 paths. None of them throws; each reports
// success as a Boolean, and a failure leaves the disk as the operating system left it.

// One entry of a listed folder.
struct TScriptEntry {
    std::string Name;    // the entry's own name ("a.sql", "x")
    std::string Path;    // folder + "/" + Name
    std::string Caption; // Name, for a script without its ".sql" extension
    bool IsFolder = false;
};

// True when `name` ends in ".sql" (any case).
bool IsScriptFileName(std::string_view name);
// `name` without a trailing ".sql" (any case).
std::string ScriptCaption(std::string_view name);

// The subfolders and ".sql" files of `folder`, folders first, then by caption without regard to
// case (then by exact caption). A link to a folder lists as a folder. False when the folder
// cannot be read; `entries` is then left as it was.
bool ListScriptFolder(const std::string& folder, std::vector<TScriptEntry>& entries);

// "untitled", else the first of "untitled1", "untitled2", ... for which no entry of that name
// exists in `folder`; for a script the name is checked with ".sql" appended. The extension is not
// part of the result.
std::string PickUntitledName(const std::string& folder, bool script);

// Creates an empty file; false when anything exists at `path` already or it cannot be made.
bool CreateEmptyFile(const std::string& path);
// Creates one folder; false when anything exists at `path` already or it cannot be made.
bool CreateFolder(const std::string& path);
// Renames `from` to `to`; false, changing nothing, when anything exists at `to` already.
bool RenameEntry(const std::string& from, const std::string& to);
// Moves `path` into the folder `destination`, keeping its name (RenameEntry). False for a move
// into the entry itself or into one of its own subfolders.
bool MoveIntoFolder(const std::string& path, const std::string& destination);

// Deletes a file, a link or a folder with everything in it, depth first. Links are never
// followed: a link (to a file or to a folder) is removed itself and its target is left alone. The
// first entry that cannot be deleted stops the deletion there (what was deleted stays deleted).
bool DeleteEntry(const std::string& path);
