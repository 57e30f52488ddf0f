/*
 * Tests the data grid of one table on its own, without the browser around it, on 250 rows with ids
 * 0 to 249. SetTable binds the frame to a table from the session's cache, and ShowPage or an
 * action reads the rows. Edits go through the grid's model and are held until Apply writes them or
 * Cancel drops them; written values are read back with a separate query. Used this way the frame
 * has finished reading or writing when the call returns, so the checks follow at once, and only
 * the import needs a wait.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/table_page.h"
#include "core/db/my_query.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/common/form_import.h"
#include "ui/schema/frame_table_data.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// Repeated in the SQL literals of this file, which have to change together with it.
constexpr const char* kDb = "tessaly_ui_table_data";

class FrameTableDataTest : public UiTest {
protected:
    // The table is created and filled before the session loads its lists, so that Find can return
    // it.
    void SetUp() override
    {
        startServices();
        recreateTestDatabase(kDb);
        adminExecute("create table tessaly_ui_table_data.t (id int primary key, v varchar(10))");
        // seq_0_to_249 is a virtual table of MariaDB's Sequence engine with one row per number,
        // 250 in all. The values run from r0 to r249, so a cell shows which id it belongs to.
        adminExecute("insert into tessaly_ui_table_data.t select seq, concat('r', seq) "
                     "from tessaly_ui_table_data.seq_0_to_249");
        // Brings the stored table statistics up to date right after the bulk insert, before the
        // session reads the table list.
        adminExecute("analyze table tessaly_ui_table_data.t");
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
        session.Databases->Load();
        TCacheDatabase* database = session.Databases->Find(kDb);
        ASSERT_TRUE(database);
        database->Tables.Load(true);
        table = database->Tables.Find("t");
        ASSERT_TRUE(table);
    }

    TCacheConnection session;
    // Points into the session's cache and is not owned here. A test that resets the table list
    // looks its table up again.
    TCacheTable* table = nullptr;
};

// Pages hold 100 rows, so 250 rows make the pages 0 to 99, 100 to 199 and 200 to 249.
TEST_F(FrameTableDataTest, PagesAHundredRowsAndShowsAllOnRequest)
{
    TFrameTableData data;
    data.SetTable(table);
    EXPECT_TRUE(data.IsEditable());
    // A reload on a frame that has shown nothing yet gives the first page.
    data.ShowPage(static_cast<int>(TPageMove::pmReload));
    // Row numbers start at 0 and both ends are included: 0 to 99 is 100 rows.
    EXPECT_EQ(data.edBegin->text(), QStringLiteral("0"));
    EXPECT_EQ(data.edEnd->text(), QStringLiteral("99"));
    EXPECT_EQ(data.dbg->model()->rowCount(), 100);
    EXPECT_FALSE(data.actFirstPage->isEnabled());
    EXPECT_FALSE(data.actPrevPage->isEnabled());
    EXPECT_TRUE(data.actNextPage->isEnabled());
    EXPECT_TRUE(data.actLastPage->isEnabled());

    data.actNextPage->trigger();
    EXPECT_EQ(data.edBegin->text(), QStringLiteral("100"));
    EXPECT_EQ(data.edEnd->text(), QStringLiteral("199"));
    EXPECT_TRUE(data.actPrevPage->isEnabled());

    data.actAll->trigger();
    EXPECT_EQ(data.edBegin->text(), QStringLiteral("0"));
    EXPECT_EQ(data.edEnd->text(), QStringLiteral("249"));
    EXPECT_EQ(data.dbg->model()->rowCount(), 250);
    // With all rows shown there is no other page, so none of the four moves is left enabled.
    for (QAction* move : {data.actFirstPage, data.actPrevPage, data.actNextPage, data.actLastPage})
        EXPECT_FALSE(move->isEnabled()) << move->objectName().toStdString();

    // Refresh reads the same mode again: still all rows.
    data.actRefresh->trigger();
    EXPECT_EQ(data.dbg->model()->rowCount(), 250);
}

TEST_F(FrameTableDataTest, EditedCellsAreHeldUntilApplyAndBlockPageMoves)
{
    TFrameTableData data;
    data.SetTable(table);
    data.ShowPage(static_cast<int>(TPageMove::pmFirst));
    // The pointer is used again after Apply and Cancel, so the frame has to keep the same model
    // object through both.
    QAbstractItemModel* model = data.dbg->model();
    EXPECT_FALSE(data.actApply->isEnabled());
    ASSERT_TRUE(model->setData(model->index(0, 1), QStringLiteral("changed")));
    EXPECT_TRUE(data.actApply->isEnabled());
    EXPECT_TRUE(data.actCancel->isEnabled());
    // A page move or a refresh would replace the rows that carry the held edit, so both wait for
    // Apply or Cancel.
    EXPECT_FALSE(data.actNextPage->isEnabled());
    EXPECT_FALSE(data.actRefresh->isEnabled());

    data.actApply->trigger();
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    EXPECT_FALSE(data.actApply->isEnabled());
    EXPECT_TRUE(data.actNextPage->isEnabled());
    TQueryResult result;
    // Asks the server, because the model would show "changed" even if nothing had been written.
    session.OpenQuery("select v from tessaly_ui_table_data.t where id = 0", result);
    ASSERT_TRUE(result.DataSet);
    EXPECT_EQ(result.DataSet->value(0), "changed");

    // Row 1 holds id 1, so Cancel has to bring back "r1".
    ASSERT_TRUE(model->setData(model->index(1, 1), QStringLiteral("dropped")));
    data.actCancel->trigger();
    EXPECT_EQ(model->data(model->index(1, 1)).toString(), QStringLiteral("r1"));
    EXPECT_FALSE(data.actApply->isEnabled());
}

TEST_F(FrameTableDataTest, NonUpdatableViewIsReadOnly)
{
    // The aggregate makes the view non-updatable and gives it exactly one row.
    adminExecute("create view tessaly_ui_table_data.counted as select count(*) as n "
                 "from tessaly_ui_table_data.t");
    TCacheDatabase* database = session.Databases->Find(kDb);
    // The list loaded in SetUp is older than the view, so it is dropped and read again. `table`
    // comes from the old list and is not used after this.
    database->Tables.Reset();
    database->Tables.Load(true);
    TCacheTable* view = database->Tables.Find("counted");
    ASSERT_TRUE(view);
    TFrameTableData data;
    data.SetTable(view);
    // Already known from the table itself, before any row is read.
    EXPECT_FALSE(data.IsEditable());
    data.ShowPage(static_cast<int>(TPageMove::pmFirst));
    QAbstractItemModel* model = data.dbg->model();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(data.actApply->isEnabled());
    EXPECT_FALSE(data.actAppend->isEnabled());
    EXPECT_FALSE(data.actDelete->isEnabled());
}

TEST_F(FrameTableDataTest, AppendedAndDeletedRowsAreWrittenByApply)
{
    TFrameTableData data;
    data.SetTable(table);
    data.ShowPage(static_cast<int>(TPageMove::pmFirst));
    QAbstractItemModel* model = data.dbg->model();
    ASSERT_TRUE(data.actAppend->isEnabled());
    data.actAppend->trigger();
    // Append moves the current cell to the new row. The page holds rows 0 to 99, so the new one is
    // row 100.
    const int added = data.dbg->currentIndex().row();
    ASSERT_EQ(added, 100);
    ASSERT_TRUE(model->setData(model->index(added, 0), QStringLiteral("1000")));
    ASSERT_TRUE(model->setData(model->index(added, 1), QStringLiteral("new")));
    // Moves from the new row back to the stored row with id 0, which is the one to delete.
    data.dbg->setCurrentIndex(model->index(0, 1));
    ASSERT_TRUE(data.actDelete->isEnabled());
    data.actDelete->trigger();
    // A row already marked for deletion cannot be deleted a second time; the mark waits for Apply
    // like any other change.
    EXPECT_FALSE(data.actDelete->isEnabled());
    EXPECT_TRUE(data.actApply->isEnabled());

    data.actApply->trigger();
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    EXPECT_FALSE(data.actApply->isEnabled());
    TQueryResult result;
    // One query covers three cases: 0 is deleted, 1 is untouched and 1000 is added. The order by
    // inside group_concat fixes the text that is compared.
    session.OpenQuery("select group_concat(id order by id) from tessaly_ui_table_data.t "
                      "where id in (0, 1, 1000)",
                      result);
    ASSERT_TRUE(result.DataSet);
    EXPECT_EQ(result.DataSet->value(0), "1,1000");
}

TEST_F(FrameTableDataTest, LeavingWithHeldChangesAsksToApplyDiscardOrStay)
{
    TFrameTableData data;
    data.SetTable(table);
    data.ShowPage(static_cast<int>(TPageMove::pmFirst));
    QAbstractItemModel* model = data.dbg->model();
    // Nothing is held yet, so leaving is allowed without a question.
    EXPECT_TRUE(data.QueryLeave());
    EXPECT_TRUE(messages.empty());

    ASSERT_TRUE(model->setData(model->index(0, 1), QStringLiteral("held")));
    answer = QMessageBox::Cancel;
    // Cancel means stay: the answer is false and the edit is still held.
    EXPECT_FALSE(data.QueryLeave());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(data.HasHeldChanges());

    answer = QMessageBox::Discard;
    EXPECT_TRUE(data.QueryLeave());
    EXPECT_FALSE(data.HasHeldChanges());
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), QStringLiteral("r0"));

    ASSERT_TRUE(model->setData(model->index(0, 1), QStringLiteral("kept")));
    // Apply has to write before QueryLeave returns true; the query at the end proves that it did.
    answer = QMessageBox::Apply;
    EXPECT_TRUE(data.QueryLeave());
    EXPECT_FALSE(data.HasHeldChanges());
    TQueryResult result;
    session.OpenQuery("select v from tessaly_ui_table_data.t where id = 0", result);
    ASSERT_TRUE(result.DataSet);
    EXPECT_EQ(result.DataSet->value(0), "kept");
}

// A read that fails (the table went away meanwhile) keeps the row numbers of the page shown last.
TEST_F(FrameTableDataTest, AFailedPageReadKeepsTheRowNumbers)
{
    TFrameTableData data;
    data.SetTable(table);
    data.ShowPage(static_cast<int>(TPageMove::pmFirst));
    data.actNextPage->trigger();
    // The second page is used on purpose: after a failure on the first one, a kept 0 could not be
    // told from a reset to 0.
    ASSERT_EQ(data.edBegin->text(), QStringLiteral("100"));
    adminExecute("drop table tessaly_ui_table_data.t");
    data.actRefresh->trigger();
    // The rows are gone while the numbers stay, so a later refresh still knows which page to ask
    // for.
    EXPECT_EQ(data.dbg->model()->rowCount(), 0);
    EXPECT_EQ(data.edBegin->text(), QStringLiteral("100"));
    EXPECT_EQ(data.edEnd->text(), QStringLiteral("199"));
}

// Rows imported through the tab's Import command show without a manual Refresh.
TEST_F(FrameTableDataTest, AnImportIntoTheShownTableIsReadAgain)
{
    TFrameTableData data;
    data.SetTable(table);
    // Shows all rows, as ids past 249 would not appear on the first page of 100.
    data.actAll->trigger();
    ASSERT_EQ(data.dbg->model()->rowCount(), 250);

    const std::string path = homeFile("more.csv");
    // The ids lie outside 0 to 249 and so cannot collide. The stream is a temporary that closes
    // the file at the end of this statement, before the import opens it.
    std::ofstream(path, std::ios::binary) << "id,v\n1000,new\n1001,newer\n";
    bool imported = false;
    // The import form blocks inside actImport->trigger(). The timer is queued first and fires in
    // the form's own event loop, where the lambda can find the form and operate it.
    QTimer::singleShot(0, [&] {
        TFormImport* form = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<TFormImport*>(widget))
                form = found;
        ASSERT_TRUE(form);
        form->edFileName->setText(QString::fromStdString(path));
        form->butImport->click();
        EXPECT_TRUE(waitUntil([form] { return form->RunEnded(); }));
        imported = form->Outcome().End == TImportOutcome::TEnd::Succeeded;
        // Closes the form, which lets the trigger below return.
        form->accept();
    });
    data.actImport->trigger();
    // Stays false if the form was not found or the import did not succeed, since an assertion
    // inside the lambda leaves only the lambda.
    ASSERT_TRUE(imported);
    EXPECT_EQ(data.dbg->model()->rowCount(), 252);
}

TEST_F(FrameTableDataTest, LargeObjectCellsOfStoredRowsOfferTheBlobEditor)
{
    adminExecute("create table tessaly_ui_table_data.b (id int primary key, data blob)");
    adminExecute("insert into tessaly_ui_table_data.b values (1, 'abc')");
    TCacheDatabase* database = session.Databases->Find(kDb);
    database->Tables.Reset();
    database->Tables.Load(true);
    TFrameTableData data;
    data.SetTable(database->Tables.Find("b"));
    data.ShowPage(static_cast<int>(TPageMove::pmFirst));
    QAbstractItemModel* model = data.dbg->model();
    // Three cells are tried: the blob of a stored row, its integer column, and the blob of a row
    // that is not stored yet. The editor is offered for the first alone.
    data.dbg->setCurrentIndex(model->index(0, 1));
    EXPECT_TRUE(data.actEditBlob->isEnabled());
    data.dbg->setCurrentIndex(model->index(0, 0));
    EXPECT_FALSE(data.actEditBlob->isEnabled());
    // The table has one stored row, so the appended one gets index 1.
    data.actAppend->trigger();
    data.dbg->setCurrentIndex(model->index(1, 1));
    EXPECT_FALSE(data.actEditBlob->isEnabled());
}

} // namespace
