/*
 * Checks where the program keeps its files and where it finds its translations. resolveProgramHome
 * prefers an explicit option, then the program's own folder for a writable portable installation,
 * then the user's configuration folder; other functions derive subfolders and files from the
 * result. The tests build folder trees in a temporary folder and redirect environment variables
 * for their duration, so the real user's settings stay out of play.
 */
#include "core/shell/program_home.h"
#include "tests/core/shell/temp_folder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so comparing with 0700
    // rejects those as well.
    return st.st_mode & 07777;
}

// Sets an environment variable for the life of the object.
class TEnvScope {
public:
    TEnvScope(const char* name, const std::string& value)
        : m_name(name)
    {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~TEnvScope()
    {
        // A variable that was unset is removed again instead of being left empty; the optional
        // tells the two states apart.
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace

TEST(ProgramHome, OptionWinsAndIsCreatedPrivate)
{
    TTempFolder tmp;
    // Neither "new" nor "home" exists yet, so missing parents are created too, and the trailing
    // slash is dropped from the result.
    const std::string home = resolveProgramHome(tmp / "new/home/", tmp / "bin/tessaly");
    EXPECT_EQ(home, tmp / "new/home");
    EXPECT_EQ(modeOf(home), 0700u);
    EXPECT_EQ(profileFolder(home), home + "/connections/");
    EXPECT_EQ(sessionFolder(home), home + "/sessions/");
    EXPECT_EQ(backupFolder(home), home + "/backups/");
    EXPECT_EQ(configFilePath(home), home + "/client.xml");

    writeTestFile(tmp / "file", "x");
    // An explicit option that names a regular file is an error; there is no silent move to another
    // folder.
    EXPECT_THROW(resolveProgramHome(tmp / "file", ""), std::runtime_error);
}

TEST(ProgramHome, ProgramFolderWhenWritableElseTheUsersConfigFolder)
{
    TTempFolder tmp;
    std::filesystem::create_directories(tmp / "bin");
    EXPECT_EQ(resolveProgramHome("", tmp / "bin/tessaly"), tmp / "bin");

    const TEnvScope xdg("XDG_CONFIG_HOME", tmp / "config");
    // This program folder does not exist, so the choice falls to the folder below XDG_CONFIG_HOME,
    // which is created with private permissions.
    const std::string home = resolveProgramHome("", "/nonexistent/bin/tessaly");
    EXPECT_EQ(home, tmp / "config/vantorel-tessaly");
    EXPECT_EQ(modeOf(home), 0700u);
    EXPECT_EQ(userConfigFolder(), home);
}

struct THomeCase {
    // Becomes part of the test's name, for which the framework accepts only letters, digits and
    // underscores.
    const char* name;
    const char* programFolder; // under the test's folder when relative
    const char* marker;        // a file created beside the program, or null
    bool portable;
};

class ProgramHomePlaceTest : public testing::TestWithParam<THomeCase> {};

// The folders below exist and are writable for root, who runs the tests: only a portable
// installation keeps its files beside the program.
TEST_P(ProgramHomePlaceTest, ProgramFolderOnlyForAPortableInstallation)
{
    TTempFolder tmp;
    const TEnvScope xdg("XDG_CONFIG_HOME", tmp / "config");
    const THomeCase& c = GetParam();
    const std::string folder = c.programFolder[0] == '/' ? c.programFolder : tmp / c.programFolder;
    std::filesystem::create_directories(folder);
    if (c.marker)
        writeTestFile(tmp / c.marker, "");
    // An ordinary user cannot write to /usr/bin, so the resolved home is compared only where
    // writing is possible; the portable check runs either way.
    const bool writable = ::access(folder.c_str(), W_OK) == 0;
    EXPECT_EQ(isPortableProgramFolder(folder), c.portable);
    if (writable) {
        EXPECT_EQ(resolveProgramHome("", folder + "/tessaly"),
                  c.portable ? folder : tmp / "config/vantorel-tessaly");
    }
}

// InstallPrefix is recognised by the share/vantorel-tessaly folder next to bin.
// MarkedInstallPrefix has the .portable file in the program folder itself and counts as portable.
INSTANTIATE_TEST_SUITE_P(Cases, ProgramHomePlaceTest,
                         testing::Values(THomeCase{"SystemBin", "/usr/bin", nullptr, false},
                                         THomeCase{"SystemSbin", "/usr/sbin", nullptr, false},
                                         THomeCase{"UnpackedFolder", "tessaly", nullptr, true},
                                         THomeCase{"InstallPrefix", "prefix/bin",
                                                   "prefix/share/vantorel-tessaly/x", false},
                                         THomeCase{"MarkedInstallPrefix", "prefix/bin",
                                                   "prefix/bin/vantorel-tessaly.portable", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramHome, RelativeXdgConfigHomeIsIgnored)
{
    TTempFolder tmp;
    const TEnvScope xdg("XDG_CONFIG_HOME", "relative/config");
    // With the relative value ignored, the folder is built from HOME and ".config", so HOME has to
    // be redirected as well.
    const TEnvScope homeVar("HOME", tmp.path());
    EXPECT_EQ(userConfigFolder(), tmp / ".config/vantorel-tessaly");
}

TEST(ProgramHome, LanguageFolderSearchOrder)
{
    TTempFolder tmp;
    const std::string home = tmp / "home";
    // Only the path matters, as this file is never created. The program's folder is
    // tree/build/src/cli, three levels below the tree's root.
    const std::string program = tmp / "tree/build/src/cli/tessaly-cli";
    EXPECT_EQ(languageFolder(home, program), home + "/languages/") << "nothing found";

    // Files are added from the lowest to the highest rank and none is removed, so each step shows
    // that the new place wins over all earlier ones.
    writeTestFile(tmp / "tree/languages/root.xml", "x");
    EXPECT_EQ(languageFolder(home, program), tmp / "tree/languages/") << "source tree";
    // This is ../share seen from the program's folder, the layout of an installation with bin and
    // share side by side.
    writeTestFile(tmp / "tree/build/src/share/vantorel-tessaly/languages/root.xml", "x");
    EXPECT_EQ(languageFolder(home, program),
              tmp / "tree/build/src/share/vantorel-tessaly/languages/")
        << "installed data";
    writeTestFile(tmp / "tree/build/src/cli/languages/root.xml", "x");
    EXPECT_EQ(languageFolder(home, program), tmp / "tree/build/src/cli/languages/")
        << "next to the program";
    writeTestFile(home + "/languages/root.xml", "x");
    EXPECT_EQ(languageFolder(home, program), home + "/languages/") << "the home's own";
}

TEST(ProgramHome, ProgramFileIsAbsolute)
{
    // The argument names no real program, so an absolute path that exists cannot have been built
    // from it.
    const std::string self = programFilePath("ignored");
    EXPECT_EQ(self.front(), '/');
    EXPECT_TRUE(std::filesystem::exists(self));
}
