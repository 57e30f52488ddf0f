#include "core/cache/cache_connection.h"
#include "core/db/my_connection.h"
#include "core/db/round_trip_watch.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/monitor/frame_server_threads.h"

#include <QAction>
#include <QCheckBox>
#include <QTreeWidget>
#include <Qsci/qsciscintilla.h>
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

class FrameServerThreadsTest : public UiTest {
protected:
    // Waits until the view's worker has ended what it was doing.
    static bool settled(const TFrameServerThreads& view)
    {
        return waitUntil([&] { return !view.IsBusy(); });
    }
    // The row of thread `id`, or null.
    static QTreeWidgetItem* rowOf(QTreeWidget* list, uint64_t id)
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list->topLevelItem(i);
            if (item->data(0, Qt::UserRole).toULongLong() == id)
                return item;
        }
        return nullptr;
    }
};

// A connection of its own runs `select sleep(30)` on a thread: the view lists it, ends its
// statement (the connection sees error 1317) and then ends the connection.
TEST_F(FrameServerThreadsTest, EndsAnotherConnectionsStatementAndThenTheConnection)
{
    startServices();
    TCacheConnection session;
    TMySQLError error;
    session.Connect(testServerParams(), false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;

    TMyConnection sleeper;
    ASSERT_EQ(sleeper.open(testServerParams()).Number, 0);
    const uint64_t sleeperId = sleeper.threadId();
    std::atomic<int> sleepError{-1};
    std::thread worker([&] { sleepError = sleeper.execute("select sleep(30)").Number; });

    TFrameServerThreads view(session);
    auto* list = view.findChild<QTreeWidget*>(QStringLiteral("treeMain"));
    ASSERT_TRUE(list);
    const bool listed = waitUntil([&] {
        view.actRefresh->trigger();
        const QTreeWidgetItem* item = rowOf(list, sleeperId);
        return item &&
               item->text(TFrameServerThreads::kColInfo) == QStringLiteral("select sleep(30)");
    });
    if (!listed) {
        sleeper.close();
        worker.join();
        FAIL() << "the sleeping statement was not listed";
    }

    ASSERT_TRUE(settled(view));
    // The focused thread's full statement shows in a read-only SQL editor.
    list->setCurrentItem(rowOf(list, sleeperId));
    auto* statement = view.findChild<QsciScintilla*>(QStringLiteral("edStatement"));
    ASSERT_TRUE(statement);
    EXPECT_TRUE(statement->isReadOnly());
    EXPECT_EQ(statement->text(), QStringLiteral("select sleep(30)"));

    // Hiding sleeping threads hides the idle session, not the sleeping statement.
    auto* hideSleeping = view.findChild<QCheckBox*>(QStringLiteral("chkHideSleeping"));
    ASSERT_TRUE(hideSleeping);
    hideSleeping->setChecked(true);
    EXPECT_TRUE(rowOf(list, session.Connection->threadId())->isHidden());
    EXPECT_FALSE(rowOf(list, sleeperId)->isHidden());
    hideSleeping->setChecked(false);

    // The session's own row says so, and so does the question before ending it.
    QTreeWidgetItem* own = rowOf(list, session.Connection->threadId());
    ASSERT_TRUE(own);
    EXPECT_NE(own->text(TFrameServerThreads::kColID),
              QString::number(session.Connection->threadId()));
    list->setCurrentItem(own);
    answer = QMessageBox::No;
    view.actTerminateConnection->trigger();
    ASSERT_TRUE(settled(view));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages.back().text.contains(QString::number(session.Connection->threadId())));
    EXPECT_EQ(session.Execute("select 1").Error.Number, 0);

    list->setCurrentItem(rowOf(list, sleeperId));
    EXPECT_TRUE(view.actTerminateQuery->isVisible());
    ASSERT_TRUE(view.actTerminateQuery->isEnabled());
    answer = QMessageBox::Yes;
    view.actTerminateQuery->trigger();
    worker.join();
    EXPECT_EQ(sleepError, 1317);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].text, messages[1].text);

    // Now idle: the statement cannot be ended, the connection can.
    ASSERT_TRUE(waitUntil([&] {
        view.actRefresh->trigger();
        const QTreeWidgetItem* item = rowOf(list, sleeperId);
        return item && item->text(TFrameServerThreads::kColCommand) == QStringLiteral("Sleep");
    }));
    ASSERT_TRUE(settled(view));
    list->setCurrentItem(rowOf(list, sleeperId));
    EXPECT_FALSE(view.actTerminateQuery->isEnabled());
    view.actTerminateConnection->trigger();
    EXPECT_TRUE(waitUntil([&] {
        view.actRefresh->trigger();
        return rowOf(list, sleeperId) == nullptr;
    }));
    EXPECT_NE(sleeper.execute("select 1").Number, 0);
}

// An account allowed one connection: the view cannot open its own and says why.
TEST_F(FrameServerThreadsTest, SaysWhyItCannotConnect)
{
    startServices();
    adminExecute("drop user if exists 'tessaly_ui_one'@'%'");
    adminExecute("create user 'tessaly_ui_one'@'%' with max_user_connections 1");
    TConnectParams params = testServerParams();
    params.user = "tessaly_ui_one";
    params.password.clear();
    TCacheConnection session;
    TMySQLError error;
    session.Connect(params, false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;

    TFrameServerThreads view(session);
    view.RefreshView();
    ASSERT_TRUE(settled(view));
    auto* list = view.findChild<QTreeWidget*>(QStringLiteral("treeMain"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->topLevelItemCount(), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("max_user_connections")))
        << messages[0].text.toStdString();
    EXPECT_FALSE(view.actTerminateConnection->isEnabled());
    adminExecute("drop user 'tessaly_ui_one'@'%'");
}

// On a read-only or a production profile the view's own session (opened from the profile's
// parameters) refuses to end another user's connection, or asks the profile's question first
// (answered No): the connection lives on and the view says why.
class ProtectedThreadsTest : public FrameServerThreadsTest,
                             public testing::WithParamInterface<bool> {};

TEST_P(ProtectedThreadsTest, DoesNotEndAnotherConnection)
{
    const bool readOnly = GetParam();
    startServices();
    TConnectParams params = testServerParams();
    params.readOnly = readOnly;
    params.production = !readOnly;
    int asked = 0;
    params.confirmation->set([&asked](const std::vector<std::string>&) {
        ++asked;
        return false;
    });
    TCacheConnection session;
    TMySQLError error;
    session.Connect(params, false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    TMyConnection other;
    ASSERT_EQ(other.open(testServerParams()).Number, 0);

    TFrameServerThreads view(session);
    auto* list = view.findChild<QTreeWidget*>(QStringLiteral("treeMain"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitUntil([&] {
        view.actRefresh->trigger();
        return rowOf(list, other.threadId()) != nullptr;
    }));
    ASSERT_TRUE(settled(view));
    list->setCurrentItem(rowOf(list, other.threadId()));
    ASSERT_TRUE(view.actTerminateConnection->isEnabled());
    answer = QMessageBox::Yes;
    view.actTerminateConnection->trigger();
    ASSERT_TRUE(settled(view));
    EXPECT_EQ(other.execute("select 1").Number, 0);
    // The view's question, then the refusal.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(
        messages[1].text.contains(QString::fromLatin1(readOnly ? "read only" : "not confirmed")))
        << messages[1].text.toStdString();
    EXPECT_EQ(asked, readOnly ? 0 : 1);
}

// The view connects, reads and kills on its worker: nothing of it waits on the server on the GUI
// thread, and the window stays responsive whatever the server does.
TEST_F(FrameServerThreadsTest, TalksToTheServerOnlyFromItsWorker)
{
    startServices();
    TCacheConnection session;
    TMySQLError error;
    session.Connect(testServerParams(), false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    TMyConnection other;
    ASSERT_EQ(other.open(testServerParams()).Number, 0);

    std::vector<std::string> onGuiThread;
    TRoundTripWatch::watch(std::this_thread::get_id(),
                           [&](std::string_view what) { onGuiThread.emplace_back(what); });
    {
        TFrameServerThreads view(session);
        auto* list = view.findChild<QTreeWidget*>(QStringLiteral("treeMain"));
        ASSERT_TRUE(list);
        view.RefreshView();
        EXPECT_TRUE(view.IsBusy());
        EXPECT_FALSE(view.actRefresh->isEnabled());
        ASSERT_TRUE(settled(view));
        ASSERT_TRUE(rowOf(list, other.threadId()));
        list->setCurrentItem(rowOf(list, other.threadId()));
        answer = QMessageBox::Yes;
        view.actTerminateConnection->trigger();
        ASSERT_TRUE(settled(view));
        EXPECT_TRUE(messages.size() == 1u) << "only the question";
        // The refresh after the kill runs on the worker too.
        EXPECT_TRUE(waitUntil([&] { return !view.IsBusy() && !rowOf(list, other.threadId()); }));
    }
    TRoundTripWatch::stop();
    EXPECT_TRUE(onGuiThread.empty()) << onGuiThread.front();
    EXPECT_NE(other.execute("select 1").Number, 0);
}

INSTANTIATE_TEST_SUITE_P(Profiles, ProtectedThreadsTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ReadOnly" : "Production");
                         });

} // namespace
