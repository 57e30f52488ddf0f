#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QStackedWidget;
class QStatusBar;
class TCacheConnection;
class TFormMain;
class TSessionFile;
class TSessionKeepAlive;
class TSessionSubscription;
class TWorkspaceView;

// A workspace: everything the user sees of one open server connection. The views of the server
// registered in WorkspaceViews (shell/workspace_views.h), one shown at a time and each created on
// first use, a red band over them when the profile is a production server (whose statements that
// change data or schema, and grid edits, run only after the user confirmed them), and a status
// bar with the statement being run, the state of the connection (lost, or
// opened again), the server version, host and database, user and the connection character set.
// While the session is idle, its connection is kept open by pings every "keep_alive_seconds" of
// the configuration (default 60, 0 for none), sent off the GUI thread. Owns the session, the
// session file and the views. GUI thread only.
class TFrameConnection : public QWidget {
    Q_OBJECT
public:
    // Takes over the connected `session`. `main` (may be null) serves the full-screen command.
    // `home`: the program's home, whose "sessions" folder holds the session files.
    // `currentCharset`: the session's result character set when already known (else it is read).
    // Throws std::system_error when the session file cannot be opened or written.
    TFrameConnection(TFormMain* main, std::unique_ptr<TCacheConnection> session,
                     const std::string& home, QWidget* parent = nullptr,
                     std::optional<std::string> currentCharset = std::nullopt);
    // Finish, when it has not run; a failure to write is traced.
    ~TFrameConnection() override;

    // Writes "active_panel", frees the views, writes the session file. Runs once; throws
    // std::system_error when the session file cannot be written.
    void Finish();
    // Whether every created view lets the workspace close (TWorkspaceView::CanClose).
    bool CanClose();

    TCacheConnection& Session() { return *m_session; }
    // Unique among the workspaces of this run.
    int Identity() const { return m_identity; }
    // Host as stored in the connection, its port, database and user name.
    QString Host() const;
    int Port() const;
    QString Database() const;
    QString UserName() const;

    // The command of the view `id` (null for an unknown id); at most one of them is checked.
    QAction* ViewCommand(std::string_view id) const;
    // Runs again the checked view command, else the first view's (the Database Manager).
    void RerunView();
    void Translate();
    TSessionFile& SessionFile() { return *m_sessionFile; }
    // The file the view on top works on (see TWorkspaceView::DocumentName); empty when none.
    QString DocumentName() const;

    QAction* actFullscreen;
    QAction* actRefresh;
    QAction* actSetCharset;

signals:
    // A view command ran (the main window mirrors the commands in its View menu).
    void viewChanged();
    // The file of the view on top changed (see DocumentName).
    void documentChanged();

private:
    void createCommands();
    void createStatusBar();
    void fillCharsets(const std::optional<std::string>& currentCharset);
    void fillStatusBar();
    void showInitialView();
    // Checks the command of the view at `index` of the registry, creates the view when it has a
    // factory and none exists yet, refreshes it and brings its page on top. Nothing when the
    // command is disabled.
    void runView(size_t index);
    // Asks every view whether the schema cache may be reset and, when all agree, lets them go of
    // its objects; false when one of them stays.
    bool releaseCache();
    // Opens the connection again when it was lost, resets the schema cache and shows the view
    // again; nothing when a view stays (releaseCache).
    void refresh();
    // Selects the picked character set and refreshes; when a view stays, the picker shows the
    // session's set again and nothing changes.
    void setCharset();
    // Resets the schema cache the views have let go of, then shows the current view again.
    void reloadCache();
    void checkConnection();
    // The status bar's connection panel: empty, "lost" (a keep-alive ping found the connection
    // gone) or "opened again" (a statement reopened it), with the whole message as its tip.
    void showConnectionState();
    // Asks the user (Yes/No) whether `statements` of a production profile may run; any thread
    // (a run on a worker waits for the answer given on the GUI thread).
    bool confirmChanges(const std::vector<std::string>& statements);
    // While a view (the SQL view running statements) uses the session on its own thread, nothing
    // else may: the other views (but those on a connection of their own), Refresh and the
    // character-set selector are disabled until it gives the session back.
    void setSessionBusy(size_t index, bool busy);

    // constant after construction
    TFormMain* m_main;
    std::string m_home;
    int m_identity;

    std::unique_ptr<TCacheConnection> m_session;
    std::unique_ptr<TSessionFile> m_sessionFile;
    std::unique_ptr<TSessionSubscription> m_sessionListener; // the status line follows the session
    // After the session: stops (and waits for a ping under way) before the session goes.
    std::unique_ptr<TSessionKeepAlive> m_keepAlive;
    bool m_finished = false;
    bool m_connectionLost = false;
    // Set by the keep-alive's loss and by a reconnect; cleared when the next run starts.
    bool m_idleLost = false;
    QString m_lostReason;
    bool m_reconnected = false;
    QString m_reconnectedAt;

    // One entry per registered view, in registry order.
    std::vector<QAction*> m_commands;
    std::vector<QWidget*> m_pages;
    std::vector<TWorkspaceView*> m_views; // null until created
    QActionGroup* m_viewGroup;
    QStackedWidget* nb;
    bool m_sessionBusy = false;
    // Enabled state of each command before the session became busy.
    std::vector<bool> m_enabledBeforeBusy;

    // The colour band of a production profile, above the views.
    QLabel* labProduction;
    QLabel* labConnectionLost;
    QStatusBar* m_statusBar;
    QLabel* labEvent;
    QLabel* panConnection;
    QLabel* panServer;
    QLabel* panHost;
    QLabel* panUsername;
    QWidget* panCharset;
    QComboBox* cbxCharset;
};
