/*
 * Decides where the program's files live and builds their paths. programFilePath finds the
 * program, resolveProgramHome turns that location or an explicit option into one home folder, and
 * the small path functions append a fixed name to that home. Those functions only build strings,
 * so a path they return need not exist yet. Folders are created by makeFolder alone, reached
 * through resolveProgramHome and userConfigFolder. Nothing is remembered between calls: the
 * environment and the disk are asked again each time.
 */
#include "core/shell/program_home.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// How many folders above the program are searched for a source tree's "languages".
constexpr int kSourceTreeLevels = 6;

// Creates `folder` and missing parents; the folder itself gets `mode` when it is created.
void makeFolder(const fs::path& folder, fs::perms mode)
{
    std::error_code ec;
    // A folder that already exists keeps its permissions; `mode` is not applied to it.
    if (fs::is_directory(folder, ec))
        return;
    // Parents get the default permissions, not `mode`. An error here is not examined, because the
    // mkdir below then fails too and reports the reason.
    if (folder.has_parent_path() && folder.parent_path() != folder)
        fs::create_directories(folder.parent_path(), ec);
    // EEXIST is accepted since another process may create the folder after the check above. The
    // test that follows then tells a folder from a file of the same name.
    if (::mkdir(folder.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
        throw std::runtime_error("Cannot create the folder \"" + folder.string() +
                                 "\": " + std::strerror(errno));
    if (!fs::is_directory(folder, ec))
        throw std::runtime_error("\"" + folder.string() + "\" is not a folder");
}

bool hasRootTranslation(const fs::path& folder)
{
    std::error_code ec;
    return fs::is_regular_file(folder / "root.xml", ec);
}

std::string withSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// Folders whose programs belong to the system or to an installed package.
constexpr const char* kSystemFolders[] = {"/usr",   "/bin",    "/sbin", "/lib",  "/lib32",
                                          "/lib64", "/libx32", "/opt",  "/snap", "/boot"};

// Compares whole path components, so "/usr/bin" is inside "/usr" but "/usr2" is not. A folder
// counts as inside itself.
bool isInside(const fs::path& folder, const fs::path& root)
{
    auto f = folder.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++f) {
        if (f == folder.end() || *f != *r)
            return false;
    }
    return true;
}

std::string userHome()
{
    // A relative or empty HOME is passed over in favour of the user database, so the result is an
    // absolute path.
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir == '/')
        return pw->pw_dir;
    throw std::runtime_error("The home folder of the user is unknown");
}

} // namespace

std::string programFilePath(const char* argv0)
{
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && self.is_absolute())
        return self.lexically_normal().string();
    // The empty result has an empty parent folder, which makes resolveProgramHome go on to
    // userConfigFolder.
    if (!argv0 || !*argv0)
        return {};
    return fs::absolute(argv0, ec).lexically_normal().string();
}

std::string resolveProgramHome(const std::string& homeOption, const std::string& programFile)
{
    if (!homeOption.empty()) {
        std::error_code ec;
        std::string home = fs::absolute(homeOption, ec).lexically_normal().string();
        if (ec)
            throw std::runtime_error("Cannot use the home folder \"" + homeOption + "\"");
        // makeFolder needs the path without a trailing slash: the parent of "/a/b/" is "/a/b",
        // which would be created as a parent with default permissions instead of 0700.
        while (home.size() > 1 && home.back() == '/')
            home.pop_back();
        makeFolder(home, fs::perms::owner_all);
        return home;
    }
    const fs::path folder = fs::path(programFile).parent_path();
    if (!folder.empty() && isPortableProgramFolder(folder.string()) &&
        ::access(folder.c_str(), W_OK) == 0)
        return folder.string();
    return userConfigFolder();
}

bool isPortableProgramFolder(const std::string& folder)
{
    std::error_code ec;
    // The marker is tested first so that it wins even below a system folder such as /opt.
    if (fs::is_regular_file(fs::path(folder) / kPortableMarker, ec))
        return true;
    // Links are resolved before the comparison, so a link in the user's home that leads to /opt/x
    // is judged as /opt/x. If that fails, the path is only tidied as text.
    fs::path real = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec)
        real = fs::path(folder).lexically_normal();
    for (const char* system : kSystemFolders) {
        if (isInside(real, system))
            return false;
    }
    // An installation under a prefix of the user's own (~/.local) has its data folder there.
    return !fs::is_directory(real.parent_path() / "share" / "vantorel-tessaly", ec);
}

std::string userConfigFolder()
{
    fs::path base;
    // A relative value is ignored, as it would make the folder depend on the current directory.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        base = xdg;
    else
        base = fs::path(userHome()) / ".config";
    const fs::path folder = base / "vantorel-tessaly";
    makeFolder(folder, fs::perms::owner_all);
    return folder.string();
}

std::string profileFolder(const std::string& home)
{
    return withSlash(home) + "connections/";
}

std::string sessionFolder(const std::string& home)
{
    return withSlash(home) + "sessions/";
}

std::string backupFolder(const std::string& home)
{
    return withSlash(home) + "backups/";
}

std::string configFilePath(const std::string& home)
{
    return withSlash(home) + "client.xml";
}

std::string historyFilePath(const std::string& home)
{
    return withSlash(home) + "history.sqlite";
}

std::string languageFolder(const std::string& home, const std::string& programFile)
{
    const fs::path ownFolder = fs::path(withSlash(home) + "languages");
    if (hasRootTranslation(ownFolder))
        return withSlash(ownFolder.string());
    const fs::path programFolder = fs::path(programFile).parent_path();
    if (!programFolder.empty()) {
        // For a program in /usr/local/bin these are /usr/local/bin/languages and
        // /usr/local/share/vantorel-tessaly/languages.
        const fs::path candidates[] = {
            programFolder / "languages",
            (programFolder / ".." / "share" / "vantorel-tessaly" / "languages").lexically_normal(),
        };
        for (const fs::path& candidate : candidates) {
            if (hasRootTranslation(candidate))
                return withSlash(candidate.string());
        }
        // Climbs from the program's folder and takes the nearest match: for /src/build/bin it
        // tries /src/build/languages, then /src/languages. The root is its own parent, which ends
        // the climb early.
        fs::path folder = programFolder;
        for (int level = 0; level < kSourceTreeLevels && folder.has_parent_path() &&
                            folder.parent_path() != folder;
             ++level) {
            folder = folder.parent_path();
            if (hasRootTranslation(folder / "languages"))
                return withSlash((folder / "languages").string());
        }
    }
    // This folder was already found to lack "root.xml", so a caller cannot take the result as
    // proof that translations exist.
    return withSlash(ownFolder.string());
}
