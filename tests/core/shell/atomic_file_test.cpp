#include "shell/atomic_file.h"
#include "shell/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <system_error>

namespace {

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

size_t entryCount(const std::string& folder)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

} // namespace

TEST(AtomicFile, ReplacesContentAndSetsTheExactMode)
{
    TTempFolder tmp;
    const std::string path = tmp / "client.xml";
    writeTestFile(path, "old content that is longer");
    const mode_t oldMask = ::umask(077);
    writeFileAtomically(path, "new", 0644);
    ::umask(oldMask);
    EXPECT_EQ(readTestFile(path), "new");
    EXPECT_EQ(modeOf(path), 0644u);
    EXPECT_EQ(entryCount(tmp.path()), 1u) << "no temporary file stays behind";
}

TEST(AtomicFile, CreateNeverReplaces)
{
    TTempFolder tmp;
    const std::string path = tmp / "p.xml";
    EXPECT_TRUE(createFileAtomically(path, "first", 0600));
    EXPECT_FALSE(createFileAtomically(path, "second", 0600));
    EXPECT_EQ(readTestFile(path), "first");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(entryCount(tmp.path()), 1u);
}

TEST(AtomicFile, FailureThrowsAndNamesThePath)
{
    TTempFolder tmp;
    const std::string path = tmp / "missing-folder/x.xml";
    try {
        writeFileAtomically(path, "x", 0600);
        FAIL() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_THROW(createFileAtomically(path, "x", 0600), std::system_error);
}

TEST(AtomicFile, ReadRefusesFoldersMissingFilesAndFilesOverTheLimit)
{
    TTempFolder tmp;
    std::string bytes = "stale";
    writeTestFile(tmp / "f", "12345");
    EXPECT_TRUE(readWholeFile(tmp / "f", bytes, 5));
    EXPECT_EQ(bytes, "12345");
    EXPECT_FALSE(readWholeFile(tmp / "f", bytes, 4));
    EXPECT_EQ(bytes, "");
    EXPECT_FALSE(readWholeFile(tmp.path(), bytes, 100));
    EXPECT_FALSE(readWholeFile(tmp / "none", bytes, 100));
}
