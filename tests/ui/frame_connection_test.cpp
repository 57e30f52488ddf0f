#include "cache/cache_connection.h"
#include "shell/config.h"
#include "shell/frame_connection.h"
#include "shell/session_file.h"
#include "shell/workspace_views.h"
#include "support/test_server.h"
#include "ui_test_support.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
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
    EXPECT_EQ(ids,
              (std::vector<std::string>{"database", "sql", "grants", "variables", "status",
                                        "threads", "engines", "charsets", "innodb_status", "log"}));
    EXPECT_EQ(workspace.ViewCommand("no such view"), nullptr);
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

} // namespace
