#pragma once

#include "common/workspace_view.h"

class QAction;
class QComboBox;
class QLabel;
class QStackedWidget;
class QToolBar;
class TCacheConnection;
class TFrameDatabase;

// The Databases view of a workspace: a picker of the server's databases (a database-bound
// session shows its one database, and the picker and Drop are unavailable) over the page of the
// picked database. GUI thread only.
class TFrameDatabases : public TWorkspaceView {
    Q_OBJECT
public:
    // `session` outlives the view.
    explicit TFrameDatabases(TCacheConnection& session, QWidget* parent = nullptr);

    // ShowDatabase.
    void RefreshView() override;
    void Translate() override;

    // Loads the database list, refills the picker keeping the picked name (a database-bound
    // session picks its database), and shows the picked database's page or the empty page.
    void ShowDatabase();
    // Picks the database named exactly `name` and shows it; false when there is none.
    bool PickDatabase(const QString& name);

    QToolBar* tbMain;
    QLabel* labDatabase;
    QComboBox* cbxDatabases;
    QAction* actDrop;
    QAction* actRefresh;
    QStackedWidget* nb;
    QWidget* pageNull;
    QWidget* pageMain;
    TFrameDatabase* frameDatabase;

private:
    void updateActions();
    void actDropExecute();
    void actRefreshExecute();

    TCacheConnection& m_session;
};
