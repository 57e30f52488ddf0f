// The transfer wizard's target: a saved profile with its SSH jump and protection, the question
// before objects of an existing database are replaced, the note on the lock of several reading
// sessions, and a cancel that stops the target's statement and offers to drop what it created.

#include "core/cache/cache_connection.h"
#include "core/connections/connections.h"
#include "core/db/my_query.h"
#include "tests/core/connections/ssh_test_server.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/dump/table_checksums.h"
#include "tests/ui/ui_test_support.h"
#include "ui/dump/form_dump.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

constexpr const char* kDb = "tessaly_ui_transfer";
const std::string kTarget = std::string(kDb) + "_target";

// The first value of `sql` on a fresh connection to the test server ("" for none, "NULL").
std::string adminScalar(const std::string& sql)
{
    TCacheConnection admin;
    TMySQLError error;
    admin.Connect(testServerParams(), false, "", error);
    EXPECT_EQ(error.Number, 0) << error.Message;
    TQueryResult result;
    admin.OpenQuery(sql, result);
    EXPECT_EQ(result.LogItem.Error.Number, 0) << result.LogItem.Error.Message;
    if (!result.DataSet || result.DataSet->recordCount() == 0)
        return {};
    return result.DataSet->isNull(0) ? "NULL" : std::string(result.DataSet->value(0));
}

class TransferTest : public UiTest {
protected:
    void SetUp() override
    {
        startServices();
        recreateTestDatabase(kDb);
        adminExecute("drop database if exists `" + kTarget + "`");
        for (const char* sql :
             {"create table `tessaly_ui_transfer`.a (id int primary key, t varchar(20))",
              "create table `tessaly_ui_transfer`.b (id int primary key, t varchar(20))",
              "insert into `tessaly_ui_transfer`.a values (1, 'one'), (2, 'two')",
              "insert into `tessaly_ui_transfer`.b values (1, 'source')",
              "create procedure `tessaly_ui_transfer`.p() begin end"})
            adminExecute(sql);
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
    }

    void TearDown() override { adminExecute("drop database if exists `" + kTarget + "`"); }

    // A wizard on the test database whose objects have been read; the profiles menu from the
    // store.
    std::unique_ptr<TFormDump> open()
    {
        auto form = std::make_unique<TFormDump>(TDumpMode::Transfer, session, kDb,
                                                &services().Connections());
        EXPECT_TRUE(waitUntil([&form] { return form->IsReady() && !form->IsBusy(); }));
        return form;
    }

    // Connects to the target typed in as the test server.
    static void connectTyped(TFormDump& form)
    {
        const TConnectParams params = testServerParams();
        form.edServer->setText(QString::fromStdString(params.host));
        form.edPort->setValue(static_cast<int>(params.port));
        form.edUsername->setText(QString::fromStdString(params.user));
        form.edPassword->setText(QString::fromStdString(params.password));
        form.butConnect->click();
        ASSERT_TRUE(waitUntil([&form] { return !form.IsBusy(); }));
    }

    static void chooseTarget(TFormDump& form, bool create)
    {
        if (create) {
            form.rbNewDatabase->setChecked(true);
            form.edDatabase->setText(QString::fromStdString(kTarget));
        } else {
            form.rbExistingDatabase->setChecked(true);
            form.cbxDatabase->setCurrentText(QString::fromStdString(kTarget));
        }
    }

    // Presses Next as long as it is enabled and moves the wizard on; at the progress page waits
    // for the run's end.
    static void driveToTheEnd(TFormDump& form)
    {
        for (int step = 0; step < 4 && form.butProcessNext->isEnabled(); ++step) {
            QWidget* page = form.nb->currentWidget();
            if (page == form.pageProgress)
                break;
            form.butProcessNext->click();
            ASSERT_TRUE(waitUntil([&form] { return !form.IsBusy() || form.RunEnded(); }));
            if (form.nb->currentWidget() == form.pageProgress) {
                ASSERT_TRUE(waitUntil([&form] { return form.RunEnded() && !form.IsBusy(); }));
                break;
            }
            if (form.nb->currentWidget() == page)
                break;
        }
    }

    bool said(const QString& text) const
    {
        for (const TMessageRequest& message : messages) {
            if (message.text.contains(text))
                return true;
        }
        return false;
    }

    static int tableCount(const std::string& database)
    {
        return std::stoi(adminScalar("select count(*) from information_schema.tables where "
                                     "table_schema = '" +
                                     database + "'"));
    }

    TCacheConnection session;
};

// The item of the profiles menu named `name`, or null.
QAction* profileItem(TFormDump& form, const std::string& name)
{
    for (QAction* item : form.popProfiles->actions()) {
        if (item->text() == QString::fromStdString(name))
            return item;
    }
    return nullptr;
}

// A target profile that protects its server, or reaches it otherwise than directly, is never
// written as a direct connection with the profile's host and port would be.
struct ProtectedProfileCase {
    const char* label;
    bool jump;
    bool readOnly;
    bool production;
    // Part of a message the wizard shows.
    QString says;
};

class ProtectedProfileTest : public TransferTest,
                             public testing::WithParamInterface<ProtectedProfileCase> {};

TEST_P(ProtectedProfileTest, TargetReceivesNothingWithoutConsent)
{
    adminExecute("create database `" + kTarget + "`");
    TConnectionRec rec = testServerProfile();
    rec.ReadOnly = GetParam().readOnly;
    rec.Production = GetParam().production;
    if (GetParam().jump) {
        // A jump host that does not answer: the server behind it cannot be reached.
        rec.Ssh = {.Host = "127.0.0.1", .Port = freeLocalPort(), .User = "nobody"};
    }
    const std::string path = services().Connections().SaveProfile(rec);
    services().Connections().LoadAll();
    auto form = open();
    QAction* item = profileItem(*form, std::filesystem::path(path).stem().string());
    ASSERT_NE(item, nullptr);
    item->trigger();
    answer = QMessageBox::No;
    form->butConnect->click();
    ASSERT_TRUE(waitUntil([&form] { return !form->IsBusy(); }));
    if (form->cbxDatabase->count() > 0) {
        chooseTarget(*form, false);
        driveToTheEnd(*form);
    }
    EXPECT_TRUE(said(GetParam().says))
        << (messages.empty() ? std::string("no message") : messages[0].text.toStdString());
    EXPECT_EQ(tableCount(kTarget), 0);
    EXPECT_FALSE(form->RunEnded());
}

INSTANTIATE_TEST_SUITE_P(Profiles, ProtectedProfileTest,
                         testing::Values(ProtectedProfileCase{"SshJump", true, false, false,
                                                              QStringLiteral("SSH tunnel through")},
                                         ProtectedProfileCase{"ReadOnly", false, true, false,
                                                              QStringLiteral("is read only")},
                                         ProtectedProfileCase{
                                             "Production", false, false, true,
                                             QStringLiteral("is a production server")}),
                         [](const auto& info) { return std::string(info.param.label); });

// After a Yes, a production profile's target takes the transfer: its sessions let the changes
// through.
TEST_F(TransferTest, ProductionTargetTakesTheTransferAfterAYes)
{
    TConnectionRec rec = testServerProfile();
    rec.Production = true;
    const std::string path = services().Connections().SaveProfile(rec);
    services().Connections().LoadAll();
    auto form = open();
    QAction* item = profileItem(*form, std::filesystem::path(path).stem().string());
    ASSERT_NE(item, nullptr);
    item->trigger();
    answer = QMessageBox::Yes;
    form->butConnect->click();
    ASSERT_TRUE(waitUntil([&form] { return !form->IsBusy(); }));
    chooseTarget(*form, true);
    driveToTheEnd(*form);
    ASSERT_TRUE(form->RunEnded());
    EXPECT_EQ(form->Outcome().End, TEngineOutcome::TEnd::Succeeded)
        << form->memReport->toPlainText().toStdString();
    EXPECT_TRUE(said(QStringLiteral("is a production server")));
    EXPECT_EQ(tableChecksums(kTarget), tableChecksums(kDb));
}

// Two profiles of one server and user are two items, each named by its profile.
TEST_F(TransferTest, ProfilesOfOneServerStaySeparateItems)
{
    TConnectionRec plain = testServerProfile();
    TConnectionRec readOnly = plain;
    readOnly.Database = "other";
    readOnly.ReadOnly = true;
    const std::string first = services().Connections().SaveProfile(plain);
    const std::string second = services().Connections().SaveProfile(readOnly);
    services().Connections().LoadAll();
    auto form = open();
    EXPECT_EQ(form->popProfiles->actions().size(), 2);
    EXPECT_NE(profileItem(*form, std::filesystem::path(first).stem().string()), nullptr);
    EXPECT_NE(profileItem(*form, std::filesystem::path(second).stem().string()), nullptr);
}

// Objects of the selection that the existing target database holds are named before they are
// replaced; a No leaves them as they were, a Yes replaces them.
struct ReplaceCase {
    QMessageBox::StandardButton answer;
    bool replaced;
};

class ReplaceTest : public TransferTest, public testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceTest, AsksBeforeReplacingObjectsOfTheTarget)
{
    adminExecute("create database `" + kTarget + "`");
    adminExecute("create table `" + kTarget + "`.a (id int primary key, mine text)");
    adminExecute("insert into `" + kTarget + "`.a values (7, 'keep me')");
    adminExecute("create procedure `" + kTarget + "`.p() begin select 1; end");
    auto form = open();
    connectTyped(*form);
    chooseTarget(*form, false);
    answer = GetParam().answer;
    driveToTheEnd(*form);
    ASSERT_EQ(messages.size(), 1u);
    const QString question = messages[0].text;
    EXPECT_TRUE(question.contains(QStringLiteral("Tables: a\n"))) << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("Routines: p"))) << question.toStdString();
    EXPECT_FALSE(question.contains(QStringLiteral("a, b"))) << question.toStdString();
    const std::string kept =
        adminScalar("select count(*) from information_schema.columns where "
                    "table_schema = '" +
                    kTarget + "' and table_name = 'a' and column_name = 'mine'");
    EXPECT_EQ(kept, GetParam().replaced ? "0" : "1");
    EXPECT_EQ(form->RunEnded(), GetParam().replaced);
}

INSTANTIATE_TEST_SUITE_P(Answers, ReplaceTest,
                         testing::Values(ReplaceCase{QMessageBox::No, false},
                                         ReplaceCase{QMessageBox::Yes, true}));

// "Create new database" with a name the server has is refused before anything is written.
TEST_F(TransferTest, CreateNewDatabaseRefusesAnExistingName)
{
    adminExecute("create database `" + kTarget + "`");
    adminExecute("create table `" + kTarget + "`.a (id int primary key, mine text)");
    auto form = open();
    connectTyped(*form);
    chooseTarget(*form, true);
    answer = QMessageBox::Yes;
    driveToTheEnd(*form);
    EXPECT_EQ(form->nb->currentWidget(), form->pageTransfer);
    EXPECT_TRUE(said(QStringLiteral("exists already")));
    EXPECT_EQ(adminScalar("select count(*) from information_schema.columns where table_schema = '" +
                          kTarget + "' and column_name = 'mine'"),
              "1");
}

// Several reading sessions say which lock they take on the source server; one says nothing.
TEST_F(TransferTest, SeveralSessionsNameTheirLock)
{
    auto form = open();
    connectTyped(*form);
    chooseTarget(*form, true);
    form->butProcessNext->click();
    ASSERT_EQ(form->nb->currentWidget(), form->pageOptions);
    EXPECT_TRUE(form->labJobsLock->isHidden());
    form->edJobs->setValue(2);
    EXPECT_FALSE(form->labJobsLock->isHidden());
    // The test server is MariaDB 10.4.1 or later: only commits wait, and nothing is asked.
    EXPECT_TRUE(form->labJobsLock->text().contains(QStringLiteral("block_commit")))
        << form->labJobsLock->text().toStdString();
    form->butProcessNext->click();
    EXPECT_EQ(form->nb->currentWidget(), form->pageObjects);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(form->edJobs->value(), 2);
}

// A cancel while the target waits on a lock stops the target's statement, and the objects the
// transfer created (not those it replaced) are dropped after a Yes.
TEST_F(TransferTest, CancelStopsTheTargetAndDropsWhatItCreated)
{
    adminExecute("create database `" + kTarget + "`");
    adminExecute("create table `" + kTarget + "`.b (id int primary key, mine text)");
    adminExecute("insert into `" + kTarget + "`.b values (7, 'keep me')");
    auto form = open();
    connectTyped(*form);
    chooseTarget(*form, false);
    answer = QMessageBox::Yes;
    // Table b of the target is locked: the transfer's drop of b waits.
    ASSERT_EQ(session.Execute("lock tables `" + kTarget + "`.b write").Error.Number, 0);
    for (int step = 0; step < 3; ++step) {
        ASSERT_TRUE(form->butProcessNext->isEnabled());
        form->butProcessNext->click();
        ASSERT_TRUE(waitUntil([&form] {
            return !form->IsBusy() || form->RunEnded() ||
                   form->nb->currentWidget() == form->pageProgress;
        }));
    }
    const auto waiting = [] {
        return adminScalar("select count(*) from information_schema.processlist where info like "
                           "'drop table if exists `b`%'") != "0";
    };
    const bool blocked = waitUntil(waiting);
    form->butCancel->click();
    const bool ended = waitUntil([&form] { return form->RunEnded(); }, 10000);
    session.Execute("unlock tables");
    ASSERT_TRUE(blocked);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(waitUntil([&form] { return !form->IsBusy(); }));
    EXPECT_EQ(form->Outcome().End, TEngineOutcome::TEnd::Cancelled);
    EXPECT_TRUE(said(QStringLiteral("created these objects")));
    EXPECT_TRUE(form->memReport->toPlainText().contains(
        QStringLiteral("What the transfer created was dropped.")))
        << form->memReport->toPlainText().toStdString();
    EXPECT_EQ(adminScalar("select group_concat(table_name) from information_schema.tables where "
                          "table_schema = '" +
                          kTarget + "'"),
              "b");
    EXPECT_EQ(adminScalar("select mine from `" + kTarget + "`.b"), "keep me");
}

// A cancelled transfer into a database it created offers to drop that database.
TEST_F(TransferTest, CancelOffersToDropTheDatabaseItCreated)
{
    adminExecute("create table `tessaly_ui_transfer`.big (id int primary key, pad varchar(200))");
    adminExecute("insert into `tessaly_ui_transfer`.big select seq, repeat('x', 200) "
                 "from `tessaly_ui_transfer`.seq_1_to_200000");
    auto form = open();
    connectTyped(*form);
    chooseTarget(*form, true);
    answer = QMessageBox::Yes;
    for (int step = 0; step < 3; ++step)
        form->butProcessNext->click();
    ASSERT_TRUE(
        waitUntil([&form] { return form->labProgress->text().contains(QStringLiteral("big")); }));
    ASSERT_FALSE(form->RunEnded()) << "the transfer ended before it could be cancelled";
    form->butCancel->click();
    ASSERT_TRUE(waitUntil([&form] { return form->RunEnded() && !form->IsBusy(); }));
    EXPECT_EQ(form->Outcome().End, TEngineOutcome::TEnd::Cancelled);
    EXPECT_TRUE(said(QStringLiteral("created the database")));
    EXPECT_EQ(adminScalar("select count(*) from information_schema.schemata where schema_name = '" +
                          kTarget + "'"),
              "0");
}

} // namespace
