#include "cache/cache_connection.h"
#include "shell/frame_log.h"
#include "support/test_server.h"
#include "ui_test_support.h"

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
    EXPECT_EQ(failed->foreground(TFrameLog::kColQuery).color(), TFrameLog::kColourNavy);
    EXPECT_EQ(failed->foreground(TFrameLog::kColTime).color(), QColor(Qt::black));

    EXPECT_EQ(message->text(), QString()); // the first row has the focus
    tree->setCurrentItem(failed);
    EXPECT_EQ(message->text().toStdString(), session.Log.Items(2)->Error.Message);
    EXPECT_FALSE(message->text().isEmpty());

    EXPECT_TRUE(view.actClear->isEnabled());
    view.actClear->trigger();
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_FALSE(view.actClear->isEnabled());
}

} // namespace
