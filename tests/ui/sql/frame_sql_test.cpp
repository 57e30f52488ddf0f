/*
 * Drives the whole SQL view against a live server: running statements, keys and shortcuts, result
 * layout, tabs, script files, completion, export and the session file. Each test gets a fresh
 * database and a connected session, makes a view on them, puts text into the active sheet's editor
 * and triggers the view's actions. Runs are asynchronous, so a test waits until IsRunning is false
 * before it reads the grid or the message line. What was really sent is taken from the session's
 * log, by counting its entries before the run. Settings and open scripts outlive a view, which
 * several tests use by destroying one and making another.
 */
#include "core/cache/cache_connection.h"
#include "core/shell/config.h"
#include "core/shell/language.h"
#include "core/shell/session_file.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/common/form_export.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/common/sql_highlighter.h"
#include "ui/common/translate.h"
#include "ui/shell/frame_connection.h"
#include "ui/shell/workspace_views.h"
#include "ui/sql/form_query_report.h"
#include "ui/sql/form_sql_execute.h"
#include "ui/sql/frame_query_data.h"
#include "ui/sql/frame_sql.h"
#include "ui/sql/frame_sql_files.h"
#include "ui/sql/frame_sql_sheet.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <Qsci/qsciscintilla.h>
#include <QtTest/QTest>
#include <filesystem>

namespace {

// Differs from the database of the panel tests, so recreating it does not touch the tables they
// rely on.
constexpr const char* kDatabase = "sqlview_test";

// The database is recreated for each test, so tests may create tables and procedures without
// cleaning up after themselves.
class FrameSQLTest : public UiTest {
protected:
    void SetUp() override
    {
        // With a configuration file, the settings the view writes are kept.
        std::filesystem::copy_file(TESSALY_SOURCE_DIR "/data/client.xml", homeFile("client.xml"));
        // Comes after the copy, so the configuration file is already in place when the services
        // start.
        startServices();
        recreateTestDatabase(kDatabase);
        TConnectParams params = testServerParams();
        // Binds the session to the test database, which is why the scripts below can name tables
        // such as `t` without a prefix.
        params.database = kDatabase;
        TMySQLError error;
        session.Connect(params, false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
    }

    // Views made in one test share the session and the session file, so a second view finds the
    // scripts that a first one left there.
    std::unique_ptr<TFrameSQL> makeView()
    {
        auto view = std::make_unique<TFrameSQL>(session, &sessionFile);
        view->resize(900, 600);
        return view;
    }

    // Runs `text` (or the selection) of the active tab and waits for the end of the run.
    static void run(TFrameSQL& view)
    {
        // A failing ASSERT returns from this helper only. The test that called it goes on, so its
        // own checks will fail as well.
        ASSERT_TRUE(view.actExecute->isEnabled());
        view.actExecute->trigger();
        ASSERT_TRUE(waitUntil([&] { return !view.IsRunning(); }));
    }

    // The first column's value of the grid's dataset in its first row.
    static std::string firstValue(TFrameSQLSheet& sheet)
    {
        TMyQuery* dataset = sheet.Grid->DataSet();
        if (!dataset || dataset->recordCount() == 0)
            return "<none>";
        dataset->first();
        return std::string(dataset->value(0));
    }

    std::string homePath(const char* name) const { return homeFile(name); }

    // Both members outlive the views, which are locals of the tests. The session file has to,
    // since a view writes its scripts there when it is destroyed.
    TCacheConnection session;
    TSessionFile sessionFile;
};

TEST_F(FrameSQLTest, RunsAllStatementsAndShowsTheLastResultWithItsRowCount)
{
    auto view = makeView();
    TFrameSQLSheet* sheet = view->ActiveSheet();
    ASSERT_TRUE(sheet);
    sheet->Editor->SetText("select 1 as a;\nselect 2 as b;\n");
    run(*view);
    EXPECT_TRUE(sheet->MessageText().startsWith("1 row (")) << sheet->MessageText().toStdString();
    ASSERT_TRUE(sheet->Grid->DataSet());
    // Both statements ran, but the grid holds the result of the last one, with the column `b`.
    EXPECT_EQ(sheet->Grid->DataSet()->fields().at(0).name, "b");
    EXPECT_EQ(firstValue(*sheet), "2");
    EXPECT_EQ(sheet->pcSheet->currentWidget(), sheet->tshResult);

    // With a selection, only the selected statement runs.
    sheet->Editor->ed->setSelection(0, 0, 0, 14);
    // Columns 0 to 14 of the first line cover "select 1 as a;" with its semicolon, so the run must
    // give column `a` and not `b`.
    run(*view);
    EXPECT_EQ(sheet->Grid->DataSet()->fields().at(0).name, "a");

    // A statement without rows gives the time alone.
    sheet->Editor->SetText("do 1");
    run(*view);
    EXPECT_TRUE(sheet->MessageText().endsWith(" sec")) << sheet->MessageText().toStdString();
    EXPECT_FALSE(sheet->MessageText().contains("row"));
}

// What reaches the server is read from the editor at the moment of the run.
struct TSelectionCase {
    const char* name;
    // Prepares the editor holding "select 1 as a;\nselect 2 as b;".
    std::function<void(QsciScintilla&)> prepare;
    // The statements expected in the session's log, in the order they were run and without their
    // semicolons.
    std::vector<std::string> arrived;
};

void PrintTo(const TSelectionCase& param, std::ostream* out)
{
    *out << param.name;
}

class FrameSQLSelectionTest : public FrameSQLTest,
                              public testing::WithParamInterface<TSelectionCase> {};

// Compares the log and not the grid, because the grid shows one result and could not tell whether
// an extra statement had been run before it.
TEST_P(FrameSQLSelectionTest, RunsWhatTheEditorHoldsOrSelects)
{
    auto view = makeView();
    // The view has to be shown so that the editor can take the focus and the typed keys.
    view->show();
    TFrameSQLSheet* sheet = view->ActiveSheet();
    sheet->Editor->SetText("select 1 as a;\nselect 2 as b;");
    sheet->Editor->ed->setFocus();
    GetParam().prepare(*sheet->Editor->ed);
    // The log already holds entries when the test reaches this point, so only those from this
    // index on belong to the run.
    const size_t before = session.Log.Count();
    run(*view);
    std::vector<std::string> arrived;
    for (size_t i = before; i < session.Log.Count(); ++i)
        arrived.push_back(session.Log.Items(i)->Text);
    EXPECT_EQ(arrived, GetParam().arrived);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameSQLSelectionTest,
    testing::Values(TSelectionCase{"SelectAllThenType",
                                   [](QsciScintilla& ed) {
                                       // The typed text replaces the selection, so neither of the
                                       // old statements may reach the server. A run that used an
                                       // older copy of the text would send them.
                                       ed.selectAll(true);
                                       QTest::keyClicks(&ed, "select 3 as c");
                                   },
                                   {"select 3 as c"}},
                    TSelectionCase{"PartSelected",
                                   [](QsciScintilla& ed) { ed.setSelection(1, 0, 1, 14); },
                                   {"select 2 as b"}},
                    TSelectionCase{"NothingSelected",
                                   [](QsciScintilla& ed) {
                                       // Selects the first statement and then places the caret,
                                       // which drops the selection. Both statements must run,
                                       // although the caret stands in the first and a selection
                                       // was there a moment ago.
                                       ed.setSelection(0, 0, 0, 14);
                                       ed.setCursorPosition(0, 3);
                                   },
                                   {"select 1 as a", "select 2 as b"}}),
    [](const testing::TestParamInfo<TSelectionCase>& info) { return info.param.name; });

// A key pressed in the editor, with the caret in the second of three statements.
struct TRunKeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // What the key must run, in order. Either all three statements or just the one around the
    // caret.
    std::vector<std::string> arrived;
};

void PrintTo(const TRunKeyCase& param, std::ostream* out)
{
    *out << param.name;
}

class FrameSQLRunKeyTest : public FrameSQLTest, public testing::WithParamInterface<TRunKeyCase> {};

// Presses the key in the editor instead of triggering an action, so the binding of the key is
// tested together with the run.
TEST_P(FrameSQLRunKeyTest, RunsWhatTheKeyStandsFor)
{
    auto view = makeView();
    view->show();
    view->activateWindow();
    // Shortcuts are delivered to the active window, so a key sent earlier could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    TFrameSQLSheet* sheet = view->ActiveSheet();
    sheet->Editor->SetText("select 1 as a;\nselect\n  2 as b;\nselect 3 as c;");
    sheet->Editor->ed->setFocus();
    // Line and column count from zero, so this is within "  2 as b;", the second line of a
    // statement that began on the line above. Finding the statement therefore means looking beyond
    // the caret's own line.
    sheet->Editor->ed->setCursorPosition(2, 3);
    const size_t before = session.Log.Count();
    QTest::keyClick(sheet->Editor->ed, GetParam().key, GetParam().modifiers);
    ASSERT_TRUE(waitUntil([&] { return !view->IsRunning(); }));
    std::vector<std::string> arrived;
    for (size_t i = before; i < session.Log.Count(); ++i)
        arrived.push_back(session.Log.Items(i)->Text);
    // The log shows the middle statement on one line: the line break and the indent between
    // "select" and "2" are expected as a single space.
    EXPECT_EQ(arrived, GetParam().arrived);
}

// Qt reports the main Enter key as Key_Return and the one on the keypad as Key_Enter with a
// modifier of its own, so each needs its own case.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameSQLRunKeyTest,
    testing::Values(
        TRunKeyCase{"CtrlE",
                    Qt::Key_E,
                    Qt::ControlModifier,
                    {"select 1 as a", "select 2 as b", "select 3 as c"}},
        TRunKeyCase{
            "F9", Qt::Key_F9, Qt::NoModifier, {"select 1 as a", "select 2 as b", "select 3 as c"}},
        TRunKeyCase{"CtrlEnter", Qt::Key_Return, Qt::ControlModifier, {"select 2 as b"}},
        TRunKeyCase{"CtrlKeypadEnter",
                    Qt::Key_Enter,
                    Qt::ControlModifier | Qt::KeypadModifier,
                    {"select 2 as b"}}),
    [](const testing::TestParamInfo<TRunKeyCase>& info) { return info.param.name; });

TEST_F(FrameSQLTest, EscapeStopsARunAndEveryShortcutShowsInItsMenuItemAndToolTip)
{
    auto view = makeView();
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    TFrameSQLSheet* sheet = view->ActiveSheet();
    sheet->Editor->SetText("select sleep(30)");
    sheet->Editor->ed->setFocus();
    QTest::keyClick(sheet->Editor->ed, Qt::Key_F9);
    // Checked without waiting, as the view must count as running as soon as the key has been
    // handled. Otherwise Escape would have nothing to stop.
    ASSERT_TRUE(view->IsRunning());
    QTest::keyClick(sheet->Editor->ed, Qt::Key_Escape);
    // The limit is longer than the 30 seconds of the sleep, so the wait alone does not prove a
    // stop. The message checked next tells a stopped run from one that simply ended.
    ASSERT_TRUE(waitUntil([&] { return !view->IsRunning(); }, 60000));
    EXPECT_TRUE(sheet->MessageText().startsWith(TextOf("frame_sql.msgStopped")));
    EXPECT_TRUE(view->actStop->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Pause)));

    // The shortcuts the view's commands always had stay.
    EXPECT_EQ(view->actExecute->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    EXPECT_EQ(view->actNew->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(view->actOpen->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(view->actSave->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    // Goes through all actions of the view, so a command added later with a shortcut is held to
    // the same rule without being named here.
    for (QAction* action : view->actions()) {
        for (const QKeySequence& key : action->shortcuts()) {
            const QString name = key.toString(QKeySequence::NativeText);
            EXPECT_TRUE(action->toolTip().contains(name))
                << action->objectName().toStdString() << " " << name.toStdString();
            // A menu item shows the first key itself and any further keys after a tab.
            if (key != action->shortcut()) {
                // section with a start of 1 gives what follows the first tab of the caption. The
                // first shortcut is left out of this check because Qt draws that one itself.
                EXPECT_TRUE(action->text().section(QLatin1Char('\t'), 1).contains(name))
                    << action->objectName().toStdString();
            }
        }
        if (!action->shortcuts().isEmpty()) {
            EXPECT_TRUE(action->isShortcutVisibleInContextMenu());
        }
    }
    // Buttons show the bare caption.
    EXPECT_EQ(view->actExecute->iconText(), QStringLiteral("Execute"));
}

TEST_F(FrameSQLTest, TheFilesPanelFollowsALanguageSwitchAndShowsANewlySavedScript)
{
    // Written before the view is made, so that its files panel starts in the test's home folder,
    // where the script is saved further down.
    ASSERT_TRUE(WriteConfigString("sql.left_panel.bottom_panel.files.folder", home()));
    auto view = makeView();
    EXPECT_EQ(view->Files->actOpenFile->text(), QStringLiteral("Open File"));
    ASSERT_TRUE(services().Languages().SelectLanguage("de.xml"));
    // Selecting a language changes the texts to be used, and Translate then puts them on the
    // view's widgets.
    view->Translate();
    EXPECT_EQ(view->Files->actOpenFile->text(), QStringLiteral("Datei öffnen"));
    EXPECT_EQ(view->Files->miEdit->title(), TextOf("frame_sql_files.miEdit"));
    ASSERT_TRUE(services().Languages().SelectLanguage("root.xml"));
    view->Translate();
    EXPECT_EQ(view->Files->actOpenFile->text(), QStringLiteral("Open File"));

    const QString path = QString::fromStdString(homePath("saved_now.sql"));
    EXPECT_EQ(view->Files->ItemOfPath(path), nullptr);
    TFrameSQLSheet* sheet = view->ActiveSheet();
    sheet->Editor->SetText("select 'saved'");
    // The path is set by hand so that SaveSheet has a file to write to.
    sheet->Path = path;
    ASSERT_TRUE(view->SaveSheet(sheet));
    // The test does not refresh the panel itself, so the new item has to come from the saving.
    EXPECT_NE(view->Files->ItemOfPath(path), nullptr);
}

// The two blocks each hold one view, and the first is gone before the second is made. The second
// can therefore know the chosen layout only from the stored setting.
TEST_F(FrameSQLTest, TheResultCanShowBelowTheEditorAndTheChoiceIsKept)
{
    {
        auto view = makeView();
        TFrameSQLSheet* sheet = view->ActiveSheet();
        // By default the editor and the result are two pages.
        EXPECT_FALSE(view->actResultBelow->isChecked());
        EXPECT_FALSE(sheet->IsSplit());
        // isVisibleTo tells whether the widget would be seen if the sheet were shown, so the
        // layout can be checked before the window is opened.
        EXPECT_TRUE(sheet->pcSheet->isVisibleTo(sheet));
        EXPECT_EQ(sheet->Editor->parentWidget(), sheet->tshEditor);

        view->actResultBelow->trigger();
        EXPECT_TRUE(sheet->IsSplit());
        EXPECT_FALSE(sheet->pcSheet->isVisibleTo(sheet));
        sheet->Editor->SetText("select 'both' as shown");
        run(*view);
        EXPECT_EQ(firstValue(*sheet), "both");
        EXPECT_TRUE(sheet->Editor->isVisibleTo(sheet));
        EXPECT_TRUE(sheet->Grid->isVisibleTo(sheet));
        // Switching the layout moves the same editor and grid to another parent instead of making
        // new ones. The cast gives both sides of the comparison the same pointer type.
        EXPECT_EQ(sheet->Editor->parentWidget(), static_cast<QWidget*>(sheet->spSheet));
        EXPECT_EQ(sheet->Grid->parentWidget(), static_cast<QWidget*>(sheet->spSheet));
        // Ctrl+R moves the focus between the editor and the grid.
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        sheet->Editor->FocusMain();
        QTest::keyClick(sheet->Editor->ed, Qt::Key_R, Qt::ControlModifier);
        EXPECT_TRUE(sheet->Grid->isAncestorOf(QApplication::focusWidget()));
        // The key goes to whichever widget has the focus now, which is inside the grid, so the way
        // back is tested from there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier);
        EXPECT_TRUE(sheet->Editor->isAncestorOf(QApplication::focusWidget()));
        EXPECT_TRUE(sheet->IsSplit());
        view->actNew->trigger();
        // A new tab takes over the layout in force, not the default one.
        EXPECT_TRUE(view->ActiveSheet()->IsSplit());
    }
    // The fallback is the opposite of the expected value, here and at the end of the test. A
    // setting that was never written would therefore fail the check.
    EXPECT_TRUE(ReadConfigBool("sql.result_below", false));
    {
        auto view = makeView();
        EXPECT_TRUE(view->actResultBelow->isChecked());
        EXPECT_TRUE(view->ActiveSheet()->IsSplit());
        // Back to the pages.
        view->actResultBelow->trigger();
        TFrameSQLSheet* sheet = view->ActiveSheet();
        EXPECT_FALSE(sheet->IsSplit());
        EXPECT_EQ(sheet->Editor->parentWidget(), sheet->tshEditor);
        EXPECT_EQ(sheet->Grid->parentWidget(), sheet->tshResult);
        EXPECT_TRUE(sheet->pcSheet->isVisibleTo(sheet));
        // Ctrl+R switches the pages again.
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        sheet->Editor->FocusMain();
        QTest::keyClick(sheet->Editor->ed, Qt::Key_R, Qt::ControlModifier);
        // With the two pages, the same key changes the current page, where in the split layout it
        // only moved the focus.
        EXPECT_EQ(sheet->pcSheet->currentWidget(), sheet->tshResult);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier);
        EXPECT_EQ(sheet->pcSheet->currentWidget(), sheet->tshEditor);
    }
    EXPECT_FALSE(ReadConfigBool("sql.result_below", true));
}

TEST_F(FrameSQLTest, ATabWithUnsavedChangesShowsAMarker)
{
    auto view = makeView();
    TFrameSQLSheet* sheet = view->ActiveSheet();
    EXPECT_TRUE(view->pcMain->tabIcon(0).isNull());
    const QString caption = view->pcMain->tabText(0);
    sheet->Editor->SetText("select 'changed'");
    EXPECT_FALSE(view->pcMain->tabIcon(0).isNull());
    // The marker is an icon, so the caption must stay as it was, without a sign added to it.
    EXPECT_EQ(view->pcMain->tabText(0), caption);
    sheet->Path = QString::fromStdString(homePath("marked.sql"));
    ASSERT_TRUE(view->SaveSheet(sheet));
    EXPECT_TRUE(view->pcMain->tabIcon(0).isNull());
    // A file opens without the marker.
    writeTestFile(homePath("other.sql"), "select 'other'");
    TFrameSQLSheet* opened =
        view->OpenScript(QString::fromStdString(homePath("other.sql")), true, true);
    ASSERT_TRUE(opened);
    // The pages of the tab widget are the parents of the sheets, so the index has to be looked up
    // through parentWidget.
    EXPECT_TRUE(view->pcMain->tabIcon(view->pcMain->indexOf(opened->parentWidget())).isNull());
}

TEST_F(FrameSQLTest, TheToolbarCopiesThePageAndShowsTheTextResult)
{
    auto view = makeView();
    EXPECT_EQ(view->actCopyPage->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    // Clicks the real toolbar buttons and does not trigger the actions, so the test also fails if
    // an action is missing from the toolbar.
    auto* copyButton = qobject_cast<QToolButton*>(view->tbMain->widgetForAction(view->actCopyPage));
    auto* textButton =
        qobject_cast<QToolButton*>(view->tbMain->widgetForAction(view->actTextResult));
    ASSERT_TRUE(copyButton && textButton);
    EXPECT_TRUE(view->popPage->actions().contains(view->actCopyPage));

    TFrameSQLSheet* sheet = view->ActiveSheet();
    sheet->Editor->SetText("select 'reported' as word");
    run(*view);
    copyButton->click();
    // The copy becomes the active sheet beside the original, which makes two.
    ASSERT_EQ(view->SheetCount(), 2);
    EXPECT_EQ(view->ActiveSheet()->Editor->Text(), QStringLiteral("select 'reported' as word"));

    // Back to the sheet that ran the statement, since the report needs its result and message
    // line.
    view->pcMain->setCurrentIndex(0);
    QString report;
    // The click below does not return while the report window is open, so the code that reads and
    // closes it must be queued first. The timer fires inside the window's own event loop. If
    // another window were active, `report` would stay empty and the checks below would fail.
    QTimer::singleShot(0, [&] {
        if (auto* form = qobject_cast<TFormQueryReport*>(QApplication::activeModalWidget())) {
            report = form->edReport->text();
            form->close();
        }
    });
    textButton->click();
    // The script, the table of the result and the message line.
    EXPECT_TRUE(report.startsWith("select 'reported' as word")) << report.toStdString();
    EXPECT_TRUE(report.contains("--------")) << report.toStdString();
    EXPECT_TRUE(report.contains("1 row (")) << report.toStdString();
}

// Export... runs the statement at the caret again on the dialog's own session, straight into
// the file: the workspace's session sends nothing.
TEST_F(FrameSQLTest, ExportRunsTheStatementAtTheCaretIntoAFile)
{
    auto view = makeView();
    TFrameSQLSheet* sheet = view->ActiveSheet();
    sheet->Editor->SetText("select 1 as a;\nselect 2 as b, NULL as c;");
    // Puts the caret into the second statement, so the file must hold columns `b` and `c` and
    // nothing of `a`.
    sheet->Editor->ed->setCursorPosition(1, 3);
    const std::string path = homeFile("result.csv");
    const size_t before = session.Log.Count();
    TExportOutcome outcome;
    // Queued before the action is triggered, because the dialog blocks until it is closed. The
    // callback fills in the file name, starts the export and waits for its end within the dialog's
    // event loop.
    QTimer::singleShot(0, [&] {
        if (auto* form = qobject_cast<TFormExport*>(QApplication::activeModalWidget())) {
            form->edFileName->setText(QString::fromStdString(path));
            form->butExport->click();
            waitUntil([form] { return form->RunEnded(); });
            // Copied before the form is closed, so the outcome can still be checked once the
            // dialog is gone.
            outcome = form->Outcome();
            form->close();
        }
    });
    ASSERT_TRUE(view->actExportResult->isEnabled());
    view->actExportResult->trigger();
    ASSERT_EQ(outcome.End, TExportOutcome::TEnd::Succeeded) << outcome.Error;
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A header line and one row, each ended by CR LF. NULL becomes an empty field, so the row "2,
    // NULL" is written as "2,".
    EXPECT_EQ(file.readAll(), QByteArray("b,c\r\n2,\r\n"));
    EXPECT_EQ(session.Log.Count(), before);
}

// The third of four statements fails. The first two must keep their effect and the fourth must not
// run.
TEST_F(FrameSQLTest, AFailingStatementStopsTheRunShowsItsMessageAndEmptiesTheGrid)
{
    auto view = makeView();
    TFrameSQLSheet* sheet = view->ActiveSheet();
    sheet->Editor->SetText("create table t (id int);\ninsert into t values (1);\n"
                           "insert into nowhere values (2);\ninsert into t values (3);\n");
    run(*view);
    // 1146 is the server's error code for a table that does not exist, here `nowhere`.
    EXPECT_EQ(sheet->Editor->ErrorCode, 1146);
    EXPECT_TRUE(sheet->MessageText().contains("nowhere")) << sheet->MessageText().toStdString();
    EXPECT_EQ(sheet->Grid->DataSet(), nullptr);

    sheet->Editor->SetText("select count(*), max(id) from t");
    run(*view);
    // A count of 1 and a maximum of 1 show that the first insert stayed and that the value 3,
    // which follows the failure, was not inserted.
    EXPECT_EQ(firstValue(*sheet), "1");
    EXPECT_EQ(std::string(sheet->Grid->DataSet()->value(1)), "1");
    // Every statement run was logged.
    EXPECT_EQ(session.Log.Items(session.Log.Count() - 1)->Text, "select count(*), max(id) from t");
}

TEST_F(FrameSQLTest, ACallShowsItsLastResultSet)
{
    adminExecute(std::string("create procedure ") + kDatabase +
                 ".two() begin select 1 as a; select 2 as b, 3 as c; end");
    auto view = makeView();
    TFrameSQLSheet* sheet = view->ActiveSheet();
    sheet->Editor->SetText("call two()");
    run(*view);
    EXPECT_EQ(sheet->Editor->ErrorCode, 0) << sheet->MessageText().toStdString();
    ASSERT_TRUE(sheet->Grid->DataSet());
    // The procedure's first result has one column and its second has two, so the number of fields
    // already tells which one the grid shows.
    ASSERT_EQ(sheet->Grid->DataSet()->fieldCount(), 2u);
    EXPECT_EQ(sheet->Grid->DataSet()->fields().at(1).name, "c");
    EXPECT_TRUE(sheet->MessageText().startsWith("1 row ("));
}

TEST_F(FrameSQLTest, RowsShowWhileALargeResultIsStillComing)
{
    auto view = makeView();
    TFrameSQLSheet* sheet = view->ActiveSheet();
    // This name is a virtual table of MariaDB's sequence engine, which produces the two million
    // rows without a table to fill. The server under test has to provide that engine.
    sheet->Editor->SetText("select seq from seq_1_to_2000000");
    view->actExecute->trigger();
    bool rowsWhileRunning = false;
    ASSERT_TRUE(waitUntil([&] {
        // The model is tested for null first, as the grid may have none until the first rows
        // arrive. Rows and a running state must be seen in the same check to prove that they
        // overlap.
        if (sheet->Grid->Grid()->model() && sheet->Grid->Grid()->model()->rowCount() > 0 &&
            view->IsRunning())
            rowsWhileRunning = true;
        // Also ends the wait when the run is over, so a result shown only at the end fails at the
        // next check instead of running into the time limit.
        return rowsWhileRunning || !view->IsRunning();
    }));
    EXPECT_TRUE(rowsWhileRunning);
    // While the run holds the session, Execute waits and Stop is offered.
    EXPECT_FALSE(view->actExecute->isEnabled());
    EXPECT_TRUE(view->actStop->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !view->IsRunning(); }, 120000));
    // The rows shown early were only a part; after the run the dataset must hold the full number.
    EXPECT_EQ(sheet->Grid->DataSet()->recordCount(), 2000000u);
    EXPECT_TRUE(sheet->MessageText().startsWith("2000000 rows ("));
    EXPECT_TRUE(view->actExecute->isEnabled());
}

TEST_F(FrameSQLTest, StopInterruptsTheRunningStatement)
{
    auto view = makeView();
    TFrameSQLSheet* sheet = view->ActiveSheet();
    // The second statement gives a column `x`, which serves as a trace: if it appears, the stop
    // ended one statement but not the run.
    sheet->Editor->SetText("select sleep(30);\nselect 'not reached' as x;\n");
    view->actExecute->trigger();
    ASSERT_TRUE(view->IsRunning());
    view->actStop->trigger();
    ASSERT_TRUE(waitUntil([&] { return !view->IsRunning(); }, 60000));
    EXPECT_TRUE(sheet->MessageText().startsWith(TextOf("frame_sql.msgStopped")))
        << sheet->MessageText().toStdString();
    // What the interrupted statement leaves in the grid is left open: no dataset, one without
    // fields, or one with another column are all accepted, as long as it is not `x`.
    const TMyQuery* dataset = sheet->Grid->DataSet();
    EXPECT_TRUE(!dataset || dataset->fieldCount() == 0 || dataset->fields().at(0).name != "x");
}

TEST_F(FrameSQLTest, CompletionProposesObjectsAfterADatabaseAndColumnsAfterATable)
{
    adminExecute(std::string("create table ") + kDatabase + ".orders (id int, amount int)");
    adminExecute(std::string("create view ") + kDatabase + ".open_orders as select id from " +
                 kDatabase + ".orders");
    auto view = makeView();
    view->show();
    TFrameSQLEditor* editor = view->ActiveSheet()->Editor;
    // Sets the text, puts the caret at its end and returns the popup's rows as "kind name", for
    // example "table orders". The popup is hidden again so that the next call starts without it.
    auto proposals = [&](const QString& text) {
        editor->SetText(text);
        editor->ed->setCursorPosition(0, static_cast<int>(text.size()));
        editor->ShowCompletion();
        QStringList lines;
        for (int i = 0; i < editor->cp->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = editor->cp->topLevelItem(i);
            lines << item->text(0) + " " + item->text(1);
        }
        editor->cp->hide();
        return lines;
    };
    EXPECT_EQ(proposals(QStringLiteral("select * from %1.").arg(kDatabase)),
              (QStringList{"table orders", "view open_orders"}));
    EXPECT_EQ(proposals(QStringLiteral("select %1.orders.").arg(kDatabase)),
              (QStringList{"field id", "field amount"}));
    // The typed start of a name filters the list; Enter completes it.
    editor->SetText(QStringLiteral("select %1.orders.am").arg(kDatabase));
    editor->ed->setCursorPosition(0, static_cast<int>(editor->Text().size()));
    // "am" is the start of `amount` but not of `id`, so one proposal is left.
    ASSERT_EQ(editor->ShowCompletion(), 1);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The key is sent straight to the popup, so the test does not depend on which widget has the
    // focus.
    QApplication::sendEvent(editor->cp, &enter);
    // The typed "am" is completed to "amount" and not followed by a second copy of the name.
    EXPECT_EQ(editor->Text(), QStringLiteral("select %1.orders.amount").arg(kDatabase));
    EXPECT_TRUE(proposals(QStringLiteral("select nowhere.")).isEmpty());
}

TEST_F(FrameSQLTest, TabsAreNumberedUpToTheThirtySixth)
{
    auto view = makeView();
    while (view->SheetCount() < 37)
        view->actNew->trigger();
    // The keys run from 1 to 9, then 0, then A to Z, which makes 9 + 1 + 26 = 36. Index 9 thus
    // gets 0, index 35 gets Z, and the 37th tab is left without one.
    EXPECT_EQ(view->pcMain->tabText(0), QStringLiteral("&1. Untitled"));
    EXPECT_EQ(view->pcMain->tabText(9), QStringLiteral("&0. Untitled"));
    EXPECT_EQ(view->pcMain->tabText(35), QStringLiteral("&Z. Untitled"));
    EXPECT_EQ(view->pcMain->tabText(36), QStringLiteral("Untitled"));
    // Closing a tab renumbers the others; closing the last hides the main area.
    ASSERT_TRUE(view->CloseSheet(view->Sheet(0)));
    // 36 tabs are left, so the one that had no key has moved to index 35 and now gets Z.
    EXPECT_EQ(view->pcMain->tabText(35), QStringLiteral("&Z. Untitled"));
    // Closes the first sheet each time, because the others move up after each closing.
    while (view->SheetCount() > 0)
        ASSERT_TRUE(view->CloseSheet(view->Sheet(0)));
    EXPECT_FALSE(view->actExecute->isEnabled());
    EXPECT_FALSE(view->actSave->isEnabled());
    EXPECT_TRUE(messages.empty()); // blank tabs close without a question
}

TEST_F(FrameSQLTest, FilesOpenOnceSaveTheSelectionAndAskBeforeClosingChanges)
{
    const std::string path = homePath("script.sql");
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("select 1;\r\nselect 2;\r\n");
    }
    auto view = makeView();
    TFrameSQLSheet* sheet = view->OpenScript(QString::fromStdString(path), true, true);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->DisplayName, QStringLiteral("script.sql"));
    // Moves away from the script first, so the checks below show that opening it again brings its
    // tab to the front.
    view->pcMain->setCurrentIndex(0);
    const int count = view->SheetCount();
    // The same sheet comes back and the count does not grow: a file that is already open is found
    // by its path.
    EXPECT_EQ(view->OpenScript(QString::fromStdString(path), true, true), sheet);
    EXPECT_EQ(view->SheetCount(), count);
    EXPECT_EQ(view->ActiveSheet(), sheet);
    EXPECT_EQ(view->OpenScript(QString::fromStdString(homePath("missing.sql")), true, true),
              nullptr);

    // The line ends of the file are kept; with a selection only the selection is written.
    sheet->Editor->ed->setSelection(1, 0, 1, 9);
    ASSERT_TRUE(view->SaveSheet(sheet));
    QFile saved(QString::fromStdString(path));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The selection covers the nine characters of "select 2;", and the file now holds just these,
    // without the first line or a line end.
    EXPECT_EQ(saved.readAll(), QByteArray("select 2;"));

    sheet->Editor->SetText("select 3;");
    answer = QMessageBox::Cancel;
    // Cancel keeps the sheet open, so the same pointer can be used for the second attempt. No
    // closes it and leaves the file as it was.
    EXPECT_FALSE(view->CloseSheet(sheet));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains("script.sql"));
    answer = QMessageBox::No;
    EXPECT_TRUE(view->CloseSheet(sheet));
    // The earlier readAll left the position at the end, so it has to go back to read the content
    // again.
    ASSERT_TRUE(saved.seek(0));
    EXPECT_EQ(saved.readAll(), QByteArray("select 2;"));
}

TEST_F(FrameSQLTest, AFileThatIsNotUtf8IsSavedBackByteForByte)
{
    const std::string path = homePath("latin1.sql");
    // The byte \xe9 followed by a quote is not valid UTF-8, while in Latin-1 it is an e with an
    // acute accent. That forces the editor to choose the other encoding.
    const QByteArray bytes("select 'caf\xe9';\nselect 1;\n");
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    auto view = makeView();
    TFrameSQLSheet* sheet = view->OpenScript(QString::fromStdString(path), true, true);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->Editor->Encoding(), TFrameEditor::TEncoding::Latin1);
    EXPECT_TRUE(sheet->Editor->Text().contains(QStringLiteral("caf\u00e9")));
    // Saving has to use the encoding found on loading. Written as UTF-8, the accented letter would
    // take two bytes and the comparison below would fail.
    ASSERT_TRUE(view->SaveSheet(sheet));
    QFile saved(QString::fromStdString(path));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), bytes);
}

TEST_F(FrameSQLTest, TheSessionFileKeepsTheOpenScripts)
{
    const std::string path = homePath("kept.sql");
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("select 'from file'");
    }
    {
        // The block ends the life of the first view, which is when its scripts reach the session
        // file.
        auto view = makeView();
        view->ActiveSheet()->Editor->SetText("  select 'typed'\n  ");
        view->OpenScript(QString(), false, false); // blank: not kept
        view->OpenScript(QString::fromStdString(path), true, true);
        // The last sheet belongs to a file, so only its path is kept. This text is lost on
        // purpose, and the second view reads the file again.
        view->ActiveSheet()->Editor->SetText("unsaved change");
    }
    const std::vector<TSessionScript>& scripts = sessionFile.Scripts();
    ASSERT_EQ(scripts.size(), 2u);
    // A sheet without a file is kept by its text, trimmed at both ends. The last member marks the
    // active sheet, which was the one opened from the file.
    EXPECT_EQ(scripts[0], (TSessionScript{"", "select 'typed'", false}));
    EXPECT_EQ(
        scripts[1],
        (TSessionScript{QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString(),
                        "", true}));

    // The second view is built from the same session file, so it starts with the two kept scripts
    // instead of one blank sheet.
    auto view = makeView();
    ASSERT_EQ(view->SheetCount(), 2);
    EXPECT_EQ(view->Sheet(0)->Editor->Text(), QStringLiteral("select 'typed'"));
    EXPECT_EQ(view->Sheet(1)->Editor->Text(), QStringLiteral("select 'from file'"));
    EXPECT_EQ(view->ActiveSheet(), view->Sheet(1));
}

TEST_F(FrameSQLTest, ExecuteFromFileRunsEveryStatementAndGoesOnAfterFailures)
{
    const std::string path = homePath("load.sql");
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("create table f (id int);\ninsert into f values (1);\n"
                   "insert into nowhere values (2);\ninsert into f values (3);\n");
    }
    // Runs the file through the form directly, without a view. Unlike a run in a sheet, a failing
    // statement does not end it.
    TFormSQLExecute form(session, QString::fromStdString(path));
    form.Run();
    EXPECT_EQ(form.Statements(), 4);
    EXPECT_EQ(form.FailedStatements(), 1);
    EXPECT_GT(form.pbProgress->value(), 50);
    // The closing report names the first failure by its line in the file.
    EXPECT_EQ(form.FirstFailure(), 2);
    // The third statement failed. FirstFailure counts from zero and gives 2, while the summary
    // counts lines from one and says 3.
    const QStringList summary =
        FileRunSummary(form, QString::fromStdString(path)).split(QLatin1Char('\n'));
    ASSERT_EQ(summary.size(), 5) << summary.join(" | ").toStdString();
    EXPECT_EQ(summary[0], QStringLiteral("Statements run: 4"));
    EXPECT_EQ(summary[1], QStringLiteral("Failed: 1"));
    EXPECT_EQ(summary[2], QStringLiteral("The first failure, on line 3:"));
    EXPECT_TRUE(summary[3].contains("nowhere")) << summary[3].toStdString();
    EXPECT_TRUE(summary[4].startsWith("Elapsed: ") && summary[4].endsWith(" sec"));
    TQueryResult result;
    session.OpenQuery("select count(*) from f", result, {.continueOnError = false});
    ASSERT_TRUE(result.DataSet && result.DataSet->recordCount() == 1);
    // Two rows, 1 and 3: the insert after the failure was run as well.
    EXPECT_EQ(std::string(result.DataSet->value(0)), "2");
}

TEST_F(FrameSQLTest, TheWorkspaceKeepsOffTheSessionWhileARunHoldsItAndKeepsTheScripts)
{
    // Both settings have to be written before the workspace is made, since it reads them while it
    // is being built.
    ASSERT_TRUE(WriteConfigString("active_panel", "sql"));
    ASSERT_TRUE(WriteConfigInt("sql.left_panel.width", 300));
    TConnectParams params = testServerParams();
    params.database = kDatabase;
    {
        // The workspace takes ownership of its connection, so it gets one of its own and the
        // fixture's session is not used here.
        auto owned = std::make_unique<TCacheConnection>();
        TMySQLError error;
        owned->Connect(params, false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
        TFrameConnection workspace(nullptr, std::move(owned), home());
        ASSERT_TRUE(workspace.ViewCommand(kViewSQL)->isChecked());
        auto* view = workspace.findChild<TFrameSQL*>();
        ASSERT_TRUE(view);
        // The object tree reads the bound database's tables first.
        ASSERT_TRUE(waitUntil([&] { return !view->IsRunning(); }));
        view->ActiveSheet()->Editor->SetText("select 'kept in the session file'");
        view->actExecute->trigger();
        // From here until the run ends the session is taken, so the commands that would use it
        // from elsewhere in the workspace must be disabled.
        ASSERT_TRUE(view->IsRunning());
        EXPECT_FALSE(workspace.ViewCommand(kViewLog)->isEnabled());
        EXPECT_FALSE(workspace.actRefresh->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return !view->IsRunning(); }));
        EXPECT_TRUE(workspace.ViewCommand(kViewLog)->isEnabled());
        EXPECT_TRUE(workspace.actRefresh->isEnabled());
        // The run's statement reached the session's log.
        const TQueryLog& log = workspace.Session().Log;
        EXPECT_EQ(log.Items(log.Count() - 1)->Text, "select 'kept in the session file'");
    }
    // The panel settings were read at creation and written back at destruction.
    EXPECT_EQ(ReadConfigInt("sql.left_panel.width", 0), 300);
    // The test sets no height itself. As the fallback is 0, the 292 must come from the
    // configuration file or from what the workspace wrote into it.
    EXPECT_EQ(ReadConfigInt("sql.left_panel.bottom_panel.height", 0), 292);
    // The session file's name is made from host, database and user, so each such combination keeps
    // its own scripts.
    const std::string file =
        homeFile("sessions/" + TSessionFile::FileName(params.host, kDatabase, params.user));
    QFile saved(QString::fromStdString(file));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("select 'kept in the session file'"));
}

TEST_F(FrameSQLTest, TheEditorColoursMySQLAndCtrlTabSwitchesTabs)
{
    auto view = makeView();
    TFrameSQLEditor* editor = view->ActiveSheet()->Editor;
    const QByteArray text = "select count(x), 'a' /*!40101 set */ -- note\nint 12";
    editor->SetText(QString::fromUtf8(text));
    // Scintilla styles text when it needs to draw it. This call styles everything from the start
    // to the end (-1) at once, so the styles can be read without showing the editor.
    editor->ed->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
    // Looks at the first place where `part` occurs, so a part must not appear earlier in the text:
    // "set" is first found in the conditional comment, as "select" does not contain it. Both the
    // byte array and Scintilla count in bytes, so the offsets agree.
    auto styleAt = [&](const char* part) {
        const long at = text.indexOf(part);
        return static_cast<int>(editor->ed->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, at));
    };
    EXPECT_EQ(styleAt("select"), TSqlHighlighter::kKeyword);
    EXPECT_EQ(styleAt("count"), TSqlHighlighter::kFunction);
    EXPECT_EQ(styleAt("'a'"), TSqlHighlighter::kString);
    EXPECT_EQ(styleAt("set"), TSqlHighlighter::kConditional);
    EXPECT_EQ(styleAt("-- note"), TSqlHighlighter::kComment);
    EXPECT_EQ(styleAt("int"), TSqlHighlighter::kDataType);
    EXPECT_EQ(styleAt("12"), TSqlHighlighter::kNumber);
    const QsciLexer* lexer = editor->ed->lexer();
    EXPECT_EQ(lexer->color(TSqlHighlighter::kComment), QColor(188, 188, 188));
    EXPECT_EQ(lexer->color(TSqlHighlighter::kConditional), QColor(130, 0, 179));
    EXPECT_EQ(lexer->color(TSqlHighlighter::kKeyword), QColor(0, 0, 187));
    EXPECT_EQ(lexer->color(TSqlHighlighter::kFunction), QColor(166, 0, 166));
    EXPECT_FALSE(lexer->font(TSqlHighlighter::kKeyword).bold());

    view->actNew->trigger();
    view->pcMain->setCurrentIndex(0);
    QKeyEvent next(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
    QApplication::sendEvent(editor->ed, &next);
    EXPECT_EQ(view->pcMain->currentIndex(), 1);
    // With Shift held, Qt reports the Tab key as Key_Backtab, so the way back has to be tested
    // with that key.
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    // Sent to the editor of the second sheet, which is the current one after the first switch.
    QApplication::sendEvent(view->Sheet(1)->Editor->ed, &back);
    EXPECT_EQ(view->pcMain->currentIndex(), 0);
}

} // namespace
