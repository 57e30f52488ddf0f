/*
 * Runs statements in the SQL view and checks what its history panel keeps of them, with a live
 * server and a history file on disk. run() returns once the view is idle, but entries can reach
 * the panel's model after that, so the tests also wait for the expected rows. The newest entry is
 * row 0. Besides the normal path they cover the filter, the limit on entries and a history file
 * that cannot be opened.
 */
#include "core/cache/cache_connection.h"
#include "core/shell/config.h"
#include "core/shell/session_file.h"
#include "core/sql/query_history.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/sql/frame_sql.h"
#include "ui/sql/frame_sql_history.h"
#include "ui/sql/frame_sql_sheet.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>

namespace {

constexpr const char* kDatabase = "sqlhistory_test";

class FrameSQLHistoryTest : public UiTest {
protected:
    void SetUp() override
    {
        startServices();
        recreateTestDatabase(kDatabase);
        TConnectParams params = testServerParams();
        params.database = kDatabase;
        TMySQLError error;
        session.Connect(params, false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
    }

    // Not part of SetUp, because some tests must change a setting or the history file before the
    // view is built, and one builds it twice.
    std::unique_ptr<TFrameSQL> makeView()
    {
        auto view = std::make_unique<TFrameSQL>(session, &sessionFile);
        view->resize(900, 600);
        return view;
    }

    // Replaces the whole text of the active sheet, so each call runs just the statements it is
    // given.
    static void run(TFrameSQL& view, const QString& text)
    {
        view.ActiveSheet()->Editor->SetText(text);
        ASSERT_TRUE(view.actExecute->isEnabled());
        view.actExecute->trigger();
        ASSERT_TRUE(waitUntil([&] { return !view.IsRunning(); }));
    }

    static QString cell(TFrameSQLHistory& panel, int row, int column)
    {
        return panel.Model()->index(row, column).data().toString();
    }

    TCacheConnection session;
    TSessionFile sessionFile;
};

TEST_F(FrameSQLHistoryTest, KeepsEveryStatementRunFromTheEditorAcrossARestart)
{
    auto view = makeView();
    TFrameSQLHistory* panel = view->History;
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->Model()->History().IsOn()) << panel->Model()->History().Warning();
    EXPECT_EQ(view->rzBottomPanel->tabText(view->rzBottomPanel->indexOf(view->tshHistory)),
              "History");
    for (QObject* control :
         std::initializer_list<QObject*>{panel->edFilter, panel->lvHistory, panel->labStatus,
                                         panel->actPaste, panel->actRefresh, panel->pmHistory})
        EXPECT_FALSE(control->objectName().isEmpty());
    EXPECT_FALSE(panel->edFilter->accessibleName().isEmpty());
    EXPECT_FALSE(panel->lvHistory->accessibleName().isEmpty());
    // The view is not on screen, so this asks whether the label would show if the panel did. It
    // stays hidden while the history works.
    EXPECT_FALSE(panel->labStatus->isVisibleTo(panel));

    // One run with a success, a statement that holds a password, and a failure. Newest first, they
    // end up in rows 2, 1 and 0.
    run(*view,
        "select 1 as history_probe;\nselect password('s3cr3t');\nselect * from no_such_table");
    TQueryHistoryModel* model = panel->Model();
    ASSERT_TRUE(waitUntil([&] { return model->rowCount() == 3; })) << model->rowCount();
    using C = TQueryHistoryModel;
    EXPECT_EQ(cell(*panel, 0, C::colStatement), "select * from no_such_table");
    // 1146 is the server's error number for a table that does not exist; the outcome column holds
    // number and message in place of "OK".
    EXPECT_TRUE(cell(*panel, 0, C::colOutcome).startsWith("1146: "))
        << cell(*panel, 0, C::colOutcome).toStdString();
    EXPECT_EQ(cell(*panel, 0, C::colRows), "");
    // The password is masked in the entry, while the rest of the statement stays readable.
    EXPECT_EQ(cell(*panel, 1, C::colStatement), "select password('********')");
    EXPECT_EQ(cell(*panel, 2, C::colStatement), "select 1 as history_probe");
    EXPECT_EQ(cell(*panel, 2, C::colRows), "1");
    EXPECT_EQ(cell(*panel, 2, C::colDatabase), kDatabase);
    EXPECT_EQ(cell(*panel, 2, C::colOutcome), "OK");

    // The view goes and comes back, as after a restart of the program: the history is still there.
    view.reset();
    view = makeView();
    panel = view->History;
    model = panel->Model();
    // No waiting here: the entries are in the model as soon as the view is built.
    ASSERT_EQ(model->rowCount(), 3);

    // Typing filters (after a short pause); a double click pastes the statement into the editor.
    panel->edFilter->setText("PROBE");
    ASSERT_TRUE(waitUntil([&] { return model->rowCount() == 1; }));
    EXPECT_EQ(cell(*panel, 0, C::colStatement), "select 1 as history_probe");
    // Emptied first, so that the text compared below can only come from the paste.
    view->ActiveSheet()->Editor->SetText("");
    const QModelIndex first = model->index(0, C::colStatement);
    panel->lvHistory->setCurrentIndex(first);
    // Emits the signal itself, so no mouse position on a visible table is needed.
    Q_EMIT panel->lvHistory->doubleClicked(first);
    EXPECT_EQ(view->ActiveSheet()->Editor->Text(), "select 1 as history_probe");
}

TEST_F(FrameSQLHistoryTest, KeepsAsManyEntriesAsTheSettingSays)
{
    ASSERT_TRUE(WriteConfigInt("sql.history.max_entries", 2));
    auto view = makeView();
    TQueryHistoryModel* model = view->History->Model();
    run(*view, "select 1 as a;\nselect 2 as b;\nselect 3 as c");
    // Two rows are also there for a moment after the second statement, so the wait includes the
    // newest text. With a limit of 2, the third entry pushes out "select 1 as a".
    ASSERT_TRUE(waitUntil([&] {
        return model->History().Count() == 2 && model->rowCount() == 2 &&
               cell(*view->History, 0, TQueryHistoryModel::colStatement) == "select 3 as c";
    })) << model->History().Count();
    EXPECT_EQ(cell(*view->History, 1, TQueryHistoryModel::colStatement), "select 2 as b");
}

TEST_F(FrameSQLHistoryTest, AHistoryThatCannotBeOpenedLeavesTheViewRunning)
{
    // The folder "missing" does not exist, so SQLite cannot create a file in it.
    InstallQueryHistoryFile(home() + "/missing/history.sqlite");
    auto view = makeView();
    // The usual path is set again at once. The view built above keeps the history that failed to
    // open, as the checks below show.
    InstallQueryHistoryFile(home() + "/history.sqlite");
    TFrameSQLHistory* panel = view->History;
    EXPECT_FALSE(panel->Model()->History().IsOn());
    EXPECT_TRUE(panel->labStatus->isVisibleTo(panel));
    EXPECT_TRUE(panel->labStatus->text().contains("missing/history.sqlite"))
        << panel->labStatus->text().toStdString();

    run(*view, "select 2 as still_runs");
    // The statement gives its normal result, and only the recording is left out.
    EXPECT_TRUE(view->ActiveSheet()->MessageText().startsWith("1 row ("));
    EXPECT_EQ(panel->Model()->rowCount(), 0);
}

} // namespace
