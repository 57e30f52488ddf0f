/*
 * Runs the atomic file functions against real files in a throwaway folder and judges them from
 * outside: by the content, the mode bits, the owner and the number of entries left in the folder.
 * Two routes are covered, the one-call functions that take the whole content and
 * TAtomicFileWriter, which gathers Write calls and puts them in place at Commit. The entry counts
 * matter as much as the content, because a forgotten temporary file shows up only there. Tests
 * that give files to another user need root and are skipped without it.
 */
#include "core/shell/atomic_file.h"
#include "tests/core/shell/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Follows symbolic links, as stat does, so for a link it gives the mode of the target. The mask
// 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type. If stat
// fails, the test is marked as failed and the zeroed struct gives 0.
mode_t modeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// Counts hidden files too but does not descend into subfolders, so a leftover temporary file is
// noticed whatever its name is.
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
    // The old text is longer than the new one, so writing over it without truncation would leave a
    // visible tail.
    writeTestFile(path, "old content that is longer");
    // With this mask a plain creation with 0644 would end up as 0600, so the 0644 expected below
    // proves that the mode is set regardless of the mask. The mask belongs to the whole process
    // and is put back right after the call.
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
    // An existing file is an ordinary answer, reported as false, while a real failure such as a
    // missing folder throws.
    EXPECT_FALSE(createFileAtomically(path, "second", 0600));
    EXPECT_EQ(readTestFile(path), "first");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(entryCount(tmp.path()), 1u);
}

TEST(AtomicFile, FailureThrowsAndNamesThePath)
{
    TTempFolder tmp;
    // The parent folder does not exist, so neither the file nor a temporary one beside it can be
    // created.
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
    // The limit is inclusive: five bytes pass with a limit of 5 and are refused with 4. A refusal
    // also empties the buffer, so a caller cannot mistake earlier content for the file's.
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
    // An ordinary blocking open of a FIFO for reading waits until a writer appears. Nobody writes
    // here, so such an open would hang the test.
    ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {tmp / "f", "larger than 4 bytes"},          {tmp.path(), "a folder, not a file"},
        {tmp / "none", "No such file or directory"}, {tmp / "pipe", "not a regular file"},
        {"/dev/null", "not a regular file"},
    };
    for (const auto& [path, expected] : cases) {
        std::string bytes = "stale";
        std::string reason;
        // The limit of 4 is one byte short of "12345" and matters for the first case; the others
        // are refused for what they are or because they do not exist.
        EXPECT_FALSE(readWholeFile(path, bytes, 4, &reason));
        EXPECT_EQ(reason, expected) << path;
        EXPECT_EQ(bytes, "");
    }
}

TEST(AtomicFileWriter, NewFilesAre0600AndReplacedFilesKeepTheirMode)
{
    TTempFolder tmp;
    // An empty mask takes nothing away from a requested mode, so the 0600 of the new file can come
    // only from the writer.
    const mode_t oldMask = ::umask(0);
    {
        TAtomicFileWriter file(tmp / "new.sql", 0600);
        file.Write("new");
        file.Commit();
    }
    writeTestFile(tmp / "old.sql", "old");
    ::chmod((tmp / "old.sql").c_str(), 0640);
    {
        // The mode given here applies to new files; this one exists with 0640 and must keep it.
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
        // While the writer is open, the folder holds the untouched old file and the temporary one.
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
    // This makes a chain: rel.sql points to abs.sql, which points to data/real.sql. The relative
    // target has to be resolved against the folder of the link, not the working directory.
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
    // One entry in the data folder and two links in the other show that neither folder keeps a
    // temporary file.
    EXPECT_EQ(entryCount(tmp / "data"), 1u);
    EXPECT_EQ(entryCount(tmp / "links"), 2u);
}

TEST(AtomicFileWriter, WritesIntoAFifoInPlace)
{
    TTempFolder tmp;
    const std::string fifo = tmp / "pipe.sql";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing blocks until someone opens it for reading, so the reader needs
    // its own thread and has to start before the writer.
    std::thread reader([&] { received = readTestFile(fifo); });
    {
        TAtomicFileWriter file(fifo, 0600);
        file.Write("through ");
        file.Write("the pipe");
        file.Commit();
    }
    // The writer's scope has ended by now, which lets the reader see the end of input. The
    // received text may be read only after the join, since the other thread fills it.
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
        // Major 1, minor 3 is the null device on Linux. Even root may lack the right to create
        // nodes, for example in a container, and then the test is skipped.
        if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
            GTEST_SKIP() << "cannot create a device node here";
    }
    // Taken before the writes, as the requested 0600 must not be applied to a device.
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
    // The constructor itself throws, before any content is written.
    EXPECT_THROW(TAtomicFileWriter(tmp.path(), 0600), std::system_error);
    EXPECT_THROW(writeFileAtomically(tmp.path(), "x", 0600), std::system_error);
    EXPECT_EQ(entryCount(tmp.path()), 0u);
}

namespace {

// Serves as both user and group id of the unprivileged party.
constexpr uid_t kNobody = 65534;

// The folder mode carries no file type; the test adds it for mayFollowSymlink. The expectation
// holds for a caller with user id 0. A link is refused only if its folder is both sticky and
// world-writable and its owner is neither the caller nor the folder's owner: 01777 with folder
// owner 0 and link owner 65534 is refused, 01755 with the same owners is followed.
struct TLinkCase {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
    bool followed;
};

class AtomicFileLinkTest : public testing::TestWithParam<TLinkCase> {};

} // namespace

// Root (the tests' user) writes through a link in a folder of the case's mode and owner: another
// user's link in a sticky, world-writable folder is refused and its target left alone.
TEST_P(AtomicFileLinkTest, FollowsALinkOnlyWhereTheKernelWould)
{
    const TLinkCase& c = GetParam();
    // The bare decision needs no privileges, so it is checked before the root-only part is
    // skipped.
    EXPECT_EQ(mayFollowSymlink(c.folderMode | S_IFDIR, c.folderOwner, c.linkOwner, 0), c.followed);
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to another user needs root";
    TTempFolder tmp;
    writeTestFile(tmp / "target.txt", "old");
    std::filesystem::create_directory(tmp / "shared");
    ASSERT_EQ(::chmod((tmp / "shared").c_str(), c.folderMode), 0);
    ASSERT_EQ(::chown((tmp / "shared").c_str(), c.folderOwner, 0), 0);
    std::filesystem::create_symlink("../target.txt", tmp / "shared/out.txt");
    // lchown changes the link itself; chown would follow it and give away target.txt instead.
    ASSERT_EQ(::lchown((tmp / "shared/out.txt").c_str(), c.linkOwner, 0), 0);
    // Both routes have to apply the same rule, so each case runs once with the whole-content
    // function and once with the writer.
    for (const bool whole : {true, false}) {
        const auto write = [&] {
            if (whole) {
                writeFileAtomically(tmp / "shared/out.txt", "new", 0600);
            } else {
                TAtomicFileWriter file(tmp / "shared/out.txt", 0600);
                file.Write("new");
                file.Commit();
            }
        };
        if (c.followed) {
            write();
            EXPECT_EQ(readTestFile(tmp / "target.txt"), "new");
        } else {
            try {
                write();
                ADD_FAILURE() << "the link was followed";
            } catch (const std::system_error& e) {
                EXPECT_NE(std::string(e.what()).find("Refused to follow the symbolic link"),
                          std::string::npos)
                    << e.what();
            }
            EXPECT_EQ(readTestFile(tmp / "target.txt"), "old");
        }
        EXPECT_TRUE(std::filesystem::is_symlink(tmp / "shared/out.txt"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AtomicFileLinkTest,
    testing::Values(TLinkCase{"OthersLinkInStickySharedFolder", 01777, 0, kNobody, false},
                    TLinkCase{"OwnLinkInStickySharedFolder", 01777, 0, 0, true},
                    TLinkCase{"FolderOwnersLinkInStickySharedFolder", 01777, kNobody, kNobody,
                              true},
                    TLinkCase{"OthersLinkInStickyPrivateFolder", 01755, 0, kNobody, true},
                    TLinkCase{"OthersLinkInSharedFolderWithoutSticky", 0777, 0, kNobody, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A replaced file keeps its owner and group where the caller may set them; a caller who may not
// gets the file, and a note says so.
TEST(AtomicFile, ReplacedFileKeepsItsOwnerOrSaysSo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to another user needs root";
    TTempFolder tmp;
    writeTestFile(tmp / "theirs.txt", "old");
    ASSERT_EQ(::chown((tmp / "theirs.txt").c_str(), kNobody, kNobody), 0);
    // A successful call has to clear the note, so old text in it must vanish.
    std::string note = "stale";
    writeFileAtomically(tmp / "theirs.txt", "new", 0644, &note);
    struct stat st {};
    ASSERT_EQ(::stat((tmp / "theirs.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(note, "");
    {
        TAtomicFileWriter file(tmp / "theirs.txt", 0600);
        file.Write("newer");
        file.Commit();
        EXPECT_EQ(file.Note(), "");
    }
    ASSERT_EQ(::stat((tmp / "theirs.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);

    // As "nobody", in a folder it may write to, over root's file: the file becomes nobody's.
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0777), 0);
    // Replacing a directory entry takes write access to the folder, not to the file. Mode 0777
    // without the sticky bit therefore lets nobody replace root's file.
    writeTestFile(tmp / "roots.txt", "old");
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // Giving up root cannot be undone, so a child process does it and the test process stays root.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string childNote;
        // The group goes first, because after setuid the process no longer has the right to change
        // it.
        if (::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) {
            try {
                TAtomicFileWriter file(tmp / "roots.txt", 0600);
                file.Write("by nobody");
                file.Commit();
                childNote = file.Note();
            } catch (const std::exception& e) {
                // No exception may leave the child, which would otherwise carry on as a second
                // test runner. The text travels through the pipe and appears in the parent's
                // failure message.
                childNote = std::string("failed: ") + e.what();
            }
        }
        (void)!::write(pipeEnds[1], childNote.data(), childNote.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string childNote;
    char buffer[512];
    // The parent has closed its own writing end, so read returns 0 once the child exits and the
    // loop ends.
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        childNote.append(buffer, size_t(n));
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(readTestFile(tmp / "roots.txt"), "by nobody") << childNote;
    EXPECT_NE(childNote.find("now belongs to user 65534 instead of user 0"), std::string::npos)
        << childNote;
}
