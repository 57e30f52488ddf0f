#pragma once

#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>

namespace pugi {
class xml_document;
}

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QStackedWidget;
class QStatusBar;
class TCacheConnection;
class TFormMain;
class TFrameLog;
class TFrameSQL;
class TSessionFile;
class TSessionSubscription;

// A workspace: everything the user sees of one open server connection. Ten views of the server,
// one shown at a time and each created on first use, and a status bar with the statement being
// run, the server version, host and database, user and the connection character set. Owns the
// session and the session file. GUI thread only.
class TFrameConnection : public QWidget {
    Q_OBJECT
public:
    // The views, in the order of the View menu.
    enum TView {
        kViewDatabase,
        kViewSQL,
        kViewGrants,
        kViewVariables,
        kViewStatus,
        kViewThreads,
        kViewEngines,
        kViewCharsets,
        kViewInnoDBStatus,
        kViewLog,
        kViewCount
    };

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

    TCacheConnection& Session() { return *m_session; }
    // Unique among the workspaces of this run.
    int Identity() const { return m_identity; }
    // Host as stored in the connection, its port, database and user name.
    QString Host() const;
    int Port() const;
    QString Database() const;
    QString UserName() const;

    // The command of a view; exactly one of them is checked.
    QAction* ViewCommand(TView view) const { return m_commands[view]; }
    // Runs again the checked view command: Grants, SQL Editor, Variables, Server Status, Threads,
    // Engines, Character Sets, InnoDB Status, Log, in this order; else Database Manager.
    void RerunView();
    void Translate();
    pugi::xml_document& SessionDocument();

    // Whether a view is built in this program; the commands of the others stay disabled.
    static bool IsViewBuilt(TView view);
    // The name of a view in the configuration value "active_panel".
    static const char* ViewName(TView view);

    QAction* actFullscreen;
    QAction* actRefresh;
    QAction* actSetCharset;

signals:
    // A view command ran (the main window mirrors the commands in its View menu).
    void viewChanged();

private:
    void createCommands();
    void createStatusBar();
    void fillCharsets(const std::optional<std::string>& currentCharset);
    void fillStatusBar();
    void showInitialView();
    void runView(TView view);
    void refresh();
    void setCharset();
    void checkConnection();
    // While the SQL view runs statements on its own thread, nothing else may use the session:
    // the other views, Refresh and the character-set selector are disabled until it ends.
    void setSessionBusy(bool busy);

    // constant after construction
    TFormMain* m_main;
    int m_identity;

    std::unique_ptr<TCacheConnection> m_session;
    std::unique_ptr<TSessionFile> m_sessionFile;
    std::unique_ptr<TSessionSubscription> m_sessionListener; // the status line follows the session
    bool m_finished = false;
    bool m_connectionLost = false;

    std::array<QAction*, kViewCount> m_commands{};
    std::array<QWidget*, kViewCount> m_pages{};
    QActionGroup* m_viewGroup;
    QStackedWidget* nb;
    TFrameLog* m_frameLog = nullptr;
    TFrameSQL* m_frameSQL = nullptr;
    bool m_sessionBusy = false;
    // Enabled state of each command before the session became busy.
    std::array<bool, kViewCount> m_enabledBeforeBusy{};

    QLabel* labConnectionLost;
    QStatusBar* m_statusBar;
    QLabel* labEvent;
    QLabel* panServer;
    QLabel* panHost;
    QLabel* panUsername;
    QWidget* panCharset;
    QComboBox* cbxCharset;
};
