#pragma once

#include "core/backup/backups.h"
#include "ui/common/database_tools.h"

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
class TJobRunner;

// The Backups tab of the database page: the archives of the backups folder that belong to the
// shown database on the workspace's server (MatchBackup: an archive that names its server only on
// that server, one of an earlier version by the host name, which the Server column says), with
// Create, Delete (after a question), Restore (into the archive's database or another one) and
// Refresh. The tab is captioned "Backups: N". The folder is scanned on a worker thread (when the
// panel is made and on Refresh): meanwhile the list shows that it is loading, Delete and Restore
// are disabled, and the caption keeps the last count until the scan ends. The backup window it
// opens runs on sessions of its own. GUI thread only.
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
        kColServer,
        kColBackupName,
        kColumnCount
    };

    // Adds the page `tshBackups` to `tabs` with the panel inside. `session` (the workspace's,
    // outlives the panel) gives the host the archives are matched by and the parameters of the
    // backup window's sessions and of the session the first scan reads the server's identity on;
    // `folder` is the backups folder (created when missing).
    TFrameDatabaseBackups(const TCacheConnection& session, const std::string& folder,
                          QTabWidget* tabs);
    // Waits for a running scan.
    ~TFrameDatabaseBackups() override;

    void SetDatabase(TCacheDatabase* database) override;
    void Translate() override;
    // Fills the tree with the backups of the shown database (the loading row while scanning).
    void ShowBackups();
    // Scans the folder again on the worker (and reads the server's identity while it is not
    // known), then captions the tab and shows the backups. While a scan runs, one more scan
    // follows it.
    void Refresh();
    // Whether a scan of the folder runs.
    bool IsScanning() const;
    TBackups& Backups() { return m_backups; }
    // The backup of the focused row, or null (always while scanning).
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
    void startScan();
    void finishScan();
    void actCreateExecute();
    void actDeleteExecute();
    void actRestoreExecute();

    const TCacheConnection& m_session;
    QTabWidget* m_tabs;
    // The result of the last scan that ended.
    TBackups m_backups;
    TJobRunner* m_scanner;
    // A Refresh asked for while scanning.
    bool m_scanAgain = false;
    // constant after construction: the host name the archives of earlier versions are matched by
    std::string m_host;
    // The server the archives are matched by; not Known() until a scan has read it.
    TServerIdentity m_server;
    std::string m_database;
};
