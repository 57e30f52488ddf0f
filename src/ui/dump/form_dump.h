#pragma once

#include "core/connections/connections.h"
#include "core/db/my_connection.h"
#include "core/dump/data_transfer.h"
#include "ui/common/engine_run.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TCacheConnection;
class TCacheDatabase;
class TConnections;
class TJobRunner;
class TRunProgress;
struct TDumpSelection;

enum class TDumpMode { Dump, Transfer };

// The dump file a wizard proposes for `database`: the database name made safe as a file name
// (path separators, control characters and the characters no file system takes become "_", a
// leading "." too; an empty result is "dump"; at most 200 bytes of UTF-8) plus ".sql", in
// `folder`.
QString ProposedDumpFile(const QString& folder, const QString& database);
// The character set a wizard proposes: utf8mb4 where the server has it (it supports it and it is
// among `available`, when that list is known), else utf8.
QString DefaultDumpCharset(bool supportsUtf8mb4, const QStringList& available);
// The folder of a proposed dump file: the user's documents folder when it exists, else the home.
QString DumpFolder();

// The wizard that dumps a database to an SQL file or transfers it to a database on another
// connection: target (transfer only), options, objects, progress. Everything that talks to a
// server runs on a worker thread with a session of the wizard's own (one for the source, opened
// from the workspace session's parameters, and one for the target); the workspace's session is
// never used. The run can be cancelled; its end reports whether it succeeded and every object
// left out or failed, with its reason. GUI thread only.
//
// A target chosen from a saved profile is opened from the whole profile (OpenConnectParams): its
// SSH jump, TLS settings, start-up script and protection. A read-only target is refused before
// the run; a production target's sessions write only after the user said Yes to the run. A
// transfer into an existing database names the objects it will replace and asks first; "Create
// new database" refuses a name the server already has. A cancelled transfer offers to drop what
// it created (the objects the target did not hold before, or the database it created).
class TFormDump : public QDialog {
    Q_OBJECT
public:
    // `session`: the workspace's session, whose parameters the source session takes; `database`
    // its name on that server. `profiles` (may be null) fills the profiles menu.
    TFormDump(TDumpMode mode, const TCacheConnection& session, const std::string& database,
              const TConnections* profiles, QWidget* parent = nullptr);
    // Cancels a running job and waits for it.
    ~TFormDump() override;

    // Whether a job (opening the source, connecting the target, the run) is under way, or a run
    // is about to start.
    bool IsBusy() const;
    // Whether the source session is open and its objects are in the tree.
    bool IsReady() const { return m_source != nullptr && m_sourceDatabase != nullptr; }
    // Whether a run has ended, and how.
    bool RunEnded() const { return m_runEnded; }
    const TEngineOutcome& Outcome() const { return m_outcome; }
    // The checked objects of the tree, in tree order (empty before IsReady()).
    TDumpSelection Selection() const;

    void Translate();

    QStackedWidget* nb;
    QWidget* pageTransfer;
    QLineEdit* edServer;
    QSpinBox* edPort;
    QToolButton* butProfiles;
    QMenu* popProfiles;
    // The profile the target is opened from (empty for a server typed in).
    QLabel* labProfile;
    QLineEdit* edUsername;
    QLineEdit* edPassword;
    QPushButton* butConnect;
    QGroupBox* gbTarget;
    QRadioButton* rbExistingDatabase;
    QComboBox* cbxDatabase;
    QRadioButton* rbNewDatabase;
    QLineEdit* edDatabase;

    QWidget* pageOptions;
    QWidget* panFileName;
    QLineEdit* edFileName;
    QToolButton* butFileName;
    QComboBox* cbxCharsets;
    QCheckBox* chkLocks;
    QCheckBox* chkDelayedInsert;
    QCheckBox* chkHexBlobs;
    QCheckBox* chkCompatible;
    QSpinBox* edJobs;
    // What several reading sessions lock on the source server (shown while edJobs is above 1).
    QLabel* labJobsLock;

    QWidget* pageObjects;
    QTreeWidget* treeObjects;

    QWidget* pageProgress;
    QLabel* labProgress;
    QProgressBar* pbMain;
    QLabel* labElapsed;
    QPlainTextEdit* memReport;

    QPushButton* butCancel;
    QPushButton* butProcessBack;
    QPushButton* butProcessNext;

    // Asks for the dump file (the file name button); tests replace it. Returns empty for none.
    std::function<QString(QWidget* parent, const QString& current)> ChooseFile;

protected:
    void reject() override;

private:
    enum class TNodeKind { Table, View, Routine };

    void createTransferPage();
    void createOptionsPage();
    void createObjectsPage();
    void createProgressPage();
    void fillProfiles(const TConnections* profiles);
    // Fills the server fields from `profile` and opens the target from it at Connect.
    void chooseProfile(const TConnectionRec& profile, const QString& name);
    // A server field other than the password was edited: the target is no longer the profile.
    void targetFieldEdited();
    // Whether the target page may be left: the target is not read only, and a new database's
    // name is not taken.
    bool confirmTarget();
    // Leaving the options page: several reading sessions on a server where their lock holds
    // every write are kept only after a Yes; No sets one session.
    void confirmJobs();
    void updateJobsNote();
    // Reads which selected objects the target holds, asks before replacing them (and before
    // writing to a production server), then runs.
    void checkTargetThenRun();
    // After a cancelled transfer: offers to drop what it created.
    void offerDropCreated();
    void openSource(const std::string& database);
    void sourceOpened();
    void fillCharsets();
    void fillTree();
    void updatePage();
    void treeObjectsItemChanged(QTreeWidgetItem* item);
    void butConnectClick();
    void butProcessNextClick();
    void butProcessBackClick();
    // Whether the options page may be left: an existing file is replaced only after a Yes.
    bool confirmFile();
    void run();
    void runEnded();
    // Keeps `label` for Translate (which appends ":").
    QLabel* label(QLabel* label)
    {
        m_labels.push_back(label);
        return label;
    }
    // The pages of the mode, in order.
    std::vector<QWidget*> pages() const;

    // constant after construction
    TDumpMode m_mode;
    TSessionRecipe m_recipe;
    QString m_databaseName;

    TJobRunner* m_runner;
    TRunProgress* m_progress;
    // The sessions of the wizard; used by one job at a time, else by the GUI thread.
    std::unique_ptr<TCacheConnection> m_source;
    TCacheDatabase* m_sourceDatabase = nullptr;
    std::unique_ptr<TCacheConnection> m_target;
    // The TLS settings of a typed target: the source's.
    TSslMode m_targetSsl = TSslMode::Preferred;
    std::string m_targetSslCa;
    // The profile the target is opened from, and its name; empty for a typed target.
    std::optional<TConnectionRec> m_targetProfile;
    QString m_targetProfileName;
    bool m_fillingProfile = false;
    // Whether the user agreed to the changes of the current run on a production target: the
    // target sessions' confirmation answers with it on the run's threads.
    std::shared_ptr<std::atomic<bool>> m_targetChangesConfirmed =
        std::make_shared<std::atomic<bool>>(false);
    // What the target database held of the selection before the run.
    std::vector<TTransferObject> m_existingBefore;
    // What a transfer wrote, filled by its worker before its end arrives on the GUI thread.
    struct TRunWrites {
        std::string database;
        bool createdDatabase = false;
        std::vector<TTransferObject> written;
    };
    std::shared_ptr<TRunWrites> m_runWrites;
    std::vector<QLabel*> m_labels;
    bool m_updatingChecks = false;
    bool m_running = false;
    // The check before a transfer has ended and its run starts with the next event.
    bool m_runPending = false;
    bool m_runEnded = false;
    TEngineOutcome m_outcome;
};

// Shows the wizard modally over `parent` and frees it when it closes.
void RunDumpWizard(TDumpMode mode, const TCacheConnection& session, const std::string& database,
                   const TConnections* profiles, QWidget* parent);
