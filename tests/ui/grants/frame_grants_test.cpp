/*
 * Exercises the grants view from its actions down to the server: altering and dropping accounts,
 * granting on databases, tables and routines, and giving and taking roles. A test opens a frame,
 * focuses an account, installs a RunDialog callback that fills in the dialog, and triggers an
 * action. It then waits until the frame has finished loading and focuses the account again before
 * it reads trees, tab captions or messages. Answers to message boxes come from the fixture's
 * `answer` or from an interceptor, and logins as the new account confirm what the server really
 * granted.
 */
#include "core/cache/cache_databases.h"
#include "tests/ui/grants/grants_ui_support.h"
#include "ui/grants/form_grants_object.h"
#include "ui/grants/form_grants_user.h"
#include "ui/grants/frame_grants.h"
#include "ui/grants/frame_grants_panels.h"
#include "ui/grants/privilege_list.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QListWidgetItem>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// With `on` false the rows are unchecked instead, which takes a privilege away in an alter dialog.
// A missing caption ends only this helper, not the test that called it.
void check(TPrivilegeList& list, std::initializer_list<const char*> keywords, bool on = true)
{
    for (const char* keyword : keywords) {
        const auto rows = list.lvPrivs->findItems(QString::fromLatin1(keyword), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1) << keyword;
        rows[0]->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
}

// The column of `tree` whose header reads `header`, or -1.
int columnOf(QTreeWidget* tree, const QString& header)
{
    for (int i = 0; i < tree->columnCount(); ++i) {
        if (tree->headerItem()->text(i) == header)
            return i;
    }
    return -1;
}

// The headers of the columns of `row` that hold "+".
QStringList plusColumns(QTreeWidget* tree, const QTreeWidgetItem* row)
{
    QStringList out;
    // Column 0 holds the row's caption. Other columns without privileges, such as the one reading
    // "Yes" in the account tree, drop out because their text is not "+".
    for (int i = 1; i < tree->columnCount(); ++i) {
        if (row->text(i) == QLatin1String("+"))
            out << tree->headerItem()->text(i);
    }
    return out;
}

// For the account tree these are user names without the host, so two accounts of one user look the
// same here.
QStringList rowCaptions(QTreeWidget* tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(0);
    return out;
}

class FrameGrantsTest : public GrantsUiTest {
protected:
    // A frame on `on` (the root session by default) with its accounts read.
    std::unique_ptr<TFrameGrants> openFrame(TCacheConnection* on = nullptr)
    {
        auto frame = std::make_unique<TFrameGrants>(on ? *on : session);
        // Reading goes on after this call returns; without the wait below the trees could still be
        // empty.
        frame->RefreshView();
        EXPECT_TRUE(settle(*frame));
        return frame;
    }
    // Needed after each triggered action too: the frame reads the accounts again, and rows or
    // messages looked at earlier may be out of date.
    static bool settle(TFrameGrants& frame)
    {
        return waitUntil([&frame] { return !frame.IsLoading(); });
    }
    // Waits for the pick lists of `dialog`.
    static bool listed(TFormGrantsObject& dialog)
    {
        return waitUntil([&dialog] { return !dialog.IsLoading(); });
    }
    // The caption carries the number of grants, as in "Tables: 1", so comparing it checks the
    // count as well.
    static QString tab(TFrameGrants& frame, QWidget* page)
    {
        return frame.pcMain->tabText(frame.pcMain->indexOf(page));
    }
    // Creates `user`@'%' with password "pw" and the global `privileges`, dropped after the test.
    void account(const std::string& user, const std::string& privileges = "usage")
    {
        // Registered before the account exists, so it is cleaned up even if one of the next
        // statements fails.
        dropLater(user, "%");
        adminExecute("create user '" + user + "'@'%' identified by 'pw'");
        // The default "usage" stands for no privileges, which leaves an account that can log in
        // and nothing more.
        adminExecute("grant " + privileges + " on *.* to '" + user + "'@'%'");
    }
};

TEST_F(FrameGrantsTest, AlterMovesTheAccountToAnotherHostWithOtherPrivileges)
{
    const std::string user = unique("alter");
    account(user, "select, process");
    // The account ends up under one of two hosts, depending on whether the change succeeds, so
    // both names are registered for removal.
    dropLater(user, "127.0.0.1");
    auto frame = openFrame();
    ASSERT_TRUE(frame->FocusAccount(QString::fromStdString(user), QStringLiteral("%")));
    EXPECT_EQ(frame->treeMain->currentItem()->text(2), QStringLiteral("Yes"));
    // Takes the place of running the dialog modally: it fills in the fields, clicks OK and hands
    // back the result code. The cast relies on the action triggered next opening exactly this
    // dialog type.
    frame->RunDialog = [](QDialog& d) {
        auto& dialog = static_cast<TFormGrantsUser&>(d);
        // Altering leaves the password alone unless this box is ticked; the login at the end of
        // the test depends on that.
        EXPECT_FALSE(dialog.chkPassword->isChecked());
        dialog.edHost->setText(QStringLiteral("127.0.0.1"));
        // The account starts with Select and Process; losing Process and gaining Insert must leave
        // Select and Insert in the row.
        check(*dialog.privileges, {"process"}, false);
        check(*dialog.privileges, {"insert"});
        EXPECT_TRUE(clickOk(dialog));
        return dialog.result();
    };
    frame->actEdit->trigger();
    ASSERT_TRUE(settle(*frame));
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    ASSERT_TRUE(frame->FocusAccount(QString::fromStdString(user), QStringLiteral("127.0.0.1")));
    // The old host must be gone, which tells a move from a copy.
    EXPECT_FALSE(frame->FocusAccount(QString::fromStdString(user), QStringLiteral("%")));
    const QTreeWidgetItem* row = frame->treeMain->currentItem();
    EXPECT_EQ(row->text(0), QString::fromStdString(user));
    EXPECT_EQ(plusColumns(frame->treeMain, row),
              (QStringList{QStringLiteral("Select"), QStringLiteral("Insert")}));
    // The password went along with the account.
    EXPECT_EQ(logIn(user, "pw"), 0);
}

TEST_F(FrameGrantsTest, DatabaseGrantReachesOnlyTheNamedDatabaseUnlessAPattern)
{
    const std::string user = unique("db");
    const std::string exact = unique("my_db");
    // In a database grant "_" stands for any single character, so an unescaped "my_db" would also
    // reach "myxdb".
    const std::string lookalike = unique("myxdb");
    account(user);
    databaseForTest(exact);
    databaseForTest(lookalike);
    session.Databases->Load();
    auto frame = openFrame();
    ASSERT_TRUE(frame->FocusAccount(QString::fromStdString(user), QStringLiteral("%")));
    // Creates one database grant through the dialog. The callback refers to this call's arguments,
    // so it is valid only until the call returns; the next call installs its own.
    const auto grant = [&](const std::string& name, bool pattern) {
        frame->RunDialog = [&](QDialog& d) {
            auto& dialog = static_cast<TFormGrantsDatabase&>(d);
            EXPECT_TRUE(listed(dialog));
            EXPECT_GE(dialog.cbxDatabase->findText(QString::fromStdString(exact)), 0);
            dialog.cbxDatabase->setEditText(QString::fromStdString(name));
            dialog.chkPattern->setChecked(pattern);
            // Naming a database is not enough: OK stays disabled until a privilege is checked.
            EXPECT_FALSE(dialog.butOk->isEnabled());
            check(*dialog.privileges, {"select"});
            EXPECT_TRUE(clickOk(dialog));
            return dialog.result();
        };
        frame->frameDatabases->actCreate->trigger();
        EXPECT_TRUE(settle(*frame));
    };
    grant(exact, false);
    // Logging in with a default database succeeds only if the account has some right on it, so
    // these two logins show where the grant reaches.
    EXPECT_EQ(logIn(user, "pw", exact), 0);
    EXPECT_NE(logIn(user, "pw", lookalike), 0);
    // No such database exists; as a pattern the name is still accepted, and its wildcards keep
    // their meaning.
    grant(unique("my_x%"), true);
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    ASSERT_TRUE(frame->FocusAccount(QString::fromStdString(user), QStringLiteral("%")));
    const QStringList rows = rowCaptions(frame->frameDatabases->treeMain);
    EXPECT_TRUE(rows.contains(QString::fromStdString(exact))) << rows.join(',').toStdString();
    // unique() returns the same name for the same argument, so this finds the grant made above.
    // The suffix sets a pattern apart from a literal name.
    EXPECT_TRUE(rows.contains(QString::fromStdString(unique("my_x%")) + " (pattern)"))
        << rows.join(',').toStdString();
    EXPECT_EQ(tab(*frame, frame->tshDatabases), QStringLiteral("Databases: 2"));
}

TEST_F(FrameGrantsTest, TableAndRoutineGrantsShowInTheirPanelsAndAreRevoked)
{
    const std::string user = unique("obj");
    const std::string db = unique("objects");
    account(user);
    databaseForTest(db);
    adminExecute("create table `" + db + "`.t (id int)");
    adminExecute("create procedure `" + db + "`.p() begin end");
    auto frame = openFrame();
    ASSERT_TRUE(frame->FocusAccount(QString::fromStdString(user), QStringLiteral("%")));
    EXPECT_EQ(tab(*frame, frame->tshTables), QStringLiteral("Tables: 0"));
    // The routines panel is used through this pointer further down, so a frame without one ends
    // the test here.
    ASSERT_NE(frame->frameRoutines, nullptr);

    frame->RunDialog = [&](QDialog& d) {
        auto& dialog = static_cast<TFormGrantsTable&>(d);
        EXPECT_TRUE(listed(dialog));
        // Choosing a database starts another read, this time of its tables, hence the second wait
        // before the table box is looked at.
        dialog.cbxDatabase->setEditText(QString::fromStdString(db));
        EXPECT_TRUE(listed(dialog));
        EXPECT_EQ(dialog.cbxTable->count(), 1);
        dialog.cbxTable->setEditText(QStringLiteral("t"));
        check(*dialog.privileges, {"select", "update"});
        EXPECT_TRUE(clickOk(dialog));
        return dialog.result();
    };
    frame->frameTables->actCreate->trigger();
    ASSERT_TRUE(settle(*frame));
    frame->RunDialog = [&](QDialog& d) {
        auto& dialog = static_cast<TFormGrantsRoutine&>(d);
        EXPECT_TRUE(listed(dialog));
        dialog.cbxDatabase->setCurrentIndex(
            dialog.cbxDatabase->findText(QString::fromStdString(db)));
        // Procedures and functions share one box, so the caption starts with the kind of routine.
        EXPECT_EQ(dialog.cbxRoutine->itemText(0), QStringLiteral("proc - p"));
        dialog.cbxRoutine->setCurrentIndex(0);
        check(*dialog.privileges, {"execute"});
        EXPECT_TRUE(clickOk(dialog));
        return dialog.result();
    };
    frame->frameRoutines->actCreate->trigger();
    ASSERT_TRUE(settle(*frame));
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();

    ASSERT_TRUE(frame->FocusAccount(QString::fromStdString(user), QStringLiteral("%")));
    // Grants on a table or a routine are not counted as grants on their database.
    EXPECT_EQ(tab(*frame, frame->tshDatabases), QStringLiteral("Databases: 0"));
    EXPECT_EQ(tab(*frame, frame->tshTables), QStringLiteral("Tables: 1"));
    EXPECT_EQ(tab(*frame, frame->tshRoutines), QStringLiteral("Routines: 1"));
    QTreeWidget* tables = frame->frameTables->treeMain;
    ASSERT_EQ(tables->topLevelItemCount(), 1);
    EXPECT_EQ(tables->topLevelItem(0)->text(0), QString::fromStdString(db + ".t"));
    EXPECT_EQ(plusColumns(tables, tables->topLevelItem(0)),
              (QStringList{QStringLiteral("Select"), QStringLiteral("Update")}));
    QTreeWidget* routines = frame->frameRoutines->treeMain;
    ASSERT_EQ(routines->topLevelItemCount(), 1);
    EXPECT_EQ(routines->topLevelItem(0)->text(0), QString::fromStdString("proc - " + db + ".p"));
    EXPECT_EQ(plusColumns(routines, routines->topLevelItem(0)), QStringList{"Exec"});
    // The column exists although the one table row has no "+" in it: columns do not depend on the
    // privileges in use.
    EXPECT_GE(columnOf(tables, QStringLiteral("ShView")), 0);

    answer = QMessageBox::Yes;
    frame->frameTables->treeMain->setCurrentItem(tables->topLevelItem(0));
    frame->frameTables->actDrop->trigger();
    ASSERT_TRUE(settle(*frame));
    // Revoking asks exactly one question, and it has to name the object.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QString::fromStdString(db + ".t")));
    ASSERT_TRUE(frame->FocusAccount(QString::fromStdString(user), QStringLiteral("%")));
    EXPECT_EQ(tab(*frame, frame->tshTables), QStringLiteral("Tables: 0"));
    // Only the selected table grant goes; the routine grant of the same account and database
    // stays.
    EXPECT_EQ(tab(*frame, frame->tshRoutines), QStringLiteral("Routines: 1"));
}

TEST_F(FrameGrantsTest, DropAsksOnceForAnotherAccountAndTwiceForTheSessionsOwn)
{
    const std::string other = unique("other");
    const std::string admin = unique("admin");
    account(other);
    // "create user" is what lets this account drop others, and "select" lets it read the server's
    // grant tables.
    account(admin, "create user, select");
    // Declared before the frame, which works on this session by reference, so that it is destroyed
    // after it.
    TCacheConnection own;
    ASSERT_EQ(logIn(admin, "pw", "", &own), 0);
    auto frame = openFrame(&own);

    answer = QMessageBox::Yes;
    ASSERT_TRUE(frame->FocusAccount(QString::fromStdString(other), QStringLiteral("%")));
    frame->actDrop->trigger();
    ASSERT_TRUE(settle(*frame));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(frame->FocusAccount(QString::fromStdString(other), QStringLiteral("%")));

    // Yes, then No: the own account stays.
    messages.clear();
    int asked = 0;
    // Replaces the fixed answer with one that depends on the question's number. It has to record
    // the requests itself, as the checks below count them.
    SetMessageInterceptor([&](const TMessageRequest& request) {
        messages.push_back(request);
        return ++asked == 1 ? QMessageBox::Yes : QMessageBox::No;
    });
    ASSERT_TRUE(frame->FocusAccount(QString::fromStdString(admin), QStringLiteral("%")));
    frame->actDrop->trigger();
    ASSERT_TRUE(settle(*frame));
    ASSERT_EQ(messages.size(), 2u);
    // The second question must say that this is the session's own account and name it.
    EXPECT_TRUE(messages[1].text.contains(QStringLiteral("logged in")));
    EXPECT_TRUE(messages[1].text.contains(QString::fromStdString(admin)));
    EXPECT_TRUE(frame->FocusAccount(QString::fromStdString(admin), QStringLiteral("%")));
}

TEST_F(FrameGrantsTest, RolesAreListedApartFromAccountsAndGrantedToThem)
{
    const std::string role = unique("role");
    const std::string user = unique("member");
    roleForTest(role);
    account(user);
    auto frame = openFrame();
    const QString roleName = QString::fromStdString(role);
    EXPECT_FALSE(rowCaptions(frame->treeMain).contains(roleName));
    EXPECT_TRUE(rowCaptions(frame->treeRoles).contains(roleName));
    EXPECT_FALSE(frame->treeRoles->isHidden());

    // Brings the role to the state `held` through the alter dialog. It expects the opposite state
    // beforehand, so calls have to alternate.
    const auto setRole = [&](bool held) {
        ASSERT_TRUE(frame->FocusAccount(QString::fromStdString(user), QStringLiteral("%")));
        frame->RunDialog = [&](QDialog& d) {
            auto& dialog = static_cast<TFormGrantsUser&>(d);
            const auto rows = dialog.lvRoles->findItems(roleName, Qt::MatchExactly);
            EXPECT_EQ(rows.size(), 1);
            // A fatal assertion cannot be used in a lambda that returns a value, so a missing row
            // is reported and the dialog given up. The cast matches the int returned at the end.
            if (rows.size() != 1)
                return int(QDialog::Rejected);
            EXPECT_EQ(rows[0]->checkState() == Qt::Checked, !held);
            rows[0]->setCheckState(held ? Qt::Checked : Qt::Unchecked);
            EXPECT_TRUE(clickOk(dialog));
            return dialog.result();
        };
        frame->actEdit->trigger();
        ASSERT_TRUE(settle(*frame));
        ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
        ASSERT_TRUE(frame->FocusAccount(QString::fromStdString(user), QStringLiteral("%")));
        // Looked up only after the reload and the new focus, so that it shows what the server
        // stored and not what the dialog held.
        const auto& roles = frame->FocusedAccount()->GrantedRoles;
        EXPECT_EQ(roles.size(), held ? 1u : 0u);
    };
    // A fresh account holds no role, so granting has to come first.
    setRole(true);
    setRole(false);
}

} // namespace
