#include "core/cache/cache_connection.h"
#include "core/shell/config.h"
#include "core/shell/session_file.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/common/translate.h"
#include "ui/common/workspace_view.h"
#include "ui/monitor/frame_server_threads.h"
#include "ui/shell/frame_connection.h"
#include "ui/shell/workspace_views.h"
#include "ui/sql/frame_sql.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QTreeWidget>
#include <filesystem>

namespace {

class FrameConnectionTest : public UiTest {
protected:
    std::unique_ptr<TCacheConnection> connect(const TConnectParams& params)
    {
        auto session = std::make_unique<TCacheConnection>();
        TMySQLError error;
        session->Connect(params, false, "", error);
        EXPECT_EQ(error.Number, 0) << error.Message;
        return session;
    }
};

TEST_F(FrameConnectionTest, OpensOnTheLogWithStatusBarAndWritesItsSessionFile)
{
    recreateTestDatabase("tessaly_ui_ws");
    std::filesystem::copy_file(TESSALY_SOURCE_DIR "/data/client.xml", homeFile("client.xml"));
    startServices();
    ASSERT_TRUE(WriteConfigString("active_panel", "log"));
    TConnectParams params = testServerParams();
    params.database = "tessaly_ui_ws";
    {
        TFrameConnection workspace(nullptr, connect(params), home());
        EXPECT_TRUE(workspace.ViewCommand(kViewLog)->isChecked());
        EXPECT_TRUE(workspace.ViewCommand(kViewDatabase)->isEnabled());
        auto* host = workspace.findChild<QLabel*>(QStringLiteral("panHost"));
        EXPECT_EQ(host->text().toStdString(), params.host + " :: tessaly_ui_ws");
        auto* charsets = workspace.findChild<QComboBox*>(QStringLiteral("cbxCharset"));
        EXPECT_GT(charsets->count(), 10);
        EXPECT_EQ(charsets->currentText(), QStringLiteral("utf8mb4"));
    }
    const std::string file =
        homeFile("sessions/" + TSessionFile::FileName(params.host, "tessaly_ui_ws", params.user));
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
}

TEST_F(FrameConnectionTest, EachRegisteredViewHasACommandAndAPageAndOnlyBuiltOnesAreEnabled)
{
    startServices();
    TFrameConnection workspace(nullptr, connect(testServerParams()), home());
    std::vector<std::string> ids;
    for (const TViewSpec& view : WorkspaceViews().Views()) {
        ids.push_back(view.id);
        QAction* command = workspace.ViewCommand(view.id);
        ASSERT_TRUE(command) << view.id;
        EXPECT_EQ(command->objectName().toStdString(), view.command);
        EXPECT_TRUE(workspace.findChild<QWidget*>(QString::fromStdString(view.page))) << view.id;
        // The test user may read mysql.user and the server knows every rule's feature.
        EXPECT_EQ(command->isEnabled(), static_cast<bool>(view.create)) << view.id;
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"database", "sql", "grants", "variables", "status",
                                             "threads", "engines", "charsets", "innodb_status",
                                             "dashboard", "log"}));
    EXPECT_EQ(workspace.ViewCommand("no such view"), nullptr);
}

// A command queued while a view is first built (a second press of its key) finds the view built
// and creates no second one.
TEST_F(FrameConnectionTest, AViewIsBuiltOnceWhenItsCommandComesTwice)
{
    startServices();
    TFrameConnection workspace(nullptr, connect(testServerParams()), home());
    QAction* command = workspace.ViewCommand(kViewEngines);
    ASSERT_TRUE(command);
    QMetaObject::invokeMethod(command, &QAction::trigger, Qt::QueuedConnection);
    command->trigger();
    QCoreApplication::processEvents();
    const int index = WorkspaceViews().IndexOf(kViewEngines);
    const std::string page = WorkspaceViews().Views()[static_cast<size_t>(index)].page;
    auto* pageWidget = workspace.findChild<QWidget*>(QString::fromStdString(page));
    ASSERT_TRUE(pageWidget);
    EXPECT_EQ(pageWidget->findChildren<TWorkspaceView*>().size(), 1);
}

TEST_F(FrameConnectionTest, SaysSoOnlyWhenReconnectingFails)
{
    startServices();
    adminExecute("drop user if exists 'tessaly_ui_gone'@'%'");
    adminExecute("create user 'tessaly_ui_gone'@'%'");
    TConnectParams params = testServerParams();
    params.user = "tessaly_ui_gone";
    params.password.clear();
    TFrameConnection workspace(nullptr, connect(params), home());
    TCacheConnection& session = workspace.Session();
    auto* lost = workspace.findChild<QLabel*>(QStringLiteral("labConnectionLost"));
    ASSERT_TRUE(lost);

    // A dropped connection that the session opens again goes unnoticed.
    adminExecute("kill " + std::to_string(session.Connection->threadId()));
    EXPECT_EQ(session.Execute("select 1").Error.Number, 0);
    EXPECT_TRUE(lost->isHidden());

    // One that cannot be opened again is reported; the workspace stays.
    adminExecute("drop user 'tessaly_ui_gone'@'%'");
    adminExecute("kill " + std::to_string(session.Connection->threadId()));
    session.Execute("select 1");
    EXPECT_FALSE(session.IsConnected());
    EXPECT_FALSE(lost->isHidden());
    EXPECT_FALSE(lost->text().isEmpty());
}

// While the SQL view holds the session, only it and the views on a connection of their own stay
// enabled; the Threads view then keeps the session's thread id it read while the session was free.
TEST_F(FrameConnectionTest, ViewsOnAConnectionOfTheirOwnStayEnabledWhileTheSessionIsBusy)
{
    startServices();
    TFrameConnection workspace(nullptr, connect(testServerParams()), home());
    // The view on screen may still be reading the database list with the session.
    ASSERT_TRUE(waitUntil([&] { return workspace.ViewCommand(kViewSQL)->isEnabled(); }));
    workspace.ViewCommand(kViewSQL)->trigger();
    auto* sql = workspace.findChild<TFrameSQL*>();
    ASSERT_TRUE(sql);
    // Its object tree may still be reading the bound database's tables with the session.
    ASSERT_TRUE(waitUntil([&] { return !sql->IsRunning(); }));
    const QString sessionThread = QString::number(workspace.Session().Connection->threadId());
    // Whether the Threads view marks the session's row.
    const QString marked =
        TextOf("frame_server_threads.strOwnConnection").replace(QLatin1String("%s"), sessionThread);
    auto marksSession = [&] {
        auto* threads = workspace.findChild<TFrameServerThreads*>();
        // The view reads the list on its worker.
        if (!waitUntil([&] { return !threads->IsBusy(); }))
            ADD_FAILURE() << "the Threads view did not finish reading";
        auto* list = threads->findChild<QTreeWidget*>(QStringLiteral("treeMain"));
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QString id = list->topLevelItem(i)->text(TFrameServerThreads::kColID);
            if (id == sessionThread || id == marked)
                return id == marked;
        }
        ADD_FAILURE() << "the session's thread is not listed";
        return false;
    };

    emit sql->runningChanged(true);
    for (const TViewSpec& view : WorkspaceViews().Views()) {
        const bool enabled = view.create && (view.id == kViewSQL || view.ownConnection);
        EXPECT_EQ(workspace.ViewCommand(view.id)->isEnabled(), enabled) << view.id;
    }
    EXPECT_TRUE(WorkspaceViews().Views()[WorkspaceViews().IndexOf(kViewThreads)].ownConnection);
    // Created while the session is busy, the Threads view does not know the session's thread.
    workspace.ViewCommand(kViewThreads)->trigger();
    EXPECT_FALSE(marksSession());

    emit sql->runningChanged(false);
    EXPECT_TRUE(workspace.ViewCommand(kViewLog)->isEnabled());
    workspace.ViewCommand(kViewThreads)->trigger();
    EXPECT_TRUE(marksSession());
    emit sql->runningChanged(true);
    workspace.ViewCommand(kViewThreads)->trigger();
    EXPECT_TRUE(marksSession());
    emit sql->runningChanged(false);
}

} // namespace
