/*
 * Runs the workspace of one open connection: a production banner, a lost-connection banner, a
 * stack with one page per registered view, and a status bar. m_commands, m_views, m_pages and
 * m_enabledBeforeBusy all follow the registry order, so one index names a view in each of them. A
 * view's command leads to runView, which builds the view on first use and refreshes it on each
 * run. The views are given the same session, so setSessionBusy locks commands while one view uses
 * it, and refresh and setCharset ask the views through releaseCache before reloading. Finish frees
 * the views and then writes the session file, while the session still exists.
 */
#include "ui/shell/frame_connection.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_server.h"
#include "core/shell/config.h"
#include "core/shell/program_home.h"
#include "core/shell/session_file.h"
#include "core/shell/text_format.h"
#include "core/shell/trace.h"
#include "core/shell/xml_layer.h"
#include "ui/common/errors.h"
#include "ui/common/message_box.h"
#include "ui/common/theme_icon.h"
#include "ui/common/translate.h"
#include "ui/common/workspace_view.h"
#include "ui/shell/form_main.h"
#include "ui/shell/program_services.h"
#include "ui/shell/workspace_views.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QStatusBar>
#include <QThread>
#include <QTime>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Counts up from 1 and does not reuse the number of a closed workspace, so an outdated identity
// finds nothing rather than another workspace. The counter has no lock; workspaces are created on
// the GUI thread.
int nextIdentity()
{
    static int last = 0;
    return ++last;
}

void fitToText(QLabel* panel)
{
    panel->setMinimumWidth(panel->fontMetrics().horizontalAdvance(panel->text()) + 16);
}

} // namespace

TFrameConnection::TFrameConnection(TFormMain* main, std::unique_ptr<TCacheConnection> session,
                                   const std::string& home, QWidget* parent,
                                   std::optional<std::string> currentCharset)
    : QWidget(parent)
    , m_main(main)
    , m_home(home)
    , m_identity(nextIdentity())
    , m_session(std::move(session))
    , m_sessionFile(std::make_unique<TSessionFile>())
{
    // The identity as eight hex digits: 26 gives "Frame_0000001a".
    setObjectName(QStringLiteral("Frame_%1").arg(m_identity, 8, 16, QLatin1Char('0')));

    labProduction = new QLabel(this);
    labProduction->setObjectName(QStringLiteral("labProduction"));
    labProduction->setAlignment(Qt::AlignCenter);
    labProduction->setContentsMargins(6, 3, 6, 3);
    labProduction->setStyleSheet(
        QStringLiteral("background: #c62828; color: white; font-weight: bold;"));
    labProduction->setVisible(m_session->Production);
    // Asked by the workspace's session and by every session opened from its parameters (second
    // sessions, engine runs, the monitor), on whichever thread runs them.
    const std::shared_ptr<TChangeConfirmation> confirmation =
        m_session->Connection->params().confirmation;
    // The handler captures this frame but sits in an object that other sessions share, so the
    // destructor has to take it out again.
    if (m_session->Production && confirmation) {
        confirmation->set([this](const std::vector<std::string>& statements) {
            // On the GUI thread the question is asked directly: a blocking queued call to one's
            // own thread would wait for itself forever.
            if (QThread::currentThread() == thread())
                return confirmChanges(statements);
            bool confirmed = false;
            // The calling thread stands still until the user has answered. That is why the lambda
            // may refer to the caller's local variables.
            QMetaObject::invokeMethod(
                this, [&] { confirmed = confirmChanges(statements); },
                Qt::BlockingQueuedConnection);
            return confirmed;
        });
    }

    labConnectionLost = new QLabel(this);
    labConnectionLost->setObjectName(QStringLiteral("labConnectionLost"));
    labConnectionLost->setWordWrap(true);
    labConnectionLost->setContentsMargins(6, 4, 6, 4);
    labConnectionLost->setStyleSheet(
        QStringLiteral("background: #fff4c2; color: #800000; border-bottom: 1px solid #d0b040;"));
    labConnectionLost->hide();

    nb = new QStackedWidget(this);
    nb->setObjectName(QStringLiteral("nb"));
    const std::vector<TViewSpec>& views = WorkspaceViews().Views();
    // Views stay null until runView first needs them, while their pages are all created now; loops
    // over m_views therefore have to expect null.
    m_views.assign(views.size(), nullptr);
    m_enabledBeforeBusy.assign(views.size(), false);
    for (const TViewSpec& view : views) {
        auto* page = new QWidget(nb);
        page->setObjectName(QString::fromStdString(view.page));
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        nb->addWidget(page);
        m_pages.push_back(page);
    }
    // createStatusBar connects the charset selector to actSetCharset, so the commands must come
    // first.
    createCommands();
    createStatusBar();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(labProduction);
    layout->addWidget(labConnectionLost);
    layout->addWidget(nb, 1);
    layout->addWidget(m_statusBar);

    m_sessionListener = std::make_unique<TSessionSubscription>(m_session->Subscribe({
        .onStart =
            [this] {
                // New work on the session makes the earlier notices obsolete. Only the flags
                // change here; the panel is redrawn in onFinish, and a reconnect sets its flag
                // again.
                m_idleLost = false;
                m_reconnected = false;
            },
        .onBeforeStatement =
            [this](const std::string& text) {
                labEvent->setText(QString::fromStdString(text));
                // Paints at once instead of waiting for the event loop, which gets no turn while a
                // statement runs on the GUI thread.
                labEvent->repaint();
            },
        .onFinish =
            [this](double) {
                labEvent->clear();
                checkConnection();
                showConnectionState();
            },
        .onReconnect =
            [this] {
                m_idleLost = false;
                m_reconnected = true;
                m_reconnectedAt = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
                showConnectionState();
            },
    }));
    // Zero or a negative number of seconds turns the keep-alive off, and a scripted connection
    // gets none either.
    if (const int seconds = ReadConfigInt("keep_alive_seconds", 60);
        seconds > 0 && !m_session->Connection->isScripted()) {
        m_keepAlive = std::make_unique<TSessionKeepAlive>(
            *m_session, std::chrono::seconds(seconds), [this](const TMySQLError& error) {
                // On the keep-alive's thread: the frame outlives it (it is stopped first).
                QMetaObject::invokeMethod(
                    this,
                    [this, reason = QString::fromStdString(error.Message)] {
                        // Only the status bar panel reports this loss; the banner follows
                        // m_connectionLost, which checkConnection sets. The message was copied
                        // into the lambda because the error belongs to the other thread's call.
                        m_idleLost = true;
                        m_lostReason = reason;
                        showConnectionState();
                    },
                    Qt::QueuedConnection);
            });
    }

    fillCharsets(currentCharset);
    const TConnectParams& params = m_session->Connection->params();
    // Opened before the first view is built, since the views receive the session file in their
    // context.
    m_sessionFile->Open(sessionFolder(home), params.host, params.database, params.user);
    // Every rule runs, also a placeholder's: what it probes (and logs) is then known.
    for (size_t v = 0; v < views.size(); ++v) {
        const bool supported = !views[v].enabled || views[v].enabled(*m_session);
        // A view without a rule counts as supported. One without a create function stays disabled
        // whatever its rule says.
        m_commands[v]->setEnabled(views[v].create && supported);
    }
    fillStatusBar();
    showInitialView();
    // Comes last so that it also reaches the view that showInitialView has just built.
    Translate();
}

TFrameConnection::~TFrameConnection()
{
    // Stopped before anything else is taken down, because its thread posts to this frame.
    m_keepAlive.reset();
    // Other sessions may still hold the shared confirmation; without this they could call into a
    // frame that no longer exists.
    if (m_session->Production && m_session->Connection->params().confirmation)
        m_session->Connection->params().confirmation->set(nullptr);
    try {
        // Does nothing if the owner has already called it. An exception must not leave a
        // destructor, so a failed write is only traced here.
        Finish();
    } catch (const std::exception& e) {
        Trace(std::string("Cannot write the session file: ") + e.what());
    }
    // Kept until the views are gone, so statements they run on the way out are still shown, and
    // released while the labels its callbacks use exist.
    m_sessionListener.reset();
}

void TFrameConnection::createCommands()
{
    m_viewGroup = new QActionGroup(this);
    m_viewGroup->setExclusive(true);
    const std::vector<TViewSpec>& views = WorkspaceViews().Views();
    for (size_t v = 0; v < views.size(); ++v) {
        auto* command = new QAction(this);
        command->setObjectName(QString::fromStdString(views[v].command));
        command->setIcon(ViewIcon(views[v]));
        command->setCheckable(true);
        // Provisional: the constructor later combines this with each view's own rule, once the
        // session can be asked.
        command->setEnabled(static_cast<bool>(views[v].create));
        m_viewGroup->addAction(command);
        addAction(command);
        connect(command, &QAction::triggered, this,
                [this, v] { RunGuarded([this, v] { runView(v); }); });
        m_commands.push_back(command);
    }

    actFullscreen = new QAction(this);
    actFullscreen->setObjectName(QStringLiteral("actFullscreen"));
    actFullscreen->setIcon(ThemeIcon("view-fullscreen", "split"));
    connect(actFullscreen, &QAction::triggered, this, [this] {
        // m_main may be null, in which case the command has no effect.
        if (m_main)
            m_main->actFullscreen->trigger();
    });
    actRefresh = new QAction(this);
    actRefresh->setObjectName(QStringLiteral("actRefresh"));
    actRefresh->setIcon(ThemeIcon("view-refresh", "refresh"));
    connect(actRefresh, &QAction::triggered, this, [this] { RunGuarded([this] { refresh(); }); });
    actSetCharset = new QAction(this);
    actSetCharset->setObjectName(QStringLiteral("actSetCharset"));
    actSetCharset->setIcon(ThemeIcon("preferences-desktop-font", "edit"));
    connect(actSetCharset, &QAction::triggered, this,
            [this] { RunGuarded([this] { setCharset(); }); });
    addActions({actFullscreen, actRefresh, actSetCharset});
}

void TFrameConnection::createStatusBar()
{
    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("sbConnection"));
    m_statusBar->setSizeGripEnabled(false);
    labEvent = new QLabel(m_statusBar);
    labEvent->setObjectName(QStringLiteral("labEvent"));
    labEvent->setMinimumWidth(40);
    // Statement text is shown as it is; automatic detection could take something like a tag in it
    // for rich text.
    labEvent->setTextFormat(Qt::PlainText);
    m_statusBar->addWidget(labEvent, 1);
    panConnection = new QLabel(m_statusBar);
    panConnection->setObjectName(QStringLiteral("panConnection"));
    panConnection->setTextFormat(Qt::PlainText);
    panConnection->hide();
    m_statusBar->addPermanentWidget(panConnection);

    auto panel = [this](const char* name) {
        auto* label = new QLabel(m_statusBar);
        label->setObjectName(QString::fromLatin1(name));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        m_statusBar->addPermanentWidget(label);
        return label;
    };
    // Right to left: charset selector, user, host, server.
    panServer = panel("panServer");
    panHost = panel("panHost");
    panUsername = panel("panUsername");

    panCharset = new QWidget(m_statusBar);
    panCharset->setObjectName(QStringLiteral("panCharset"));
    cbxCharset = new QComboBox(panCharset);
    cbxCharset->setObjectName(QStringLiteral("cbxCharset"));
    cbxCharset->setMaxVisibleItems(36);
    cbxCharset->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* charsetLayout = new QHBoxLayout(panCharset);
    charsetLayout->setContentsMargins(0, 0, 0, 0);
    charsetLayout->addWidget(cbxCharset);
    m_statusBar->addPermanentWidget(panCharset);
    // activated is emitted for a user's choice only, so setting the index from code does not
    // change the session's charset.
    connect(cbxCharset, &QComboBox::activated, actSetCharset, &QAction::trigger);
}

void TFrameConnection::fillCharsets(const std::optional<std::string>& currentCharset)
{
    if (m_session->SupportsCharsets()) {
        m_session->Server->LoadCharsets();
        // Without an active list the selector stays empty.
        if (TMyQuery* list = m_session->Server->Charsets(); list && list->active()) {
            QStringList names;
            for (list->first(); !list->eof(); list->next())
                names << QString::fromUtf8(list->value(0).data(),
                                           static_cast<qsizetype>(list->value(0).size()));
            names.sort();
            cbxCharset->clear();
            cbxCharset->addItems(names);
        }
    }
    // A charset handed in by the caller takes precedence; the session is asked only when there is
    // none.
    const std::string charset = currentCharset ? *currentCharset : m_session->GetCharset();
    // findText gives -1 for a name that is not listed, which leaves the selector without a
    // selection.
    cbxCharset->setCurrentIndex(cbxCharset->findText(QString::fromStdString(charset)));
}

void TFrameConnection::fillStatusBar()
{
    panCharset->setVisible(m_session->SupportsCharsets());
    panServer->setText(QString::fromStdString(m_session->ServerVersion()));
    const TConnectParams& params = m_session->Connection->params();
    const QString host = QString::fromStdString(HostDisplayName(params.host));
    // The host alone, or "db1 :: shop" when the connection names a database.
    panHost->setText(
        params.database.empty()
            ? host
            : QStringLiteral("%1 :: %2").arg(host, QString::fromStdString(params.database)));
    panUsername->setText(QString::fromStdString(params.user));
    for (QLabel* label : {panServer, panHost, panUsername})
        fitToText(label);
}

void TFrameConnection::showInitialView()
{
    const std::string wanted = ReadConfigString("active_panel", kViewDatabase);
    const std::vector<TViewSpec>& views = WorkspaceViews().Views();
    for (size_t v = 0; v < views.size(); ++v) {
        // A remembered view that this server does not support is passed over, and the loop below
        // chooses instead. If no command is enabled, no view is built at all.
        if (SameText(wanted, views[v].id) && m_commands[v]->isEnabled()) {
            runView(v);
            return;
        }
    }
    // The first view that exists (the Database Manager when it does).
    for (size_t v = 0; v < views.size(); ++v) {
        if (m_commands[v]->isEnabled()) {
            runView(v);
            return;
        }
    }
}

QAction* TFrameConnection::ViewCommand(std::string_view id) const
{
    const int index = WorkspaceViews().IndexOf(id);
    // An id that the registry does not know gives null.
    return index >= 0 ? m_commands[static_cast<size_t>(index)] : nullptr;
}

void TFrameConnection::runView(size_t index)
{
    // RerunView and showInitialView call this directly, past the action, so the enabled state has
    // to be checked here as well.
    if (!m_commands[index]->isEnabled())
        return;
    // A direct call has not checked the command yet. The exclusive group unchecks the previous
    // one, and RerunView and Finish later read the current view from these marks.
    m_commands[index]->setChecked(true);
    const TViewSpec& spec = WorkspaceViews().Views()[index];
    if (spec.create) {
        if (!m_views[index]) {
            // No events are processed before the new view is stored: a command queued meanwhile
            // (a second press of the view's key) would build it a second time.
            const TViewContext context{*m_session,
                                       *m_sessionFile,
                                       [this, index](bool busy) { setSessionBusy(index, busy); },
                                       [this] { return m_sessionBusy; },
                                       m_home,
                                       m_main ? &m_main->Services().Connections() : nullptr};
            m_views[index] = spec.create(context, m_pages[index]);
            connect(m_views[index], &TWorkspaceView::documentChanged, this, [this, index] {
                // A view in the background may change its document too; that is passed on only for
                // the page on top, whose document the window title shows.
                if (nb->currentWidget() == m_pages[index])
                    emit documentChanged();
            });
        }
        // Runs on each visit, not only after creation. This is how a view catches up after
        // reloadCache, which reruns only the checked one.
        m_views[index]->RefreshView();
    }
    // The page is brought up after the refresh has returned, and viewChanged is emitted once the
    // new page is in place.
    nb->setCurrentWidget(m_pages[index]);
    emit viewChanged();
}

QString TFrameConnection::DocumentName() const
{
    for (size_t v = 0; v < m_views.size(); ++v) {
        if (m_views[v] && nb->currentWidget() == m_pages[v])
            return m_views[v]->DocumentName();
    }
    return {};
}

void TFrameConnection::RerunView()
{
    for (size_t v = 0; v < m_commands.size(); ++v) {
        if (m_commands[v]->isChecked()) {
            runView(v);
            return;
        }
    }
    // With no command checked the first view is tried; runView ignores it if it is disabled.
    runView(0);
}

void TFrameConnection::Translate()
{
    for (QAction* command : m_commands)
        TranslateControls("frame_connection", {command});
    TranslateControls("frame_connection", {actFullscreen, actRefresh, actSetCharset});
    cbxCharset->setToolTip(actSetCharset->toolTip());
    labProduction->setText(TextOf("frame_connection.labProduction"));
    if (m_connectionLost)
        labConnectionLost->setText(TextOf("frame_connection.msgConnectionLost"));
    // Writes the panel again in the new language; the lost reason and the reconnect time are kept
    // in members for this.
    showConnectionState();
    for (TWorkspaceView* view : m_views) {
        if (view)
            view->Translate();
    }
}

bool TFrameConnection::releaseCache()
{
    // Two passes: all views are asked before one of them releases anything. If the third of three
    // refused after the first had let go, the first would stand there without its data although no
    // reload follows.
    for (TWorkspaceView* view : m_views) {
        if (view && !view->MayResetCache())
            return false;
    }
    for (TWorkspaceView* view : m_views) {
        if (view)
            view->ReleaseCache();
    }
    return true;
}

void TFrameConnection::refresh()
{
    if (!releaseCache())
        return;
    reloadCache();
}

void TFrameConnection::reloadCache()
{
    // Refreshing also serves as the way back after a lost connection: the session is reconnected
    // before the cache is read again.
    if (!m_session->IsConnected())
        m_session->Reconnect();
    m_session->RefreshCache();
    // Updates the banner before the checked view runs again on the reloaded cache.
    checkConnection();
    RerunView();
}

void TFrameConnection::setCharset()
{
    if (!releaseCache()) {
        // A view refused, so the selector, which already shows the user's choice, goes back to the
        // charset the session really has.
        const QSignalBlocker block(cbxCharset);
        cbxCharset->setCurrentIndex(
            cbxCharset->findText(QString::fromStdString(m_session->GetCharset())));
        return;
    }
    m_session->SetCharset(cbxCharset->currentText().toStdString());
    // The views have already released the cache at this point, so it has to be loaded again for
    // them.
    reloadCache();
}

void TFrameConnection::setSessionBusy(size_t index, bool busy)
{
    // A repeated report must stop here: a second "busy" would save the already disabled states,
    // and the commands would stay disabled when the session becomes free.
    if (busy == m_sessionBusy)
        return;
    m_sessionBusy = busy;
    const std::vector<TViewSpec>& views = WorkspaceViews().Views();
    for (size_t v = 0; v < m_commands.size(); ++v) {
        // The view that is using the session stays reachable, and so do views with a connection of
        // their own.
        if (v == index || views[v].ownConnection)
            continue;
        if (busy) {
            // Remembered per command, because a view that was disabled for lack of support must
            // not come back enabled.
            m_enabledBeforeBusy[v] = m_commands[v]->isEnabled();
            m_commands[v]->setEnabled(false);
        } else {
            m_commands[v]->setEnabled(m_enabledBeforeBusy[v]);
        }
    }
    actRefresh->setEnabled(!busy);
    actSetCharset->setEnabled(!busy);
    cbxCharset->setEnabled(!busy);
    // Tells the main window to copy the changed enabled states to its View menu.
    emit viewChanged();
}

void TFrameConnection::checkConnection()
{
    // Sets the banner from the session's own state, so it disappears again at the first check
    // after a successful reconnect.
    m_connectionLost = !m_session->IsConnected();
    if (m_connectionLost)
        labConnectionLost->setText(TextOf("frame_connection.msgConnectionLost"));
    labConnectionLost->setVisible(m_connectionLost);
}

void TFrameConnection::showConnectionState()
{
    // A lost connection takes precedence over an earlier reconnect. With neither flag set the
    // panel keeps its old text but is hidden below.
    if (m_idleLost) {
        panConnection->setText(TextOf("frame_connection.panConnectionLost"));
        panConnection->setToolTip(
            FormatKey("frame_connection.msgIdleConnectionLost", m_lostReason));
        panConnection->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
    } else if (m_reconnected) {
        panConnection->setText(FormatKey("frame_connection.panReconnected", m_reconnectedAt));
        panConnection->setToolTip(TextOf("frame_connection.msgReconnected"));
        panConnection->setStyleSheet(QStringLiteral("color: #805000;"));
    }
    panConnection->setVisible(m_idleLost || m_reconnected);
}

bool TFrameConnection::confirmChanges(const std::vector<std::string>& statements)
{
    // Keeps the question at a readable size: of 25 statements the first 20 are shown and a last
    // line gives the remaining 5, and a statement is cut after 400 characters.
    constexpr size_t kMaxShown = 20;
    constexpr qsizetype kMaxStatementChars = 400;
    QStringList shown;
    for (size_t i = 0; i < statements.size() && i < kMaxShown; ++i) {
        QString text = QString::fromStdString(statements[i]);
        if (text.size() > kMaxStatementChars)
            text = text.left(kMaxStatementChars) + QStringLiteral(" ...");
        shown << text;
    }
    if (statements.size() > kMaxShown)
        shown << FormatKey("frame_connection.msgMoreStatements",
                           QString::number(statements.size() - kMaxShown));
    return ConfirmYesNo(
        this, FormatKey("frame_connection.msgConfirmChanges", shown.join(QStringLiteral(";\n\n"))));
}

bool TFrameConnection::CanClose()
{
    // Stops at the first view that refuses. Views that were not built have nothing to lose and
    // count as agreeing.
    return std::all_of(m_views.begin(), m_views.end(),
                       [](TWorkspaceView* view) { return !view || view->CanClose(); });
}

void TFrameConnection::Finish()
{
    if (m_finished)
        return;
    // Set before the work, so that after an exception the destructor does not go through it a
    // second time.
    m_finished = true;
    const std::vector<TViewSpec>& views = WorkspaceViews().Views();
    // If no command is checked, the first registered view is the one remembered.
    size_t checked = 0;
    for (size_t v = 0; v < views.size(); ++v) {
        if (m_commands[v]->isChecked())
            checked = v;
    }
    WriteConfigString("active_panel", views[checked].id);
    // Views hand what they keep (the SQL view its scripts) to the session file when they go.
    for (TWorkspaceView*& view : m_views) {
        // Deleted through a reference so the entry can be set to null; methods called later then
        // skip it. The write below must follow this loop, or it would miss what the views hand
        // over.
        delete view;
        view = nullptr;
    }
    const TConnectParams& params = m_session->Connection->params();
    m_sessionFile->Write(params.host, params.database, params.user);
}

QString TFrameConnection::Host() const
{
    // The host as the parameters hold it, while the status bar shows it through HostDisplayName.
    return QString::fromStdString(m_session->Connection->params().host);
}

int TFrameConnection::Port() const
{
    return static_cast<int>(m_session->Connection->params().port);
}

QString TFrameConnection::Database() const
{
    return QString::fromStdString(m_session->Connection->params().database);
}

QString TFrameConnection::UserName() const
{
    return QString::fromStdString(m_session->Connection->params().user);
}
