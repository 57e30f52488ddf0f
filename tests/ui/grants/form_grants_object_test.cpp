#include "core/cache/grants_objects.h"
#include "tests/ui/grants/grants_ui_support.h"
#include "ui/grants/form_grants_object.h"
#include "ui/grants/privilege_list.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The items of `box`, sorted.
QStringList items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    out.sort();
    return out;
}

// The items of `box` that contain `part`, in the box's order.
QStringList itemsWith(const QComboBox* box, const std::string& part)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemText(i).contains(QString::fromStdString(part)))
            out << box->itemText(i);
    }
    return out;
}

// Checks the privilege row captioned `keyword`.
void check(TPrivilegeList& list, const char* keyword)
{
    const auto rows = list.lvPrivs->findItems(QString::fromLatin1(keyword), Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1) << keyword;
    rows[0]->setCheckState(Qt::Checked);
}

class FormGrantsObjectTest : public GrantsUiTest {
protected:
    // `user`@'%', given `grant` (a GRANT statement to it without its "to" part) when not empty,
    // as listed by the session's account list.
    TGrantsUser& account(const std::string& user, const std::string& grant = "")
    {
        dropLater(user, "%");
        adminExecute("create user '" + user + "'@'%'");
        if (!grant.empty())
            adminExecute(grant + " to '" + user + "'@'%'");
        session.Users->Load();
        TGrantsUser* found = session.Users->Find(user, "%");
        EXPECT_NE(found, nullptr);
        return *found;
    }
    static bool listed(TFormGrantsObject& dialog)
    {
        return waitUntil([&dialog] { return !dialog.IsLoading(); });
    }
};

// The dialog shows before its lists arrive; a database picked while the tables of another one
// are read ends with the tables of the last one, and the typed table name stays.
TEST_F(FormGrantsObjectTest, TableListArrivesForTheLastChosenDatabase)
{
    const std::string first = unique("tables_a");
    const std::string second = unique("tables_b");
    databaseForTest(first);
    databaseForTest(second);
    adminExecute("create table `" + first + "`.a1 (id int)");
    adminExecute("create table `" + first + "`.a2 (id int)");
    adminExecute("create table `" + second + "`.b1 (id int)");
    TGrantsUser& user = account(unique("tables"));

    TFormGrantsTable dialog(TFormDialog::TMode::Create, user.Tables, nullptr);
    dialog.UpdateControls();
    // The lists reach the GUI thread through the event loop only.
    EXPECT_TRUE(dialog.IsLoading());
    EXPECT_FALSE(dialog.cbxDatabase->isEnabled());
    EXPECT_EQ(dialog.cbxDatabase->lineEdit()->placeholderText(), QStringLiteral("Loading..."));
    EXPECT_FALSE(dialog.butOk->isEnabled());
    ASSERT_TRUE(listed(dialog));
    EXPECT_TRUE(dialog.cbxDatabase->isEnabled());
    EXPECT_TRUE(dialog.cbxDatabase->lineEdit()->placeholderText().isEmpty());
    EXPECT_GE(dialog.cbxDatabase->findText(QString::fromStdString(first)), 0);
    EXPECT_GE(dialog.cbxDatabase->findText(QString::fromStdString(second)), 0);
    EXPECT_TRUE(dialog.cbxDatabase->currentText().isEmpty());

    dialog.cbxTable->setEditText(QStringLiteral("typed"));
    dialog.cbxDatabase->setEditText(QString::fromStdString(first));
    EXPECT_TRUE(dialog.IsLoading());
    EXPECT_FALSE(dialog.cbxTable->isEnabled());
    dialog.cbxDatabase->setEditText(QString::fromStdString(second));
    ASSERT_TRUE(listed(dialog));
    EXPECT_TRUE(dialog.cbxTable->isEnabled());
    EXPECT_EQ(items(dialog.cbxTable), QStringList{QStringLiteral("b1")});
    EXPECT_EQ(dialog.cbxTable->currentText(), QStringLiteral("typed"));

    dialog.cbxDatabase->setEditText(QString::fromStdString(first));
    ASSERT_TRUE(listed(dialog));
    EXPECT_EQ(items(dialog.cbxTable), (QStringList{QStringLiteral("a1"), QStringLiteral("a2")}));
    const auto rows =
        dialog.privileges->lvPrivs->findItems(QStringLiteral("select"), Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    rows[0]->setCheckState(Qt::Checked);
    EXPECT_TRUE(dialog.butOk->isEnabled());
}

// In alter mode the routine lists arrive with the grant's routine picked; the boxes stay fixed.
TEST_F(FormGrantsObjectTest, RoutineAlterPicksTheGrantsRoutineOnceListed)
{
    const std::string db = unique("routines");
    databaseForTest(db);
    adminExecute("create procedure `" + db + "`.p() begin end");
    adminExecute("create function `" + db + "`.f() returns int return 1");
    TGrantsUser& user = account(unique("routines"), "grant execute on function `" + db + "`.f");
    ASSERT_EQ(user.Routines.Count(), 1u);

    TFormGrantsRoutine dialog(TFormDialog::TMode::Alter, user.Routines, user.Routines.Items(0));
    dialog.UpdateControls();
    EXPECT_TRUE(dialog.IsLoading());
    EXPECT_FALSE(dialog.butOk->isEnabled());
    ASSERT_TRUE(listed(dialog));
    EXPECT_EQ(dialog.cbxDatabase->currentText(), QString::fromStdString(db));
    EXPECT_EQ(items(dialog.cbxRoutine),
              (QStringList{QStringLiteral("func - f"), QStringLiteral("proc - p")}));
    EXPECT_EQ(dialog.cbxRoutine->currentText(), QStringLiteral("func - f"));
    EXPECT_FALSE(dialog.cbxDatabase->isEnabled());
    EXPECT_FALSE(dialog.cbxRoutine->isEnabled());
    EXPECT_TRUE(dialog.butOk->isEnabled());
}

// The lists hold every name of the server in name order, letters of either case together,
// whatever order the server gives them in.
TEST_F(FormGrantsObjectTest, PickListsAreSortedByName)
{
    const std::string upper = unique("Bsort");
    const std::string lower = unique("asort");
    const std::string db = unique("csort");
    databaseForTest(upper);
    databaseForTest(lower);
    databaseForTest(db);
    for (const char* table : {"Bt", "at", "Ct"})
        adminExecute("create table `" + db + "`.`" + table + "` (id int)");
    for (const char* routine : {"Bp", "ap"})
        adminExecute("create procedure `" + db + "`.`" + routine + "`() begin end");
    adminExecute("create function `" + db + "`.`Cf`() returns int return 1");
    TGrantsUser& user = account(unique("sorted"));

    TFormGrantsTable tables(TFormDialog::TMode::Create, user.Tables, nullptr);
    ASSERT_TRUE(listed(tables));
    EXPECT_EQ(itemsWith(tables.cbxDatabase, "sort"),
              (QStringList{QString::fromStdString(lower), QString::fromStdString(upper),
                           QString::fromStdString(db)}));
    tables.cbxDatabase->setEditText(QString::fromStdString(db));
    ASSERT_TRUE(listed(tables));
    EXPECT_EQ(itemsWith(tables.cbxTable, "t"),
              (QStringList{QStringLiteral("at"), QStringLiteral("Bt"), QStringLiteral("Ct")}));

    TFormGrantsRoutine routines(TFormDialog::TMode::Create, user.Routines, nullptr);
    ASSERT_TRUE(listed(routines));
    routines.cbxDatabase->setCurrentIndex(
        routines.cbxDatabase->findText(QString::fromStdString(db)));
    EXPECT_EQ(itemsWith(routines.cbxRoutine, " - "),
              (QStringList{QStringLiteral("proc - ap"), QStringLiteral("proc - Bp"),
                           QStringLiteral("func - Cf")}));
}

// A name typed into a box stays that name, whether or not the list holds it, even where longer
// names start with it.
struct TypedNameCase {
    const char* name;
    // The box typed into: cbxDatabase, or cbxTable after the database was chosen.
    bool table;
    // The text typed; in cbxDatabase made the test's own by unique().
    const char* typed;
};
class TypedNameTest : public FormGrantsObjectTest,
                      public testing::WithParamInterface<TypedNameCase> {};

TEST_P(TypedNameTest, ATypedNameIsNeverCompletedIntoAnother)
{
    const TypedNameCase& c = GetParam();
    const std::string db = unique("typed");
    databaseForTest(db);
    databaseForTest(db + "_restored");
    adminExecute("create table `" + db + "`.actor (id int)");
    adminExecute("create view `" + db + "`.actor_info as select id from `" + db + "`.actor");
    TGrantsUser& user = account(unique("typed"));

    TFormGrantsTable dialog(TFormDialog::TMode::Create, user.Tables, nullptr);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    ASSERT_TRUE(listed(dialog));
    // Typed with the focus in the box, as the user types.
    const auto type = [](QComboBox* box, const QString& text) {
        box->setFocus();
        QTest::keyClicks(box->lineEdit(), text);
    };
    std::string expected;
    if (c.table) {
        dialog.cbxDatabase->setEditText(QString::fromStdString(db));
        ASSERT_TRUE(listed(dialog));
        type(dialog.cbxTable, QString::fromLatin1(c.typed));
        EXPECT_EQ(dialog.cbxTable->currentText(), QString::fromLatin1(c.typed));
        expected = "`" + db + "`.`" + c.typed + "`";
    } else {
        const std::string typed = unique(c.typed);
        type(dialog.cbxDatabase, QString::fromStdString(typed));
        ASSERT_TRUE(listed(dialog));
        EXPECT_EQ(dialog.cbxDatabase->currentText(), QString::fromStdString(typed));
        dialog.cbxTable->setEditText(QStringLiteral("t"));
        expected = "`" + typed + "`.`t`";
    }
    check(*dialog.privileges, "select");
    EXPECT_NE(dialog.BuildSQL().toStdString().find(expected), std::string::npos)
        << dialog.BuildSQL().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Boxes, TypedNameTest,
                         testing::Values(TypedNameCase{"DatabasePrefixOfTwo", false, "typ"},
                                         TypedNameCase{"DatabaseWhole", false, "typed"},
                                         TypedNameCase{"TablePrefixOfTwo", true, "act"},
                                         TypedNameCase{"TableWhole", true, "actor"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The SQL page offers OK only for a form the Dialog page accepts, and shows no statement for
// another: a table grant without the table's name.
TEST_F(FormGrantsObjectTest, TheSqlPageRefusesWhatTheDialogPageRefuses)
{
    const std::string db = unique("sqlpage");
    databaseForTest(db);
    TGrantsUser& user = account(unique("sqlpage"));
    TFormGrantsTable dialog(TFormDialog::TMode::Create, user.Tables, nullptr);
    ASSERT_TRUE(listed(dialog));
    dialog.cbxDatabase->setEditText(QString::fromStdString(db));
    ASSERT_TRUE(listed(dialog));
    check(*dialog.privileges, "select");
    EXPECT_FALSE(dialog.butOk->isEnabled());
    dialog.butSwitch->click();
    ASSERT_TRUE(dialog.IsSQLPageShown());
    EXPECT_FALSE(dialog.butOk->isEnabled());
    EXPECT_TRUE(dialog.SQLText().trimmed().isEmpty()) << dialog.SQLText().toStdString();

    dialog.butSwitch->click();
    dialog.cbxTable->setEditText(QStringLiteral("t"));
    EXPECT_TRUE(dialog.butOk->isEnabled());
    dialog.butSwitch->click();
    EXPECT_TRUE(dialog.butOk->isEnabled());
    EXPECT_TRUE(dialog.SQLText().contains(QStringLiteral("`t`")));
}

// A grant on a routine the server no longer has is listed, marked missing, and can be revoked.
TEST_F(FormGrantsObjectTest, AGrantOnAMissingRoutineCanBeEdited)
{
    const std::string db = unique("gone");
    databaseForTest(db);
    const std::string name = unique("gone");
    dropLater(name, "%");
    adminExecute("create user '" + name + "'@'%'");
    // The grant of a routine dropped since: the server keeps such a row.
    adminExecute("insert into mysql.procs_priv (host, db, user, routine_name, routine_type, "
                 "grantor, proc_priv) values ('%', '" +
                 db + "', '" + name +
                 "', 'p', 'PROCEDURE', 'root@localhost', "
                 "'Execute,Alter Routine')");
    adminExecute("flush privileges");
    session.Users->Load();
    TGrantsUser* found = session.Users->Find(name, "%");
    ASSERT_NE(found, nullptr);
    TGrantsUser& user = *found;
    ASSERT_EQ(user.Routines.Count(), 1u);

    TFormGrantsRoutine dialog(TFormDialog::TMode::Alter, user.Routines, user.Routines.Items(0));
    ASSERT_TRUE(listed(dialog));
    EXPECT_EQ(dialog.cbxDatabase->currentText(), QString::fromStdString(db));
    EXPECT_EQ(dialog.cbxRoutine->currentText(), QStringLiteral("proc - p (missing)"));
    ASSERT_TRUE(dialog.butOk->isEnabled());
    const auto rows =
        dialog.privileges->lvPrivs->findItems(QStringLiteral("alter routine"), Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    rows[0]->setCheckState(Qt::Unchecked);
    const std::string sql = dialog.BuildSQL().toStdString();
    EXPECT_TRUE(clickOk(dialog));
    ASSERT_EQ(dialog.result(), QDialog::Accepted)
        << (messages.empty() ? "" : messages[0].text.toStdString());
    EXPECT_EQ(column(session, "select proc_priv from mysql.procs_priv where user = '" + name +
                                  "' and db = '" + db + "'"),
              std::vector<std::string>{"Execute"})
        << sql;
}

} // namespace
