/*
 * Feeds the list of active connections from a fake directory and checks what it shows and asks
 * for. The directory must be filled before RefreshList builds the rows. Requests come back as
 * signals carrying a workspace's identity, which the test only records, so the directory stays as
 * it is until the test shrinks it.
 */
#include "ui/common/workspace_directory.h"
#include "ui/connections/frame_active_connections.h"

#include <QAction>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// The main window as the list sees it: a fixed set of workspaces.
class TFakeDirectory : public TWorkspaceDirectory {
public:
    std::vector<TWorkspaceInfo> WorkspaceList() const override { return workspaces; }
    bool IsConnecting() const override { return false; }

    std::vector<TWorkspaceInfo> workspaces;
};

TEST(ActiveConnectionsTest, ListsTheDirectoryAndAsksUpwardToSwitchAndClose)
{
    TFakeDirectory directory;
    directory.workspaces = {
        {7, QStringLiteral("db1"), 3306, QStringLiteral("root"), QString()},
        {9, QStringLiteral("db2"), 3307, QStringLiteral("app"), QStringLiteral("shop")}};
    TFrameActiveConnections list(directory);
    list.RefreshList();
    QTreeWidget* tree = list.Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(1)->text(TFrameActiveConnections::kColDatabase),
              QStringLiteral("shop"));

    std::vector<int> switched;
    std::vector<int> closed;
    int closedSignals = 0;
    QObject::connect(&list, &TFrameActiveConnections::switchRequested,
                     [&](int identity) { switched.push_back(identity); });
    QObject::connect(&list, &TFrameActiveConnections::closeRequested,
                     [&](int identity) { closed.push_back(identity); });
    QObject::connect(&list, &TFrameActiveConnections::workspaceClosed, [&] { ++closedSignals; });

    // Row 1 is db2 with identity 9, so both actions must report 9 and not the row's index.
    tree->setCurrentItem(tree->topLevelItem(1));
    ASSERT_TRUE(list.actSwitch->isEnabled());
    list.actSwitch->trigger();
    list.actDisconnect->trigger();
    EXPECT_EQ(switched, std::vector<int>{9});
    EXPECT_EQ(closed, std::vector<int>{9});
    EXPECT_EQ(closedSignals, 1);

    // A row whose workspace has gone asks for nothing.
    directory.workspaces.pop_back();
    // The test has not called RefreshList since the removal, so the trigger meets a directory that
    // holds only 7.
    list.actSwitch->trigger();
    EXPECT_EQ(switched.size(), 1u);
}

} // namespace
