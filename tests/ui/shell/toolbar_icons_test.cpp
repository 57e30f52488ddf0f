/*
 * Opens a workspace on a test server, switches to one view per test and checks that the view's
 * command and the commands on its page carry icons. The view's id leads to its command through
 * ViewCommand and to its page's object name through WorkspaceViews. Commands are disabled while a
 * view loads, so the log view's command serves as the sign that loading is over, both before and
 * after the switch.
 */
#include "core/cache/cache_connection.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/shell/frame_connection.h"
#include "ui/shell/workspace_views.h"

#include <QAction>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

class ToolbarIconsTest : public UiTest, public testing::WithParamInterface<const char*> {};

// Each view's command, and every command on the toolbars and tool buttons of its page, shows
// an icon: the desktop theme's, else the program's own.
TEST_P(ToolbarIconsTest, EveryToolbarCommandOfTheViewHasAnIcon)
{
    constexpr const char* kDb = "tessaly_ui_icons";
    recreateTestDatabase(kDb);
    adminExecute("create table tessaly_ui_icons.t (id int primary key)");
    startServices();
    TConnectParams params = testServerParams();
    params.database = kDb;
    auto session = std::make_unique<TCacheConnection>();
    TMySQLError error;
    session->Connect(params, false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    // The workspace takes ownership of the session, so the local pointer is null from here on.
    TFrameConnection workspace(nullptr, std::move(session), home());

    const std::string id = GetParam();
    // The first view loads in the background and holds the other commands until it is done.
    QAction* log = workspace.ViewCommand(kViewLog);
    ASSERT_TRUE(waitUntil([log] { return log->isEnabled(); }));
    QAction* command = workspace.ViewCommand(id);
    ASSERT_TRUE(command && command->isEnabled()) << id;
    EXPECT_FALSE(command->icon().isNull()) << id;
    EXPECT_FALSE(workspace.actRefresh->icon().isNull());
    command->trigger();
    ASSERT_TRUE(waitUntil([log] { return log->isEnabled(); }));
    const int index = WorkspaceViews().IndexOf(id);
    // The registry's entry gives the object name of the page widget, which is then looked up
    // inside the workspace.
    auto* page = workspace.findChild<QWidget*>(
        QString::fromStdString(WorkspaceViews().Views()[static_cast<size_t>(index)].page));
    ASSERT_TRUE(page) << id;

    int seen = 0;
    // Separators carry no command, and a QWidgetAction puts its own widget on the bar, so neither
    // is counted or needs an icon.
    const auto check = [&](const QAction* action, const QString& where) {
        if (action->isSeparator() || qobject_cast<const QWidgetAction*>(action))
            return;
        ++seen;
        EXPECT_FALSE(action->icon().isNull())
            << id << ": " << where.toStdString() << "/" << action->objectName().toStdString();
    };
    for (const QToolBar* bar : page->findChildren<QToolBar*>()) {
        for (const QAction* action : bar->actions())
            check(action, bar->objectName());
    }
    for (const QToolButton* button : page->findChildren<QToolButton*>()) {
        // A QToolBar makes a QToolButton for each plain action added to it. Those were covered by
        // the loop above, so only buttons placed elsewhere on the page are checked here.
        if (button->defaultAction() && !qobject_cast<const QToolBar*>(button->parent()))
            check(button->defaultAction(), QStringLiteral("button"));
    }
    // Fails a page where the loops found no command, which would otherwise pass unchecked.
    EXPECT_GT(seen, 0) << id;
}

// There is no name generator, so tests are numbered from 0: "sql" is the one ending in /1. The id
// printed with the checks tells which view failed.
INSTANTIATE_TEST_SUITE_P(Views, ToolbarIconsTest,
                         testing::Values("database", "sql", "variables", "status", "threads",
                                         "engines", "charsets", "innodb_status", "dashboard"));

} // namespace
