#pragma once

#include "backup/backups.h"
#include "common/database_tools.h"

#include <QString>
#include <functional>
#include <string>

class QAction;
class QMenu;
class QTabWidget;
class QToolBar;
class QTreeWidget;
class TCacheConnection;
class TFormBackup;

// The Backups tab of the database page: the archives of the backups folder that belong to the
// shown database on the workspace's server, with Create, Delete (after a question), Restore (into
// the archive's database or another one) and Refresh. The tab is captioned "Backups: N". The
// backup window it opens runs on sessions of its own. GUI thread only.
class TFrameDatabaseBackups : public TDatabasePanel {
    Q_OBJECT
public:
    // Columns of `tree`.
    enum {
        kColDate,
        kColDataSize,
        kColPackSize,
        kColTables,
        kColViews,
        kColProcedures,
        kColFunctions,
        kColBackupName,
        kColumnCount
    };

    // Adds the page `tshBackups` to `tabs` with the panel inside. `session` (the workspace's,
    // outlives the panel) gives the host the archives are matched by and the parameters of the
    // backup window's sessions; `folder` is the backups folder (created when missing).
    TFrameDatabaseBackups(const TCacheConnection& session, const std::string& folder,
                          QTabWidget* tabs);

    void SetDatabase(TCacheDatabase* database) override;
    void Translate() override;
    // Fills the tree with the backups of the shown database.
    void ShowBackups();
    // Scans the folder again, captions the tab and shows the backups.
    void Refresh();
    TBackups& Backups() { return m_backups; }
    // The backup of the focused row, or null.
    const TBackup* FocusedBackup() const;

    QWidget* tshBackups;
    QToolBar* tbMain;
    QTreeWidget* tree;
    QMenu* popMain;
    QAction* actCreate;
    QAction* actDelete;
    QAction* actRestore;
    QAction* actRefresh;

    // Runs the backup window modally and returns its result; tests replace it.
    std::function<int(TFormBackup& form)> RunWindow;

private:
    void setCaption();
    void updateActions();
    void actCreateExecute();
    void actDeleteExecute();
    void actRestoreExecute();

    const TCacheConnection& m_session;
    QTabWidget* m_tabs;
    TBackups m_backups;
    // constant after construction: the server the archives are matched by
    std::string m_host;
    std::string m_database;
};
