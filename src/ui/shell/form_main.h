#pragma once

#include "ui/common/workspace_directory.h"

#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QProgressDialog;
class QStackedWidget;
class TCacheConnection;
class TConnectJob;
class TFrameConnectManager;
class TFrameConnection;
class TProgramServices;
struct TConnectionRec;

// The program's main window: the connection manager or one workspace on screen, the program-wide
// commands, the Language, View and Window menus. Owns the workspaces and is the workspace
// directory of the pages beneath it. GUI thread only.
class TFormMain : public QMainWindow, public TWorkspaceDirectory {
    Q_OBJECT
public:
    // Applies "fullscreen" and "language" of the configuration, creates the connection manager
    // and shows it. `services` outlives the window.
    explicit TFormMain(TProgramServices& services, QWidget* parent = nullptr);
    // The shutdown of the window: frees every workspace (each writes its session file), frees
    // the connection manager, writes "fullscreen" and "language" to the configuration.
    ~TFormMain() override;

    // Starts connecting `profile` off the GUI thread and shows a cancellable "connecting"
    // indication. On success a workspace opens and comes on screen; a failure shows the error
    // and changes nothing else. `connectFinished` tells the end. False (nothing started) while
    // another connect is under way.
    bool ConnectProfile(const TConnectionRec& profile);
    bool IsConnecting() const override { return m_job != nullptr; }
    // Abandons the connect under way: no workspace opens; its session is closed when the attempt
    // ends.
    void CancelConnect();

    void ShowConnectManager();
    void ShowWorkspace(TFrameConnection* workspace);
    // Closes and frees one workspace (its session file is written).
    void CloseWorkspace(TFrameConnection* workspace);
    // The open workspaces, in order of opening.
    const std::vector<TFrameConnection*>& Workspaces() const { return m_workspaces; }
    std::vector<TWorkspaceInfo> WorkspaceList() const override;
    // The workspace last brought on screen, or null.
    TFrameConnection* CurrentWorkspace() const { return m_current; }
    bool IsConnectManagerOnScreen() const;

    TFrameConnectManager* ConnectManager() const { return m_manager; }
    TProgramServices& Services() { return m_services; }

    // Re-translates the window, the connection manager and every workspace.
    void Translate();

    // Caption of a workspace's Window menu item: host, " (port)" unless 3306, " :: database"
    // when there is one, " - " and the user name.
    static QString WorkspaceCaption(const QString& host, int port, const QString& database,
                                    const QString& userName);
    // The window's title: `caption`, and while a workspace is on screen " — " and its
    // connection as user@host:port, with "/database" when it names one, then " — " and
    // `document` (the file of the view on top) unless it is empty.
    static QString WindowTitle(const QString& caption, const TWorkspaceInfo* onScreen,
                               const QString& document = {});

    QAction* actExit;
    QAction* actRefresh;
    QAction* actFullscreen;
    QAction* actDisconnect;
    QAction* actAbout;
    QAction* actCheckForUpdates;

signals:
    // A connect attempt ended: `connected` when a workspace opened.
    void connectFinished(bool connected);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createActions();
    void createMenus();
    void buildLanguageMenu();
    void rebuildWindowMenu();
    void updateActions();
    void updateTitle();
    void applyFullscreen(bool on);
    void chooseLanguage(int index);
    // Qt's own texts follow the current translation.
    void selectQtTranslation();
    void connectDone();
    void openWorkspace(std::unique_ptr<TCacheConnection> session, const std::string& charset);
    void disconnectCurrent();
    // The open workspace of that identity, or null.
    TFrameConnection* workspaceOf(int identity) const;
    void shutdown();

    TProgramServices& m_services;

    QStackedWidget* nbMain;
    QWidget* pageConnectManager;
    QStackedWidget* pageConnection;
    TFrameConnectManager* m_manager = nullptr;
    std::vector<TFrameConnection*> m_workspaces;
    TFrameConnection* m_current = nullptr;
    QString m_connectManagerText;
    QString m_caption; // translated "form_main.caption"
    bool m_shutDown = false;

    TConnectJob* m_job = nullptr;
    QProgressDialog* m_connecting = nullptr;

    QMenu* miClient;
    QMenu* miLanguage;
    QMenu* miView;
    QMenu* miWindow;
    QMenu* miHelp;
    std::vector<QAction*> m_viewItems; // one per registered view, in registry order
    QActionGroup* m_viewGroup;
    QActionGroup* m_languageGroup;
    QActionGroup* m_windowGroup = nullptr;
};
