/*
 * Tests the browser of a single table inside the whole database view: its tabs for fields,
 * indexes, foreign keys, triggers and data, and the dialogs that change them. SetUp builds a small
 * schema and a view on it; a test then focuses a table, switches to a tab, settles and looks at
 * the result. Reads and writes run on a worker and their results come in through the event loop,
 * so a check before settle() sees the busy state and one after it sees the new content. Dialogs
 * are played by RunDialog lambdas, which have to be set before the action is triggered.
 */
#include "core/cache/cache_connection.h"
#include "core/db/my_query.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/schema/form_field.h"
#include "ui/schema/form_foreign_key.h"
#include "ui/schema/form_index.h"
#include "ui/schema/form_trigger.h"
#include "ui/schema/frame_database.h"
#include "ui/schema/frame_database_tables.h"
#include "ui/schema/frame_database_views.h"
#include "ui/schema/frame_databases.h"
#include "ui/schema/frame_table.h"
#include "ui/schema/frame_table_data.h"
#include "ui/schema/frame_table_fields.h"
#include "ui/schema/frame_table_foreign_keys.h"
#include "ui/schema/frame_table_indexes.h"
#include "ui/schema/frame_table_triggers.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// The SQL literals below repeat this name and have to change with it.
constexpr const char* kDb = "tessaly_ui_table";

class FrameTableTest : public UiTest {
protected:
    void SetUp() override
    {
        startServices();
        recreateTestDatabase(kDb);
        // `parent` comes first because the foreign key, the view and the trigger all refer to it.
        // The trigger turns inserted names into upper case, which matters for the rows that tests
        // insert later.
        for (const char* sql :
             {"create table tessaly_ui_table.parent (id int primary key, name varchar(20), "
              "key ix_name (name(10))) engine=InnoDB",
              "create table tessaly_ui_table.child (id int, pid int, constraint fk_parent "
              "foreign key (pid) references tessaly_ui_table.parent (id) on delete cascade) "
              "engine=InnoDB",
              "create table tessaly_ui_table.mine (id int) engine=MyISAM",
              "create view tessaly_ui_table.v as select id from tessaly_ui_table.parent",
              "create trigger tessaly_ui_table.tr_parent before insert on tessaly_ui_table.parent "
              "for each row set new.name = upper(new.name)"})
            adminExecute(sql);
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
        // Built only after the connection is up, which is why the member is a pointer and not an
        // object.
        view = std::make_unique<TFrameDatabases>(session);
        ASSERT_TRUE(view->PickDatabase(QString::fromLatin1(kDb)));
        ASSERT_TRUE(waitUntil([this] { return !view->IsLoading(); }));
    }

    // Focuses the table `name` in the Tables tab and returns its browser.
    TFrameTable* focusTable(const QString& name)
    {
        TFrameDatabaseTables* tables = view->frameDatabase->frameTables;
        for (int i = 0; i < tables->tree->topLevelItemCount(); ++i) {
            if (tables->tree->topLevelItem(i)->text(0) == name)
                tables->tree->setCurrentItem(tables->tree->topLevelItem(i));
        }
        // An unknown name leaves the focus where it was, and this reports it. ASSERT cannot be
        // used here, since the function returns a value.
        EXPECT_EQ(tables->FocusedName(), name);
        settle();
        return tables->frameTable;
    }

    // Waits until the view's reads have ended and their results are shown.
    void settle()
    {
        ASSERT_TRUE(waitUntil([this] { return !view->IsLoading(); }));
    }

    // Returns the first row whose first column equals `key` exactly, or null. Tests that expect a
    // new row assert on the result before using it.
    static QTreeWidgetItem* row(QTreeWidget* tree, const QString& key)
    {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            if (tree->topLevelItem(i)->text(0) == key)
                return tree->topLevelItem(i);
        }
        return nullptr;
    }

    // Looks the tab up by its page, so the tab order does not matter.
    static bool tabVisible(TFrameTable* table, QWidget* tab)
    {
        return table->pcMain->isTabVisible(table->pcMain->indexOf(tab));
    }

    TCacheConnection session;
    // Declared after the session, so it is destroyed before the session it was built on.
    std::unique_ptr<TFrameDatabases> view;
};

// Focuses a second table while the first is still being read. The tree has to go on accepting a
// new focus during the read, while the commands are disabled until the last read has ended.
TEST_F(FrameTableTest, AFocusDuringARunningReadShowsTheNewerTableAndTheCommandsWait)
{
    TFrameDatabaseTables* tables = view->frameDatabase->frameTables;
    TFrameTable* table = tables->frameTable;
    // Shows that the commands start out enabled, so that finding them disabled below is the effect
    // of the read.
    ASSERT_TRUE(tables->actDrop->isEnabled());
    ASSERT_TRUE(table->frameFields->actCreate->isEnabled());
    tables->tree->setCurrentItem(row(tables->tree, QStringLiteral("mine")));
    // The read of `mine` runs on the worker; its result arrives only through the event loop.
    EXPECT_TRUE(view->IsLoading());
    EXPECT_TRUE(table->IsReading());
    EXPECT_FALSE(view->tbMain->isEnabled());
    EXPECT_FALSE(tables->actDrop->isEnabled());
    EXPECT_FALSE(tables->actCreate->isEnabled());
    EXPECT_FALSE(tables->actRefresh->isEnabled());
    EXPECT_FALSE(table->frameFields->actCreate->isEnabled());

    // No settle() stands before this line: the read of `mine` has not been delivered yet when the
    // focus moves on.
    tables->tree->setCurrentItem(row(tables->tree, QStringLiteral("parent")));
    settle();
    EXPECT_FALSE(table->IsReading());
    QTreeWidget* fields = table->frameFields->tree;
    // `mine` has one field and `parent` has two, so the count tells which of the two reads is
    // shown at the end.
    ASSERT_EQ(fields->topLevelItemCount(), 2);
    EXPECT_EQ(fields->topLevelItem(0)->text(0), QStringLiteral("id"));
    EXPECT_EQ(fields->topLevelItem(1)->text(0), QStringLiteral("name"));
    EXPECT_TRUE(view->tbMain->isEnabled());
    EXPECT_TRUE(tables->actDrop->isEnabled());
    EXPECT_TRUE(tables->actCreate->isEnabled());
    EXPECT_TRUE(table->frameFields->actCreate->isEnabled());

    // The Data tab reads its page the same way.
    table->pcMain->setCurrentWidget(table->tshData);
    EXPECT_TRUE(table->IsReading());
    settle();
    // The columns id and name; the test checks the grid's shape only, as `parent` has no rows
    // here.
    EXPECT_EQ(table->frameData->dbg->model()->columnCount(), 2);
}

TEST_F(FrameTableTest, ClosingWithHeldDataChangesAsksToApplyDiscardOrStay)
{
    // Gives the grid one row, without which there would be no cell to edit.
    adminExecute("insert into tessaly_ui_table.parent values (1, 'A')");
    // No data has been edited, so closing needs no question.
    EXPECT_TRUE(view->CanClose());
    TFrameTable* table = focusTable(QStringLiteral("parent"));
    table->pcMain->setCurrentWidget(table->tshData);
    settle();
    QAbstractItemModel* model = table->frameData->dbg->model();
    ASSERT_TRUE(model->setData(model->index(0, 1), QStringLiteral("held")));
    answer = QMessageBox::Cancel;
    // The question comes from the data tab but has to reach the outermost view: Cancel there keeps
    // the whole view open.
    EXPECT_FALSE(view->CanClose());
    ASSERT_EQ(messages.size(), 1u);
    answer = QMessageBox::Discard;
    EXPECT_TRUE(view->CanClose());
    EXPECT_FALSE(table->frameData->HasHeldChanges());
}

// A second connection locks the row, so the write hangs for as long as the test wants. The busy
// state can then be checked without racing the worker, and the commit lets the write go through.
TEST_F(FrameTableTest, ApplyWaitsForALockedRowOnTheWorkerWhileTheBrowserIsBusy)
{
    // The insert trigger stores the names as A and B.
    adminExecute("insert into tessaly_ui_table.parent values (1, 'a'), (2, 'b')");
    TFrameDatabaseTables* tables = view->frameDatabase->frameTables;
    TFrameTable* table = focusTable(QStringLiteral("parent"));
    table->pcMain->setCurrentWidget(table->tshData);
    settle();
    TFrameTableData* data = table->frameData;
    QAbstractItemModel* model = data->dbg->model();
    // Makes sure that the edited row is the one with id 1, which is the row locked below.
    ASSERT_EQ(model->data(model->index(0, 0)).toString(), QStringLiteral("1"));
    ASSERT_TRUE(model->setData(model->index(0, 1), QStringLiteral("written")));

    // Another connection holds the row until it commits.
    TCacheConnection locker;
    TMySQLError error;
    locker.Connect(testServerParams(), false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    // The transaction is needed to keep the lock: with autocommit, `for update` would release the
    // row as soon as the select ends.
    for (const char* sql :
         {"start transaction", "select * from tessaly_ui_table.parent where id = 1 for update"})
        ASSERT_EQ(locker.Execute(sql).Error.Number, 0) << sql;

    // The update now waits for the locked row, so every check up to the commit meets a write in
    // progress.
    data->actApply->trigger();
    EXPECT_TRUE(data->IsWriting());
    EXPECT_TRUE(table->IsWriting());
    EXPECT_TRUE(view->IsLoading());
    // isHidden() is used because the view itself is never shown here, and isVisible() would be
    // false for all its children.
    EXPECT_FALSE(table->pbReading->isHidden());
    EXPECT_FALSE(data->dbg->isEnabled());
    // The commands of the neighbouring frames are included, as a write in the data tab blocks the
    // table list and the fields tab too.
    for (QAction* act : {data->actApply, data->actCancel, data->actAppend, data->actDelete,
                         data->actRefresh, data->actAll, data->actExport, data->actImport,
                         tables->actDrop, tables->actCreate, table->frameFields->actCreate})
        EXPECT_FALSE(act->isEnabled()) << act->objectName().toStdString();
    EXPECT_FALSE(view->tbMain->isEnabled());
    // The edit counts as held until the write has succeeded, so a failure would lose nothing.
    EXPECT_TRUE(data->HasHeldChanges());
    // Leaving the table or closing waits for the write without asking.
    tables->tree->setCurrentItem(row(tables->tree, QStringLiteral("mine")));
    // The focus change above was refused: the tree is back on the table being written.
    EXPECT_EQ(tables->FocusedName(), QStringLiteral("parent"));
    EXPECT_FALSE(view->CanClose());
    // No question was asked, because apply or discard cannot be chosen while the write is under
    // way.
    EXPECT_TRUE(messages.empty());

    // Releases the row, after which the waiting update can finish.
    ASSERT_EQ(locker.Execute("commit").Error.Number, 0);
    // Waits for the write first and then settles, so that a read following the write has ended
    // too.
    ASSERT_TRUE(waitUntil([data] { return !data->IsWriting(); }));
    settle();
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    EXPECT_FALSE(data->HasHeldChanges());
    EXPECT_FALSE(table->IsWriting());
    EXPECT_TRUE(table->pbReading->isHidden());
    EXPECT_TRUE(data->dbg->isEnabled());
    EXPECT_FALSE(data->actApply->isEnabled());
    EXPECT_TRUE(data->actRefresh->isEnabled());
    EXPECT_TRUE(data->actExport->isEnabled());
    EXPECT_TRUE(tables->actDrop->isEnabled());
    EXPECT_TRUE(view->tbMain->isEnabled());
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), QStringLiteral("written"));
    TQueryResult result;
    // The value keeps its lower case, since the trigger fires on insert and this was an update.
    session.OpenQuery("select name from tessaly_ui_table.parent where id = 1", result);
    ASSERT_TRUE(result.DataSet);
    EXPECT_EQ(result.DataSet->value(0), "written");
    EXPECT_TRUE(view->CanClose());
}

TEST_F(FrameTableTest, AFailedApplyOnTheWorkerShowsTheErrorAndKeepsTheChanges)
{
    adminExecute("insert into tessaly_ui_table.parent values (1, 'a'), (2, 'b')");
    TFrameTable* table = focusTable(QStringLiteral("parent"));
    table->pcMain->setCurrentWidget(table->tshData);
    settle();
    TFrameTableData* data = table->frameData;
    QAbstractItemModel* model = data->dbg->model();
    // Changes id 1 to 2, which the second row already has, so the primary key makes the server
    // refuse the update.
    ASSERT_TRUE(model->setData(model->index(0, 0), QStringLiteral("2")));
    data->actApply->trigger();
    // The refusal is known only after the worker has run, so the write starts like a good one.
    EXPECT_TRUE(data->IsWriting());
    settle();
    EXPECT_FALSE(data->IsWriting());
    ASSERT_EQ(messages.size(), 1u);
    // Looks for one word of the server's own error text, which shows that the message reaches the
    // user.
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("Duplicate")))
        << messages[0].text.toStdString();
    EXPECT_TRUE(data->HasHeldChanges());
    EXPECT_TRUE(data->actApply->isEnabled());
    EXPECT_TRUE(data->actCancel->isEnabled());
    // The cell still shows the refused 2 and not the stored 1, so the user can correct it or
    // cancel.
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), QStringLiteral("2"));
}

TEST_F(FrameTableTest, FieldsShowKeysAndForeignKeyMembership)
{
    TFrameTable* table = focusTable(QStringLiteral("child"));
    QTreeWidget* fields = table->frameFields->tree;
    ASSERT_EQ(fields->topLevelItemCount(), 2);
    EXPECT_EQ(fields->topLevelItem(0)->text(0), QStringLiteral("id"));
    QTreeWidgetItem* pid = row(fields, QStringLiteral("pid"));
    ASSERT_TRUE(pid);
    EXPECT_EQ(pid->text(TFrameTableFields::kColForeign), QStringLiteral("Yes"));
    // The index was not asked for in SetUp: InnoDB adds one for the column of a foreign key, and
    // as it is not unique the column shows as "Multiple".
    EXPECT_EQ(pid->text(TFrameTableFields::kColKey), QStringLiteral("Multiple"));
    // A nullable column without a default clause has null as its default.
    EXPECT_EQ(pid->text(TFrameTableFields::kColDefault), QStringLiteral("(null)"));

    table->pcMain->setCurrentWidget(table->tshForeignKeys);
    settle();
    QTreeWidget* keys = table->frameForeignKeys->tree;
    ASSERT_EQ(keys->topLevelItemCount(), 1);
    EXPECT_EQ(keys->topLevelItem(0)->text(TFrameTableForeignKeys::kColRefTable),
              QStringLiteral("parent"));
    // Comes from the `on delete cascade` clause in SetUp.
    EXPECT_EQ(keys->topLevelItem(0)->text(TFrameTableForeignKeys::kColOnDelete),
              QStringLiteral("Cascade"));
    EXPECT_TRUE(table->frameForeignKeys->actDrop->isEnabled());
}

TEST_F(FrameTableTest, PrefixIndexShowsThePlainColumnAndDropFocusesTheFirstRemaining)
{
    TFrameTable* table = focusTable(QStringLiteral("parent"));
    table->pcMain->setCurrentWidget(table->tshIndexes);
    settle();
    QTreeWidget* indexes = table->frameIndexes->tree;
    QTreeWidgetItem* prefix = row(indexes, QStringLiteral("ix_name"));
    ASSERT_TRUE(prefix);
    // The index covers name(10), but this list leaves the prefix length out; the index dialog is
    // where it shows.
    EXPECT_EQ(prefix->text(TFrameTableIndexes::kColFields), QStringLiteral("name"));
    EXPECT_EQ(row(indexes, QStringLiteral("PRIMARY"))->text(TFrameTableIndexes::kColType),
              QStringLiteral("Primary"));

    indexes->setCurrentItem(prefix);
    // Answers the question that the drop asks while the trigger below runs.
    answer = QMessageBox::Yes;
    table->frameIndexes->actDrop->trigger();
    settle();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Drop the index ix_name?"));
    // Of the two indexes only the primary key is left, so it takes the focus.
    ASSERT_EQ(indexes->topLevelItemCount(), 1);
    EXPECT_EQ(table->frameIndexes->FocusedName(), QStringLiteral("PRIMARY"));
}

TEST_F(FrameTableTest, TriggersOfTheTableAreListedAndCreatedWithAProposedName)
{
    TFrameTable* table = focusTable(QStringLiteral("parent"));
    ASSERT_TRUE(tabVisible(table, table->tshTriggers));
    table->pcMain->setCurrentWidget(table->tshTriggers);
    settle();
    QTreeWidget* triggers = table->frameTriggers->tree;
    ASSERT_EQ(triggers->topLevelItemCount(), 1);
    EXPECT_EQ(triggers->topLevelItem(0)->text(TFrameTableTriggers::kColEvent),
              QStringLiteral("before insert"));

    // For a new trigger the dialog builds the name from table, timing and event, and rebuilds it
    // when either choice changes: parent_before_insert becomes parent_after_delete.
    table->frameTriggers->RunDialog = [](QDialog& shown) {
        auto& dialog = static_cast<TFormTrigger&>(shown);
        dialog.show();
        EXPECT_EQ(dialog.edName->text(), QStringLiteral("parent_before_insert"));
        // Index 1 is "after" here and index 2 on the next line is "delete", as the proposed name
        // shows.
        dialog.cbxTime->setCurrentIndex(1);
        dialog.cbxEvent->setCurrentIndex(2);
        EXPECT_EQ(dialog.edName->text(), QStringLiteral("parent_after_delete"));
        // A delete trigger has the `old` row but no `new` one, so the body reads old.id.
        dialog.edBody->SetText(QStringLiteral("set @deleted = old.id"));
        EXPECT_TRUE(clickOk(dialog));
        return dialog.result();
    };
    table->frameTriggers->actCreate->trigger();
    settle();
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    ASSERT_EQ(triggers->topLevelItemCount(), 2);
    EXPECT_EQ(triggers->topLevelItem(1)->text(TFrameTableTriggers::kColEvent),
              QStringLiteral("after delete"));

    // Modifying keeps the name when timing or event change.
    triggers->setCurrentItem(triggers->topLevelItem(1));
    table->frameTriggers->RunDialog = [](QDialog& shown) {
        auto& dialog = static_cast<TFormTrigger&>(shown);
        EXPECT_EQ(dialog.cbxEvent->currentIndex(), 2);
        // Moves away from delete. The name has to stay, as it belongs to an existing trigger and
        // is no longer a proposal.
        dialog.cbxEvent->setCurrentIndex(1);
        EXPECT_EQ(dialog.edName->text(), QStringLiteral("parent_after_delete"));
        return int(QDialog::Rejected);
    };
    table->frameTriggers->actModify->trigger();
    settle();
}

// MyISAM does not enforce foreign keys. The tab stays visible for such a table, but its list is
// empty and its commands are disabled.
TEST_F(FrameTableTest, MyISAMTableHasForeignKeyActionsDisabled)
{
    TFrameTable* table = focusTable(QStringLiteral("mine"));
    ASSERT_TRUE(tabVisible(table, table->tshForeignKeys));
    table->pcMain->setCurrentWidget(table->tshForeignKeys);
    settle();
    EXPECT_EQ(table->frameForeignKeys->tree->topLevelItemCount(), 0);
    EXPECT_FALSE(table->frameForeignKeys->actDrop->isEnabled());
    EXPECT_FALSE(table->frameForeignKeys->actRefresh->isEnabled());
    EXPECT_FALSE(table->frameForeignKeys->actCreate->isEnabled());
}

TEST_F(FrameTableTest, ViewShowsOnlyFieldsAndDataWithoutKeyColumnsOrCommands)
{
    TFrameDatabase* page = view->frameDatabase;
    page->pcMain->setCurrentWidget(page->tshViews);
    settle();
    // The Views tab has a table browser of its own, separate from the one that focusTable()
    // returns.
    TFrameTable* table = page->frameViews->frameTable;
    // The test selects nothing: opening the tab is enough to focus the only view.
    ASSERT_EQ(page->frameViews->FocusedName(), QStringLiteral("v"));
    EXPECT_TRUE(tabVisible(table, table->tshFields));
    EXPECT_FALSE(tabVisible(table, table->tshIndexes));
    EXPECT_FALSE(tabVisible(table, table->tshForeignKeys));
    EXPECT_FALSE(tabVisible(table, table->tshTriggers));
    EXPECT_TRUE(tabVisible(table, table->tshData));
    QTreeWidget* fields = table->frameFields->tree;
    ASSERT_EQ(fields->topLevelItemCount(), 1);
    // Gives the drop command a field to act on, so that it is disabled because of the view and not
    // for want of a focus.
    fields->setCurrentItem(fields->topLevelItem(0));
    EXPECT_TRUE(fields->isColumnHidden(TFrameTableFields::kColKey));
    EXPECT_TRUE(fields->isColumnHidden(TFrameTableFields::kColForeign));
    EXPECT_FALSE(table->frameFields->actDrop->isEnabled());
}

TEST_F(FrameTableTest, FieldDialogEnablesWhatFitsTheTypeAndAddsTheColumn)
{
    TFrameTable* table = focusTable(QStringLiteral("parent"));
    TFrameTableFields* fields = table->frameFields;
    ASSERT_TRUE(fields->actCreate->isEnabled());
    // Walks one dialog through several types, checking after each which inputs fit it, and then
    // creates a varchar column from the final state.
    fields->RunDialog = [](QDialog& shown) {
        auto& dialog = static_cast<TFormField&>(shown);
        dialog.show();
        dialog.cbxType->setCurrentText(QStringLiteral("int"));
        EXPECT_TRUE(dialog.chkUnsigned->isEnabled());
        EXPECT_TRUE(dialog.chkAutoincrement->isEnabled());
        dialog.chkDefault->setChecked(true);
        EXPECT_TRUE(dialog.edDefault->isEnabled());
        // MySQL allows no default on an auto_increment column, so both default inputs are switched
        // off, although the box was ticked just before.
        dialog.chkAutoincrement->setChecked(true);
        EXPECT_FALSE(dialog.chkDefault->isEnabled());
        EXPECT_FALSE(dialog.edDefault->isEnabled());
        dialog.chkAutoincrement->setChecked(false);
        // For a text column the dialog offers no default either.
        dialog.cbxType->setCurrentText(QStringLiteral("text"));
        EXPECT_FALSE(dialog.chkDefault->isEnabled());
        dialog.cbxType->setCurrentText(QStringLiteral("bigint"));
        EXPECT_FALSE(dialog.edParams->isEnabled());
        // The reverse of the integer types: a length and the binary option apply, unsigned and
        // auto_increment do not.
        dialog.cbxType->setCurrentText(QStringLiteral("varchar"));
        EXPECT_TRUE(dialog.edParams->isEnabled());
        EXPECT_TRUE(dialog.chkBinary->isEnabled());
        EXPECT_FALSE(dialog.chkUnsigned->isEnabled());
        EXPECT_FALSE(dialog.chkAutoincrement->isEnabled());
        dialog.edName->setText(QStringLiteral("extra"));
        dialog.edParams->setText(QStringLiteral("32"));
        // Only the text is entered here. The tick set at the int step has to survive the type
        // changes for the default to reach the column.
        dialog.edDefault->setText(QStringLiteral("abc"));
        EXPECT_TRUE(clickOk(dialog));
        return dialog.result();
    };
    fields->actCreate->trigger();
    settle();
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    ASSERT_TRUE(row(fields->tree, QStringLiteral("extra")));
    // Joins the type and the parameter entered in the dialog, varchar and 32.
    EXPECT_EQ(row(fields->tree, QStringLiteral("extra"))->text(TFrameTableFields::kColType),
              QStringLiteral("varchar(32)"));
    EXPECT_EQ(fields->FocusedName(), QStringLiteral("extra"));

    bool opened = false;
    fields->RunDialog = [&opened](QDialog& shown) {
        auto& dialog = static_cast<TFormField&>(shown);
        opened = true;
        // Opening the new column again shows that its default was stored and is read back without
        // its quotes.
        EXPECT_TRUE(dialog.chkDefault->isChecked());
        EXPECT_EQ(dialog.edDefault->text(), QStringLiteral("abc"));
        EXPECT_FALSE(dialog.chkSetKey->isEnabled());
        // A column cannot be placed after itself, so it is missing from the positions; findText
        // gives -1 for a missing entry.
        EXPECT_EQ(dialog.cbxPosition->findText(QStringLiteral("extra")), -1);
        // The quotes come back in the statement, where the default has to be a string literal.
        EXPECT_TRUE(dialog.BuildSQL().contains(QStringLiteral("'abc'")))
            << dialog.BuildSQL().toStdString();
        return int(QDialog::Rejected);
    };
    fields->actModify->trigger();
    settle();
    EXPECT_TRUE(opened);
}

TEST_F(FrameTableTest, IndexDialogShowsTheIndexColumnsAndCreatesAnIndex)
{
    TFrameTable* table = focusTable(QStringLiteral("parent"));
    table->pcMain->setCurrentWidget(table->tshIndexes);
    settle();
    TFrameTableIndexes* indexes = table->frameIndexes;
    indexes->tree->setCurrentItem(row(indexes->tree, QStringLiteral("ix_name")));
    bool opened = false;
    indexes->RunDialog = [&opened](QDialog& shown) {
        auto& dialog = static_cast<TFormIndex&>(shown);
        opened = true;
        EXPECT_EQ(dialog.dbg->topLevelItemCount(), 2);
        // EXPECT does not stop the lambda, and ASSERT cannot be used in one that returns a value.
        // Without this exit a short list would give a null item on the lines below.
        if (dialog.dbg->topLevelItemCount() != 2)
            return int(QDialog::Rejected);
        // The index's own column comes first, with its prefix; the other columns follow.
        EXPECT_EQ(dialog.dbg->topLevelItem(0)->text(TFormIndex::kColField), QStringLiteral("name"));
        EXPECT_EQ(dialog.dbg->topLevelItem(0)->checkState(TFormIndex::kColCheck), Qt::Checked);
        EXPECT_EQ(dialog.dbg->topLevelItem(0)->text(TFormIndex::kColLength), QStringLiteral("10"));
        EXPECT_EQ(dialog.dbg->topLevelItem(1)->text(TFormIndex::kColField), QStringLiteral("id"));
        EXPECT_EQ(dialog.dbg->topLevelItem(1)->checkState(TFormIndex::kColCheck), Qt::Unchecked);
        const QString sql = dialog.BuildSQL();
        // The index keeps its name, so the old one has to be dropped in the statement before the
        // new one is added.
        EXPECT_LT(sql.indexOf(QStringLiteral("drop"), 0, Qt::CaseInsensitive),
                  sql.indexOf(QStringLiteral("add"), 0, Qt::CaseInsensitive))
            << sql.toStdString();
        return int(QDialog::Rejected);
    };
    indexes->actModify->trigger();
    settle();
    EXPECT_TRUE(opened);

    indexes->RunDialog = [](QDialog& shown) {
        auto& dialog = static_cast<TFormIndex&>(shown);
        dialog.show();
        dialog.edName->setText(QStringLiteral("ux"));
        dialog.cbxType->setCurrentIndex(2); // Unique
        // For a new index the rows follow the table's columns: row 0 is id and row 1 is name. That
        // gives the "id, name" expected at the end.
        dialog.dbg->topLevelItem(0)->setCheckState(TFormIndex::kColCheck, Qt::Checked);
        dialog.dbg->topLevelItem(1)->setCheckState(TFormIndex::kColCheck, Qt::Checked);
        // Limits name to its first 5 characters; as with ix_name, the list then shows the plain
        // column.
        dialog.dbg->topLevelItem(1)->setText(TFormIndex::kColLength, QStringLiteral("5"));
        EXPECT_TRUE(clickOk(dialog));
        return dialog.result();
    };
    indexes->actCreate->trigger();
    settle();
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    QTreeWidgetItem* created = row(indexes->tree, QStringLiteral("ux"));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->text(TFrameTableIndexes::kColType), QStringLiteral("Unique"));
    EXPECT_EQ(created->text(TFrameTableIndexes::kColFields), QStringLiteral("id, name"));
}

TEST_F(FrameTableTest, ForeignKeyDialogNamesTheKeyAfterBothTablesAndCreatesIt)
{
    TFrameTable* table = focusTable(QStringLiteral("child"));
    table->pcMain->setCurrentWidget(table->tshForeignKeys);
    settle();
    TFrameTableForeignKeys* keys = table->frameForeignKeys;
    // fk_parent, the only key so far, so the dialog has to show what SetUp declared for it.
    keys->tree->setCurrentItem(keys->tree->topLevelItem(0));
    bool opened = false;
    keys->RunDialog = [&opened](QDialog& shown) {
        auto& dialog = static_cast<TFormForeignKey&>(shown);
        opened = true;
        EXPECT_EQ(dialog.cbxReferences->currentText(), QStringLiteral("parent"));
        // Index 1 stands for the cascade that SetUp declared. The update rule was left out there
        // and shows as index 0.
        EXPECT_EQ(dialog.cbxOnDelete->currentIndex(), 1);
        EXPECT_EQ(dialog.cbxOnUpdate->currentIndex(), 0);
        // pid is the second column of `child` but comes first here, because the key's own columns
        // lead the list.
        EXPECT_EQ(dialog.lvKeyFields->item(0)->text(), QStringLiteral("pid"));
        EXPECT_EQ(dialog.lvKeyFields->item(0)->checkState(), Qt::Checked);
        EXPECT_EQ(dialog.lvKeyFields->item(1)->checkState(), Qt::Unchecked);
        EXPECT_EQ(dialog.lvForeignKeyFields->item(0)->checkState(), Qt::Checked);
        EXPECT_TRUE(dialog.butOk->isEnabled());
        return int(QDialog::Rejected);
    };
    keys->actModify->trigger();
    settle();
    EXPECT_TRUE(opened);

    keys->RunDialog = [](QDialog& shown) {
        auto& dialog = static_cast<TFormForeignKey&>(shown);
        dialog.show();
        // No referenced table is chosen yet, so the proposed name ends after the underscore and OK
        // stays disabled.
        EXPECT_EQ(dialog.edName->text(), QStringLiteral("fk_child_"));
        EXPECT_FALSE(dialog.butOk->isEnabled());
        // Choosing the table completes the name to fk_child_parent and fills the list of
        // referenced fields.
        dialog.cbxReferences->setCurrentText(QStringLiteral("parent"));
        EXPECT_EQ(dialog.edName->text(), QStringLiteral("fk_child_parent"));
        EXPECT_EQ(dialog.lvForeignKeyFields->item(0)->text(), QStringLiteral("id"));
        // In a new key the list follows the table's columns, id and then pid, so pid is item 1 and
        // not item 0 as in the dialog above.
        dialog.lvKeyFields->item(1)->setCheckState(Qt::Checked); // pid
        // Ticking pid is enough: the test does not tick the referenced id itself, so the dialog
        // has to have its side ready.
        EXPECT_TRUE(dialog.butOk->isEnabled());
        EXPECT_TRUE(clickOk(dialog));
        return dialog.result();
    };
    keys->actCreate->trigger();
    settle();
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    ASSERT_TRUE(row(keys->tree, QStringLiteral("fk_child_parent")));
    // The test did not touch the update rule, so "Cascade" is what the dialog proposes for a new
    // key, unlike fk_parent, which has no such clause.
    EXPECT_EQ(row(keys->tree, QStringLiteral("fk_child_parent"))
                  ->text(TFrameTableForeignKeys::kColOnUpdate),
              QStringLiteral("Cascade"));
}

} // namespace
