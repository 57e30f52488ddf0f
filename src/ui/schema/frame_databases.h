#pragma once

#include "ui/common/database_tools.h"
#include "ui/common/workspace_view.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QActionGroup;
class QComboBox;
class QDialog;
class QLabel;
class QStackedWidget;
class QToolBar;
class TCacheConnection;
class TListenerDeliveryScope;
class TCacheDatabase;
class TFrameDatabase;
class TJobRunner;

// The Databases view of a workspace: a picker of the server's databases (a database-bound
// session shows its one database, and the picker and Drop are unavailable) over the page of the
// picked database. The table list (with view details) and the routines of a database are read
// on a worker thread: meanwhile the view is disabled, ignores refreshes until the read ended
// (then shows again), and tells the workspace that the session is in use. The table browsers'
// lists and row pages are read, and their held row changes written, on the same worker, one job
// at a time: meanwhile the lists stay usable (a newer focus supersedes an older waiting read; a
// write is never dropped and runs before the reads that wait), and the database toolbar and
// every command of the page are disabled. GUI thread only.
class TFrameDatabases : public TWorkspaceView {
    Q_OBJECT
public:
    // `session` outlives the view.
    // `setSessionBusy` (may be empty) hears true while a worker uses the session, false after.
    explicit TFrameDatabases(TCacheConnection& session,
                             std::function<void(bool busy)> setSessionBusy = {},
                             QWidget* parent = nullptr);
    ~TFrameDatabases() override;

    // ShowDatabase.
    void RefreshView() override;
    void Translate() override;
    // With held changes on a Data tab, asks whether to apply them, discard them or stay; false
    // when the user stays, an apply failed, or a read or write uses the session (changes are not
    // applied meanwhile).
    bool CanClose() override;
    // Asks about held changes as CanClose does.
    bool MayResetCache() override;
    // Lets go of the picked database and its tables; RefreshView finds them anew.
    void ReleaseCache() override;

    // Loads the database list, refills the picker keeping the picked name (a database-bound
    // session picks its database), and shows the picked database's page or the empty page.
    void ShowDatabase();
    // Whether a worker reads the lists of the picked database, or a read or write of a table
    // browser runs or waits.
    bool IsLoading() const;
    // Picks the database named exactly `name` and shows it; false when there is none or the user
    // stays on held changes of the shown database.
    bool PickDatabase(const QString& name);

    QToolBar* tbMain;
    QLabel* labDatabase;
    QComboBox* cbxDatabases;
    QAction* actCreate;
    QAction* actDrop;
    QAction* actRefresh;
    QAction* actDump;
    QAction* actTransfer;
    QStackedWidget* nb;
    QWidget* pageNull;
    QWidget* pageMain;
    TFrameDatabase* frameDatabase;

    // Offers the dump and transfer commands and the Backups tab of `tools`.
    void SetTools(TDatabaseTools tools);

    // Runs a dialog modally; tests replace it to answer the dialog.
    std::function<int(QDialog& dialog)> RunDialog;

private:
    // A read or write of a table browser that waits for the worker.
    struct TPendingRead {
        const void* owner;
        std::function<void()> work;
        std::function<void()> done;
        bool write = false;
    };
    // Queues a table browser's read; replaces a waiting read of the same `owner`.
    void runRead(const void* owner, std::function<void()> work, std::function<void()> done);
    // Queues a table browser's write behind the running job and the waiting writes, before the
    // waiting reads.
    void runWrite(std::function<void()> work, std::function<void()> done);
    // Starts the first waiting job, or ends the busy state when none waits.
    void startNextRead();
    // Whether a job uses the session or a write waits for it.
    bool sessionInUse() const;
    // Disables (or enables again) the database toolbar and the page's commands, and tells the
    // workspace whether the session is in use.
    void setReadBusy(bool busy);
    // Tells the workspace whether the session is in use, once per change.
    void tellSessionBusy(bool busy);
    // Reads the lists of `database` on the worker, then shows its contents.
    void startLoading(TCacheDatabase* database);
    void finishLoading();
    void updateActions();
    // The picker chose a database: another one than the shown is shown once held changes are
    // applied or discarded; when the user stays, the picker shows the shown database again.
    void databasePicked();
    // Lets go of everything of the cache, resets it and shows the picked database anew. The
    // caller has asked about held changes.
    void reloadAll();
    void actCreateExecute();
    void actDropExecute();
    void actRefreshExecute();

    TCacheConnection& m_session;
    std::function<void(bool)> m_setSessionBusy;
    TDatabaseTools m_tools;
    TJobRunner* m_loader;
    // The session's statement listeners, taken away while the worker runs (they belong to the
    // GUI thread).
    // Posts the session's listener calls to the GUI thread while the worker reads.
    std::unique_ptr<TListenerDeliveryScope> m_delivery;
    // The name of the database whose page is shown, or empty.
    QString m_shownName;
    // The database the next ShowDatabase picks (one just created), or empty.
    QString m_pickNext;
    // A ShowDatabase asked for while loading.
    bool m_showAgain = false;
    // Table browser jobs waiting for the worker in the order they run: writes, then reads.
    std::vector<TPendingRead> m_pendingReads;
    // Whether a table browser's read or write runs or waits.
    bool m_readBusy = false;
    // What the workspace was last told about the session.
    bool m_sessionBusy = false;
    // Holds every command of the page while a table browser reads or writes (made on the first
    // job).
    QActionGroup* m_readGate = nullptr;
};
