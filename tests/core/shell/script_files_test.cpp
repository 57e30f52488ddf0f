/*
 * Runs the script folder helpers against real files on disk, with each test in its own temporary
 * folder. Most checks look at the returned bool and then at what the disk holds, so a call that
 * reports success without doing its work still fails. Within a test the steps build on each other:
 * a later call relies on the files that earlier ones made, renamed or refused to touch.
 */
#include "core/shell/script_files.h"
#include "tests/core/shell/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Puts folder captions in brackets so that one comparison covers order, kind and caption: folder
// `x` gives "[x]", script `b.sql` gives "b".
std::vector<std::string> captions(const std::string& folder)
{
    std::vector<TScriptEntry> entries;
    // EXPECT and not ASSERT, since a fatal assertion needs a function that returns void.
    EXPECT_TRUE(ListScriptFolder(folder, entries));
    std::vector<std::string> out;
    for (const TScriptEntry& e : entries)
        out.push_back((e.IsFolder ? "[" : "") + e.Caption + (e.IsFolder ? "]" : ""));
    return out;
}

TEST(ScriptFiles, ListsFoldersFirstThenScriptsWithoutRegardToCase)
{
    TTempFolder home;
    writeTestFile(home / "b.sql", "");
    writeTestFile(home / "A.SQL", "");
    writeTestFile(home / "c.txt", "");
    // Has no extension at all, so it is left out just like `c.txt`.
    writeTestFile(home / "sql", "");
    fs::create_directory(home / "x");
    // A folder keeps its full name as caption even when it ends in ".sql".
    fs::create_directory(home / "B.sql");
    writeTestFile(home / "x/inner.sql", "");
    EXPECT_EQ(captions(home.path()), (std::vector<std::string>{"[B.sql]", "[x]", "A", "b"}));

    std::vector<TScriptEntry> entries;
    ASSERT_TRUE(ListScriptFolder(home.path(), entries));
    // Index 3 is "b", after two folders and "A".
    EXPECT_EQ(entries[3].Path, home / "b.sql");
    EXPECT_EQ(entries[3].Name, "b.sql");
    // A failed listing leaves the four entries of the earlier call in place.
    EXPECT_FALSE(ListScriptFolder(home / "missing", entries));
    EXPECT_EQ(entries.size(), 4u);
}

TEST(ScriptFiles, PicksTheFirstFreeUntitledName)
{
    TTempFolder home;
    EXPECT_EQ(PickUntitledName(home.path(), true), "untitled");
    writeTestFile(home / "untitled.sql", "");
    writeTestFile(home / "untitled1.sql", "");
    // A folder blocks a name as much as a file does, so the search goes past 2.
    fs::create_directory(home / "untitled2.sql");
    EXPECT_EQ(PickUntitledName(home.path(), true), "untitled3");
    // A folder name is checked without the extension.
    EXPECT_EQ(PickUntitledName(home.path(), false), "untitled");
    fs::create_directory(home / "untitled");
    EXPECT_EQ(PickUntitledName(home.path(), false), "untitled1");
}

TEST(ScriptFiles, CreatesAndRenamesWithoutReplacingAnything)
{
    TTempFolder home;
    EXPECT_TRUE(CreateEmptyFile(home / "a.sql"));
    EXPECT_FALSE(CreateEmptyFile(home / "a.sql"));
    writeTestFile(home / "b.sql", "keep");
    EXPECT_FALSE(RenameEntry(home / "a.sql", home / "b.sql"));
    EXPECT_EQ(readTestFile(home / "b.sql"), "keep");
    // Works only because the refused rename above left `a.sql` where it was.
    EXPECT_TRUE(RenameEntry(home / "a.sql", home / "c.sql"));
    EXPECT_TRUE(fs::exists(home / "c.sql"));
    EXPECT_TRUE(CreateFolder(home / "d"));
    EXPECT_FALSE(CreateFolder(home / "d"));

    EXPECT_TRUE(MoveIntoFolder(home / "b.sql", home / "d"));
    EXPECT_EQ(readTestFile(home / "d/b.sql"), "keep");
    fs::create_directory(home / "d/e");
    // A folder can go neither into its own subfolder nor into itself.
    EXPECT_FALSE(MoveIntoFolder(home / "d", home / "d/e"));
    EXPECT_FALSE(MoveIntoFolder(home / "d", home / "d"));
    EXPECT_TRUE(fs::exists(home / "d/e"));
}

TEST(ScriptFiles, DeletingAFolderRemovesLinksButNeverTheirTargets)
{
    TTempFolder home;
    writeTestFile(home / "outside/keep.sql", "kept");
    writeTestFile(home / "doomed/a.sql", "");
    writeTestFile(home / "doomed/sub/deeper/b.sql", "");
    fs::create_directory_symlink(home / "outside", home / "doomed/sub/to_folder");
    fs::create_symlink(home / "outside/keep.sql", home / "doomed/to_file.sql");
    // Its target does not exist, so a check that follows links would miss it, yet it must go
    // before `doomed` can.
    fs::create_symlink(home / "nowhere", home / "doomed/dangling");

    EXPECT_TRUE(DeleteEntry(home / "doomed"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "doomed")));
    EXPECT_EQ(readTestFile(home / "outside/keep.sql"), "kept");

    // A link given itself is removed, not what it points to.
    fs::create_directory_symlink(home / "outside", home / "link");
    EXPECT_TRUE(DeleteEntry(home / "link"));
    EXPECT_EQ(readTestFile(home / "outside/keep.sql"), "kept");
    EXPECT_FALSE(DeleteEntry(home / "missing"));
}

TEST(ScriptFiles, DeletionStopsAtTheFirstEntryThatCannotBeDeleted)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    TTempFolder home;
    writeTestFile(home / "doomed/locked/a.sql", "");
    // Without write permission the folder can be listed, but nothing in it can be unlinked.
    fs::permissions(home / "doomed/locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(DeleteEntry(home / "doomed"));
    EXPECT_TRUE(fs::exists(home / "doomed/locked/a.sql"));
    // Gives the rights back so that the destructor of `home` can remove the tree.
    fs::permissions(home / "doomed/locked", fs::perms::owner_all);
}

} // namespace
