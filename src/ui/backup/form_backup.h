#pragma once

#include "core/backup/backups.h"
#include "ui/common/engine_run.h"

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TCacheConnection;
class TJobContext;
struct TJob;
class TJobRunner;
class TRunProgress;

enum class TBackupMode { Backup, Restore };

// The objects a backup writes, by name, each list in the order it is written.
struct TBackupChoice {
    std::vector<std::string> Tables, Views, Procedures, Functions;
};

// The work of a backup, run on a worker thread: opens a session of its own, finds the database
// and the chosen objects in it and writes the archive into the backups folder.
struct TBackupThread {
    TSessionRecipe Recipe;
    std::string Folder;
    std::string Database;
    TBackupChoice Choice;
    unsigned Jobs = 1;

    // Throws TCancelled at a cancel (no archive is left then).
    TEngineOutcome Run(TJobContext& context) const;
};

// The work of a restore, run on a worker thread on a session of its own: creates the target
// database when it does not exist, then replays the chosen scripts of the archive into it.
struct TRestoreThread {
    TSessionRecipe Recipe;
    std::string Folder;
    std::string Archive;
    std::string Database;
    TStorageScripts Scripts;
    unsigned Jobs = 1;

    TEngineOutcome Run(TJobContext& context) const;
};

// The objects among `objects` (groups "table", "view", "procedure", "function") that database
// `database` already holds, each of its own kind, in the order given; read on a session of its
// own (none when the database does not exist). Worker thread.
TStorageScripts ExistingObjects(const TSessionRecipe& recipe, const std::string& database,
                                const TStorageScripts& objects);

// The backup window: creates a backup of a database or restores one. Four lists of the objects
// (every base table whose engine the server reports, the views, the procedures, the functions;
// a restore lists the archive's), the target database of a restore (default the archive's),
// the number of sessions, and the progress of the run with the current object, the elapsed time
// and a Cancel that stops it. Every read and the run happen on a worker thread with a session
// of their own, never the workspace's. A backup that succeeded closes the window; any other end
// stays on screen with its report until Close. GUI thread only.
class TFormBackup : public QDialog {
    Q_OBJECT
public:
    // `session`: the workspace's session (its parameters only); `backups` outlives the window;
    // `backup` is the archive of a restore (null for a backup).
    TFormBackup(TBackupMode mode, const TCacheConnection& session, TBackups& backups,
                const std::string& database, const TBackup* backup, QWidget* parent = nullptr);
    ~TFormBackup() override;

    bool IsBusy() const;
    // The lists are filled (a backup reads them from the server first).
    bool IsReady() const { return m_ready; }
    bool RunEnded() const { return m_done; }
    const TEngineOutcome& Outcome() const { return m_outcome; }

    QTabWidget* pcMain;
    QWidget* tshTables;
    QWidget* tshViews;
    QWidget* tshProcedures;
    QWidget* tshFunctions;
    QListWidget* lvTables;
    QListWidget* lvViews;
    QListWidget* lvProcedures;
    QListWidget* lvFunctions;
    QLabel* labDatabase;
    QLineEdit* edDatabase;
    QLabel* labJobs;
    QSpinBox* edJobs;
    QLabel* labProgress;
    QProgressBar* pbMain;
    QLabel* labElapsed;
    QPlainTextEdit* memReport;
    QPushButton* butProcess;
    QPushButton* butCancel;

protected:
    void reject() override;

private:
    void translate();
    void readObjects();
    void fill(QListWidget* list, const std::vector<std::string>& names);
    void hideEmptyTabs();
    static std::vector<std::string> checked(const QListWidget* list);
    void butProcessClick();
    // Asks before a restore replaces tables or views the target holds, then starts it.
    void checkTargetThenRestore();
    void start(TJob job);
    // Runs `work` as the window's run: progress, elapsed time, Cancel, then runEnded.
    void startRun(std::function<TEngineOutcome(TJobContext&)> work);
    void runEnded();
    void setControlsEnabled(bool enabled);

    // constant after construction
    TBackupMode m_mode;
    TSessionRecipe m_recipe;
    TBackups& m_backups;
    std::string m_database;
    const TBackup* m_backup;

    TJobRunner* m_runner;
    TRunProgress* m_progress;
    bool m_ready = false;
    bool m_running = false;
    bool m_done = false;
    TEngineOutcome m_outcome;
};

// Shows the backup window modally over `parent` and returns its result (QDialog::Accepted after
// a backup that succeeded or a restore that ran).
int RunBackupWindow(TBackupMode mode, const TCacheConnection& session, TBackups& backups,
                    const std::string& database, const TBackup* backup, QWidget* parent);
