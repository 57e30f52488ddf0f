#include "core/shell/atomic_file.h"
#include "tests/core/shell/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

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

// Every refusal says why; a FIFO without a writer is refused at once.
TEST(AtomicFile, ReadGivesTheReasonOfARefusal)
{
    TTempFolder tmp;
    writeTestFile(tmp / "f", "12345");
    ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {tmp / "f", "larger than 4 bytes"},          {tmp.path(), "a folder, not a file"},
        {tmp / "none", "No such file or directory"}, {tmp / "pipe", "not a regular file"},
        {"/dev/null", "not a regular file"},
    };
    for (const auto& [path, expected] : cases) {
        std::string bytes = "stale";
        std::string reason;
        EXPECT_FALSE(readWholeFile(path, bytes, 4, &reason));
        EXPECT_EQ(reason, expected) << path;
        EXPECT_EQ(bytes, "");
    }
}

TEST(AtomicFileWriter, NewFilesAre0600AndReplacedFilesKeepTheirMode)
{
    TTempFolder tmp;
    const mode_t oldMask = ::umask(0);
    {
        TAtomicFileWriter file(tmp / "new.sql", 0600);
        file.Write("new");
        file.Commit();
    }
    writeTestFile(tmp / "old.sql", "old");
    ::chmod((tmp / "old.sql").c_str(), 0640);
    {
        TAtomicFileWriter file(tmp / "old.sql", 0600);
        file.Write("replaced");
        file.Commit();
    }
    ::umask(oldMask);
    EXPECT_EQ(modeOf(tmp / "new.sql"), 0600u);
    EXPECT_EQ(modeOf(tmp / "old.sql"), 0640u);
    EXPECT_EQ(readTestFile(tmp / "old.sql"), "replaced");
    EXPECT_EQ(entryCount(tmp.path()), 2u);
}

TEST(AtomicFileWriter, DestroyedWithoutCommitRemovesItsTemporaryFile)
{
    TTempFolder tmp;
    writeTestFile(tmp / "d.sql", "old");
    {
        TAtomicFileWriter file(tmp / "d.sql", 0600);
        file.Write("partial");
        EXPECT_EQ(entryCount(tmp.path()), 2u);
    }
    EXPECT_EQ(readTestFile(tmp / "d.sql"), "old");
    EXPECT_EQ(entryCount(tmp.path()), 1u);
}

// A symbolic link stays a link: the file it points to (in another folder) is replaced, and the
// temporary file lives next to that file.
TEST(AtomicFileWriter, WritesThroughSymbolicLinks)
{
    TTempFolder tmp;
    writeTestFile(tmp / "data/real.sql", "old");
    ::chmod((tmp / "data/real.sql").c_str(), 0644);
    std::filesystem::create_directory(tmp / "links");
    std::filesystem::create_symlink(tmp / "data/real.sql", tmp / "links/abs.sql");
    std::filesystem::create_symlink("abs.sql", tmp / "links/rel.sql");
    {
        TAtomicFileWriter file(tmp / "links/rel.sql", 0600);
        file.Write("via writer");
        file.Commit();
    }
    EXPECT_TRUE(std::filesystem::is_symlink(tmp / "links/rel.sql"));
    EXPECT_TRUE(std::filesystem::is_symlink(tmp / "links/abs.sql"));
    EXPECT_EQ(readTestFile(tmp / "data/real.sql"), "via writer");
    EXPECT_EQ(modeOf(tmp / "data/real.sql"), 0644u);
    writeFileAtomically(tmp / "links/abs.sql", "whole", 0600);
    EXPECT_TRUE(std::filesystem::is_symlink(tmp / "links/abs.sql"));
    EXPECT_EQ(readTestFile(tmp / "data/real.sql"), "whole");
    EXPECT_EQ(entryCount(tmp / "data"), 1u);
    EXPECT_EQ(entryCount(tmp / "links"), 2u);
}

TEST(AtomicFileWriter, WritesIntoAFifoInPlace)
{
    TTempFolder tmp;
    const std::string fifo = tmp / "pipe.sql";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = readTestFile(fifo); });
    {
        TAtomicFileWriter file(fifo, 0600);
        file.Write("through ");
        file.Write("the pipe");
        file.Commit();
    }
    reader.join();
    EXPECT_EQ(received, "through the pipe");
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_EQ(entryCount(tmp.path()), 1u);
}

// As root, a broken writer would replace the system's /dev/null: root tests on a node of its own.
TEST(AtomicFileWriter, WritesIntoACharacterDeviceInPlace)
{
    TTempFolder tmp;
    std::string device = "/dev/null";
    if (::geteuid() == 0) {
        device = tmp / "null";
        if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
            GTEST_SKIP() << "cannot create a device node here";
    }
    const mode_t mode = modeOf(device);
    {
        TAtomicFileWriter file(device, 0600);
        file.Write("discarded");
        file.Commit();
    }
    writeFileAtomically(device, "discarded", 0600);
    EXPECT_TRUE(std::filesystem::is_character_file(device));
    EXPECT_EQ(modeOf(device), mode);
}

TEST(AtomicFileWriter, RefusesFolders)
{
    TTempFolder tmp;
    EXPECT_THROW(TAtomicFileWriter(tmp.path(), 0600), std::system_error);
    EXPECT_THROW(writeFileAtomically(tmp.path(), "x", 0600), std::system_error);
    EXPECT_EQ(entryCount(tmp.path()), 0u);
}
