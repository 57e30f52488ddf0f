/*
 * Checks the plan view of the SQL frame against a live server. A statement put into the active
 * sheet goes through one of the two explain actions, and the test waits until the plan dialog
 * exists and nothing is running before it reads the tree. The fixture rebuilds the database and
 * the connection for each test, so both tests start from the same rows. The plain explain of a
 * join runs at once, while analyzing a delete needs a yes first.
 */
#include "core/cache/cache_connection.h"
#include "core/shell/session_file.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/sql/frame_explain.h"
#include "ui/sql/frame_sql.h"
#include "ui/sql/frame_sql_sheet.h"

#include <QAction>
#include <QDialog>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <Qsci/qsciscintilla.h>
#include <QtTest/QTest>

namespace {

constexpr const char* kDatabase = "explain_test";

class FrameExplainTest : public UiTest {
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
        // Customer 1 has orders 1 and 2 and customer 2 has order 3, so a delete on cust = 1 that
        // really ran would leave one order of three.
        session.Execute("create table c (id int primary key, name varchar(20));"
                        "create table o (id int primary key, cust int, key k_cust (cust));"
                        "insert into c values (1, 'a'), (2, 'b');"
                        "insert into o values (1, 1), (2, 1), (3, 2);");
        view = std::make_unique<TFrameSQL>(session, &sessionFile);
        ASSERT_NE(view->Explain, nullptr);
    }

    // Every item of the plan tree, depth first.
    static QList<QTreeWidgetItem*> items(QTreeWidget* tree)
    {
        QList<QTreeWidgetItem*> out;
        // A std::function and not auto, because the lambda calls itself by name.
        std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
            out << item;
            for (int i = 0; i < item->childCount(); ++i)
                walk(item->child(i));
        };
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            walk(tree->topLevelItem(i));
        return out;
    }

    int rowCount(const char* table)
    {
        TQueryResult result;
        session.OpenQuery(std::string("select count(*) from ") + table, result);
        // -1 stands for no result set, so a failed count cannot pass for an empty table.
        return result.DataSet ? int(result.DataSet->asInteger("count(*)")) : -1;
    }

    TCacheConnection session;
    TSessionFile sessionFile;
    // Declared last and so destroyed first: session and sessionFile, which the view is built on,
    // still exist while it is torn down.
    std::unique_ptr<TFrameSQL> view;
};

} // namespace

TEST_F(FrameExplainTest, ExplainOfAJoinShowsBothTables)
{
    auto* action = view->findChild<QAction*>(QStringLiteral("actExplain"));
    ASSERT_TRUE(action);
    EXPECT_FALSE(action->text().isEmpty());
    TFrameSQLSheet* sheet = view->ActiveSheet();
    ASSERT_TRUE(sheet);
    // The caret stands in the second statement.
    sheet->Editor->SetText(
        "select 1;\nselect c.name from c join o on o.cust = c.id order by c.name;");
    // QScintilla counts lines and columns from zero, so (1, 3) is on the second line, inside the
    // word select of the join.
    sheet->Editor->ed->setCursorPosition(1, 3);
    ASSERT_TRUE(action->isEnabled());
    // Ctrl+Shift+E in the editor runs the command.
    view->show();
    view->activateWindow();
    // A shortcut fires only in the active window, so a key sent earlier could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    sheet->Editor->ed->setFocus();
    QTest::keyClick(sheet->Editor->ed, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    // Waiting for IsRunning alone could end before the run has begun, since it is false then too.
    ASSERT_TRUE(waitUntil([&] { return view->Explain->Dialog() && !view->Explain->IsRunning(); }));
    EXPECT_TRUE(action->isEnabled());
    EXPECT_FALSE(view->IsRunning());
    TFrameExplain* frame = view->Explain->Frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->objectName(), "frameExplain");
    QStringList tables;
    bool warned = false;
    for (QTreeWidgetItem* item : items(frame->treePlan)) {
        if (!item->text(TFrameExplain::ColTable).isEmpty())
            tables << item->text(TFrameExplain::ColTable);
        warned = warned || !item->icon(TFrameExplain::ColOperation).isNull();
    }
    EXPECT_TRUE(tables.contains("c")) << tables.join(',').toStdString();
    EXPECT_TRUE(tables.contains("o")) << tables.join(',').toStdString();
    // A two-row table is read whole, and the order by sorts: both stand out.
    EXPECT_TRUE(warned);
    // The whole plan below the tree, and the chosen operation's own text when one is chosen.
    EXPECT_TRUE(frame->memRaw->toPlainText().contains("query_block"));
    // Without MatchRecursive only top-level items would be searched, and the tables of a join sit
    // deeper in the plan.
    const auto found = frame->treePlan->findItems("o", Qt::MatchExactly | Qt::MatchRecursive,
                                                  TFrameExplain::ColTable);
    ASSERT_EQ(found.size(), 1);
    frame->treePlan->setCurrentItem(found[0]);
    EXPECT_TRUE(frame->memRaw->toPlainText().startsWith("{"));
    EXPECT_TRUE(frame->memRaw->toPlainText().contains("\"table_name\": \"o\""));
    EXPECT_FALSE(frame->treePlan->accessibleName().isEmpty());
}

TEST_F(FrameExplainTest, AnalyzeOfADeleteAsksAndDoesNotRunWhenRefused)
{
    auto* action = view->findChild<QAction*>(QStringLiteral("actExplainAnalyze"));
    ASSERT_TRUE(action);
    TFrameSQLSheet* sheet = view->ActiveSheet();
    sheet->Editor->SetText("delete from o where cust = 1");
    // Set before the trigger because the question is asked and answered within it.
    answer = QMessageBox::No;
    action->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_FALSE(view->Explain->IsRunning());
    EXPECT_EQ(view->Explain->Dialog(), nullptr);
    EXPECT_EQ(rowCount("o"), 3);

    // A select is analyzed without a question.
    sheet->Editor->SetText("select * from o where cust = 1");
    action->trigger();
    ASSERT_TRUE(waitUntil([&] { return view->Explain->Dialog() && !view->Explain->IsRunning(); }));
    // Still the one question from the delete; asking for the select as well would make it 2.
    EXPECT_EQ(messages.size(), 1u);
    // Actual row counts exist only when the server has run the statement, so one filled cell tells
    // an analyzed plan from an estimated one.
    bool measured = false;
    for (QTreeWidgetItem* item : items(view->Explain->Frame()->treePlan))
        measured = measured || !item->text(TFrameExplain::ColActualRows).isEmpty();
    EXPECT_TRUE(measured);
}
