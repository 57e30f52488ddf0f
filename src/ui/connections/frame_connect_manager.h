#pragma once

#include "core/connections/connections.h"

#include <QWidget>
#include <memory>

class QAction;
class QSplitter;
class QTabWidget;
class QToolBar;
class TConnections;
class TFormEditConnection;
class TFrameActiveConnections;
class TFrameConnectManagerHostList;
class TWorkspaceDirectory;

// The connection manager: the saved profiles in one tab per server (display host and port), one
// row per user and database; commands to create, edit, delete and connect a profile; below, the
// list of open workspaces. Reads the open workspaces from the workspace directory and asks for a
// connect by a signal. GUI thread only.
class TFrameConnectManager : public QWidget {
    Q_OBJECT
public:
    // `directory` and `store` outlive the frame.
    TFrameConnectManager(const TWorkspaceDirectory& directory, TConnections& store,
                         QWidget* parent = nullptr);
    ~TFrameConnectManager() override;

    void Translate();
    // The Active Connections tab: caption with the number of open workspaces, and its rows.
    void RefreshActive();
    // Enables Connect, Edit and Delete while server tabs exist (Connect not while a connect runs).
    void UpdateActions();

    // The profile of the focused row of the tab on top, or null.
    TConnection* SelectedProfile() const;
    // The host list of the tab on top, or null.
    TFrameConnectManagerHostList* CurrentHostList() const;
    // The profile dialog: for a new profile (host and port of the tab on top) or, with
    // `edit`, for the selected profile (null when none is selected).
    std::unique_ptr<TFormEditConnection> CreateProfileDialog(bool edit);

    QTabWidget* PageControl() const { return pcMain; }
    TFrameActiveConnections* ActiveConnections() const { return m_active; }

    QAction* actNew;
    QAction* actEdit;
    QAction* actDelete;
    QAction* actConnect;
    QAction* actRefresh;

signals:
    // Connect ran on `profile` (the selected one).
    void connectRequested(const TConnectionRec& profile);

private:
    void refresh();
    void runProfileDialog(bool edit);
    void deleteProfile();
    void connectProfile();

    const TWorkspaceDirectory& m_directory;
    TConnections& m_store;

    QToolBar* m_toolbar;
    QSplitter* m_splitter;
    QTabWidget* pcMain;
    QTabWidget* pcActive;
    QWidget* tshActiveConnections;
    TFrameActiveConnections* m_active;
    QString m_activeCaption;
};
