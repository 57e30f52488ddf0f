#pragma once

#include <QWidget>

class QAction;
class QMenu;
class QTreeWidget;
class TAddonElTree;
class TFormMain;
class TFrameConnection;

// The open workspaces, listed below the server tabs of the connection manager: host, port, user
// and database of each, with commands to switch to one or to close it.
class TFrameActiveConnections : public QWidget {
    Q_OBJECT
public:
    enum Column { kColHost, kColPort, kColUser, kColDatabase, kColIdentity, kColumns };

    explicit TFrameActiveConnections(TFormMain& main, QWidget* parent = nullptr);

    // Rebuilds the rows from the main window's workspaces.
    void RefreshList();
    void Translate();
    QTreeWidget* Tree() const { return treeMain; }

    QAction* actSwitch;
    QAction* actDisconnect;

signals:
    // A workspace was closed from this list.
    void workspaceClosed();

private:
    TFrameConnection* focusedWorkspace() const;
    void updateActions();

    TFormMain& m_main;
    QTreeWidget* treeMain;
    QMenu* m_popup;
    TAddonElTree* m_addon;
};
