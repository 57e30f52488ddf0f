/*
 * Checks the proposed file name and charset on tables of cases, then drives the dump and transfer
 * wizard through its widgets against a real server. The fixture rebuilds one small database and
 * connects the session that the form reads from. Tests move from page to page with next, setting
 * answer before a step that may ask and reading messages after it. A run goes on after the click
 * that starts it, so RunEnded must be awaited before the outcome, the report or the written file
 * is checked.
 */
#include "core/cache/cache_connection.h"
#include "core/connections/connections.h"
#include "core/dump/data_dump.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/dump/table_checksums.h"
#include "tests/ui/ui_test_support.h"
#include "ui/dump/form_dump.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// The SQL strings below spell this name out, so a change here has to be made in them too.
constexpr const char* kDb = "tessaly_ui_dump";

struct FileNameCase {
    QString database;
    QString file;
};

class ProposedDumpFileTest : public testing::TestWithParam<FileNameCase> {};

TEST_P(ProposedDumpFileTest, IsSafeForAnyDatabaseName)
{
    EXPECT_EQ(ProposedDumpFile(QStringLiteral("/home/u/Documents"), GetParam().database),
              QStringLiteral("/home/u/Documents/") + GetParam().file);
}

// Slash, backslash and colon each become an underscore, so a/b\c:d gives a_b_c_d. In ../etc the
// leading dot and the slash are replaced and the second dot stays, which gives _._etc. A line
// break, * and ? are replaced as well, letters such as Ü are kept, and an empty name falls back to
// dump.
INSTANTIATE_TEST_SUITE_P(
    Names, ProposedDumpFileTest,
    testing::Values(FileNameCase{QStringLiteral("shop"), QStringLiteral("shop.sql")},
                    FileNameCase{QStringLiteral("a/b\\c:d"), QStringLiteral("a_b_c_d.sql")},
                    FileNameCase{QStringLiteral("../etc"), QStringLiteral("_._etc.sql")},
                    FileNameCase{QStringLiteral("x\ny*?"), QStringLiteral("x_y__.sql")},
                    FileNameCase{QString(), QStringLiteral("dump.sql")},
                    FileNameCase{QStringLiteral("Ünï"), QStringLiteral("Ünï.sql")}));

struct CharsetCase {
    bool supportsUtf8mb4;
    QStringList available;
    QString proposed;
};

class DefaultDumpCharsetTest : public testing::TestWithParam<CharsetCase> {};

TEST_P(DefaultDumpCharsetTest, IsUtf8mb4WhereTheServerHasIt)
{
    EXPECT_EQ(DefaultDumpCharset(GetParam().supportsUtf8mb4, GetParam().available),
              GetParam().proposed);
}

// With an empty list the flag alone decides. A list can overrule a true flag: latin1 and utf8
// without utf8mb4 give utf8. A false flag wins even over a list that names utf8mb4.
INSTANTIATE_TEST_SUITE_P(
    Servers, DefaultDumpCharsetTest,
    testing::Values(CharsetCase{true, {}, QStringLiteral("utf8mb4")},
                    CharsetCase{true, {"latin1", "utf8mb4"}, QStringLiteral("utf8mb4")},
                    CharsetCase{true, {"latin1", "utf8"}, QStringLiteral("utf8")},
                    CharsetCase{false, {}, QStringLiteral("utf8")},
                    CharsetCase{false, {"utf8", "utf8mb4"}, QStringLiteral("utf8")}));

class FormDumpTest : public UiTest {
protected:
    void SetUp() override
    {
        startServices();
        recreateTestDatabase(kDb);
        // The order matters: rows need their tables and the view needs a. The NULL and the bytes
        // 0x00ff are values that a careless text dump would change, which the checksums would
        // show. Aria ties the fixture to a MariaDB server.
        for (const char* sql :
             {"create table `tessaly_ui_dump`.a (id int primary key, t varchar(20)) engine=InnoDB",
              "create table `tessaly_ui_dump`.b (id int, v blob) engine=Aria",
              "insert into `tessaly_ui_dump`.a values (1, 'one'), (2, 'zwei'), (3, NULL)",
              "insert into `tessaly_ui_dump`.b values (1, 0x00ff), (2, 'x')",
              "create view `tessaly_ui_dump`.v as select id from `tessaly_ui_dump`.a",
              "create procedure `tessaly_ui_dump`.p() begin end"})
            adminExecute(sql);
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
    }

    // A wizard on the test database whose objects have been read.
    std::unique_ptr<TFormDump> open(TDumpMode mode)
    {
        auto form = std::make_unique<TFormDump>(mode, session, kDb, nullptr);
        // The objects are read after the constructor returns, so a test that looked at the tree at
        // once could find it empty. EXPECT is used because ASSERT cannot leave a function that
        // returns a value; on a timeout the caller still gets the form.
        EXPECT_TRUE(waitUntil([&form] { return form->IsReady() && !form->IsBusy(); }));
        return form;
    }

    static void next(TFormDump& form)
    {
        // A click on a disabled button does nothing, so without this check a wizard that is stuck
        // would only show up as a puzzling failure later on.
        ASSERT_TRUE(form.butProcessNext->isEnabled());
        form.butProcessNext->click();
    }

    // The roots have a fixed order: 0 holds the tables, 1 the views and 2 the routines.
    static QTreeWidgetItem* root(TFormDump& form, int index)
    {
        return form.treeObjects->topLevelItem(index);
    }

    // Forms are given this session and are locals of the test body, so they are destroyed before
    // it.
    TCacheConnection session;
};

TEST_F(FormDumpTest, RootAndChildrenFollowTheThreeStateRule)
{
    auto form = open(TDumpMode::Dump);
    ASSERT_EQ(form->treeObjects->topLevelItemCount(), 3);
    QTreeWidgetItem* tables = root(*form, 0);
    ASSERT_EQ(tables->childCount(), 2);
    EXPECT_EQ(tables->checkState(0), Qt::Checked);
    EXPECT_EQ(root(*form, 1)->child(0)->text(0), QStringLiteral("v"));
    EXPECT_EQ(root(*form, 2)->child(0)->text(0), QStringLiteral("p"));

    // With two children, one unchecked makes the root partial, both unchecked clear it, and both
    // checked again restore it.
    tables->child(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(tables->checkState(0), Qt::PartiallyChecked);
    tables->child(1)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(tables->checkState(0), Qt::Unchecked);
    tables->child(0)->setCheckState(0, Qt::Checked);
    tables->child(1)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(tables->checkState(0), Qt::Checked);
    // The other direction: a click on the root sets both children, and Selection follows them from
    // no tables to 2. The views root is not touched, so its one view stays selected.
    tables->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(tables->child(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(tables->child(1)->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(form->Selection().Tables.empty());
    tables->setCheckState(0, Qt::Checked);
    EXPECT_EQ(form->Selection().Tables.size(), 2u);
    EXPECT_EQ(form->Selection().Views.size(), 1u);
}

TEST_F(FormDumpTest, OpensWithUtf8mb4AndAFileInTheUsersFolder)
{
    auto form = open(TDumpMode::Dump);
    EXPECT_EQ(form->cbxCharsets->currentText(), QStringLiteral("utf8mb4"));
    EXPECT_EQ(form->edJobs->value(), 1);
    // The edit may show the platform's own separators while ProposedDumpFile uses forward slashes,
    // so the text is converted before the comparison.
    EXPECT_EQ(QDir::fromNativeSeparators(form->edFileName->text()),
              ProposedDumpFile(DumpFolder(), QString::fromLatin1(kDb)));
    EXPECT_NE(QFileInfo(form->edFileName->text()).absolutePath(), QDir::currentPath());
    // A dump has no target to choose, so it opens on the options and there is no page to go back
    // to.
    EXPECT_EQ(form->nb->currentWidget(), form->pageOptions);
    EXPECT_FALSE(form->butProcessBack->isEnabled());
}

// One menu item per profile, named by the profile (two profiles of one server stay two items);
// choosing one fills the target.
TEST_F(FormDumpTest, ProfilesMenuListsEveryProfileByNameAndFillsTheTarget)
{
    TConnections& store = services().Connections();
    TConnectionRec first;
    first.Host = "http://www.Example.COM";
    first.UserName = "ann";
    TConnectionRec sameCaption = first;
    // Only the database differs from the first profile, so a menu that merged entries by server
    // and user would show 2 items instead of 3.
    sameCaption.Database = "other";
    TConnectionRec other;
    other.Host = "db2";
    other.Port = 3307;
    other.UserName = "bob";
    other.Password = "secret";
    for (const TConnectionRec& rec : {first, sameCaption, other})
        store.SaveProfile(rec);
    store.LoadAll();
    // Built here and not with open, which passes no store and so would give the menu no profiles.
    TFormDump form(TDumpMode::Transfer, session, kDb, &store);
    QStringList captions;
    QAction* bob = nullptr;
    for (QAction* item : form.popProfiles->actions()) {
        captions << item->text();
        if (item->text().contains(QStringLiteral("bob")))
            bob = item;
    }
    // Both lists are sorted, so the menu may show the profiles in another order than the store.
    captions.sort();
    QStringList names;
    for (int i = 0; i < store.Count(); ++i)
        names << QString::fromStdString(store.Items(i).Name());
    names.sort();
    EXPECT_EQ(captions, names);
    EXPECT_EQ(captions.size(), 3);
    ASSERT_NE(bob, nullptr);
    bob->trigger();
    EXPECT_EQ(form.edServer->text(), QStringLiteral("db2"));
    EXPECT_EQ(form.edPort->value(), 3307);
    EXPECT_EQ(form.edUsername->text(), QStringLiteral("bob"));
    EXPECT_EQ(form.edPassword->text(), QStringLiteral("secret"));
    // Lets the form finish its work before it is destroyed at the end of the test.
    EXPECT_TRUE(waitUntil([&form] { return !form.IsBusy(); }));
}

// An existing file is replaced after a Yes, by a dump that replays to the same checksums.
TEST_F(FormDumpTest, DumpReplaysToTheSameChecksums)
{
    const std::string path = homeFile("out.sql");
    {
        // The inner scope closes the file, so its content is on disk before the wizard looks at
        // it.
        QFile old(QString::fromStdString(path));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    auto form = open(TDumpMode::Dump);
    form->edFileName->setText(QString::fromStdString(path));
    // The question is asked within the click on Next, so the answer has to be set before it.
    answer = QMessageBox::Yes;
    next(*form);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("out.sql")));
    EXPECT_EQ(form->nb->currentWidget(), form->pageObjects);
    next(*form);
    EXPECT_EQ(form->nb->currentWidget(), form->pageProgress);
    ASSERT_TRUE(waitUntil([&form] { return form->RunEnded(); }));
    EXPECT_EQ(form->Outcome().End, TEngineOutcome::TEnd::Succeeded)
        << form->memReport->toPlainText().toStdString();
    EXPECT_TRUE(form->memReport->toPlainText().startsWith(QStringLiteral("The run succeeded.")));
    EXPECT_EQ(form->pbMain->value(), 100);
    EXPECT_TRUE(form->butProcessNext->isEnabled());

    const std::string replay = std::string(kDb) + "_replay";
    recreateTestDatabase(replay);
    EXPECT_EQ(replayFile(path, replay), 0);
    // The count of 2 makes sure that a and b were really read; two empty results would also
    // compare equal.
    const auto expected = tableChecksums(kDb);
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(tableChecksums(replay), expected);
}

// A dump that leaves out a view it cannot write says so with the reason and keeps its text
// beside the old file, which stays as it was.
TEST_F(FormDumpTest, DumpWithAnInvalidViewKeepsTheOldFileAndReportsTheView)
{
    // The server refuses a view on a table that does not exist, so the table is created first and
    // dropped once the view refers to it.
    adminExecute("create table `tessaly_ui_dump`.gone (a int)");
    adminExecute("create view `tessaly_ui_dump`.v_broken as select a from `tessaly_ui_dump`.gone");
    adminExecute("drop table `tessaly_ui_dump`.gone");
    const std::string path = homeFile("out.sql");
    {
        QFile old(QString::fromStdString(path));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    auto form = open(TDumpMode::Dump);
    form->edFileName->setText(QString::fromStdString(path));
    answer = QMessageBox::Yes;
    // The first Next asks about the existing file and shows the objects, the second starts the
    // run.
    next(*form);
    next(*form);
    ASSERT_TRUE(waitUntil([&form] { return form->RunEnded(); }));
    EXPECT_EQ(form->Outcome().End, TEngineOutcome::TEnd::Failed);
    const QString report = form->memReport->toPlainText();
    EXPECT_TRUE(report.startsWith(QStringLiteral("The run failed."))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Left out or failed: view v_broken: ")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QString::fromStdString(path + ".incomplete")));
    // The content is compared and not just the file's presence, since a replaced file would exist
    // too.
    QFile old(QString::fromStdString(path));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old"));
    EXPECT_TRUE(std::filesystem::exists(path + ".incomplete"));
}

// A transfer into a database where a view blocks table `a` reports `a` and says it failed; the
// other table arrives.
TEST_F(FormDumpTest, TransferReportsTheObjectThatFailed)
{
    const std::string target = std::string(kDb) + "_target";
    recreateTestDatabase(target);
    // Tables and views share one set of names in a database, so this view keeps table a from being
    // created while b is free.
    adminExecute("create view `" + target + "`.a as select 1 as x");
    auto form = open(TDumpMode::Transfer);
    EXPECT_EQ(form->nb->currentWidget(), form->pageTransfer);
    EXPECT_FALSE(form->butProcessNext->isEnabled());
    const TConnectParams params = testServerParams();
    form->edServer->setText(QString::fromStdString(params.host));
    form->edPort->setValue(static_cast<int>(params.port));
    form->edUsername->setText(QString::fromStdString(params.user));
    form->edPassword->setText(QString::fromStdString(params.password));
    form->butConnect->click();
    ASSERT_TRUE(waitUntil([&form] { return !form->IsBusy(); }));
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    // No target is chosen for the user, a system schema least of all.
    EXPECT_EQ(form->cbxDatabase->currentIndex(), -1);
    EXPECT_FALSE(form->butProcessNext->isEnabled());
    form->rbExistingDatabase->setChecked(true);
    // On a combo box that is not editable, setCurrentText changes nothing when no entry matches,
    // so the next line checks that the target was in the list.
    form->cbxDatabase->setCurrentText(QString::fromStdString(target));
    ASSERT_EQ(form->cbxDatabase->currentText(), QString::fromStdString(target));
    // A transfer has one page more than a dump: target, options and objects each need a Next
    // before the run starts.
    next(*form);
    EXPECT_EQ(form->nb->currentWidget(), form->pageOptions);
    next(*form);
    next(*form);
    ASSERT_TRUE(waitUntil([&form] { return form->RunEnded(); }));
    EXPECT_EQ(form->Outcome().End, TEngineOutcome::TEnd::Failed);
    bool reported = false;
    // The name alone is compared, as other objects may be left out as well.
    for (const TDumpOmission& o : form->Outcome().LeftOut)
        reported = reported || o.Name == "a";
    EXPECT_TRUE(reported);
    const QString report = form->memReport->toPlainText();
    EXPECT_TRUE(report.startsWith(QStringLiteral("The run failed."))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Left out or failed: statement a:")))
        << report.toStdString();
    // Only b is compared, because a is still the blocking view in the target.
    EXPECT_EQ(tableChecksums(target).at("b"), tableChecksums(kDb).at("b"));
}

// Cancel in the middle of a large table stops the run soon and leaves no file.
TEST_F(FormDumpTest, CancelDuringADumpLeavesNoFile)
{
    adminExecute("create table `tessaly_ui_dump`.big (id int primary key, pad varchar(200)) "
                 "engine=InnoDB");
    // The rows come from MariaDB's sequence engine: 200000 rows of 200 characters are about 40 MB,
    // meant to keep the dump busy long enough to be cancelled.
    adminExecute("insert into `tessaly_ui_dump`.big select seq, repeat('x', 200) "
                 "from `tessaly_ui_dump`.seq_1_to_200000");
    // A folder of its own lets the last check catch any leftover, a partial file under another
    // name included.
    const std::filesystem::path folder = homeFile("out");
    std::filesystem::create_directory(folder);
    const std::string path = (folder / "big.sql").string();
    auto form = open(TDumpMode::Dump);
    form->edFileName->setText(QString::fromStdString(path));
    next(*form);
    next(*form);
    // Waiting until the label names the table puts the cancel in the middle of its rows and not
    // before the run has begun.
    ASSERT_TRUE(
        waitUntil([&form] { return form->labProgress->text().contains(QStringLiteral("big")); }));
    ASSERT_FALSE(form->RunEnded()) << "the dump ended before it could be cancelled";
    // The clock starts just before the click, so the limit of 5 seconds covers the cancel and not
    // the dump before it.
    QElapsedTimer clock;
    clock.start();
    form->butCancel->click();
    ASSERT_TRUE(waitUntil([&form] { return form->RunEnded(); }));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(form->Outcome().End, TEngineOutcome::TEnd::Cancelled);
    EXPECT_TRUE(
        form->memReport->toPlainText().startsWith(QStringLiteral("The run was cancelled.")));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

} // namespace
