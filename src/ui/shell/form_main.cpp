/*
 * Runs the main window: a two-page stack showing either the connection manager or the stack of
 * open workspaces, with the menus and actions that steer both. A profile requested in the manager
 * goes to ConnectProfile, which starts a TConnectJob; connectDone takes the session from the ended
 * job, and openWorkspace builds a workspace around it and brings it on screen. m_current and the
 * page shown by nbMain together decide the title, the View items and the Window checks, so
 * ShowWorkspace and ShowConnectManager both end in updateActions. shutdown does the teardown once,
 * whether closeEvent or the destructor gets to it first.
 */
#include "ui/shell/form_main.h"

#include "core/cache/cache_connection.h"
#include "core/shell/busy_cursor.h"
#include "core/shell/config.h"
#include "core/shell/language.h"
#include "core/shell/text_format.h"
#include "core/shell/trace.h"
#include "ui/common/errors.h"
#include "ui/common/translate.h"
#include "ui/connections/frame_active_connections.h"
#include "ui/connections/frame_connect_manager.h"
#include "ui/shell/application.h"
#include "ui/shell/connect_job.h"
#include "ui/shell/form_about.h"
#include "ui/shell/form_check_updates.h"
#include "ui/shell/frame_connection.h"
#include "ui/shell/program_services.h"
#include "ui/shell/workspace_views.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QColor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenuBar>
#include <QPixmap>
#include <QProgressDialog>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <utility>

namespace {

// The window stays hidden at least this long while the language changes.
constexpr qint64 kLanguageSwitchMs = 500;
// A connect that ends sooner shows no indication at all.
constexpr int kConnectingIndicationDelayMs = 300;

} // namespace

TFormMain::TFormMain(TProgramServices& services, QWidget* parent)
    : QMainWindow(parent)
    , m_services(services)
{
    setObjectName(QStringLiteral("FormMain"));
    resize(700, 506);
    setMinimumSize(700, 500);

    nbMain = new QStackedWidget(this);
    nbMain->setObjectName(QStringLiteral("nbMain"));
    pageConnectManager = new QWidget(nbMain);
    pageConnectManager->setObjectName(QStringLiteral("pageConnectManager"));
    pageConnection = new QStackedWidget(nbMain);
    pageConnection->setObjectName(QStringLiteral("pageConnection"));
    nbMain->addWidget(pageConnectManager);
    nbMain->addWidget(pageConnection);
    setCentralWidget(nbMain);

    // createMenus puts these actions into the menus, so they have to exist first.
    createActions();
    createMenus();

    // Triggering the unchecked action checks it, and its toggled signal runs applyFullscreen. The
    // window is still hidden here, so only its flags and state change.
    if (ReadConfigBool("fullscreen", false))
        actFullscreen->trigger();
    // The language is selected before the language menu is built, because buildLanguageMenu checks
    // the item at CurrentIndex, and before Translate, which reads the texts.
    const std::string language = ReadConfigString("language", "root.xml");
    m_services.Languages().SelectLanguage(language);
    selectQtTranslation();

    m_manager = new TFrameConnectManager(*this, m_services.Connections(), pageConnectManager);
    connect(m_manager, &TFrameConnectManager::connectRequested, this,
            [this](const TConnectionRec& profile) { ConnectProfile(profile); });
    // The list passes an identity, not a pointer. It is looked up at the moment of the request, so
    // one that belongs to no open workspace is simply ignored.
    connect(m_manager->ActiveConnections(), &TFrameActiveConnections::switchRequested, this,
            [this](int identity) {
                RunGuarded([this, identity] {
                    if (TFrameConnection* workspace = workspaceOf(identity))
                        ShowWorkspace(workspace);
                });
            });
    connect(m_manager->ActiveConnections(), &TFrameActiveConnections::closeRequested, this,
            [this](int identity) {
                RunGuarded([this, identity] {
                    if (TFrameConnection* workspace = workspaceOf(identity))
                        CloseWorkspace(workspace);
                });
            });
    auto* managerLayout = new QVBoxLayout(pageConnectManager);
    managerLayout->setContentsMargins(0, 0, 0, 0);
    managerLayout->addWidget(m_manager);

    // Menus and actions were created without texts, and Translate fills them in. Its updateActions
    // and the one in ShowConnectManager need the menus, the view items and the pages built above.
    buildLanguageMenu();
    Translate();
    ShowConnectManager();
}

TFormMain::~TFormMain()
{
    // Covers a window destroyed without a close event; after an accepted close this returns at
    // once.
    shutdown();
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    // Held changes of every workspace are offered before the program ends; Cancel keeps it open.
    if (!m_shutDown) {
        // The first refusal ends the round. Nothing has been freed by then, so an ignored close
        // leaves every workspace as it was.
        for (TFrameConnection* workspace : m_workspaces) {
            if (!workspace->CanClose()) {
                event->ignore();
                return;
            }
        }
    }
    shutdown();
    QMainWindow::closeEvent(event);
}

void TFormMain::shutdown()
{
    if (m_shutDown)
        return;
    // Set before the teardown starts, so a call that arrives during it returns at the check above.
    m_shutDown = true;
    // CancelConnect runs updateActions and emits connectFinished, so it comes while the workspaces
    // and the manager still exist.
    if (m_job)
        CancelConnect();
    for (TFrameConnection* workspace : m_workspaces) {
        // Finish is called here, under RunGuarded, because the destructor's own call only traces
        // an exception. That later call then does nothing, since Finish does its work once.
        RunGuarded([workspace] { workspace->Finish(); });
        delete workspace;
    }
    m_workspaces.clear();
    m_current = nullptr;
    delete m_manager;
    m_manager = nullptr;
    WriteConfigBool("fullscreen", actFullscreen->isChecked());
    const TLanguageManager& languages = m_services.Languages();
    // A negative index means that no language is selected; the configured one is then left as it
    // is.
    if (languages.CurrentIndex() >= 0)
        WriteConfigString("language", languages.Languages(languages.CurrentIndex()).FileName());
}

void TFormMain::createActions()
{
    auto make = [this](const char* name) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        // The window holds the actions itself, so their shortcuts work without a menu. actRefresh
        // is put in no menu, and its F5 depends on this line.
        addAction(action);
        return action;
    };
    actExit = make("actExit");
    actRefresh = make("actRefresh");
    actRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    actFullscreen = make("actFullscreen");
    actFullscreen->setCheckable(true);
    actFullscreen->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));
    actDisconnect = make("actDisconnect");
    actAbout = make("actAbout");
    actCheckForUpdates = make("actCheckForUpdates");

    connect(actExit, &QAction::triggered, this, [this] {
        // The workspace last on screen is closed first; close() then leads to closeEvent, which
        // asks the workspaces that are still open.
        RunGuarded([this] { disconnectCurrent(); });
        close();
    });
    connect(actRefresh, &QAction::triggered, this, [this] {
        // F5 is handed to the workspace's own action rather than to its refresh code. While that
        // action is disabled, as during a busy session, trigger() does nothing.
        if (m_current && !IsConnectManagerOnScreen())
            m_current->actRefresh->trigger();
    });
    // Bound to toggled, not triggered, so any change of the check mark reaches the window, whether
    // it comes from the menu, the shortcut or code.
    connect(actFullscreen, &QAction::toggled, this, &TFormMain::applyFullscreen);
    connect(actDisconnect, &QAction::triggered, this,
            [this] { RunGuarded([this] { disconnectCurrent(); }); });
    connect(actCheckForUpdates, &QAction::triggered, this,
            [this] { TFormCheckUpdates::Run(this); });
    connect(actAbout, &QAction::triggered, this, [this] {
        TFormAbout about(this);
        about.exec();
    });
}

void TFormMain::createMenus()
{
    auto menu = [this](const char* name) {
        auto* m = menuBar()->addMenu(QString());
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    miClient = menu("miClient");
    miClient->addAction(actDisconnect);
    miClient->addSeparator();
    miClient->addAction(actFullscreen);
    miLanguage = miClient->addMenu(QString());
    miLanguage->setObjectName(QStringLiteral("miLanguage"));
    miClient->addSeparator();
    miClient->addAction(actExit);

    miView = menu("miView");
    m_viewGroup = new QActionGroup(this);
    m_viewGroup->setExclusive(true);
    // Items are appended in registry order, and updateActions pairs m_viewItems[v] with
    // Views()[v]. A view skipped here would shift the items after it.
    for (const TViewSpec& view : WorkspaceViews().Views()) {
        if (view.separatorBefore)
            miView->addSeparator();
        auto* item = miView->addAction(ViewIcon(view), QString());
        item->setObjectName(QString::fromStdString(view.menuItem));
        item->setCheckable(true);
        m_viewGroup->addAction(item);
        // The item only forwards to the workspace's command. A click changes the item's own check
        // mark even if the command is disabled and nothing happens, so updateActions copies the
        // real state back afterwards.
        connect(item, &QAction::triggered, this, [this, id = view.id] {
            if (m_current)
                m_current->ViewCommand(id)->trigger();
            updateActions();
        });
        m_viewItems.push_back(item);
    }

    // Left empty here: rebuildWindowMenu fills it, first from Translate and later when a workspace
    // opens or closes.
    miWindow = menu("miWindow");
    miHelp = menu("miHelp");
    miHelp->addAction(actCheckForUpdates);
    miHelp->addSeparator();
    miHelp->addAction(actAbout);
}

void TFormMain::buildLanguageMenu()
{
    miLanguage->clear();
    m_languageGroup = new QActionGroup(this);
    m_languageGroup->setExclusive(true);
    const TLanguageManager& languages = m_services.Languages();
    // The loop index is both the language's index and the item's position in m_languageGroup;
    // chooseLanguage uses the one number for both.
    for (int i = 0; i < languages.LanguageCount(); ++i) {
        const TLanguage& language = languages.Languages(i);
        auto* item = miLanguage->addAction(QString::fromStdString(language.DisplayName()));
        item->setObjectName(QStringLiteral("miLanguage_") +
                            QString::fromStdString(language.FileName()));
        item->setCheckable(true);
        item->setChecked(i == languages.CurrentIndex());
        m_languageGroup->addAction(item);
        connect(item, &QAction::triggered, this,
                [this, i] { RunGuarded([this, i] { chooseLanguage(i); }); });
    }
}

// Switches the language with the window hidden, so the user does not see it half translated. The
// window stays hidden until the texts are replaced, the current view has run again and the minimum
// time is over.
void TFormMain::chooseLanguage(int index)
{
    BeginBusy();
    hide();
    // Ends the busy state and shows the window on every way out, also when a step below throws.
    // Without it a failed switch would leave the program running with a hidden window.
    struct TRestore {
        TFormMain* window;
        ~TRestore()
        {
            EndBusy();
            window->show();
        }
    } restore{this};
    // setChecked does not emit triggered, so this cannot start the switch a second time.
    m_languageGroup->actions().at(index)->setChecked(true);
    m_services.Languages().SelectLanguageIndex(index);
    selectQtTranslation();
    QElapsedTimer timer;
    timer.start();
    Translate();
    if (m_current)
        m_current->RerunView();
    // The time spent on translating counts towards the minimum: after 180 ms of work 320 ms are
    // waited, after 500 ms or more nothing.
    const qint64 rest = kLanguageSwitchMs - timer.elapsed();
    if (rest > 0) {
        QEventLoop wait;
        QTimer::singleShot(static_cast<int>(rest), &wait, &QEventLoop::quit);
        // A local event loop keeps timers and painting going during the wait, while user input is
        // held back until it ends.
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

void TFormMain::selectQtTranslation()
{
    // With no language selected the Qt translation gets an empty name instead of an index of -1.
    const TLanguageManager& languages = m_services.Languages();
    SelectQtTranslation(languages.CurrentIndex() >= 0
                            ? languages.Languages(languages.CurrentIndex()).FileName()
                            : std::string());
}

void TFormMain::Translate()
{
    std::array<std::string, 9> units;
    // Same order as the array, from bytes upwards: unitKeys[i] supplies units[i].
    const char* unitKeys[9] = {"strings.pfxByte", "strings.pfxKB", "strings.pfxMB",
                               "strings.pfxGB",   "strings.pfxTB", "strings.pfxPB",
                               "strings.pfxEB",   "strings.pfxZB", "strings.pfxYB"};
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = GetText(unitKeys[i]);
    SetByteSizeUnits(units);

    m_caption = TextOf("form_main.caption");
    TranslateControls("form_main",
                      {miClient, miView, miHelp, miLanguage, miWindow, actDisconnect, actFullscreen,
                       actExit, actCheckForUpdates, actAbout, actRefresh});
    for (QAction* item : m_viewItems)
        TranslateControls("form_main", {item});
    m_connectManagerText = TextOf("form_main.wndConnections");

    // Must follow the assignment of m_connectManagerText, which becomes the text of the menu's
    // first item.
    rebuildWindowMenu();
    if (m_manager)
        m_manager->Translate();
    for (TFrameConnection* workspace : m_workspaces)
        workspace->Translate();
    // Last, because it copies the view items' texts from the current workspace's commands, and
    // those were translated only just above.
    updateActions();
}

QString TFormMain::WorkspaceCaption(const QString& host, int port, const QString& database,
                                    const QString& userName)
{
    // Host "db1", port 3307, database "shop" and user "app" give "db1 (3307) :: shop - app"; with
    // port 3306 and no database it is "db1 - app". The four parts are filled in by one arg call,
    // so a "%1" inside a name is not taken for a placeholder.
    return QStringLiteral("%1%2%3 - %4")
        .arg(host, port != 3306 ? QStringLiteral(" (%1)").arg(port) : QString(),
             database.isEmpty() ? QString() : QStringLiteral(" :: %1").arg(database), userName);
}

QString TFormMain::WindowTitle(const QString& caption, const TWorkspaceInfo* onScreen,
                               const QString& document)
{
    if (!onScreen)
        return caption;
    // The port is written even when it is 3306, unlike in WorkspaceCaption: "app@db1:3306", or
    // "app@db1:3306/shop" with a database.
    QString connection =
        QStringLiteral("%1@%2:%3").arg(onScreen->userName, onScreen->host).arg(onScreen->port);
    if (!onScreen->database.isEmpty())
        connection += QLatin1Char('/') + onScreen->database;
    const QString dash = QStringLiteral(" \u2014 ");
    return caption + dash + connection + (document.isEmpty() ? QString() : dash + document);
}

void TFormMain::updateTitle()
{
    if (m_current && !IsConnectManagerOnScreen()) {
        const TWorkspaceInfo info{m_current->Identity(), m_current->Host(), m_current->Port(),
                                  m_current->UserName(), m_current->Database()};
        setWindowTitle(WindowTitle(m_caption, &info, m_current->DocumentName()));
    } else {
        setWindowTitle(WindowTitle(m_caption, nullptr));
    }
}

// Builds the menu anew: the manager's item first, then one item per workspace in the order of
// m_workspaces. updateActions finds the workspace by the item's position in the group, so after a
// change of m_workspaces this has to run before updateActions does. The separator is not in the
// group and does not count.
void TFormMain::rebuildWindowMenu()
{
    miWindow->clear();
    delete m_windowGroup;
    m_windowGroup = new QActionGroup(this);
    m_windowGroup->setExclusive(true);

    QAction* managerItem = miWindow->addAction(m_connectManagerText);
    managerItem->setObjectName(QStringLiteral("miWindowConnections"));
    managerItem->setCheckable(true);
    m_windowGroup->addAction(managerItem);
    connect(managerItem, &QAction::triggered, this, &TFormMain::ShowConnectManager);
    managerItem->setChecked(IsConnectManagerOnScreen());

    if (!m_workspaces.empty())
        miWindow->addSeparator();
    for (TFrameConnection* workspace : m_workspaces) {
        QAction* item = miWindow->addAction(WorkspaceCaption(
            workspace->Host(), workspace->Port(), workspace->Database(), workspace->UserName()));
        item->setCheckable(true);
        // A production server's workspace carries its colour here too.
        if (workspace->Session().Production) {
            QPixmap band(12, 12);
            band.fill(QColor(0xb0, 0x00, 0x00));
            item->setIcon(QIcon(band));
        }
        m_windowGroup->addAction(item);
        item->setChecked(!IsConnectManagerOnScreen() && workspace == m_current);
        // The item keeps a plain pointer to the workspace, so it must not outlive it:
        // CloseWorkspace rebuilds the menu right after the delete.
        connect(item, &QAction::triggered, this,
                [this, workspace] { RunGuarded([this, workspace] { ShowWorkspace(workspace); }); });
    }
}

bool TFormMain::IsConnectManagerOnScreen() const
{
    return nbMain->currentWidget() == pageConnectManager;
}

// Brings the enabled states, check marks, view texts and title in line with m_current and the page
// on screen. It only reads that state, so it can be called repeatedly and from nested signals.
void TFormMain::updateActions()
{
    const bool onWorkspace = m_current && !IsConnectManagerOnScreen();
    actRefresh->setEnabled(onWorkspace);
    actDisconnect->setEnabled(onWorkspace);
    miView->menuAction()->setEnabled(onWorkspace);
    const std::vector<TViewSpec>& views = WorkspaceViews().Views();
    for (size_t v = 0; v < views.size(); ++v) {
        QAction* item = m_viewItems[v];
        if (onWorkspace) {
            // ids come from the same registry that the workspace built its commands from, so
            // ViewCommand finds one for each of them.
            const QAction* command = m_current->ViewCommand(views[v].id);
            item->setText(command->text());
            item->setEnabled(command->isEnabled());
            item->setChecked(command->isChecked());
        } else {
            item->setEnabled(false);
        }
    }
    if (m_windowGroup) {
        // Item 0 is the connection manager and item i is m_workspaces[i - 1]: with two workspaces
        // open, item 2 stands for m_workspaces[1].
        const QList<QAction*> items = m_windowGroup->actions();
        for (int i = 0; i < items.size(); ++i) {
            const bool checked = i == 0 ? IsConnectManagerOnScreen()
                                        : !IsConnectManagerOnScreen() &&
                                              m_workspaces[static_cast<size_t>(i - 1)] == m_current;
            items[i]->setChecked(checked);
        }
    }
    if (m_manager)
        m_manager->UpdateActions();
    updateTitle();
}

void TFormMain::applyFullscreen(bool on)
{
    // Read before the flag changes, since afterwards a shown window reports itself hidden.
    const bool visible = isVisible();
    // Switching off only gives the window its frame back; the maximized state stays.
    setWindowFlag(Qt::FramelessWindowHint, on);
    if (on)
        setWindowState(windowState() | Qt::WindowMaximized);
    // Changing the window flags hides a shown window.
    if (visible)
        show();
}

bool TFormMain::ConnectProfile(const TConnectionRec& profile)
{
    // A non-null m_job is what marks a connect as under way, so there is at most one at a time. It
    // is cleared by CancelConnect or connectDone.
    if (m_job)
        return false;
    m_job = new TConnectJob(profile, this);
    connect(m_job, &TConnectJob::finished, this, &TFormMain::connectDone);

    m_connecting = new QProgressDialog(this);
    m_connecting->setObjectName(QStringLiteral("dlgConnecting"));
    m_connecting->setWindowTitle(TextOf("form_main.capConnecting"));
    m_connecting->setLabelText(
        FormatKey("form_main.msgConnecting",
                  WorkspaceCaption(QString::fromStdString(profile.Host), profile.Port,
                                   QString::fromStdString(profile.Database),
                                   QString::fromStdString(profile.UserName))));
    m_connecting->setCancelButtonText(TextOf("form_main.butCancelConnect"));
    // A range of 0 to 0 shows a busy bar without a percentage, as the length of a connect is not
    // known.
    m_connecting->setRange(0, 0);
    m_connecting->setWindowModality(Qt::WindowModal);
    m_connecting->setMinimumDuration(kConnectingIndicationDelayMs);
    // The dialog must not close or reset by itself; connectDone and CancelConnect are the places
    // that remove it.
    m_connecting->setAutoClose(false);
    m_connecting->setAutoReset(false);
    connect(m_connecting, &QProgressDialog::canceled, this, &TFormMain::CancelConnect);

    // Started after finished is connected, so that even a job that ends quickly is noticed.
    m_job->Start();
    updateActions();
    return true;
}

void TFormMain::CancelConnect()
{
    if (!m_job)
        return;
    // m_job is cleared before anything else, so a repeated call returns above and a new connect
    // may begin while the old attempt is still running out.
    TConnectJob* job = m_job;
    m_job = nullptr;
    job->Abandon();
    // connectDone works on m_job, which no longer holds this job, so it must not hear its end. The
    // job deletes itself then instead, because its attempt may still be running now.
    disconnect(job, &TConnectJob::finished, this, &TFormMain::connectDone);
    connect(job, &TConnectJob::finished, job, &QObject::deleteLater);
    // May run from the indication's own cancel signal: it goes later, but silent from now on.
    if (QProgressDialog* indication = std::exchange(m_connecting, nullptr)) {
        indication->disconnect(this);
        // reset() ends the dialog's pending delayed show. With autoClose off it does not hide a
        // dialog that is already visible, hence the separate hide().
        indication->reset();
        indication->hide();
        indication->deleteLater();
    }
    updateActions();
    emit connectFinished(false);
}

void TFormMain::connectDone()
{
    TConnectJob* job = m_job;
    m_job = nullptr;
    // This runs inside the job's own signal, so the job cannot be deleted directly. Deferred
    // deletion waits for the event loop that delivered the signal, so the job stays readable
    // below, even while the error box runs a nested loop.
    job->deleteLater();
    // Freed now, not later: an indication left for deleteLater would still show itself (its
    // delayed show fires) while the error box below runs its own event loop, and cover the box.
    delete std::exchange(m_connecting, nullptr);
    updateActions();
    bool connected = false;
    if (IsError(job->Error())) {
        ShowMySQLError(job->Error(), this);
    } else if (std::unique_ptr<TCacheConnection> session = job->TakeSession()) {
        RunGuarded([&] {
            openWorkspace(std::move(session), job->Charset());
            // Set only after openWorkspace has returned. A connect error, a missing session or an
            // exception while the workspace is built reports false.
            connected = true;
        });
    }
    emit connectFinished(connected);
}

void TFormMain::openWorkspace(std::unique_ptr<TCacheConnection> session, const std::string& charset)
{
    auto* workspace =
        new TFrameConnection(this, std::move(session), m_services.Home(), pageConnection, charset);
    pageConnection->addWidget(workspace);
    m_workspaces.push_back(workspace);
    // Connected after construction, so the viewChanged emitted for the workspace's initial view is
    // not heard; the updateActions below makes up for it.
    connect(workspace, &TFrameConnection::viewChanged, this, &TFormMain::updateActions);
    connect(workspace, &TFrameConnection::documentChanged, this, &TFormMain::updateTitle);
    // The group needs the new workspace's item before updateActions matches items with
    // m_workspaces by position.
    rebuildWindowMenu();
    updateActions();
    ShowWorkspace(workspace);
}

void TFormMain::ShowConnectManager()
{
    if (m_manager)
        m_manager->RefreshActive();
    nbMain->setCurrentWidget(pageConnectManager);
    updateActions();
}

void TFormMain::ShowWorkspace(TFrameConnection* workspace)
{
    if (workspace != m_current) {
        pageConnection->setCurrentWidget(workspace);
        m_current = workspace;
    }
    // The view is refreshed before its page comes up. The viewChanged this emits may run
    // updateActions while the manager is still on screen; the call at the end sets the final
    // state.
    workspace->RerunView();
    nbMain->setCurrentWidget(pageConnection);
    updateActions();
}

void TFormMain::CloseWorkspace(TFrameConnection* workspace)
{
    // A workspace that is not in the list, or that refuses to close, is left alone and nothing
    // changes.
    const auto it = std::find(m_workspaces.rbegin(), m_workspaces.rend(), workspace);
    if (it == m_workspaces.rend() || !workspace->CanClose())
        return;
    // Cleared whichever workspace is closing, so no pointer to a freed one remains and the next
    // ShowWorkspace sets the page anew.
    m_current = nullptr;
    // base() of a reverse iterator points one element further on, so it is advanced first. With
    // three workspaces and the second one closing, it.base() is index 2 and std::next(it).base()
    // is index 1, the one to erase.
    m_workspaces.erase(std::next(it).base());
    try {
        workspace->Finish();
    } catch (...) {
        // If Finish throws, the workspace is already out of the list. It is still freed and the
        // window brought back to the manager before the exception goes on to the caller.
        delete workspace;
        rebuildWindowMenu();
        ShowConnectManager();
        throw;
    }
    delete workspace;
    rebuildWindowMenu();
    // No empty workspace page stays on screen, and the list of open connections follows.
    if (!IsConnectManagerOnScreen() && !m_workspaces.empty())
        ShowWorkspace(m_workspaces.back());
    else
        ShowConnectManager();
}

std::vector<TWorkspaceInfo> TFormMain::WorkspaceList() const
{
    std::vector<TWorkspaceInfo> list;
    list.reserve(m_workspaces.size());
    for (const TFrameConnection* workspace : m_workspaces)
        list.push_back({workspace->Identity(), workspace->Host(), workspace->Port(),
                        workspace->UserName(), workspace->Database()});
    return list;
}

TFrameConnection* TFormMain::workspaceOf(int identity) const
{
    for (TFrameConnection* workspace : m_workspaces) {
        if (workspace->Identity() == identity)
            return workspace;
    }
    return nullptr;
}

void TFormMain::disconnectCurrent()
{
    // Asked before the page changes, so a refusal leaves the workspace on screen.
    if (m_current && !m_current->CanClose())
        return;
    // The manager comes up first on purpose: CloseWorkspace then finds it on screen and stays
    // there, instead of moving on to another open workspace. With no current workspace this is all
    // that happens.
    ShowConnectManager();
    if (m_current)
        CloseWorkspace(m_current);
}
