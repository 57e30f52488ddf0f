/*
 * Drives the panel that lists a database's backups, and the window that creates and restores them,
 * against a running test server. The fixture fills one small database, connects a session and puts
 * the panel into a tab widget, whose caption shows the number of backups. A test stores a callback
 * in RunWindow to play the user inside the window, then triggers an action of the panel; the
 * callback's return value is the dialog result. The folder is scanned in the background, so checks
 * on the finished list come after settle(). Message boxes are read from messages and get their
 * reply from answer.
 */
#include "core/backup/zip_writer.h"
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/dump/table_checksums.h"
#include "tests/ui/ui_test_support.h"
#include "ui/backup/form_backup.h"
#include "ui/backup/frame_database_backups.h"
#include "ui/schema/frame_database.h"
#include "ui/schema/frame_databases.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// The SQL literals below spell this name out, and one test uses a variant that differs in letter
// case, so a change here has to be made there too.
constexpr const char* kDb = "tessaly_ui_backup";

class FrameDatabaseBackupsTest : public UiTest {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests use database and
    // panel without checking them for null.
    void SetUp() override
    {
        startServices();
        recreateTestDatabase(kDb);
        // These objects fix the numbers the tests expect: two tables in different engines, one
        // view, one procedure and one function. The zero byte and the NULL in `ar` let the
        // checksum comparison after a restore cover values that are easily lost in a text dump.
        // The view selects from `a`, so the table has to come first.
        for (const char* sql :
             {"create table `tessaly_ui_backup`.a (id int primary key, t varchar(20)) "
              "engine=InnoDB",
              "create table `tessaly_ui_backup`.ar (id int, v blob) engine=Aria",
              "insert into `tessaly_ui_backup`.a values (1, 'one'), (2, 'zwei')",
              "insert into `tessaly_ui_backup`.ar values (1, 0x00ff), (2, NULL)",
              "create view `tessaly_ui_backup`.v as select id from `tessaly_ui_backup`.a",
              "create procedure `tessaly_ui_backup`.p() begin end",
              "create function `tessaly_ui_backup`.f() returns int return 1"})
            adminExecute(sql);
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
        // Find looks in the loaded list, so Load has to come first, and after the database was
        // created.
        session.Databases->Load();
        database = session.Databases->Find(kDb);
        ASSERT_NE(database, nullptr);
        panel = new TFrameDatabaseBackups(session, homeFile("backups"), &tabs);
        panel->SetDatabase(database);
        tabs.setCurrentWidget(panel->tshBackups);
        ASSERT_TRUE(settle());
    }

    // Waits for the panel's scan of the folder.
    bool settle() const
    {
        // Hands back the outcome of the wait instead of asserting, so that the caller can stop the
        // test with ASSERT_TRUE or go on with EXPECT_TRUE.
        return waitUntil([this] { return !panel->IsScanning(); });
    }

    // Looks the page up by its widget, so the position of the tab does not matter.
    QString caption() const { return tabs.tabText(tabs.indexOf(panel->tshBackups)); }

    // Creates a backup of the whole database through the panel and its window.
    void createBackup()
    {
        // Runs while actCreate is being triggered below, so listed is filled by the time
        // createBackup returns.
        panel->RunWindow = [this](TFormBackup& form) {
            // The list of tables is read next, so the window has to be ready and idle first; read
            // too early, it could lack tables.
            EXPECT_TRUE(waitUntil([&form] { return form.IsReady() && !form.IsBusy(); }));
            listed.clear();
            for (int i = 0; i < form.lvTables->count(); ++i)
                listed << form.lvTables->item(i)->text();
            // This click starts the run and returns before its end, hence the wait for RunEnded.
            form.butProcess->click();
            EXPECT_TRUE(waitUntil([&form] { return form.RunEnded(); }));
            EXPECT_EQ(form.Outcome().End, TEngineOutcome::TEnd::Succeeded)
                << form.memReport->toPlainText().toStdString();
            // No second click is needed after a backup that succeeded, unlike after a restore,
            // where the same button has to be clicked again to close the window.
            return form.result();
        };
        panel->actCreate->trigger();
        EXPECT_TRUE(settle());
    }

    // Declared before tabs and so destroyed after it: the panel sits in a page of tabs, is deleted
    // with it and works on this session until then.
    TCacheConnection session;
    TCacheDatabase* database = nullptr;
    QTabWidget tabs;
    TFrameDatabaseBackups* panel = nullptr;
    QStringList listed;
};

TEST_F(FrameDatabaseBackupsTest, ListsANewBackupWithItsCounts)
{
    EXPECT_EQ(caption(), QStringLiteral("Backups: 0"));
    EXPECT_EQ(panel->tree->topLevelItemCount(), 0);
    createBackup();
    // Every engine the server reports, Aria too.
    EXPECT_EQ(listed, (QStringList{"a", "ar"}));
    EXPECT_EQ(caption(), QStringLiteral("Backups: 1"));
    // ASSERT rather than EXPECT, as the row is dereferenced next.
    ASSERT_EQ(panel->tree->topLevelItemCount(), 1);
    const QTreeWidgetItem* row = panel->tree->topLevelItem(0);
    EXPECT_EQ(row->text(TFrameDatabaseBackups::kColTables), QStringLiteral("2"));
    EXPECT_EQ(row->text(TFrameDatabaseBackups::kColViews), QStringLiteral("1"));
    EXPECT_EQ(row->text(TFrameDatabaseBackups::kColProcedures), QStringLiteral("1"));
    EXPECT_EQ(row->text(TFrameDatabaseBackups::kColFunctions), QStringLiteral("1"));
    // The name column holds the full path of the archive; other tests also take the path from
    // there.
    EXPECT_TRUE(
        std::filesystem::exists(row->text(TFrameDatabaseBackups::kColBackupName).toStdString()));
    // The test selected no row itself, so an enabled Restore shows that the panel made the new row
    // current.
    EXPECT_TRUE(panel->actRestore->isEnabled());
}

TEST_F(FrameDatabaseBackupsTest, RestoresIntoANewDatabaseWithEqualChecksums)
{
    createBackup();
    ASSERT_EQ(panel->tree->topLevelItemCount(), 1);
    const std::string restored = std::string(kDb) + "_restored";
    // The restored database is left on the server at the end, so one from an earlier run is
    // dropped first. The target must hold no tables, or the restore would ask a question.
    adminExecute("drop database if exists `" + restored + "`");
    bool changed = false;
    // Connected after the backup, so only a signal sent from the restore onwards can set the flag.
    QObject::connect(panel, &TDatabasePanel::serverChanged, [&changed] { changed = true; });
    panel->RunWindow = [&restored](TFormBackup& form) {
        EXPECT_EQ(form.edDatabase->text(), QString::fromLatin1(kDb));
        form.edDatabase->setText(QString::fromStdString(restored));
        form.butProcess->click();
        EXPECT_TRUE(waitUntil([&form] { return form.RunEnded(); }));
        EXPECT_EQ(form.Outcome().End, TEngineOutcome::TEnd::Succeeded)
            << form.memReport->toPlainText().toStdString();
        // A restore stays on screen until Close.
        EXPECT_FALSE(form.result() == QDialog::Accepted);
        // The second click on the same button closes the window, and result() then holds how it
        // was closed.
        form.butProcess->click();
        return form.result();
    };
    panel->actRestore->trigger();
    EXPECT_TRUE(settle());
    EXPECT_TRUE(changed);
    // The message text is evaluated only if the check fails, and then messages has a first entry.
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    const auto expected = tableChecksums(kDb);
    // Without this check, two empty results would compare as equal and the test would pass with
    // nothing restored.
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(tableChecksums(restored), expected);
}

// The list shows that it is loading while the folder is scanned; Refresh finds an archive that
// was put into the folder meanwhile.
TEST_F(FrameDatabaseBackupsTest, RefreshFindsAnArchiveAddedToTheFolder)
{
    createBackup();
    ASSERT_EQ(panel->tree->topLevelItemCount(), 1);
    const std::filesystem::path first =
        panel->tree->topLevelItem(0)->text(TFrameDatabaseBackups::kColBackupName).toStdString();
    // The copy has the same contents under another name, so it belongs to the same server and
    // database and has to be listed as well.
    const std::filesystem::path copy = first.parent_path() / ("copy_" + first.filename().string());
    std::filesystem::copy_file(first, copy);
    panel->Refresh();
    // The scan's end reaches the GUI thread through the event loop only.
    ASSERT_TRUE(panel->IsScanning());
    // The one row is now the placeholder and not the old archive. The count is 1 in both cases, so
    // the text of the row is what tells them apart.
    ASSERT_EQ(panel->tree->topLevelItemCount(), 1);
    EXPECT_EQ(panel->tree->topLevelItem(0)->text(TFrameDatabaseBackups::kColDate),
              QStringLiteral("Loading..."));
    // The placeholder stands for no archive, so there is nothing that Restore or Delete could work
    // on until the scan has ended.
    EXPECT_EQ(panel->FocusedBackup(), nullptr);
    EXPECT_FALSE(panel->actRestore->isEnabled());
    EXPECT_FALSE(panel->actDelete->isEnabled());
    // The caption keeps the last known count during the scan and changes to 2 when the result is
    // in.
    EXPECT_EQ(caption(), QStringLiteral("Backups: 1"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(caption(), QStringLiteral("Backups: 2"));
    ASSERT_EQ(panel->tree->topLevelItemCount(), 2);
    // Both archives hold the same contents and thus the same date, so the path is looked for in
    // either row without relying on their order.
    QStringList names;
    for (int i = 0; i < 2; ++i)
        names << panel->tree->topLevelItem(i)->text(TFrameDatabaseBackups::kColBackupName);
    EXPECT_TRUE(names.contains(QString::fromStdString(copy.string())))
        << names.join(',').toStdString();
    EXPECT_TRUE(panel->actRestore->isEnabled());
}

// A restore into the database the archive came from says that it holds the tables and asks;
// No runs nothing.
TEST_F(FrameDatabaseBackupsTest, RestoreOverExistingTablesAsksFirst)
{
    createBackup();
    // Makes the database differ from the archive: a restore that ran in spite of the No would
    // remove row 3 and change the checksums.
    adminExecute("insert into `tessaly_ui_backup`.a values (3, 'drei')");
    const auto before = tableChecksums(kDb);
    answer = QMessageBox::No;
    panel->RunWindow = [](TFormBackup& form) {
        form.butProcess->click();
        // Waits for the window to become idle and not for RunEnded, which stays false because the
        // No prevents the run from starting.
        EXPECT_TRUE(waitUntil([&form] { return !form.IsBusy(); }));
        EXPECT_FALSE(form.RunEnded());
        EXPECT_TRUE(form.butProcess->isEnabled());
        // Nothing has closed the window at this point, so the callback supplies the dialog result
        // itself.
        return int(QDialog::Rejected);
    };
    panel->actRestore->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
    const QString text = messages[0].text;
    EXPECT_TRUE(text.contains(QStringLiteral("already holds")));
    // Every kind the restore replaces, procedures and functions too.
    for (const char* line : {"Tables: a, ar", "Views: v", "Procedures: p", "Functions: f"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(line))) << line << "\n" << text.toStdString();
    EXPECT_EQ(tableChecksums(kDb), before);
}

// From the tab of a database whose name differs from the archive's only in case (two databases
// on a case-sensitive server), the restore offers the tab's database and restores into it.
TEST_F(FrameDatabaseBackupsTest, RestoreDefaultsToTheTabsDatabase)
{
    createBackup();
    // Needs a server that tells database names apart by case. On one that folds them, this name
    // means the source database, and the drop below would remove the tables just backed up.
    const std::string other = "Tessaly_UI_Backup";
    adminExecute("drop database if exists `" + other + "`");
    adminExecute("create database `" + other + "`");
    // The list was loaded in SetUp, before this database existed, so it is emptied and read again.
    session.Databases->Reset();
    session.Databases->Load();
    TCacheDatabase* tab = session.Databases->Find(other);
    ASSERT_NE(tab, nullptr);
    // Compares the exact spelling, since a lookup that ignores case could have returned the source
    // database.
    ASSERT_EQ(tab->Name, other);
    panel->SetDatabase(tab);
    ASSERT_TRUE(settle());
    // The archive names the source database, yet it is listed here: archives are matched to the
    // tab without regard to case.
    ASSERT_EQ(panel->tree->topLevelItemCount(), 1);
    panel->tree->setCurrentItem(panel->tree->topLevelItem(0));
    // The source now has three rows in `a` and the archive two, so a restore that went to the
    // source by mistake would show in its checksums.
    adminExecute("insert into `tessaly_ui_backup`.a values (3, 'drei')");
    const auto before = tableChecksums(kDb);
    panel->RunWindow = [&other](TFormBackup& form) {
        EXPECT_EQ(form.edDatabase->text(), QString::fromStdString(other));
        form.butProcess->click();
        EXPECT_TRUE(waitUntil([&form] { return form.RunEnded(); }));
        EXPECT_EQ(form.Outcome().End, TEngineOutcome::TEnd::Succeeded)
            << form.memReport->toPlainText().toStdString();
        form.butProcess->click();
        return form.result();
    };
    panel->actRestore->trigger();
    EXPECT_TRUE(settle());
    // The tab's database is empty, so the restore has nothing to replace and must not ask.
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    EXPECT_EQ(tableChecksums(kDb), before);
    EXPECT_EQ(tableChecksums(other).size(), 2u);
    adminExecute("drop database `" + other + "`");
}

// A restore on a read-only or a production profile: the engine's own session, opened from the
// profile's parameters, refuses the restore as a whole (read only) or asks one question for all of
// it that names the server and what is replaced (production): No keeps the database's rows, Yes
// restores without asking again per statement.
struct ProtectedRestoreCase {
    // Becomes the last part of the test's name, so it may hold only characters that GoogleTest
    // allows there.
    const char* name;
    bool readOnly;
    bool answer; // of the production question
    // Zero for the read-only case, because the refusal comes without a question.
    int questions;
};

// SetUp still connects with the plain parameters, so the backup is made on an unprotected session
// and the protection applies from the second Connect in the test.
class ProtectedRestoreTest : public FrameDatabaseBackupsTest,
                             public testing::WithParamInterface<ProtectedRestoreCase> {};

TEST_P(ProtectedRestoreTest, RefusesOrAsksOnce)
{
    const ProtectedRestoreCase& c = GetParam();
    createBackup();
    // Two states to tell apart: backedUp has two rows in `a`, before has three. A restore has to
    // lead back to the first and a refusal has to keep the second.
    const auto backedUp = tableChecksums(kDb);
    adminExecute("insert into `tessaly_ui_backup`.a values (3, 'drei')");
    const auto before = tableChecksums(kDb);
    TConnectParams params = testServerParams();
    params.readOnly = c.readOnly;
    params.production = !c.readOnly;
    int asked = 0;
    QString question;
    // Counts the calls and collects their lines. The counter and the text are locals captured by
    // reference, so the callback may run only while the test body does.
    params.confirmation->set([&](const std::vector<std::string>& lines) {
        ++asked;
        for (const std::string& line : lines)
            question += QString::fromStdString(line) + QLatin1Char('\n');
        return c.answer;
    });
    TMySQLError error;
    // The panel keeps working on the same session object, which now carries the protected
    // parameters.
    session.Connect(params, false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    // Agrees to the window's own question about existing tables, so that only the protection of
    // the profile can stop the restore.
    answer = QMessageBox::Yes;
    // Gives false for ReadOnly, false for ProductionNo and true for ProductionYes.
    const bool restores = !c.readOnly && c.answer;
    panel->RunWindow = [restores](TFormBackup& form) {
        form.butProcess->click();
        // A refused run still counts as ended, with the outcome Failed. This differs from a No to
        // the window's own question, after which no run has taken place.
        EXPECT_TRUE(waitUntil([&form] { return form.RunEnded(); }));
        EXPECT_EQ(form.Outcome().End,
                  restores ? TEngineOutcome::TEnd::Succeeded : TEngineOutcome::TEnd::Failed)
            << form.memReport->toPlainText().toStdString();
        form.butProcess->click();
        return form.result();
    };
    panel->actRestore->trigger();
    EXPECT_TRUE(settle());
    EXPECT_EQ(tableChecksums(kDb), restores ? backedUp : before);
    EXPECT_EQ(asked, c.questions) << question.toStdString();
    if (c.questions > 0) {
        // The port and the database identify the target, and the last part gives the number and
        // names of the tables to be replaced.
        for (const QString& part : {QString::number(params.port), QString::fromLatin1(kDb),
                                    QStringLiteral("tables (2): a, ar")})
            EXPECT_TRUE(question.contains(part)) << part.toStdString() << "\n"
                                                 << question.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, ProtectedRestoreTest,
                         testing::Values(ProtectedRestoreCase{"ReadOnly", true, false, 0},
                                         ProtectedRestoreCase{"ProductionNo", false, false, 1},
                                         ProtectedRestoreCase{"ProductionYes", false, true, 1}),
                         [](const testing::TestParamInfo<ProtectedRestoreCase>& info) {
                             // Yields names such as
                             // Profiles/ProtectedRestoreTest.RefusesOrAsksOnce/ReadOnly.
                             return std::string(info.param.name);
                         });

// Through SSH jumps a production server and a local one are both "127.0.0.1": the list shows the
// archives of the server it is connected to, not those of another server that named itself in
// its archive under the same host name; an archive of an earlier version, which names no server,
// is matched by the host name and marked as such.
TEST_F(FrameDatabaseBackupsTest, ListsOnlyTheArchivesOfThisServer)
{
    createBackup();
    const std::string host = testServerParams().host;
    // Writes a minimal archive: an index and the script of one table. The server argument is
    // inserted as ready-made XML elements, and an empty string leaves them out.
    const auto plant = [this, &host](const char* file, const std::string& server) {
        TZipWriter zip(homeFile("backups") + "/" + file);
        zip.AddEntry("index.xml", "<vantorel_dump_index><host>" + host + "</host>" + server +
                                      "<database>" + kDb +
                                      "</database><datetime>2020-01-02 03:04:05.000</datetime>"
                                      "<scripts><script group=\"table\"><name>a</name></script>"
                                      "</scripts></vantorel_dump_index>");
        zip.AddEntry("table.a.sql", "create table a (id int);\r\n");
        // A zip's directory stands at its end, so the file has to be completed before the panel
        // scans it.
        zip.Close();
    };
    // Has the same host element as the session but names a different server, so it must be missing
    // from the list: three archives in the folder, two rows.
    plant("other server.zip", "<server_hostname>production-db</server_hostname>"
                              "<server_port>3306</server_port><server_id>1</server_id>");
    plant("earlier version.zip", "");
    panel->Refresh();
    ASSERT_TRUE(settle());
    EXPECT_EQ(caption(), QStringLiteral("Backups: 2"));
    ASSERT_EQ(panel->tree->topLevelItemCount(), 2);
    // Oldest first: the archive of the earlier version, then the new one.
    const QTreeWidgetItem* earlier = panel->tree->topLevelItem(0);
    // The planted index is dated 2020, which puts the archive made by this test second.
    const QTreeWidgetItem* created = panel->tree->topLevelItem(1);
    EXPECT_TRUE(earlier->text(TFrameDatabaseBackups::kColBackupName)
                    .endsWith(QStringLiteral("earlier version.zip")));
    EXPECT_EQ(earlier->text(TFrameDatabaseBackups::kColServer),
              QString::fromStdString(host) + QStringLiteral(" (host name only)"));
    EXPECT_FALSE(created->text(TFrameDatabaseBackups::kColServer).contains(QStringLiteral("only")));
    EXPECT_TRUE(created->text(TFrameDatabaseBackups::kColServer)
                    .endsWith(QLatin1Char(':') + QString::number(testServerParams().port)))
        << created->text(TFrameDatabaseBackups::kColServer).toStdString();
}

TEST_F(FrameDatabaseBackupsTest, DeleteRemovesTheFileAfterTheQuestion)
{
    createBackup();
    ASSERT_EQ(panel->tree->topLevelItemCount(), 1);
    // Copied out of the row, because the row is gone once the deletion has refreshed the list.
    const std::string path =
        panel->tree->topLevelItem(0)->text(TFrameDatabaseBackups::kColBackupName).toStdString();
    answer = QMessageBox::Yes;
    panel->actDelete->trigger();
    ASSERT_TRUE(settle());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Delete the backup")));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(panel->tree->topLevelItemCount(), 0);
    EXPECT_EQ(caption(), QStringLiteral("Backups: 0"));
}

// Cancel in the middle of a large table stops the backup and leaves no archive.
TEST_F(FrameDatabaseBackupsTest, CancelLeavesNoArchive)
{
    adminExecute("create table `tessaly_ui_backup`.big (id int primary key, pad varchar(200))");
    // The seq_1_to_200000 table comes from MariaDB's Sequence engine and needs no creating. 200000
    // rows of 200 characters make about 40 MB, enough for the run to be still going when Cancel is
    // clicked.
    adminExecute("insert into `tessaly_ui_backup`.big select seq, repeat('x', 200) "
                 "from `tessaly_ui_backup`.seq_1_to_200000");
    panel->RunWindow = [](TFormBackup& form) {
        EXPECT_TRUE(waitUntil([&form] { return form.IsReady() && !form.IsBusy(); }));
        form.butProcess->click();
        // Once the progress names this table, the dump has reached it, so the cancel falls into
        // its rows and not before the start.
        EXPECT_TRUE(waitUntil(
            [&form] { return form.labProgress->text().contains(QStringLiteral("big")); }));
        EXPECT_FALSE(form.RunEnded()) << "the backup ended before it could be cancelled";
        form.butCancel->click();
        // The click only asks for the stop; the run ends a little later.
        EXPECT_TRUE(waitUntil([&form] { return form.RunEnded(); }));
        EXPECT_EQ(form.Outcome().End, TEngineOutcome::TEnd::Cancelled);
        EXPECT_TRUE(form.memReport->toPlainText().contains(QStringLiteral("No archive")));
        form.butProcess->click();
        return form.result();
    };
    panel->actCreate->trigger();
    ASSERT_TRUE(settle());
    EXPECT_EQ(panel->tree->topLevelItemCount(), 0);
    // Looks at the folder itself, so a partial file that the list would not show is noticed too.
    EXPECT_TRUE(std::filesystem::is_empty(homeFile("backups")));
}

// The database browser shows the Backups tab with its count and offers the tools it was given.
TEST_F(FrameDatabaseBackupsTest, DatabaseBrowserShowsTheBackupsTabAndItsTools)
{
    createBackup();
    TFrameDatabases view(session);
    std::vector<std::string> dumped;
    // Only Dump and the backups panel are supplied. The Transfer tool is left out, which is why
    // its action has to be invisible below.
    view.SetTools({.Dump = [&dumped](QWidget*, TCacheDatabase& db) { dumped.push_back(db.Name); },
                   .CreateBackupsPanel =
                       [this](QTabWidget* pages) {
                           return new TFrameDatabaseBackups(session, homeFile("backups"), pages);
                       }});
    ASSERT_TRUE(view.PickDatabase(QString::fromLatin1(kDb)));
    ASSERT_TRUE(waitUntil([&view] { return !view.IsLoading(); }));
    TFrameDatabase* page = view.frameDatabase;
    ASSERT_NE(page->frameBackups, nullptr);
    // The cast is valid because the factory above returns this very type.
    auto* backups = static_cast<TFrameDatabaseBackups*>(page->frameBackups);
    ASSERT_TRUE(waitUntil([backups] { return !backups->IsScanning(); }));
    // The panel's parent is the page that was added to the tab widget, so that is the widget to
    // look up.
    const int tab = page->pcMain->indexOf(page->frameBackups->parentWidget());
    ASSERT_GE(tab, 0);
    EXPECT_TRUE(page->pcMain->isTabVisible(tab));
    EXPECT_EQ(page->pcMain->tabText(tab), QStringLiteral("Backups: 1"));
    EXPECT_TRUE(view.actDump->isEnabled());
    EXPECT_FALSE(view.actTransfer->isVisible());
    view.actDump->trigger();
    EXPECT_EQ(dumped, std::vector<std::string>{kDb});
}

} // namespace
