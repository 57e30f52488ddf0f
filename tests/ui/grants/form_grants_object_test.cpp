#include "core/cache/grants_objects.h"
#include "tests/ui/grants/grants_ui_support.h"
#include "ui/grants/form_grants_object.h"
#include "ui/grants/privilege_list.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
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

} // namespace
