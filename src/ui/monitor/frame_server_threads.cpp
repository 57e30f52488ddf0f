/*
 * Lists the server's threads and ends a chosen connection or statement, using a connection of its
 * own on a worker so that a slow server does not block the window. RefreshPanel starts a read job,
 * whose result readDone puts into the list; terminate starts a kill job and then asks for a new
 * read. The runner takes one job at a time: a refresh during a job is remembered in m_readAgain,
 * and a kill is refused. After every change of focus, filter or job, updateActions brings the
 * buttons and the statement editor back in line.
 */
#include "ui/monitor/frame_server_threads.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_server.h"
#include "core/cache/server_status_format.h"
#include "core/shell/text_format.h"
#include "ui/common/addon_eltree.h"
#include "ui/common/engine_run.h"
#include "ui/common/errors.h"
#include "ui/common/job_runner.h"
#include "ui/common/message_box.h"
#include "ui/common/theme_icon.h"
#include "ui/common/translate.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>
#include <utility>

namespace {

// Read from column 0, where the row's thread id is stored. kStatementRole has the same value but
// is used on the statement column, so the two do not collide.
constexpr int kThreadRole = Qt::UserRole;
// Time the server gets to end a thread before the list is read again.
constexpr int kRefreshDelayMs = 100;

// Of the statement column: the statement as the server sent it (the cell shows it on one line).
constexpr int kStatementRole = Qt::UserRole;

// `text` trimmed, with every run of blanks and control characters made one blank.
QString oneLine(const QString& text)
{
    // A gap is only noted when met and written before the next visible character, and only if
    // something is already out. Leading and trailing blanks therefore vanish: a line break,
    // "SELECT", a tab, two blanks, "1" and a blank give "SELECT 1".
    QString out;
    out.reserve(text.size());
    bool gap = false;
    for (const QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f) {
            gap = true;
            continue;
        }
        if (gap && !out.isEmpty())
            out += QLatin1Char(' ');
        gap = false;
        out += c;
    }
    return out;
}

} // namespace

TFrameServerThreads::TFrameServerThreads(TCacheConnection& session,
                                         std::function<bool()> sessionBusy, QWidget* parent)
    : TFrameServerList("frame_server_threads", kColumns,
                       {kColUser, kColHost, kColDatabase, kColCommand, kColState, kColInfo}, parent)
    , m_session(session)
    , m_sessionBusy(std::move(sessionBusy))
{
    nameFrame("TFrameServerThreads");
    actTerminateConnection = new QAction(ThemeIcon("edit-delete", "delete"), QString(), this);
    actTerminateConnection->setObjectName(QStringLiteral("actTerminateConnection"));
    actTerminateQuery = new QAction(ThemeIcon("process-stop", "stop"), QString(), this);
    actTerminateQuery->setObjectName(QStringLiteral("actTerminateQuery"));
    connect(actTerminateConnection, &QAction::triggered, this,
            [this] { RunGuarded([this] { terminate(true); }); });
    connect(actTerminateQuery, &QAction::triggered, this,
            [this] { RunGuarded([this] { terminate(false); }); });
    // Both actions are inserted before Refresh, so the toolbar reads terminate connection,
    // terminate query, refresh.
    m_toolbar->insertAction(actRefresh, actTerminateConnection);
    m_toolbar->insertAction(actRefresh, actTerminateQuery);

    cbxAutoRefresh = new QComboBox(this);
    cbxAutoRefresh->setObjectName(QStringLiteral("cbxAutoRefresh"));
    // The seconds travel as item data, so the timer does not depend on the translated text.
    // readDone selects index 0 to stop automatic reading, so the first entry has to be 0.
    for (int seconds : kAutoRefreshSeconds)
        cbxAutoRefresh->addItem(QString(), seconds);
    cbxAutoRefresh->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    chkHideSleeping = new QCheckBox(this);
    chkHideSleeping->setObjectName(QStringLiteral("chkHideSleeping"));
    m_toolbar->addSeparator();
    m_toolbar->addWidget(cbxAutoRefresh);
    m_toolbar->addWidget(chkHideSleeping);
    m_autoRefresh = new QTimer(this);
    // Connected after the items are added, so filling the box does not touch the timer. A choice
    // of 5 seconds starts it with 5000 ms; 0 stops it.
    connect(cbxAutoRefresh, &QComboBox::currentIndexChanged, this, [this] {
        const int seconds = cbxAutoRefresh->currentData().toInt();
        if (seconds > 0)
            m_autoRefresh->start(seconds * 1000);
        else
            m_autoRefresh->stop();
    });
    // Only while on screen: hidden, the view waits for its next showing.
    connect(m_autoRefresh, &QTimer::timeout, this, [this] {
        // A read still under way (a slow server, a dead network) is not queued behind.
        if (isVisible() && !m_runner->IsRunning())
            RunGuarded([this] { RefreshPanel(); });
    });
    // The base connected its own handler to this signal earlier, and Qt calls slots in the order
    // of connection. The rows are therefore already hidden or shown when updateActions looks at
    // the focused one.
    connect(edFilter, &QLineEdit::textChanged, this, [this] { updateActions(); });
    connect(chkHideSleeping, &QCheckBox::toggled, this, [this] {
        // Must come before updateActions, which treats a hidden focused row as no focus.
        applyFilter();
        updateActions();
    });

    // The full statement of the focused thread, below the list.
    edStatement = new QsciScintilla(this);
    edStatement->setObjectName(QStringLiteral("edStatement"));
    auto* lexer = new QsciLexerSQL(edStatement);
    lexer->setDefaultFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    edStatement->setLexer(lexer);
    edStatement->setUtf8(true);
    edStatement->setReadOnly(true);
    edStatement->setMarginWidth(1, 0);
    edStatement->setWrapMode(QsciScintilla::WrapWord);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("rzStatement"));
    // The base put treeMain straight into the layout. It is taken out and shares a splitter with
    // the statement editor, with extra height split three to one in the list's favour.
    if (auto* box = qobject_cast<QVBoxLayout*>(layout())) {
        box->removeWidget(treeMain);
        split->addWidget(treeMain);
        split->addWidget(edStatement);
        split->setStretchFactor(0, 3);
        split->setStretchFactor(1, 1);
        box->addWidget(split, 1);
    }

    labStatus = new QLabel(this);
    labStatus->setObjectName(QStringLiteral("labStatus"));
    labStatus->setTextFormat(Qt::PlainText);
    labStatus->setVisible(false);
    if (auto* box = qobject_cast<QVBoxLayout*>(layout()))
        box->addWidget(labStatus);
    m_runner = new TJobRunner(this);
    // However many refreshes were asked for during the job, m_readAgain makes them one further
    // read.
    connect(m_runner, &TJobRunner::finished, this, [this] {
        updateActions();
        if (m_readAgain)
            RunGuarded([this] { RefreshPanel(); });
    });

    m_popup = new QMenu(this);
    m_popup->addAction(actTerminateConnection);
    m_popup->addAction(actTerminateQuery);
    m_popup->addSeparator();
    m_popup->addAction(actRefresh);
    treeMain->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(treeMain, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_popup->popup(treeMain->viewport()->mapToGlobal(at)); });

    m_addon->SetFocusHandler([this] {
        m_addon->KeepFocus();
        updateActions();
    });
    Translate();
    // With no connection of the view's own yet, this disables both terminate actions until the
    // first read has succeeded in connecting.
    updateActions();
}

TFrameServerThreads::~TFrameServerThreads() = default;

void TFrameServerThreads::Translate()
{
    translateBase();
    TranslateControls(m_group, {actTerminateConnection, actTerminateQuery, chkHideSleeping});
    edStatement->setAccessibleName(groupText("strStatement"));
    edStatement->setToolTip(groupText("strStatement"));
    cbxAutoRefresh->setAccessibleName(groupText("strAutoRefresh"));
    cbxAutoRefresh->setToolTip(groupText("strAutoRefresh"));
    for (int i = 0; i < cbxAutoRefresh->count(); ++i) {
        const int seconds = cbxAutoRefresh->itemData(i).toInt();
        cbxAutoRefresh->setItemText(i, seconds == 0 ? groupText("cbiAutoRefreshOff")
                                                    : FormatKey("frame_server_threads.strSeconds",
                                                                QString::number(seconds)));
    }
    TranslateHeader(treeMain, m_group,
                    {{kColID, "lvcID"},
                     {kColUser, "lvcUser"},
                     {kColHost, "lvcHost"},
                     {kColDatabase, "lvcDatabase"},
                     {kColCommand, "lvcCommand"},
                     {kColTime, "lvcTime"},
                     {kColState, "lvcState"},
                     {kColInfo, "lvcInfo"}});
    m_addon->FitHeader();
}

// What a job of the view's worker gives back: the connection it used or opened, and the list it
// read, or the error that ended it.
struct TFrameServerThreads::TRead {
    // Null when no connection could be had. Otherwise readDone moves it into m_monitor, and the
    // next job uses it again instead of connecting anew.
    std::shared_ptr<TCacheConnection> monitor;
    // Tells the two kinds of error apart: true means there is no connection to read with, while an
    // error with this false means the connection is there but the list could not be read.
    bool connectFailed = false;
    TMySQLError error;
    std::vector<QStringList> rows;
    uint64_t viewThread = 0;
    bool queryKill = true;
};

bool TFrameServerThreads::IsBusy() const
{
    return m_runner->IsRunning();
}

// An empty text hides the line, so it takes no space while there is nothing to tell.
void TFrameServerThreads::setStatus(const QString& text)
{
    labStatus->setText(text);
    labStatus->setVisible(!text.isEmpty());
}

void TFrameServerThreads::resetList()
{
    // Every read asks the server anew: nothing of the list is kept between reads.
}

void TFrameServerThreads::RefreshPanel()
{
    if (m_runner->IsRunning()) {
        // The request is not lost: the handler of the runner's finished signal calls RefreshPanel
        // again when this is set.
        m_readAgain = true;
        return;
    }
    m_readAgain = false;
    // While another view holds the session, it belongs to that view's thread: the id read last
    // stays.
    if (!m_sessionBusy || !m_sessionBusy())
        m_ownThread = m_session.IsConnected() ? m_session.Connection->threadId() : 0;
    // The job holds its own shared reference, so the connection lives until the job is done,
    // whatever happens to m_monitor meanwhile.
    std::shared_ptr<TCacheConnection> monitor = m_monitor;
    std::optional<TSessionRecipe> recipe;
    if (!monitor) {
        if (!m_session.IsConnected() || m_session.Connection->isScripted()) {
            // There is nothing to connect with, so no job is started. The failure takes the same
            // path through readDone as one from the worker, which also stops the automatic
            // refresh.
            TRead read;
            read.connectFailed = true;
            read.error = MakeError(2006, "the session is not connected to a server");
            readDone(read);
            return;
        }
        // The recipe is taken here, before the job starts, so the worker opens its connection from
        // a copy and does not touch m_session, which other views use.
        recipe = RecipeOf(m_session);
    }
    TJob job = MakeJob(
        [monitor, recipe](TJobContext&) {
            TRead read;
            // Uses the connection passed in or, on the first read, opens one from the recipe.
            read.monitor = BackgroundSession(monitor, recipe, read.error);
            if (!read.monitor) {
                read.connectFailed = true;
                return read;
            }
            // The connection is kept between reads and so is its cached process list; without the
            // reset the load could give back the old one.
            read.monitor->Server->ResetProcesses();
            read.error = read.monitor->Server->LoadProcesses();
            // The names stand in the order of the view's columns, because readDone picks the cells
            // with kColID, kColUser and the others.
            read.rows = readRows(read.monitor->Server->Processes(),
                                 {"id", "user", "host", "db", "command", "time", "state", "info"});
            // Taken with every read, since a connection opened anew has a different thread id.
            read.viewThread = read.monitor->Connection->threadId();
            // KILL QUERY exists from server 5.0.0 on; below that, readDone hides the action.
            read.queryKill = read.monitor->CompareVersion("5.0.0") >= 0;
            return read;
        },
        [this](TRead read) { readDone(read); });
    // Runs when the job itself breaks off without a result. The rows read before stay in the list,
    // with the reason below them.
    job.failed = [this](const TJobFailure& failure) {
        setStatus(FormatKey("frame_server_threads.strReadFailed",
                            QString::fromStdString(failure.message)));
        updateActions();
    };
    // Without a connection of its own the view has to open one first, and the status line says so.
    setStatus(groupText(m_monitor ? "strReading" : "strConnecting"));
    m_runner->Start(std::move(job));
    // The runner is busy from here on, so this disables Refresh and both terminate actions until
    // the job ends.
    updateActions();
}

void TFrameServerThreads::readDone(TRead& read)
{
    if (read.connectFailed) {
        // Automatic refreshes would wait for the server again and again: they stop.
        cbxAutoRefresh->setCurrentIndex(0);
        setStatus(QString());
        ShowMySQLError(read.error, this);
        updateActions();
        return;
    }
    // Stored before the error is looked at, so a failed list read does not cost the view a working
    // connection.
    m_monitor = std::move(read.monitor);
    m_viewThread = read.viewThread;
    m_queryKill = read.queryKill;
    // Set before updateActions runs, because that enables the action only while it is visible.
    actTerminateQuery->setVisible(m_queryKill);
    if (IsError(read.error)) {
        // The list stays as it was read last; the line below it says why it is not current.
        setStatus(FormatKey("frame_server_threads.strReadFailed",
                            QStringLiteral("%1 (%2) %3")
                                .arg(QString::fromStdString(read.error.Name))
                                .arg(read.error.Number)
                                .arg(QString::fromStdString(read.error.Message))));
        updateActions();
        return;
    }
    setStatus(QString());

    const QString ownFormat = groupText("strOwnConnection");
    const QString viewFormat = groupText("strViewConnection");
    // Rebuilt only after a successful read, so the set matches the rows on screen; after a failed
    // read both stay as they were.
    m_busyThreads.clear();
    beginFill();
    for (const QStringList& cells : read.rows) {
        // A row whose id is not a number is left out, as there would be nothing to name in a kill
        // statement.
        const std::optional<uint64_t> id = parseCounter(cells[kColID].toStdString());
        if (!id)
            continue;
        // Idle connections report Sleep and have no statement to end, so terminating a query is
        // offered only for the ids collected here.
        if (cells[kColCommand].trimmed().compare(QLatin1String("Sleep"), Qt::CaseInsensitive) != 0)
            m_busyThreads.insert(*id);
        const std::optional<uint64_t> seconds = parseCounter(cells[kColTime].toStdString());
        // The session's own thread and the view's thread are marked through a translated pattern:
        // with "%s *", thread 12 shows as "12 *". The pattern is copied first because replace
        // changes the string it is called on.
        QString idText = QString::number(*id);
        if (*id == m_ownThread)
            idText = QString(ownFormat).replace(QLatin1String("%s"), idText);
        else if (*id == m_viewThread)
            idText = QString(viewFormat).replace(QLatin1String("%s"), idText);
        // The plain id is stored as the row's data, so FocusedThread never has to read it back out
        // of a marked text. A time that does not parse as a counter is shown as the server sent
        // it.
        QTreeWidgetItem* row = m_addon->AddOrUpdate(
            {idText, cells[kColUser], cells[kColHost], cells[kColDatabase], cells[kColCommand],
             seconds ? QString::fromStdString(FormatClock(*seconds)) : cells[kColTime],
             cells[kColState], oneLine(cells[kColInfo])},
            0, QVariant::fromValue<qulonglong>(*id));
        row->setForeground(kColInfo, kColourNavy);
        // The cell holds the statement on one line; the editor below needs it with its line
        // breaks.
        row->setData(kColInfo, kStatementRole, cells[kColInfo]);
    }
    // Applies the filter and keepRow to the new rows, which must be done before updateActions asks
    // whether the focused row is hidden.
    endFill();
    updateActions();
}

bool TFrameServerThreads::keepRow(const QTreeWidgetItem& row) const
{
    // While the box is ticked, a row is kept only if its command is not Sleep. applyFilter
    // combines this with the filter text.
    return !chkHideSleeping->isChecked() ||
           row.text(kColCommand).trimmed().compare(QLatin1String("Sleep"), Qt::CaseInsensitive) !=
               0;
}

std::optional<uint64_t> TFrameServerThreads::FocusedThread() const
{
    const QTreeWidgetItem* row = treeMain->currentItem();
    // A hidden row can still be the current one. Treating it as no focus keeps the terminate
    // actions from hitting a thread the user cannot see.
    if (!row || row->isHidden())
        return std::nullopt;
    return row->data(0, kThreadRole).toULongLong();
}

void TFrameServerThreads::updateActions()
{
    const QTreeWidgetItem* focused = treeMain->currentItem();
    const QString statement = focused && !focused->isHidden()
                                  ? focused->data(kColInfo, kStatementRole).toString()
                                  : QString();
    // Set only on a change: setting the text scrolls the editor back to the top.
    if (edStatement->text() != statement)
        edStatement->setText(statement);

    std::optional<uint64_t> id = FocusedThread();
    // The view's own connection reads the list; ending it would only make it connect again.
    if (id && *id == m_viewThread)
        id.reset();
    // A kill waits for the connection: the view's worker uses it one job at a time.
    const bool ready = m_monitor && !m_runner->IsRunning();
    actTerminateConnection->setEnabled(id.has_value() && ready);
    // Needs a statement to end: the thread must have been seen with a command other than Sleep in
    // the last successful read.
    actTerminateQuery->setEnabled(id && ready && actTerminateQuery->isVisible() &&
                                  m_busyThreads.count(*id) > 0);
    actRefresh->setEnabled(!m_runner->IsRunning());
}

void TFrameServerThreads::terminate(bool wholeConnection)
{
    // Checks the conditions of updateActions again rather than relying on the buttons' state. The
    // id is copied once, so the question and the statement name the same thread even if the focus
    // moves while the question is open.
    const std::optional<uint64_t> id = FocusedThread();
    if (!id || !m_monitor || m_runner->IsRunning() || *id == m_viewThread)
        return;
    // Ending the session's own thread hits the connection the rest of the workspace uses, so it
    // gets a question of its own.
    const bool own = *id == m_ownThread;
    const char* question =
        wholeConnection
            ? (own ? "messages.terminate_own_connection" : "messages.terminate_connection")
            : (own ? "messages.terminate_own_statement" : "messages.terminate_statement");
    if (!ConfirmYesNo(this, FormatKey(question, QString::number(*id))))
        return;
    // Building the statement asks only what the connection knows of its server: no round trip.
    const std::string sql = wholeConnection ? m_monitor->Server->KillConnectionSQL(*id)
                                            : m_monitor->Server->KillQuerySQL(*id);
    std::shared_ptr<TCacheConnection> monitor = m_monitor;
    TJob job = MakeJob(
        [monitor, sql](TJobContext&) {
            // The error is handed back as a value and shown by the handler below. The busy cursor
            // is off because this runs on the worker, and Qt's cursor belongs to the GUI thread.
            return monitor->Execute(sql, {.continueOnError = true, .showBusyCursor = false}).Error;
        },
        [this](const TMySQLError& error) {
            // Takes down the terminating message first, so it does not stay on screen behind the
            // error box or after a success.
            setStatus(QString());
            updateActions();
            if (IsError(error)) {
                ShowMySQLError(error, this);
                return;
            }
            // Reading at once could still list the thread being ended. The timer is tied to this
            // view, so nothing runs if the view is gone by then.
            QTimer::singleShot(kRefreshDelayMs, this,
                               [this] { RunGuarded([this] { RefreshPanel(); }); });
        });
    // Covers a job that broke off by itself; an error the server gave to the kill statement
    // arrives in the handler above. Neither path reads the list again.
    job.failed = [this](const TJobFailure& failure) {
        setStatus(QString());
        updateActions();
        ShowMySQLError(MakeError(2000, failure.message), this);
    };
    setStatus(groupText("strTerminating"));
    m_runner->Start(std::move(job));
    updateActions();
}
