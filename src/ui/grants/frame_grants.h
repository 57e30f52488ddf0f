#pragma once

#include "ui/common/workspace_view.h"

#include <QString>
#include <functional>
#include <memory>

class QAction;
class QDialog;
class QLabel;
class QSplitter;
class QTabWidget;
class QToolBar;
class QTreeWidget;
class TCacheConnection;
class TFrameGrantsDatabases;
class TFrameGrantsRoutines;
class TFrameGrantsTables;
class TGrantsUser;
class TJobRunner;
class TListenerDeliveryScope;

// The Grants view of a workspace: the server's accounts with their global privileges
// (treeMain), the roles apart from them (treeRoles, shown where the server has roles), and under
// them the focused account's database, table and routine grants in three tabs captioned
// "Group: count". The accounts are read on a worker thread: meanwhile the view is disabled and
// tells the workspace that the session is in use. Dropping the account the session is logged in
// as asks a second time, naming the risk. GUI thread only.
class TFrameGrants : public TWorkspaceView {
    Q_OBJECT
public:
    // `session` outlives the view; `setSessionBusy` (may be empty) hears true while a worker
    // uses the session, false after.
    explicit TFrameGrants(TCacheConnection& session,
                          std::function<void(bool busy)> setSessionBusy = {},
                          QWidget* parent = nullptr);
    ~TFrameGrants() override;

    // LoadAccounts without reset.
    void RefreshView() override;
    void Translate() override;

    // Reads the accounts (after dropping the loaded ones when `reset`) and shows them, keeping
    // the focused account. A call while loading is remembered and runs after the read.
    void LoadAccounts(bool reset);
    bool IsLoading() const;
    // Focuses the account `user`@`host`; false when it is not listed.
    bool FocusAccount(const QString& user, const QString& host);
    TGrantsUser* FocusedAccount() const;

    QToolBar* tbMain;
    QAction* actCreate;
    QAction* actEdit;
    QAction* actDrop;
    QAction* actRefresh;
    QSplitter* splMain;
    QTreeWidget* treeMain;
    QLabel* labRoles;
    QTreeWidget* treeRoles;
    QTabWidget* pcMain;
    QWidget* tshDatabases;
    QWidget* tshTables;
    QWidget* tshRoutines;
    TFrameGrantsDatabases* frameDatabases;
    TFrameGrantsTables* frameTables;
    // Null where the server has no routine grants.
    TFrameGrantsRoutines* frameRoutines = nullptr;

    // Runs a dialog modally; tests replace it to answer the dialog. The panels get it too.
    std::function<int(QDialog& dialog)> RunDialog;

private:
    void startLoading(bool reset);
    void finishLoading();
    void fillAccounts();
    void focusChanged();
    void updateCaptions();
    void actCreateExecute();
    void actEditExecute();
    void actDropExecute();

    TCacheConnection& m_session;
    std::function<void(bool)> m_setSessionBusy;
    TJobRunner* m_loader;
    std::unique_ptr<TListenerDeliveryScope> m_delivery;
    // The account to focus after the next fill (user, host), kept across reloads.
    QString m_focusUser;
    QString m_focusHost;
    // A LoadAccounts asked for while loading: 0 none, 1 without reset, 2 with reset.
    int m_loadAgain = 0;
};
