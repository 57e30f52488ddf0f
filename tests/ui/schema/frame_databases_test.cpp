/*
 * Drives the database browser against a live test server and checks its lists, tab captions and
 * commands. A test recreates the schema, connects the fixture's session, builds a TFrameDatabases
 * on it, and then alternates a user step (pick, tab switch, trigger) with a wait for the
 * background read that the step starts. Message boxes are answered from `answer` and recorded in
 * `messages`. Input dialogs go through RunDialog, which a test sets before the action so that a
 * lambda fills in the form and returns its result.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/schema/form_edit_database.h"
#include "ui/schema/form_routine.h"
#include "ui/schema/form_view.h"
#include "ui/schema/frame_database.h"
#include "ui/schema/frame_database_routines.h"
#include "ui/schema/frame_database_tables.h"
#include "ui/schema/frame_database_views.h"
#include "ui/schema/frame_databases.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// The SQL literals in this file spell the name out, so a change here has to be made there as well.
constexpr const char* kDb = "tessaly_ui_schema";

// The session stays unconnected after SetUp: a test picks a server-wide or a database-bound
// session through connect().
class FrameDatabasesTest : public UiTest {
protected:
    void SetUp() override
    {
        startServices();
        recreateTestDatabase(kDb);
        // `T` and `t` differ in case alone, so the server has to keep table names case-sensitive;
        // otherwise the second create is refused as a duplicate. The view comes after `T` because
        // it selects from it.
        for (const char* sql :
             {"create table `tessaly_ui_schema`.`T` (id int primary key) engine=InnoDB",
              "create table `tessaly_ui_schema`.`t` (id int) engine=MyISAM",
              "create table `tessaly_ui_schema`.`Ar` (id int) engine=Aria",
              "create view `tessaly_ui_schema`.v as select id from `tessaly_ui_schema`.`T`",
              "create function `tessaly_ui_schema`.f1() returns int return 1",
              "create procedure `tessaly_ui_schema`.p1() begin end"})
            adminExecute(sql);
    }

    // An empty name leaves the session without a default database. The helper returns void because
    // ASSERT_EQ leaves the function with a plain return.
    void connect(const std::string& database = "")
    {
        TMySQLError error;
        TConnectParams params = testServerParams();
        params.database = database;
        session.Connect(params, false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
    }

    // Gives the first column in the tree's own order, so comparing the result checks the sorting
    // along with the content.
    static QStringList names(QTreeWidget* tree)
    {
        QStringList result;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            // A hidden row still counts in topLevelItemCount(), so it has to be skipped to get
            // what the user sees.
            if (!tree->topLevelItem(i)->isHidden())
                result << tree->topLevelItem(i)->text(0);
        }
        return result;
    }

    // Waits until the view's worker has read the lists.
    static bool settle(TFrameDatabases& view)
    {
        return waitUntil([&view] { return !view.IsLoading(); });
    }

    // Finds the tab by its page, so the result does not depend on the tab order. A page that is
    // not in the tab widget gives index -1 and an empty text, which fails the comparison.
    static QString tabText(TFrameDatabase* page, QWidget* tab)
    {
        return page->pcMain->tabText(page->pcMain->indexOf(tab));
    }

    // A fixture member, so it outlives the views that the tests build on it as locals.
    TCacheConnection session;
};

TEST_F(FrameDatabasesTest, ListsTablesByExactNameWithCountsInTheTabCaptions)
{
    connect();
    std::vector<bool> busy;
    TFrameDatabases view(session, [&busy](bool on) { busy.push_back(on); });
    // Nothing waits between this call and the two checks below it, so they still meet the view in
    // its loading state.
    ASSERT_TRUE(view.PickDatabase(QString::fromLatin1(kDb)));
    // The lists are read off the GUI thread; the view waits disabled meanwhile.
    EXPECT_TRUE(view.IsLoading());
    EXPECT_FALSE(view.nb->isEnabled());
    ASSERT_TRUE(settle(view));
    EXPECT_TRUE(view.nb->isEnabled());
    // One switch to busy and one back: the whole pick reports a single pair, however many lists it
    // reads.
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    EXPECT_EQ(view.nb->currentWidget(), view.pageMain);
    TFrameDatabase* page = view.frameDatabase;
    // `T`, `t` and `Ar` make three; the view `v` is counted in its own tab and not here. The two
    // routines are one function and one procedure.
    EXPECT_EQ(tabText(page, page->tshTables), QStringLiteral("Tables: 3"));
    EXPECT_EQ(tabText(page, page->tshViews), QStringLiteral("Views: 1"));
    EXPECT_EQ(tabText(page, page->tshRoutines), QStringLiteral("Routines: 2"));

    QTreeWidget* tables = page->frameTables->tree;
    // "T" sorts before "t", which agrees with the byte order 0x54 < 0x74. The tests below rely on
    // this order when they use row numbers.
    EXPECT_EQ(names(tables), (QStringList{"Ar", "T", "t"}));
    // An engine without a code of its own is listed with the server's text.
    EXPECT_EQ(tables->topLevelItem(0)->text(TFrameDatabaseTables::kColEngine),
              QStringLiteral("Aria"));
    // Row 2 is `t`, created as MyISAM, while `T` is InnoDB. The engine thus shows that the two
    // names were not taken for one table.
    EXPECT_EQ(tables->topLevelItem(2)->text(TFrameDatabaseTables::kColEngine),
              QStringLiteral("MyISAM"));

    // The filter ignores case: "AR" finds "Ar", and neither "T" nor "t" contains it.
    page->frameTables->edFilter->setText(QStringLiteral("AR"));
    EXPECT_EQ(names(tables), (QStringList{"Ar"}));
    page->frameTables->edFilter->clear();
    EXPECT_EQ(names(tables).size(), 3);

    // The caption already had its count, but the rows of this tab are checked only after another
    // wait, as a tab switch can start a read.
    page->pcMain->setCurrentWidget(page->tshViews);
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(names(page->frameViews->tree), (QStringList{"v"}));
    page->pcMain->setCurrentWidget(page->tshRoutines);
    ASSERT_TRUE(settle(view));
    // Procedures first.
    EXPECT_EQ(names(page->frameRoutines->tree), (QStringList{"p1", "f1"}));
}

// With a database given at connect there is nothing to choose: RefreshView alone leads to the
// database page, without PickDatabase, and the selector and the create and drop commands stay
// disabled.
TEST_F(FrameDatabasesTest, DatabaseBoundSessionShowsOnlyItsDatabase)
{
    connect(kDb);
    TFrameDatabases view(session);
    view.RefreshView();
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view.cbxDatabases->count(), 1);
    EXPECT_EQ(view.cbxDatabases->currentText(), QString::fromLatin1(kDb));
    EXPECT_FALSE(view.cbxDatabases->isEnabled());
    EXPECT_FALSE(view.actDrop->isEnabled());
    EXPECT_FALSE(view.actCreate->isEnabled());
    EXPECT_EQ(view.nb->currentWidget(), view.pageMain);
    EXPECT_EQ(names(view.frameDatabase->frameTables->tree).size(), 3);
}

TEST_F(FrameDatabasesTest, DroppingTheFocusedTableFocusesTheFirstRemainingOne)
{
    connect();
    TFrameDatabases view(session);
    ASSERT_TRUE(view.PickDatabase(QString::fromLatin1(kDb)));
    ASSERT_TRUE(settle(view));
    TFrameDatabaseTables* tables = view.frameDatabase->frameTables;
    // Row 2 of Ar, T, t. Focusing it starts a read, so the test settles before it uses the
    // commands.
    tables->tree->setCurrentItem(tables->tree->topLevelItem(2)); // `t`
    ASSERT_TRUE(settle(view));
    ASSERT_EQ(tables->FocusedName(), QStringLiteral("t"));

    // Has to be set before the trigger, because the question is asked and answered while the
    // trigger runs.
    answer = QMessageBox::No;
    tables->actDrop->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Drop the table t?"));
    EXPECT_EQ(names(tables->tree).size(), 3);

    answer = QMessageBox::Yes;
    tables->actDrop->trigger();
    ASSERT_TRUE(settle(view));
    // One question for each of the two triggers; a third message would be an error from the drop.
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(names(tables->tree), (QStringList{"Ar", "T"}));
    // The dropped row was the last one, so a move to its neighbour would give "T". "Ar" shows that
    // the focus goes to the top of the list.
    EXPECT_EQ(tables->FocusedName(), QStringLiteral("Ar"));
    ASSERT_TRUE(tables->FocusedTable());
    // FocusedName is checked together with the cached table object, since both have to follow the
    // drop.
    EXPECT_EQ(tables->FocusedTable()->Name, "Ar");
    EXPECT_EQ(tabText(view.frameDatabase, view.frameDatabase->tshTables),
              QStringLiteral("Tables: 2"));
}

TEST_F(FrameDatabasesTest, CreatedDatabaseIsPickedAndAFailedCreateKeepsTheDialogOpen)
{
    // SetUp recreates kDb alone. A run that stopped early can leave this second database behind,
    // and the create below would then fail.
    adminExecute("drop database if exists tessaly_ui_schema_new");
    connect();
    TFrameDatabases view(session);
    // Runs inside actCreate->trigger(). The cast relies on that action opening a
    // TFormEditDatabase.
    view.RunDialog = [this](QDialog& shown) {
        auto& dialog = static_cast<TFormEditDatabase&>(shown);
        dialog.show();
        // The server refuses the name, which must give exactly one message and leave the dialog
        // open for a second try with another name.
        dialog.edDatabase->setText(QString::fromLatin1(kDb)); // exists already
        EXPECT_TRUE(clickOk(dialog));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(messages.size(), 1u);
        dialog.edDatabase->setText(QStringLiteral("tessaly_ui_schema_new"));
        EXPECT_TRUE(clickOk(dialog));
        return dialog.result();
    };
    view.actCreate->trigger();
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view.cbxDatabases->currentText(), QStringLiteral("tessaly_ui_schema_new"));
    EXPECT_EQ(view.nb->currentWidget(), view.pageMain);
    EXPECT_EQ(tabText(view.frameDatabase, view.frameDatabase->tshTables),
              QStringLiteral("Tables: 0"));
    adminExecute("drop database if exists tessaly_ui_schema_new");
}

TEST_F(FrameDatabasesTest, CreatedViewIsFocusedAndANonUpdatableViewHasNoCheckOption)
{
    connect();
    TFrameDatabases view(session);
    ASSERT_TRUE(view.PickDatabase(QString::fromLatin1(kDb)));
    ASSERT_TRUE(settle(view));
    TFrameDatabase* page = view.frameDatabase;
    page->pcMain->setCurrentWidget(page->tshViews);
    ASSERT_TRUE(settle(view));
    TFrameDatabaseViews* views = page->frameViews;
    views->RunDialog = [](QDialog& shown) {
        auto& dialog = static_cast<TFormView&>(shown);
        dialog.show();
        EXPECT_TRUE(dialog.chkCheckOption->isEnabled());
        dialog.edName->setText(QStringLiteral("constant"));
        // A select without a base table makes a view that cannot be updated, which the second half
        // of the test needs.
        dialog.edDefinition->SetText(QStringLiteral("select 1 as one"));
        EXPECT_TRUE(clickOk(dialog));
        return dialog.result();
    };
    views->actCreate->trigger();
    ASSERT_TRUE(settle(view));
    // The streamed text is evaluated only when the expectation fails, so messages[0] is read only
    // when there is a message.
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    EXPECT_EQ(names(views->tree), (QStringList{"constant", "v"}));
    EXPECT_EQ(views->FocusedName(), QStringLiteral("constant"));
    EXPECT_EQ(tabText(page, page->tshViews), QStringLiteral("Views: 2"));

    // Set by the lambda. Without it the test would pass if the dialog never opened, as the checks
    // inside would not run.
    bool opened = false;
    views->RunDialog = [&opened](QDialog& shown) {
        auto& dialog = static_cast<TFormView&>(shown);
        opened = true;
        EXPECT_TRUE(dialog.edName->isReadOnly());
        EXPECT_FALSE(dialog.chkCheckOption->isEnabled());
        // The server stores its own wording of the definition, with the alias in backquotes, so
        // the search is for that form and ignores case.
        EXPECT_TRUE(dialog.BuildSQL().contains(QStringLiteral("1 AS `one`"), Qt::CaseInsensitive))
            << dialog.BuildSQL().toStdString();
        return int(QDialog::Rejected);
    };
    views->actAlter->trigger();
    EXPECT_TRUE(opened);
}

TEST_F(FrameDatabasesTest, RoutineDialogWorksOnTheScriptAndFocusesTheNewRoutine)
{
    connect();
    TFrameDatabases view(session);
    ASSERT_TRUE(view.PickDatabase(QString::fromLatin1(kDb)));
    ASSERT_TRUE(settle(view));
    TFrameDatabase* page = view.frameDatabase;
    page->pcMain->setCurrentWidget(page->tshRoutines);
    ASSERT_TRUE(settle(view));
    TFrameDatabaseRoutines* routines = page->frameRoutines;
    routines->RunDialog = [](QDialog& shown) {
        auto& dialog = static_cast<TFormRoutine&>(shown);
        dialog.edName->setText(QStringLiteral("f0"));
        dialog.cbxReturns->setCurrentIndex(dialog.cbxReturns->findText(QStringLiteral("int")));
        dialog.show();
        EXPECT_TRUE(dialog.IsSQLPageShown());
        // isVisible() is false for every child of a dialog that is not shown, so this check means
        // something only after show().
        EXPECT_FALSE(dialog.butSwitch->isVisible());
        // The script is what runs: the body is completed there.
        dialog.editor->SetText(
            dialog.SQLText().replace(QStringLiteral("return;"), QStringLiteral("return 0;")));
        EXPECT_TRUE(clickOk(dialog));
        return dialog.result();
    };
    routines->actCreateFunction->trigger();
    ASSERT_TRUE(settle(view));
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    // Procedures lead, and the functions follow by name: f0 lands before f1 although it was
    // created later.
    EXPECT_EQ(names(routines->tree), (QStringList{"p1", "f0", "f1"}));
    EXPECT_EQ(routines->FocusedName(), QStringLiteral("f0"));

    // Row 0 is the procedure p1, so the script checked below is a procedure's.
    routines->tree->setCurrentItem(routines->tree->topLevelItem(0));
    bool opened = false;
    routines->RunDialog = [&opened](QDialog& shown) {
        auto& dialog = static_cast<TFormRoutine&>(shown);
        dialog.show();
        opened = true;
        const QString script = dialog.SQLText();
        // MariaDB replaces the routine in one statement: a refused create keeps the old one.
        EXPECT_TRUE(script.contains(QStringLiteral("create or replace definer=")))
            << script.toStdString();
        EXPECT_FALSE(script.contains(QStringLiteral("drop procedure"))) << script.toStdString();
        EXPECT_TRUE(script.contains(QStringLiteral("procedure `tessaly_ui_schema`.`p1`")))
            << script.toStdString();
        return int(QDialog::Rejected);
    };
    routines->actAlter->trigger();
    EXPECT_TRUE(opened);
}

} // namespace
