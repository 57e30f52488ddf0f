/*
 * Tests the tree of SQL scripts on real folders in a temporary directory. The frame is pointed at
 * a root with a script, a text file and a subfolder, and the tests then work on items looked up by
 * path, through the frame's actions or through calls that finish an in-place edit or a drop. Each
 * result is checked in the tree, on the disk or in both. After a finished edit settle() must run
 * before the tree is read again, because the refresh comes later through the event loop.
 */
#include "core/shell/config.h"
#include "tests/ui/ui_test_support.h"
#include "ui/sql/frame_sql_files.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTreeWidget>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class FrameSQLFilesTest : public UiTest {
protected:
    FrameSQLFilesTest()
    {
        // Written before the services start, so that the file is there when they come up.
        writeTestFile(homeFile("client.xml"), kShippedClientXml);
        startServices();
        writeTestFile(m_scripts / "a.sql", "select 1;");
        // Not a script: it is here to show that the tree leaves it out.
        writeTestFile(m_scripts / "b.txt", "");
        fs::create_directory(m_scripts / "x");
        writeTestFile(m_scripts / "x/inner.sql", "");
        frame = std::make_unique<TFrameSQLFiles>(nullptr);
        frame->SetRootFolder(QString::fromStdString(m_scripts.path()));
    }

    QString path(std::string_view name) const { return QString::fromStdString(m_scripts / name); }
    QTreeWidgetItem* root() const { return frame->tree->topLevelItem(0); }
    // Gives the direct children only and keeps their order, so comparing the list checks the
    // sorting too. Captions come without the .sql ending.
    QStringList captions(QTreeWidgetItem* item) const
    {
        QStringList out;
        for (int i = 0; i < item->childCount(); ++i)
            out << item->child(i)->text(0);
        return out;
    }
    // Lets the refresh that follows an in-place edit run.
    void settle() const
    {
        QApplication::processEvents();
        // The second round handles what the first one may have posted.
        QApplication::processEvents();
    }

    TTempFolder m_scripts;
    // Declared after m_scripts, so the frame is gone before the temporary folder is.
    std::unique_ptr<TFrameSQLFiles> frame;
};

TEST_F(FrameSQLFilesTest, ListsFoldersFirstAndOnlyScripts)
{
    ASSERT_EQ(frame->tree->topLevelItemCount(), 1);
    EXPECT_EQ(root()->text(0), QFileInfo(QString::fromStdString(m_scripts.path())).fileName());
    EXPECT_TRUE(root()->isExpanded());
    EXPECT_EQ(captions(root()), (QStringList{"x", "a"}));
    // Folders are read when they are expanded.
    QTreeWidgetItem* x = frame->ItemOfPath(path("x"));
    ASSERT_NE(x, nullptr);
    // The folder holds inner.sql on disk, yet it has no children until it is expanded.
    EXPECT_EQ(x->childCount(), 0);
    x->setExpanded(true);
    EXPECT_EQ(captions(x), QStringList{"inner"});

    // Open File follows the focus and names the script.
    frame->tree->setCurrentItem(x);
    EXPECT_FALSE(frame->actOpenFile->isEnabled());
    EXPECT_TRUE(frame->actRename->isEnabled());
    frame->tree->setCurrentItem(root());
    // The root can be neither renamed nor deleted, though it is a folder like x.
    EXPECT_FALSE(frame->actRename->isEnabled());
    EXPECT_FALSE(frame->actDelete->isEnabled());
    QStringList opened;
    QObject::connect(frame.get(), &TFrameSQLFiles::openFile,
                     [&](const QString& file) { opened << file; });
    frame->tree->setCurrentItem(frame->ItemOfPath(path("a.sql")));
    ASSERT_TRUE(frame->actOpenFile->isEnabled());
    frame->actOpenFile->trigger();
    EXPECT_EQ(opened, QStringList{path("a.sql")});

    // Changes on disk appear on Refresh; expanded folders are read again too.
    fs::remove(m_scripts / "x/inner.sql");
    writeTestFile(m_scripts / "x/later.sql", "");
    writeTestFile(m_scripts / "B.sql", "");
    frame->RefreshFiles();
    // Sorting ignores case: by character code "B" would come before "a".
    EXPECT_EQ(captions(root()), (QStringList{"x", "a", "B"}));
    // x was looked up before the refresh and is used again here, so a refresh must keep the items
    // of folders that still exist.
    EXPECT_EQ(captions(x), QStringList{"later"});
}

TEST_F(FrameSQLFilesTest, NewFileProposesTheNextUntitledNameAndCreatesItOnAccept)
{
    // Takes the first name that would be proposed, so the new file has to move on to "untitled1".
    // The content shows later that this file was not overwritten.
    writeTestFile(m_scripts / "untitled.sql", "keep");
    frame->RefreshFiles();
    frame->tree->setCurrentItem(frame->ItemOfPath(path("a.sql")));
    // The current item is a script, so the new one is placed beside it in the script's folder.
    QTreeWidgetItem* item = frame->NewItem(false);
    EXPECT_EQ(item->parent(), root());
    EXPECT_EQ(item->text(0), QStringLiteral("untitled1"));
    // Accepts the proposed caption unchanged; the .sql ending is added on the way to the disk.
    EXPECT_TRUE(frame->FinishEdit(item, item->text(0)));
    settle();
    EXPECT_TRUE(fs::exists(m_scripts / "untitled1.sql"));
    EXPECT_EQ(fs::file_size(m_scripts / "untitled1.sql"), 0u);
    EXPECT_EQ(readTestFile(m_scripts / "untitled.sql"), "keep");
    EXPECT_NE(frame->ItemOfPath(path("untitled1.sql")), nullptr);

    // A new folder inside x.
    frame->tree->setCurrentItem(frame->ItemOfPath(path("x")));
    QTreeWidgetItem* folder = frame->NewItem(true);
    EXPECT_EQ(folder->parent(), frame->ItemOfPath(path("x")));
    // Names are counted per folder: x has no "untitled" yet, and the one in the root does not
    // matter.
    EXPECT_EQ(folder->text(0), QStringLiteral("untitled"));
    EXPECT_TRUE(frame->FinishEdit(folder, QStringLiteral("made")));
    settle();
    EXPECT_TRUE(fs::is_directory(m_scripts / "x/made"));
}

TEST_F(FrameSQLFilesTest, RenameAddsTheExtensionAndNeverReplacesAFile)
{
    writeTestFile(m_scripts / "c.sql", "other");
    frame->RefreshFiles();
    EXPECT_TRUE(frame->FinishEdit(frame->ItemOfPath(path("a.sql")), QStringLiteral("notes")));
    settle();
    EXPECT_EQ(readTestFile(m_scripts / "notes.sql"), "select 1;");
    EXPECT_FALSE(fs::exists(m_scripts / "a.sql"));

    // "c" is taken by c.sql, an empty caption names nothing, and the last two would lead out of
    // the folder.
    const struct {
        const char* caption;
    } refused[] = {{"c"}, {""}, {"../up"}, {".."}};
    for (const auto& c : refused) {
        // Looked up anew in each round, since the refresh after an edit may have replaced the
        // item.
        QTreeWidgetItem* notes = frame->ItemOfPath(path("notes.sql"));
        ASSERT_NE(notes, nullptr);
        EXPECT_FALSE(frame->FinishEdit(notes, QString::fromUtf8(c.caption))) << c.caption;
        settle();
        EXPECT_EQ(readTestFile(m_scripts / "notes.sql"), "select 1;") << c.caption;
    }
    EXPECT_EQ(readTestFile(m_scripts / "c.sql"), "other");
    EXPECT_EQ(captions(root()), (QStringList{"x", "c", "notes"}));
}

TEST_F(FrameSQLFilesTest, DraggingAScriptOntoAScriptMovesItIntoThatFolder)
{
    // Folders are read on expansion, so without this inner.sql would have no item to drop on.
    frame->ItemOfPath(path("x"))->setExpanded(true);
    EXPECT_TRUE(
        frame->MoveItem(frame->ItemOfPath(path("a.sql")), frame->ItemOfPath(path("x/inner.sql"))));
    EXPECT_TRUE(fs::exists(m_scripts / "x/a.sql"));
    EXPECT_FALSE(fs::exists(m_scripts / "a.sql"));
    EXPECT_EQ(captions(frame->ItemOfPath(path("x"))), (QStringList{"a", "inner"}));
    // The root cannot be moved, and a folder not into itself.
    EXPECT_FALSE(frame->MoveItem(root(), frame->ItemOfPath(path("x"))));
    // x/a.sql is the script moved above. Dropping on it means its folder, which is x itself.
    EXPECT_FALSE(frame->MoveItem(frame->ItemOfPath(path("x")), frame->ItemOfPath(path("x/a.sql"))));
    EXPECT_TRUE(fs::is_directory(m_scripts / "x"));
}

TEST_F(FrameSQLFilesTest, DeletingAFolderAsksOnceAndLeavesLinkTargetsAlone)
{
    TTempFolder outside;
    writeTestFile(outside / "keep.sql", "kept");
    // Both links lie inside x and point out of it. Deleting x has to remove the links themselves
    // and not follow them to keep.sql.
    fs::create_directory_symlink(outside.path(), m_scripts / "x/linked");
    fs::create_symlink(outside / "keep.sql", m_scripts / "x/file_link.sql");
    writeTestFile(m_scripts / "x/deep/er/z.sql", "");
    frame->RefreshFiles();

    // No keeps everything.
    answer = QMessageBox::No;
    frame->tree->setCurrentItem(frame->ItemOfPath(path("x")));
    frame->actDelete->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Question);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("x")));
    EXPECT_TRUE(fs::exists(m_scripts / "x/deep/er/z.sql"));

    answer = QMessageBox::Yes;
    frame->tree->setCurrentItem(frame->ItemOfPath(path("x")));
    frame->actDelete->trigger();
    EXPECT_EQ(messages.size(), 2u);
    // symlink_status does not follow links, so anything left under this name would count, even a
    // link without a target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_scripts / "x")));
    EXPECT_EQ(readTestFile(outside / "keep.sql"), "kept");
    EXPECT_EQ(captions(root()), QStringList{"a"});
    // With the folder gone, its parent becomes current, so the selection is not lost.
    EXPECT_EQ(frame->tree->currentItem(), root());
}

TEST_F(FrameSQLFilesTest, RootFolderLivesInTheSetting)
{
    frame.reset();
    const char* key = "sql.left_panel.bottom_panel.files.folder";
    // The stored folder does not exist, so the frame below has to fall back to the current
    // directory.
    ASSERT_TRUE(services().Config().WriteString(key, m_scripts / "gone"));
    {
        // The block destroys this frame before the setting is read back, so the value must have
        // outlived it.
        TFrameSQLFiles files(nullptr);
        EXPECT_EQ(files.RootFolder(), QDir::currentPath());
        files.SetRootFolder(path("x"));
        EXPECT_EQ(files.RootFolder(), path("x"));
    }
    EXPECT_EQ(services().Config().ReadString(key, ""), m_scripts / "x");
    // A fresh frame takes its root from the setting and lists it without a call to SetRootFolder.
    TFrameSQLFiles again(nullptr);
    EXPECT_EQ(again.RootFolder(), path("x"));
    EXPECT_EQ(captions(again.tree->topLevelItem(0)), QStringList{"inner"});
}

} // namespace
