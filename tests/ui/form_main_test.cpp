#include "cache/cache_connection.h"
#include "connections/frame_active_connections.h"
#include "connections/frame_connect_manager.h"
#include "shell/config.h"
#include "shell/connect_job.h"
#include "shell/form_main.h"
#include "shell/frame_connection.h"
#include "shell/language.h"
#include "shell/workspace_views.h"
#include "support/test_server.h"
#include "ui_test_support.h"

#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <QTreeWidget>
#include <filesystem>

namespace {

struct CaptionCase {
    const char* host;
    int port;
    const char* database;
    const char* user;
    const char* caption;
};

class WindowCaptionTest : public testing::TestWithParam<CaptionCase> {};

TEST_P(WindowCaptionTest, ShowsHostPortDatabaseAndUser)
{
    const CaptionCase& c = GetParam();
    EXPECT_EQ(TFormMain::WorkspaceCaption(QString::fromLatin1(c.host), c.port,
                                          QString::fromLatin1(c.database),
                                          QString::fromLatin1(c.user)),
              QString::fromLatin1(c.caption));
}

INSTANTIATE_TEST_SUITE_P(Captions, WindowCaptionTest,
                         testing::Values(CaptionCase{"localhost", 3306, "", "root",
                                                     "localhost - root"},
                                         CaptionCase{"localhost", 3307, "shop", "root",
                                                     "localhost (3307) :: shop - root"},
                                         CaptionCase{"db1", 3306, "shop", "", "db1 :: shop - "}));

class FormMainTest : public UiTest {
protected:
    // Connects `profile` through the main window and waits for the end of the attempt.
    bool connectAndWait(TFormMain& window, const TConnectionRec& profile)
    {
        bool connected = false;
        const auto link = QObject::connect(&window, &TFormMain::connectFinished,
                                           [&connected](bool result) { connected = result; });
        EXPECT_TRUE(window.ConnectProfile(profile));
        EXPECT_TRUE(waitUntil([&] { return !window.IsConnecting(); }));
        QObject::disconnect(link);
        return connected;
    }

    QList<QAction*> windowItems(TFormMain& window)
    {
        QList<QAction*> items;
        for (QAction* a : window.findChild<QMenu*>(QStringLiteral("miWindow"))->actions()) {
            if (!a->isSeparator())
                items << a;
        }
        return items;
    }
};

TEST_F(FormMainTest, WindowMenuListsEachWorkspaceAndSwitchesToIt)
{
    recreateTestDatabase("tessaly_ui_window");
    startServices();
    TFormMain window(services());
    const TConnectionRec profile = testServerProfile("tessaly_ui_window");
    ASSERT_TRUE(connectAndWait(window, profile));
    ASSERT_TRUE(connectAndWait(window, profile));
    ASSERT_EQ(window.Workspaces().size(), 2u);

    const QString caption = QStringLiteral("%1 (%2) :: tessaly_ui_window - %3")
                                .arg(QString::fromStdString(profile.Host))
                                .arg(profile.Port)
                                .arg(QString::fromStdString(profile.UserName));
    QList<QAction*> items = windowItems(window);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Connection Manager"));
    EXPECT_EQ(items[1]->text(), caption);
    EXPECT_EQ(items[2]->text(), caption);
    EXPECT_TRUE(items[2]->isChecked()); // the workspace opened last is on screen

    items[1]->trigger();
    EXPECT_EQ(window.CurrentWorkspace(), window.Workspaces()[0]);
    items[0]->trigger();
    EXPECT_TRUE(window.IsConnectManagerOnScreen());
    EXPECT_TRUE(windowItems(window)[0]->isChecked());
}

TEST_F(FormMainTest, ActiveConnectionsCountsWorkspacesAndFollowsAClose)
{
    startServices();
    TFormMain window(services());
    ASSERT_TRUE(connectAndWait(window, testServerProfile()));
    ASSERT_TRUE(connectAndWait(window, testServerProfile()));
    window.ShowConnectManager();

    TFrameConnectManager* manager = window.ConnectManager();
    auto* tabs = manager->findChild<QTabWidget*>(QStringLiteral("pcActive"));
    TFrameActiveConnections* active = manager->ActiveConnections();
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Active Connections (2)"));
    ASSERT_EQ(active->Tree()->topLevelItemCount(), 2);

    active->Tree()->setCurrentItem(active->Tree()->topLevelItem(0));
    active->actDisconnect->trigger();
    EXPECT_EQ(window.Workspaces().size(), 1u);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Active Connections (1)"));
    EXPECT_EQ(active->Tree()->topLevelItemCount(), 1);
}

TEST_F(FormMainTest, FailedConnectShowsTheErrorAndCreatesNoWorkspace)
{
    startServices();
    TFormMain window(services());
    TConnectionRec profile = testServerProfile();
    profile.Port = 1; // nothing listens there
    EXPECT_FALSE(connectAndWait(window, profile));
    EXPECT_TRUE(window.Workspaces().empty());
    EXPECT_TRUE(window.IsConnectManagerOnScreen());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, QStringLiteral("Server Error"));
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("(200")))
        << messages[0].text.toStdString();
}

TEST_F(FormMainTest, CancelledConnectOpensNoWorkspace)
{
    startServices();
    TFormMain window(services());
    ASSERT_TRUE(window.ConnectProfile(testServerProfile()));
    window.CancelConnect();
    EXPECT_FALSE(window.IsConnecting());
    // The abandoned attempt runs out in the background and frees itself.
    EXPECT_TRUE(waitUntil([&] { return window.findChildren<TConnectJob*>().isEmpty(); }));
    EXPECT_TRUE(window.Workspaces().empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(FormMainTest, LanguageSwitchTranslatesAnOpenWorkspace)
{
    startServices();
    TFormMain window(services());
    ASSERT_TRUE(connectAndWait(window, testServerProfile()));
    TFrameConnection* workspace = window.CurrentWorkspace();
    workspace->ViewCommand(kViewLog)->trigger();
    auto* log = workspace->findChild<QTreeWidget*>(QStringLiteral("treeLog"));
    ASSERT_TRUE(log);
    EXPECT_EQ(log->headerItem()->text(0), QStringLiteral("Time"));

    auto* german = window.findChild<QAction*>(QStringLiteral("miLanguage_de.xml"));
    ASSERT_TRUE(german);
    german->trigger();

    EXPECT_EQ(log->headerItem()->text(0), QStringLiteral("Zeit"));
    EXPECT_EQ(workspace->ViewCommand(kViewLog)->text(),
              QString::fromStdString(GetText("frame_connection.actLog")));
    EXPECT_NE(workspace->ViewCommand(kViewLog)->text(), QStringLiteral("Log"));
    EXPECT_EQ(windowItems(window)[0]->text(),
              QString::fromStdString(GetText("form_main.wndConnections")));
}

TEST_F(FormMainTest, TheViewMenuHasAnItemPerRegisteredViewInRegistryOrder)
{
    startServices();
    TFormMain window(services());
    std::vector<std::string> items;
    for (const QAction* item : window.findChild<QMenu*>(QStringLiteral("miView"))->actions())
        items.push_back(item->isSeparator() ? "-" : item->objectName().toStdString());
    std::vector<std::string> expected;
    for (const TViewSpec& view : WorkspaceViews().Views()) {
        if (view.separatorBefore)
            expected.push_back("-");
        expected.push_back(view.menuItem);
    }
    EXPECT_EQ(items, expected);
    EXPECT_EQ(items.size(), 11u);
    EXPECT_EQ(items[9], "-"); // before Log
}

TEST_F(FormMainTest, FullscreenIsWrittenBackAtExit)
{
    writeTestFile(homeFile("client.xml"), kShippedClientXml);
    startServices();
    {
        TFormMain window(services());
        EXPECT_FALSE(window.actFullscreen->isChecked());
        window.actFullscreen->trigger();
    }
    services().Finish();
    TConfig written;
    ASSERT_TRUE(written.Load(homeFile("client.xml")));
    EXPECT_TRUE(written.ReadBool("fullscreen", false));
    EXPECT_EQ(written.ReadString("language", ""), "root.xml");
}

TEST_F(FormMainTest, NoConfigurationFileIsCreatedWhenNoneExisted)
{
    startServices();
    {
        TFormMain window(services());
        window.actFullscreen->trigger();
    }
    services().Finish();
    EXPECT_FALSE(std::filesystem::exists(homeFile("client.xml")));
}

} // namespace
