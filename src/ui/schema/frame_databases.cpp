/*
 * Shows one database of the session at a time and makes list loads and the table browsers' reads
 * and writes take turns on that session. ShowDatabase refills the name box, binds the picked
 * database and shows it, or has startLoading read missing lists on a worker, which ends in
 * finishLoading. Browser jobs wait in m_pendingReads, and startNextRead runs them singly on the
 * same runner. Requests to show a database meanwhile are kept in m_showAgain. Before the cache is
 * reset, held changes are settled and the frame releases its database.
 */
#include "ui/schema/frame_databases.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/shell/busy_cursor.h"
#include "ui/common/errors.h"
#include "ui/common/job_runner.h"
#include "ui/common/message_box.h"
#include "ui/common/theme_icon.h"
#include "ui/common/translate.h"
#include "ui/schema/form_edit_database.h"
#include "ui/schema/frame_database.h"
#include "ui/schema/frame_database_tables.h"
#include "ui/schema/frame_database_views.h"
#include "ui/schema/frame_table.h"
#include "ui/schema/frame_table_data.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMetaObject>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

TFrameDatabases::TFrameDatabases(TCacheConnection& session,
                                 std::function<void(bool busy)> setSessionBusy, QWidget* parent)
    : TWorkspaceView(parent)
    , m_session(session)
    , m_setSessionBusy(std::move(setSessionBusy))
    , m_loader(new TJobRunner(this))
{
    nameFrame("TFrameDatabases");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tbMain = new QToolBar(this);
    tbMain->setObjectName(QStringLiteral("tbMain"));
    tbMain->setToolButtonStyle(Qt::ToolButtonTextOnly);
    labDatabase = new QLabel(tbMain);
    labDatabase->setObjectName(QStringLiteral("labDatabase"));
    cbxDatabases = new QComboBox(tbMain);
    cbxDatabases->setObjectName(QStringLiteral("cbxDatabases"));
    // The width follows a fixed 24 characters, not the longest name, so the toolbar does not shift
    // when the box is refilled.
    cbxDatabases->setMinimumContentsLength(24);
    cbxDatabases->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    tbMain->addWidget(labDatabase);
    tbMain->addWidget(cbxDatabases);
    tbMain->addSeparator();
    actCreate = new QAction(this);
    actCreate->setObjectName(QStringLiteral("actCreate"));
    actDrop = new QAction(this);
    actDrop->setObjectName(QStringLiteral("actDrop"));
    actRefresh = new QAction(this);
    actRefresh->setObjectName(QStringLiteral("actRefresh"));
    actCreate->setIcon(ThemeIcon("list-add", "new"));
    actDrop->setIcon(ThemeIcon("edit-delete", "delete"));
    actRefresh->setIcon(ThemeIcon("view-refresh", "refresh"));
    tbMain->addAction(actCreate);
    tbMain->addAction(actDrop);
    tbMain->addAction(actRefresh);
    actDump = new QAction(this);
    actDump->setObjectName(QStringLiteral("actDump"));
    actTransfer = new QAction(this);
    actTransfer->setObjectName(QStringLiteral("actTransfer"));
    actDump->setIcon(ThemeIcon("document-save-as", "save"));
    actTransfer->setIcon(ThemeIcon("document-send", "copy"));
    tbMain->addAction(actDump);
    tbMain->addAction(actTransfer);
    // One handler serves both actions and tells them apart by pointer. m_tools is read when the
    // action fires, so SetTools may come later; without a database or a tool nothing happens.
    for (QAction* tool : {actDump, actTransfer}) {
        connect(tool, &QAction::triggered, this, [this, tool] {
            RunGuarded([this, tool] {
                const auto& run = tool == actDump ? m_tools.Dump : m_tools.Transfer;
                if (TCacheDatabase* database = frameDatabase->Database(); database && run)
                    run(this, *database);
            });
        });
    }
    layout->addWidget(tbMain);

    nb = new QStackedWidget(this);
    nb->setObjectName(QStringLiteral("nb"));
    pageNull = new QWidget(nb);
    pageNull->setObjectName(QStringLiteral("pageNull"));
    pageMain = new QWidget(nb);
    pageMain->setObjectName(QStringLiteral("pageMain"));
    nb->addWidget(pageNull);
    nb->addWidget(pageMain);
    layout->addWidget(nb);
    frameDatabase = new TFrameDatabase(
        session, [this] { ShowDatabase(); }, pageMain);

    // Both browsers hand their session work to this view, so it queues behind a running list load
    // instead of using the session at the same time.
    for (TFrameTable* table :
         {frameDatabase->frameTables->frameTable, frameDatabase->frameViews->frameTable}) {
        table->RunRead = [this](const void* owner, std::function<void()> work,
                                std::function<void()> done) {
            runRead(owner, std::move(work), std::move(done));
        };
        table->RunWrite = [this](std::function<void()> work, std::function<void()> done) {
            runWrite(std::move(work), std::move(done));
        };
        table->SessionInUse = [this] { return sessionInUse(); };
    }

    // Picking a database shows it.
    connect(cbxDatabases, &QComboBox::activated, this,
            [this] { RunGuarded([this] { databasePicked(); }); });
    connect(actCreate, &QAction::triggered, this,
            [this] { RunGuarded([this] { actCreateExecute(); }); });
    RunDialog = [](QDialog& dialog) { return dialog.exec(); };
    connect(actDrop, &QAction::triggered, this,
            [this] { RunGuarded([this] { actDropExecute(); }); });
    connect(actRefresh, &QAction::triggered, this,
            [this] { RunGuarded([this] { actRefreshExecute(); }); });
    Translate();
    updateActions();
}

TFrameDatabases::~TFrameDatabases()
{
    // Waits for a running read; its end callbacks do not run any more.
    delete m_loader;
    // Has to follow the end of the worker, which until then may still reach the session's
    // listeners through this scope.
    m_delivery.reset();
}

bool TFrameDatabases::IsLoading() const
{
    // The runner is idle for a moment between two queued jobs; m_readBusy covers that gap.
    return m_loader->IsRunning() || m_readBusy;
}

void TFrameDatabases::Translate()
{
    TranslateControls("frame_databases",
                      {labDatabase, actCreate, actDrop, actRefresh, actDump, actTransfer});
    AppendColon({labDatabase});
    frameDatabase->Translate();
}

bool TFrameDatabases::CanClose()
{
    return frameDatabase->LeaveTables();
}

bool TFrameDatabases::MayResetCache()
{
    return frameDatabase->LeaveTables();
}

void TFrameDatabases::ReleaseCache()
{
    frameDatabase->ReleaseDatabase();
}

void TFrameDatabases::databasePicked()
{
    // Picking the shown database again asks nothing and just shows it. The comparison is
    // case-sensitive, so going from `A` to `a` does ask. On a refusal the box returns to the name
    // still shown.
    if (cbxDatabases->currentText() != m_shownName && !frameDatabase->LeaveTables()) {
        const QSignalBlocker block(cbxDatabases);
        cbxDatabases->setCurrentIndex(cbxDatabases->findText(m_shownName));
        return;
    }
    ShowDatabase();
}

void TFrameDatabases::RefreshView()
{
    ShowDatabase();
}

void TFrameDatabases::ShowDatabase()
{
    // The worker may be filling the cache, so it is left alone here. Several requests during one
    // load end in a single repeat, made by finishLoading or startNextRead.
    if (IsLoading()) {
        m_showAgain = true;
        return;
    }
    TBusyScope busy;
    // The box text has to be read before the box is cleared below. A name in m_pickNext, such as
    // that of a new database, wins over it once; a postponed call returns above and so keeps it.
    const QString picked =
        m_pickNext.isEmpty() ? cbxDatabases->currentText() : std::exchange(m_pickNext, QString());
    m_session.Databases->Load();
    {
        // Clearing and refilling changes the current index several times; the box stays silent
        // until the final choice is made.
        const QSignalBlocker block(cbxDatabases);
        cbxDatabases->clear();
        for (const auto& database : *m_session.Databases)
            cbxDatabases->addItem(QString::fromStdString(database->Name));
        // Exact names: `A` and `a` are two databases.
        int index = -1;
        for (int i = 0; i < cbxDatabases->count() && !picked.isEmpty(); ++i) {
            if (cbxDatabases->itemText(i) == picked)
                index = i;
        }
        // A bound session falls back to its first database. Otherwise the index stays -1, and the
        // empty page is shown.
        if (index < 0 && m_session.IsDatabaseBound && cbxDatabases->count() > 0)
            index = 0;
        cbxDatabases->setCurrentIndex(index);
        // Keeps the popup between 1 and 32 rows: an empty list gives 1, 100 databases give 32.
        cbxDatabases->setMaxVisibleItems(std::clamp(cbxDatabases->count(), 1, 32));
    }
    TCacheDatabase* database =
        cbxDatabases->currentIndex() < 0
            ? nullptr
            : m_session.Databases->Find(cbxDatabases->currentText().toStdString());
    // Bound even when null, so the frame does not keep the database shown before.
    frameDatabase->Bind(database);
    m_shownName = database ? QString::fromStdString(database->Name) : QString();
    if (database) {
        nb->setCurrentWidget(pageMain);
        const bool views = m_session.SupportsViews();
        const bool routines = m_session.SupportsRoutines();
        // One missing part is enough for a load: with the tables loaded but the view details not,
        // a server with views still gets one. Routines are tracked for all databases together, not
        // for this one.
        if (!database->Tables.Loaded() || (views && !database->Tables.ViewDetailsLoaded()) ||
            (routines && !m_session.Databases->RoutinesLoaded())) {
            startLoading(database);
            return;
        }
        frameDatabase->ShowContents();
    } else {
        nb->setCurrentWidget(pageNull);
    }
    updateActions();
}

void TFrameDatabases::startLoading(TCacheDatabase* database)
{
    // The session's listeners (the workspace's status line, the Log view) live on the GUI
    // thread: while the worker reads, their calls are posted there.
    m_delivery =
        std::make_unique<TListenerDeliveryScope>(m_session, [](std::function<void()> call) {
            QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
        });
    // The worker fills the lists the page shows, so the whole page is locked, not just its actions
    // as during a browser read.
    tbMain->setEnabled(false);
    nb->setEnabled(false);
    frameDatabase->ListsBusy = true;
    tellSessionBusy(true);

    TJob job;
    // The abilities are read on the GUI thread and copied into the job. The database pointer has
    // to stay valid until the job ends.
    job.work = [database, views = m_session.SupportsViews(),
                routines = m_session.SupportsRoutines()](TJobContext&) {
        database->Tables.Load(views);
        if (routines)
            database->Owner().LoadRoutines();
    };
    job.done = [this] { finishLoading(); };
    // The page is unlocked before the error is thrown on; otherwise a failed load would leave it
    // disabled.
    job.failed = [this](const TJobFailure& failure) {
        finishLoading();
        std::rethrow_exception(failure.error);
    };
    m_loader->Start(std::move(job));
}

void TFrameDatabases::finishLoading()
{
    m_delivery.reset();
    // A browser job may have been queued during the load; the toolbar then stays locked until
    // setReadBusy(false).
    tbMain->setEnabled(!m_readBusy);
    nb->setEnabled(true);
    frameDatabase->ListsBusy = false;
    // The runner counts as idle when its end callback runs.
    if (m_showAgain && !m_readBusy) {
        // Cleared first: ShowDatabase may start another load, and a request made during that one
        // has to set the flag again.
        m_showAgain = false;
        ShowDatabase();
    } else {
        // Also reached after a failed load, so the bound database is shown with what is there.
        if (frameDatabase->Database())
            frameDatabase->ShowContents();
        updateActions();
    }
    // ShowDatabase may have started a new load just above; the queue then waits for the end of
    // that one.
    if (!m_pendingReads.empty() && !m_loader->IsRunning())
        startNextRead();
    // The session is released only when no load runs and no browser job is left.
    if (!m_loader->IsRunning() && !m_readBusy)
        tellSessionBusy(false);
}

void TFrameDatabases::tellSessionBusy(bool busy)
{
    // Only changes are passed on, so a load followed by queued reads gives one true and one false.
    // The flag is set before the call, which makes a repeated call from inside the callback end
    // here.
    if (busy == m_sessionBusy)
        return;
    m_sessionBusy = busy;
    if (m_setSessionBusy)
        m_setSessionBusy(busy);
}

void TFrameDatabases::runRead(const void* owner, std::function<void()> work,
                              std::function<void()> done)
{
    // A waiting read of the same owner is replaced in its place, so only the latest request runs
    // and the done of the earlier one is never called. A read already running has left the queue
    // and is not affected.
    const auto same = std::find_if(
        m_pendingReads.begin(), m_pendingReads.end(),
        [owner](const TPendingRead& read) { return !read.write && read.owner == owner; });
    if (same != m_pendingReads.end()) {
        same->work = std::move(work);
        same->done = std::move(done);
    } else {
        m_pendingReads.push_back({owner, std::move(work), std::move(done)});
    }
    if (!m_readBusy)
        setReadBusy(true);
    // With a job running, its end callback starts the queue instead.
    if (!m_loader->IsRunning())
        startNextRead();
}

void TFrameDatabases::runWrite(std::function<void()> work, std::function<void()> done)
{
    // A write goes behind the waiting writes but ahead of every read: W1 R1 R2 plus W2 becomes W1
    // W2 R1 R2. Writes are never merged, as each has to be carried out.
    const auto firstRead = std::find_if(m_pendingReads.begin(), m_pendingReads.end(),
                                        [](const TPendingRead& job) { return !job.write; });
    m_pendingReads.insert(firstRead, {nullptr, std::move(work), std::move(done), true});
    if (!m_readBusy)
        setReadBusy(true);
    if (!m_loader->IsRunning())
        startNextRead();
}

bool TFrameDatabases::sessionInUse() const
{
    // Waiting reads do not count, but a waiting write does, even before it has started.
    return m_loader->IsRunning() || std::any_of(m_pendingReads.begin(), m_pendingReads.end(),
                                                [](const TPendingRead& job) { return job.write; });
}

void TFrameDatabases::startNextRead()
{
    // A job asked for by an end callback has already started; it starts the next when it ends.
    if (m_loader->IsRunning())
        return;
    // The busy state has to end before ShowDatabase is called, which would otherwise only set
    // m_showAgain again.
    if (m_pendingReads.empty()) {
        setReadBusy(false);
        if (std::exchange(m_showAgain, false))
            ShowDatabase();
        return;
    }
    // Taken out before it starts, so a new request of the same owner is queued behind it rather
    // than written over it.
    TPendingRead read = std::move(m_pendingReads.front());
    m_pendingReads.erase(m_pendingReads.begin());
    m_delivery =
        std::make_unique<TListenerDeliveryScope>(m_session, [](std::function<void()> call) {
            QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
        });
    TJob job;
    // The work is moved, but done is copied below, since both end callbacks need it and either may
    // run.
    job.work = [work = std::move(read.work)](TJobContext&) { work(); };
    // The next read starts even when showing this one's result fails.
    job.done = [this, done = read.done] {
        // The worker has ended, so the posting of listener calls stops before done runs on the GUI
        // thread.
        m_delivery.reset();
        try {
            done();
        } catch (...) {
            startNextRead();
            throw;
        }
        startNextRead();
    };
    // done runs after a failure too, so the browser learns that its job is over. An exception from
    // it is swallowed, because the error of the job itself is the one to report, after the next
    // job has started.
    job.failed = [this, done = read.done](const TJobFailure& failure) {
        m_delivery.reset();
        try {
            done();
        } catch (...) {
        }
        startNextRead();
        std::rethrow_exception(failure.error);
    };
    m_loader->Start(std::move(job));
}

void TFrameDatabases::setReadBusy(bool busy)
{
    m_readBusy = busy;
    tbMain->setEnabled(!busy);
    // Made on first use. Without an exclusion policy the group does not uncheck any of the
    // checkable actions it collects.
    if (!m_readGate) {
        m_readGate = new QActionGroup(this);
        m_readGate->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    }
    // A disabled group keeps its actions disabled; enabled again, each action takes the state
    // its own code last gave it.
    if (busy) {
        // Searched anew each time, as the frame may have gained actions since. An action can
        // belong to one group only, so those already in another are left there and not gated.
        for (QAction* action : frameDatabase->findChildren<QAction*>()) {
            if (!action->actionGroup())
                m_readGate->addAction(action);
        }
    }
    m_readGate->setEnabled(!busy);
    // The end of the browser reads is not reported while the runner is still working.
    if (busy || !m_loader->IsRunning())
        tellSessionBusy(busy);
}

bool TFrameDatabases::PickDatabase(const QString& name)
{
    if (name != m_shownName && !frameDatabase->LeaveTables())
        return false;
    m_session.Databases->Load();
    if (!m_session.Databases->Find(name.toStdString()))
        return false;
    {
        // ShowDatabase takes the name to pick from the box, so the box holds just this name until
        // it is refilled there.
        const QSignalBlocker block(cbxDatabases);
        cbxDatabases->clear();
        cbxDatabases->addItem(name);
        cbxDatabases->setCurrentIndex(0);
    }
    ShowDatabase();
    // When a load is running, ShowDatabase only notes the request; the box still holds the name,
    // so the result is true and the database appears later.
    return cbxDatabases->currentText() == name;
}

void TFrameDatabases::updateActions()
{
    // A bound session cannot change its database, so the box is locked and Create and Drop
    // disappear. Dump and Transfer stay, each visible only when its tool is set.
    const bool bound = m_session.IsDatabaseBound;
    const bool picked = cbxDatabases->currentIndex() >= 0;
    cbxDatabases->setEnabled(!bound);
    actCreate->setEnabled(!bound);
    actCreate->setVisible(!bound);
    actDrop->setEnabled(picked && !bound);
    actDrop->setVisible(!bound);
    actDump->setVisible(bool(m_tools.Dump));
    actDump->setEnabled(picked && m_tools.Dump);
    actTransfer->setVisible(bool(m_tools.Transfer));
    actTransfer->setEnabled(picked && m_tools.Transfer);
}

void TFrameDatabases::SetTools(TDatabaseTools tools)
{
    m_tools = std::move(tools);
    // The panel is created once; later calls replace the tools but keep it. It gets the current
    // database at once, as one may already be bound.
    if (m_tools.CreateBackupsPanel && !frameDatabase->frameBackups) {
        frameDatabase->frameBackups = m_tools.CreateBackupsPanel(frameDatabase->pcMain);
        frameDatabase->frameBackups->SetDatabase(frameDatabase->Database());
        connect(frameDatabase->frameBackups, &TDatabasePanel::serverChanged, this,
                [this] { RunGuarded([this] { actRefreshExecute(); }); });
    }
    updateActions();
}

void TFrameDatabases::actCreateExecute()
{
    if (m_session.IsDatabaseBound)
        return;
    // The database list is read anew after the dialog: held changes are applied or discarded
    // first.
    if (!frameDatabase->LeaveTables())
        return;
    TFormEditDatabase dialog(m_session, this);
    if (RunDialog(dialog) != QDialog::Accepted)
        return;
    // The box does not list the new name yet, and ShowDatabase may be postponed, so the name waits
    // in m_pickNext.
    m_pickNext = dialog.ResultName();
    reloadAll();
}

void TFrameDatabases::actDropExecute()
{
    TCacheDatabase* database = frameDatabase->Database();
    if (!database || m_session.IsDatabaseBound ||
        !ConfirmYesNo(this,
                      FormatKey("messages.drop_database", QString::fromStdString(database->Name))))
        return;
    if (!frameDatabase->LeaveTables())
        return;
    // A failed drop changes nothing: the page stays as it is.
    const TQueryLogItem item = m_session.Execute(m_session.Databases->DropDatabaseSQL(*database),
                                                 {.continueOnError = true, .showBusyCursor = true});
    // The error comes back in the item, with 0 for success, and is shown here.
    if (item.Error.Number != 0) {
        ShowMySQLError(item.Error, this);
        return;
    }
    // The box still holds the dropped name, which is no longer found, so the empty page follows.
    reloadAll();
}

void TFrameDatabases::actRefreshExecute()
{
    if (!frameDatabase->LeaveTables())
        return;
    reloadAll();
}

void TFrameDatabases::reloadAll()
{
    // The frame has to let go of its database before ResetAll discards the cached objects it
    // points to.
    frameDatabase->ReleaseDatabase();
    {
        TBusyScope busy;
        m_session.Databases->ResetAll();
    }
    ShowDatabase();
}
