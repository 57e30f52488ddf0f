/*
 * Runs statements on a real test-server session and checks how the log view turns the session's
 * query log into tree rows. Each test connects its own session, clears its log, executes
 * statements and calls RefreshLog before it reads the tree, which it finds by object name. Log
 * entries and rows do not map one to one, so an entry's index can differ from its row's.
 */
#include "core/cache/cache_connection.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/shell/frame_log.h"

#include <QAction>
#include <QLabel>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

class FrameLogTest : public UiTest {};

TEST_F(FrameLogTest, FailedStatementShowsErrorStatusColoursAndMessage)
{
    startServices();
    TCacheConnection session;
    TMySQLError error;
    session.Connect(testServerParams(), false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    // Whatever connecting has logged is thrown away, so that the count of 3 and the index 2 used
    // below depend on the three statements alone.
    session.Log.Clear();
    session.Execute("select 1");
    session.Execute("");
    session.Execute("selec 1");
    ASSERT_EQ(session.Log.Count(), 3u);

    TFrameLog view(session);
    view.RefreshLog();
    auto* tree = view.findChild<QTreeWidget*>(QStringLiteral("treeLog"));
    auto* message = view.findChild<QLabel*>(QStringLiteral("panErrorMessage"));
    ASSERT_TRUE(tree && message);

    // The empty run leaves an entry but no row.
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    const QTreeWidgetItem* ok = tree->topLevelItem(0);
    QTreeWidgetItem* failed = tree->topLevelItem(1);
    EXPECT_EQ(ok->text(TFrameLog::kColStatus), QStringLiteral("OK"));
    EXPECT_EQ(ok->text(TFrameLog::kColComment), QString());
    EXPECT_EQ(ok->foreground(TFrameLog::kColStatus).color(), TFrameLog::kColourNavy);
    EXPECT_EQ(failed->text(TFrameLog::kColStatus), QStringLiteral("Error"));
    EXPECT_EQ(failed->text(TFrameLog::kColQuery), QStringLiteral("selec 1"));
    EXPECT_EQ(failed->text(TFrameLog::kColComment), QStringLiteral("ER_PARSE_ERROR (1064)"));
    EXPECT_EQ(failed->foreground(TFrameLog::kColStatus).color(), TFrameLog::kColourMaroon);
    EXPECT_EQ(failed->foreground(TFrameLog::kColComment).color(), TFrameLog::kColourMaroon);
    // In a failed row only the status and the comment turn maroon; the query text keeps the navy
    // of a good row.
    EXPECT_EQ(failed->foreground(TFrameLog::kColQuery).color(), TFrameLog::kColourNavy);
    EXPECT_EQ(failed->foreground(TFrameLog::kColTime).color(), QColor(Qt::black));

    EXPECT_EQ(message->text(), QString()); // the first row has the focus
    tree->setCurrentItem(failed);
    // Log index 2 belongs to row 1: the empty statement holds entry 1 but has no row.
    EXPECT_EQ(message->text().toStdString(), session.Log.Items(2)->Error.Message);
    EXPECT_FALSE(message->text().isEmpty());

    // Clearing empties the tree without another RefreshLog, and with nothing left to clear the
    // action turns itself off.
    EXPECT_TRUE(view.actClear->isEnabled());
    view.actClear->trigger();
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_FALSE(view.actClear->isEnabled());
}

// Past the log's cap the oldest entries are freed and their memory reused: every refresh still
// shows the latest entries once each, in the order they ran.
TEST_F(FrameLogTest, RowsFollowTheLogPastItsCap)
{
    startServices();
    TCacheConnection session;
    TMySQLError error;
    session.Connect(testServerParams(), false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    session.Log.Clear();
    TFrameLog view(session);
    auto* tree = view.findChild<QTreeWidget*>(QStringLiteral("treeLog"));
    ASSERT_TRUE(tree);
    const int total = static_cast<int>(TQueryLog::kMaxEntries) + 60;
    for (int i = 1; i <= total; ++i) {
        session.Execute("select " + std::to_string(i));
        // Refreshing in steps of seven makes the view drop old rows and add new ones many times
        // over, not just once at the end.
        if (i % 7 == 0)
            view.RefreshLog();
    }
    // Picks up the statements run since the last multiple of seven.
    view.RefreshLog();
    ASSERT_EQ(static_cast<size_t>(tree->topLevelItemCount()), session.Log.Count());
    // The oldest statement still shown: with 160 run and 100 rows left it would be 160 - 100 + 1 =
    // 61.
    const int first = total - tree->topLevelItemCount() + 1;
    for (int row = 0; row < tree->topLevelItemCount(); ++row) {
        ASSERT_EQ(tree->topLevelItem(row)->text(TFrameLog::kColQuery),
                  QStringLiteral("select %1").arg(first + row))
            << "row " << row;
    }
}

} // namespace
