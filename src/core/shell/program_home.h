#pragma once

#include <string>

// The program's home folder holds its own files: the profile folder "connections", the session
// folder "sessions", the translations "languages", the backup folder "backups" and the
// configuration "client.xml", the query history "history.sqlite". Folder paths returned here end
// with "/".

// The absolute path of the running program file (/proc/self/exe; else `argv0` made absolute).
std::string programFilePath(const char* argv0);

// The home: `homeOption` (the "--home DIR" of the command line) when not empty, made absolute and
// created with mode 0700 when missing; else the folder of `programFile` when it is a portable
// installation (isPortableProgramFolder) and the user may write there; else userConfigFolder().
// Returned without a trailing "/". Throws std::runtime_error when the chosen folder cannot be
// created or is not a folder.
std::string resolveProgramHome(const std::string& homeOption, const std::string& programFile);

// The file beside the program that makes its folder the home whatever the folder's place.
inline constexpr const char* kPortableMarker = "vantorel-tessaly.portable";

// Whether the program in `folder` is a portable installation that keeps its files beside itself:
// the folder holds kPortableMarker, or it lies outside the system's folders (/usr, /bin, /sbin,
// /lib*, /opt, /snap, /boot, symbolic links resolved) and is not the "bin" of an
// installation prefix (no "../share/vantorel-tessaly" beside it). A program installed by a
// package or by "cmake --install" is not: root, who may write to /usr/bin, must not get its
// profiles, backups and history there.
bool isPortableProgramFolder(const std::string& folder);

// "$XDG_CONFIG_HOME/vantorel-tessaly" (when that variable holds an absolute path), else
// "~/.config/vantorel-tessaly"; created with mode 0700 when missing. Per user, whatever the home:
// the key that protects saved passwords lives here. Throws std::runtime_error when the user's
// home is unknown or the folder cannot be created.
std::string userConfigFolder();

std::string profileFolder(const std::string& home);
std::string sessionFolder(const std::string& home);
std::string backupFolder(const std::string& home);
std::string configFilePath(const std::string& home);
std::string historyFilePath(const std::string& home);

// The folder of the translation files: the first of these that holds "root.xml": the home's
// "languages", "languages" next to the program, the installed data folder
// "<program folder>/../share/vantorel-tessaly/languages", and "languages" of a source tree in a
// folder above the program (a build run from its build folder). The home's "languages" when none
// does.
std::string languageFolder(const std::string& home, const std::string& programFile);
