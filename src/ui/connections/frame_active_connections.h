#pragma once

#include <QWidget>

class QAction;
class QMenu;
class QTreeWidget;
class TAddonElTree;
class TWorkspaceDirectory;

// The open workspaces, listed below the server tabs of the connection manager: host, port, user
// and database of each, with commands to switch to one or to close it. The rows come from the
// workspace directory; the commands go upward as signals.
class TFrameActiveConnections : public QWidget {
    Q_OBJECT
public:
    enum Column { kColHost, kColPort, kColUser, kColDatabase, kColIdentity, kColumns };

    // `directory` outlives the frame.
    explicit TFrameActiveConnections(const TWorkspaceDirectory& directory,
                                     QWidget* parent = nullptr);

    // Rebuilds the rows from the directory's workspaces.
    void RefreshList();
    void Translate();
    QTreeWidget* Tree() const { return treeMain; }

    QAction* actSwitch;
    QAction* actDisconnect;

signals:
    // Switch: the workspace `identity` is to come on screen.
    void switchRequested(int identity);
    // Disconnect: the workspace `identity` is to be closed. Followed by workspaceClosed.
    void closeRequested(int identity);
    // A workspace was closed from this list.
    void workspaceClosed();

private:
    // The identity of the focused row's workspace when it is still open, else 0.
    int focusedWorkspace() const;
    void updateActions();

    const TWorkspaceDirectory& m_directory;
    QTreeWidget* treeMain;
    QMenu* m_popup;
    TAddonElTree* m_addon;
};
