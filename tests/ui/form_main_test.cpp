/*
 * Tests the main window from outside: its caption and title texts, connecting, switching and
 * closing workspaces, changing the language, and saving settings at exit. The tests with a live
 * window call startServices first, build the window from services(), and then drive it through its
 * actions and menus as a user would. Connecting runs in the background, so tests wait on
 * conditions before they check results. Message boxes are collected in `messages`, which lets a
 * test count them and read their text.
 */
#include "core/cache/cache_connection.h"
#include "core/shell/config.h"
#include "core/shell/language.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/connections/frame_active_connections.h"
#include "ui/connections/frame_connect_manager.h"
#include "ui/shell/connect_job.h"
#include "ui/shell/form_about.h"
#include "ui/shell/form_main.h"
#include "ui/shell/frame_connection.h"
#include "ui/shell/workspace_views.h"
#include "ui/sql/frame_sql.h"
#include "ui/sql/frame_sql_sheet.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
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

// Port 3306 is left out and another port follows the host in brackets. The " :: " part appears
// only with a database. An empty user still leaves the dash and its trailing space, as in "db1 ::
// shop - ".
INSTANTIATE_TEST_SUITE_P(Captions, WindowCaptionTest,
                         testing::Values(CaptionCase{"localhost", 3306, "", "root",
                                                     "localhost - root"},
                                         CaptionCase{"localhost", 3307, "shop", "root",
                                                     "localhost (3307) :: shop - root"},
                                         CaptionCase{"db1", 3306, "shop", "", "db1 :: shop - "}));

// With `onScreen` false the test passes a null workspace, so `workspace` counts only in the rows
// where it is true.
struct TitleCase {
    bool onScreen;
    TWorkspaceInfo workspace;
    const char* document;
    const char* title;
};

class WindowTitleTest : public testing::TestWithParam<TitleCase> {};

TEST_P(WindowTitleTest, ShowsTheCaptionOnceAndTheWorkspaceOnScreen)
{
    const TitleCase& c = GetParam();
    EXPECT_EQ(TFormMain::WindowTitle(QStringLiteral("VANTOREL Tessaly 2.4"),
                                     c.onScreen ? &c.workspace : nullptr,
                                     QString::fromUtf8(c.document)),
              QString::fromUtf8(c.title));
}

// Unlike the caption, the title names the port even when it is 3306. The database follows a slash
// and is dropped with its slash when empty. A document is added after a second dash, so the last
// row joins three parts.
INSTANTIATE_TEST_SUITE_P(
    Titles, WindowTitleTest,
    testing::Values(TitleCase{false, {}, "", "VANTOREL Tessaly 2.4"},
                    TitleCase{true,
                              {1, QStringLiteral("db1"), 3306, QStringLiteral("root"), QString()},
                              "",
                              "VANTOREL Tessaly 2.4 \u2014 root@db1:3306"},
                    TitleCase{true,
                              {2, QStringLiteral("localhost"), 3307, QStringLiteral("ann"),
                               QStringLiteral("shop")},
                              "",
                              "VANTOREL Tessaly 2.4 \u2014 ann@localhost:3307/shop"},
                    TitleCase{true,
                              {3, QStringLiteral("127.0.0.1"), 3306, QStringLiteral("root"),
                               QStringLiteral("shop")},
                              "script.sql",
                              "VANTOREL Tessaly 2.4 \u2014 root@127.0.0.1:3306/shop \u2014 "
                              "script.sql"}));

// Adds the two steps the window tests share: a connect that blocks until its outcome is known, and
// a reading of the Window menu.
class FormMainTest : public UiTest {
protected:
    // Connects `profile` through the main window and waits for the end of the attempt.
    bool connectAndWait(TFormMain& window, const TConnectionRec& profile)
    {
        // Stays false if the signal never comes, so a missing report reads as a failed connect.
        bool connected = false;
        // Linked before ConnectProfile starts the attempt, so even an outcome reported at once is
        // caught.
        const auto link = QObject::connect(&window, &TFormMain::connectFinished,
                                           [&connected](bool result) { connected = result; });
        EXPECT_TRUE(window.ConnectProfile(profile));
        EXPECT_TRUE(waitUntil([&] { return !window.IsConnecting(); }));
        // The lambda refers to a local variable, and the window lives on and may connect again, so
        // the link has to be cut before returning.
        QObject::disconnect(link);
        return connected;
    }

    // Index 0 is the Connection Manager and the workspaces follow in the order they were opened,
    // because separators are dropped. Callers ask again after a change instead of keeping an old
    // list.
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

    // The port is expected in brackets, a form the caption cases above give for a port other than
    // 3306. Both workspaces use the same profile, so their items carry the same text and can be
    // told apart only by position.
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

    // Menu positions run one ahead of Workspaces(), since the Connection Manager takes the first:
    // item 1 is workspace 0.
    items[1]->trigger();
    EXPECT_EQ(window.CurrentWorkspace(), window.Workspaces()[0]);
    items[0]->trigger();
    EXPECT_TRUE(window.IsConnectManagerOnScreen());
    EXPECT_TRUE(windowItems(window)[0]->isChecked());
}

TEST_F(FormMainTest, TitleFollowsTheWorkspaceOnScreen)
{
    recreateTestDatabase("tessaly_ui_title");
    startServices();
    TFormMain window(services());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("VANTOREL Tessaly 2.4"));
    // The first profile names no database and the second does, so the two workspaces have titles
    // that differ only in the "/tessaly_ui_title" part. `server` is built from the first and
    // serves both.
    const TConnectionRec plain = testServerProfile();
    const TConnectionRec onDb = testServerProfile("tessaly_ui_title");
    ASSERT_TRUE(connectAndWait(window, plain));
    ASSERT_TRUE(connectAndWait(window, onDb));
    const QString server =
        QStringLiteral("%1@%2:%3")
            .arg(QString::fromStdString(plain.UserName), QString::fromStdString(plain.Host))
            .arg(plain.Port);
    const QString prefix = QStringLiteral("VANTOREL Tessaly 2.4 \u2014 ");
    EXPECT_EQ(window.windowTitle(), prefix + server + QStringLiteral("/tessaly_ui_title"));
    const QString onDbTitle = prefix + server + QStringLiteral("/tessaly_ui_title");

    // The SQL view's current tab adds its file; an untitled tab or another view adds nothing.
    TFrameConnection* workspace = window.Workspaces()[1];
    // The view on screen may still be reading the database list with the session.
    ASSERT_TRUE(waitUntil([&] { return workspace->ViewCommand(kViewSQL)->isEnabled(); }));
    workspace->ViewCommand(kViewSQL)->trigger();
    auto* sql = workspace->findChild<TFrameSQL*>();
    ASSERT_TRUE(sql);
    // Its object tree may still be reading the bound database's tables with the session.
    ASSERT_TRUE(waitUntil([&] { return !sql->IsRunning(); }));
    const std::string path = homeFile("script.sql");
    {
        // The inner scope closes the file, which flushes it, before OpenScript reads it.
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("select 1;\n");
    }
    const QString withFile = onDbTitle + QStringLiteral(" \u2014 script.sql");
    // The second argument tells how the first is read: true for a file path, false for the SQL
    // text itself, as in the untitled tab below.
    TFrameSQLSheet* script = sql->OpenScript(QString::fromStdString(path), true, true);
    ASSERT_TRUE(script);
    EXPECT_EQ(window.windowTitle(), withFile);
    TFrameSQLSheet* untitled = sql->OpenScript(QStringLiteral("select 2"), false, true);
    EXPECT_EQ(window.windowTitle(), onDbTitle);
    // The tab pages are the sheets' parent widgets, so the page, not the sheet, is what the tab
    // widget can select.
    sql->pcMain->setCurrentWidget(script->parentWidget());
    EXPECT_EQ(window.windowTitle(), withFile);
    workspace->ViewCommand(kViewLog)->trigger();
    EXPECT_EQ(window.windowTitle(), onDbTitle);
    workspace->ViewCommand(kViewSQL)->trigger();
    EXPECT_EQ(window.windowTitle(), withFile);
    // Saving the untitled tab under a name shows the new name.
    sql->pcMain->setCurrentWidget(untitled->parentWidget());
    const QString renamed = QString::fromStdString(homeFile("renamed.sql"));
    // SaveSheet blocks in a modal file dialog, so the answer must be queued before the call. The
    // zero timer fires inside the dialog's own event loop, when that dialog is the active modal
    // widget. The path is captured by value because the lambda runs later.
    QTimer::singleShot(0, [renamed] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dialog->selectFile(renamed);
            // accept() is protected in QFileDialog but public in QDialog, hence the call through
            // the base class; the virtual call still reaches the file dialog's version.
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    ASSERT_TRUE(sql->SaveSheet(untitled));
    EXPECT_EQ(window.windowTitle(), onDbTitle + QStringLiteral(" \u2014 renamed.sql"));

    // Each workspace keeps its own view and tab: the first shows neither database nor file, and
    // going back to the second brings the renamed file back into the title.
    window.ShowWorkspace(window.Workspaces()[0]);
    EXPECT_EQ(window.windowTitle(), prefix + server);
    window.ShowWorkspace(workspace);
    EXPECT_EQ(window.windowTitle(), onDbTitle + QStringLiteral(" \u2014 renamed.sql"));
    window.ShowConnectManager();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("VANTOREL Tessaly 2.4"));
}

TEST_F(FormMainTest, AboutBoxIsWideEnoughForItsCaption)
{
    startServices();
    TFormAbout about(nullptr);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Tessaly"));
    // The caption is measured in a bold copy of the dialog's font, which is normally wider than
    // the regular one. The minimum width must exceed that measure, and must also be no less than
    // the layout's own minimum.
    QFont bold = about.font();
    bold.setBold(true);
    EXPECT_GT(about.minimumWidth(), QFontMetrics(bold).horizontalAdvance(about.windowTitle()));
    EXPECT_GE(about.minimumWidth(), about.minimumSizeHint().width());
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

    // The disconnect action works on the current row, so one has to be selected first.
    active->Tree()->setCurrentItem(active->Tree()->topLevelItem(0));
    active->actDisconnect->trigger();
    // Nothing is waited for here: the workspace, the count in the tab text and the row must all be
    // gone by the time trigger() returns.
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
    // MySQL's client errors for a server that can't be reached are numbered from 2000 up, such as
    // 2002 and 2003. Matching "(200" accepts whichever of them the platform reports.
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("(200")))
        << messages[0].text.toStdString();
}

// `name` becomes part of the test's name, so it may hold only letters and digits. `spoil` makes a
// working profile fail in one way; it is a plain function pointer, so the lambdas given for it
// can't capture anything.
struct FailedConnectCase {
    const char* name;
    void (*spoil)(TConnectionRec& profile);
};

// The fixture already has a test base class through FormMainTest, so only the parameter interface
// is added; TestWithParam would bring in a second one.
class FailedConnectTest : public FormMainTest,
                          public testing::WithParamInterface<FailedConnectCase> {};

// When the error is delivered, one box was shown and no "connecting" indication is left behind,
// neither on screen nor waiting to show itself later (its delayed-show timer).
TEST_P(FailedConnectTest, ShowsOneErrorBoxAndLeavesNoIndication)
{
    startServices();
    TFormMain window(services());
    TConnectionRec profile = testServerProfile();
    GetParam().spoil(profile);
    // Starts at -1, so the check for 0 also fails if the signal never arrives.
    int staleIndications = -1;
    size_t boxes = 0;
    // Takes its snapshot during the signal itself, because looking only after the wait would miss
    // a dialog that was cleaned up late.
    QObject::connect(&window, &TFormMain::connectFinished, &window, [&] {
        boxes = messages.size();
        staleIndications = 0;
        for (QProgressDialog* dialog : window.findChildren<QProgressDialog*>()) {
            // A dialog counts as stale if it is visible or if one of its timers is still running,
            // since such a timer could show it later.
            bool pending = dialog->isVisible();
            for (const QTimer* timer : dialog->findChildren<QTimer*>())
                pending = pending || timer->isActive();
            staleIndications += pending ? 1 : 0;
        }
    });
    EXPECT_FALSE(connectAndWait(window, profile));
    EXPECT_EQ(boxes, 1u);
    EXPECT_EQ(staleIndications, 0);
    // Checked again after the wait: `boxes` holds the count at the signal, and this one shows that
    // no further box followed. The next check is stricter than the snapshot too, as by now no
    // progress dialog may exist at all.
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(window.findChildren<QProgressDialog*>().isEmpty());
    EXPECT_TRUE(window.Workspaces().empty());
}

// The cases fail at different stages: no listener on the port, a host name that can't resolve
// because the .invalid domain is reserved, and a server that answers but refuses the login.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailedConnectTest,
    testing::Values(FailedConnectCase{"Refused", [](TConnectionRec& p) { p.Port = 1; }},
                    FailedConnectCase{"UnknownHost",
                                      [](TConnectionRec& p) { p.Host = "nohost.invalid"; }},
                    FailedConnectCase{"AccessDenied",
                                      [](TConnectionRec& p) { p.Password = "not-the-password"; }}),
    [](const testing::TestParamInfo<FailedConnectCase>& info) { return info.param.name; });

TEST_F(FormMainTest, CancelledConnectOpensNoWorkspace)
{
    startServices();
    TFormMain window(services());
    ASSERT_TRUE(window.ConnectProfile(testServerProfile()));
    window.CancelConnect();
    // Cancelling ends the connecting state at once, although the job object may still be alive as
    // a child of the window.
    EXPECT_FALSE(window.IsConnecting());
    // The abandoned attempt runs out in the background and frees itself.
    EXPECT_TRUE(waitUntil([&] { return window.findChildren<TConnectJob*>().isEmpty(); }));
    EXPECT_TRUE(window.Workspaces().empty());
    // A cancelled attempt is not an error, so it must stay silent even after its job has ended.
    EXPECT_TRUE(messages.empty());
}

TEST_F(FormMainTest, LanguageSwitchTranslatesAnOpenWorkspace)
{
    startServices();
    TFormMain window(services());
    ASSERT_TRUE(connectAndWait(window, testServerProfile()));
    TFrameConnection* workspace = window.CurrentWorkspace();
    // The Log view is opened before the language changes, so the test covers widgets that already
    // exist and not ones built with the new texts.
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
    // The comparison with GetText would also hold if both sides had stayed English; this check
    // rules that out.
    EXPECT_NE(workspace->ViewCommand(kViewLog)->text(), QStringLiteral("Log"));
    EXPECT_EQ(windowItems(window)[0]->text(),
              QString::fromStdString(GetText("form_main.wndConnections")));
}

TEST_F(FormMainTest, QtsOwnButtonsFollowTheLanguage)
{
    startServices();
    TFormMain window(services());
    // Builds a new box on each call, so the text comes from the translation in force at that
    // moment. Going back to root.xml at the end shows that the German texts are also taken out
    // again.
    const auto cancelText = [] {
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        return box.button(QDialogButtonBox::Cancel)->text();
    };
    EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
    window.findChild<QAction*>(QStringLiteral("miLanguage_de.xml"))->trigger();
    EXPECT_EQ(cancelText(), QStringLiteral("Abbrechen"));
    window.findChild<QAction*>(QStringLiteral("miLanguage_root.xml"))->trigger();
    EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
}

TEST_F(FormMainTest, WithoutTranslationFilesTheBuiltInEnglishTextsShowAfterOneWarning)
{
    const std::string empty = homeFile("no-languages");
    std::filesystem::create_directory(empty);
    // An existing but empty directory is given as the place of the translation files; the warning
    // has to name it.
    startServices(empty);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(messages[0].text.contains(QString::fromStdString(empty)))
        << messages[0].text.toStdString();
    TFormMain window(services());
    // The count is still 1, so building the window adds no second warning.
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(window.findChild<QMenu*>(QStringLiteral("miClient"))->title(),
              QStringLiteral("&Client"));
    EXPECT_FALSE(window.windowTitle().contains(QStringLiteral("::")));
    // The root language is offered even with no file behind it.
    EXPECT_TRUE(window.findChild<QAction*>(QStringLiteral("miLanguage_root.xml")));
}

TEST_F(FormMainTest, TheViewMenuHasAnItemPerRegisteredViewInRegistryOrder)
{
    startServices();
    TFormMain window(services());
    // Separators are recorded as "-", so one comparison covers the items, their order and the
    // places of the separators.
    std::vector<std::string> items;
    for (const QAction* item : window.findChild<QMenu*>(QStringLiteral("miView"))->actions()) {
        items.push_back(item->isSeparator() ? "-" : item->objectName().toStdString());
        // Each item shows its view's icon, as the workspace's command does.
        if (!item->isSeparator()) {
            EXPECT_FALSE(item->icon().pixmap(16, 16).isNull()) << items.back();
        }
    }
    std::vector<std::string> expected;
    for (const TViewSpec& view : WorkspaceViews().Views()) {
        EXPECT_FALSE(view.iconFallback.empty()) << view.id;
        if (view.separatorBefore)
            expected.push_back("-");
        expected.push_back(view.menuItem);
    }
    EXPECT_EQ(items, expected);
    // The comparison alone would pass if the registry and the menu lost the same view together, so
    // the size is fixed as well. With 12 entries and a separator at index 10, exactly one item
    // follows it.
    EXPECT_EQ(items.size(), 12u);
    EXPECT_EQ(items[10], "-"); // before Log
}

TEST_F(FormMainTest, FullscreenIsWrittenBackAtExit)
{
    writeTestFile(homeFile("client.xml"), kShippedClientXml);
    startServices();
    {
        // The window is destroyed at the end of this scope, before Finish is called. The result is
        // then read from disk into a separate TConfig, so the check does not rest on values in
        // memory.
        TFormMain window(services());
        EXPECT_FALSE(window.actFullscreen->isChecked());
        window.actFullscreen->trigger();
    }
    services().Finish();
    TConfig written;
    ASSERT_TRUE(written.Load(homeFile("client.xml")));
    // The fallback is false, so true can come only from the file.
    EXPECT_TRUE(written.ReadBool("fullscreen", false));
    EXPECT_EQ(written.ReadString("language", ""), "root.xml");
}

TEST_F(FormMainTest, AHomeWithoutConfigurationGetsOneAtExitWithTheRunsSettings)
{
    // No client.xml is written beforehand, so the file loaded below must have been created during
    // the run.
    startServices();
    {
        TFormMain window(services());
        window.actFullscreen->trigger();
        window.findChild<QAction*>(QStringLiteral("miLanguage_de.xml"))->trigger();
    }
    services().Finish();
    TConfig written;
    ASSERT_TRUE(written.Load(homeFile("client.xml")));
    EXPECT_TRUE(written.ReadBool("fullscreen", false));
    EXPECT_EQ(written.ReadString("language", ""), "de.xml");
    // The test never sets this value, so the new file holds more than the two settings changed
    // here. The fallback of 0 would show if the entry were missing.
    EXPECT_EQ(written.ReadInt("sql.left_panel.width", 0), 273);
}

TEST_F(FormMainTest, ADamagedConfigurationIsLeftAsItWas)
{
    // The text is not well-formed XML, so it can't be loaded as a configuration.
    writeTestFile(homeFile("client.xml"), "<broken");
    startServices();
    {
        TFormMain window(services());
        // Changes a setting, so that there is something to save at exit.
        window.actFullscreen->trigger();
    }
    services().Finish();
    TConfig reread;
    // Loading must still fail: success would mean that the damaged file had been replaced by a new
    // one.
    EXPECT_FALSE(reread.Load(homeFile("client.xml")));
}

} // namespace
