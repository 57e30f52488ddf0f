/*
 * Shows the archives that match one database in a tab and keeps them current while a worker reads
 * the folder. A scan builds a list of its own, which replaces m_backups when it ends; caption and
 * rows are then rebuilt from that list. Rows hold indexes into m_backups, so they are good only
 * until the next replacement. The action handlers take the focused row through FocusedBackup and
 * ask for a new scan afterwards, while SetDatabase just changes the filter over the list already
 * read.
 */
#include "ui/backup/frame_database_backups.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/shell/text_format.h"
#include "ui/backup/form_backup.h"
#include "ui/common/engine_run.h"
#include "ui/common/errors.h"
#include "ui/common/job_runner.h"
#include "ui/common/message_box.h"
#include "ui/common/theme_icon.h"
#include "ui/common/translate.h"

#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

constexpr const char* kGroup = "frame_database_backups";
// Holds the row's index into m_backups, on the date column. The loading row has no such data, so
// it can never resolve to a backup.
constexpr int kIndexRole = Qt::UserRole;

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// The order matters at the end: startScan already calls ShowBackups, which needs the tree and all
// four actions. Without a connection the host name stays empty.
TFrameDatabaseBackups::TFrameDatabaseBackups(const TCacheConnection& session,
                                             const std::string& folder, QTabWidget* tabs)
    : TDatabasePanel(nullptr)
    , m_session(session)
    , m_tabs(tabs)
    , m_backups(folder)
    , m_scanner(new TJobRunner(this))
    , m_host(session.Connection ? session.Connection->params().host : std::string())
{
    tshBackups = new QWidget(tabs);
    tshBackups->setObjectName(QStringLiteral("tshBackups"));
    tshBackups->setAccessibleName(tshBackups->objectName());
    // The title is empty until Translate, further down, calls setCaption.
    tabs->addTab(tshBackups, QString());
    auto* pageLayout = new QVBoxLayout(tshBackups);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    // The base was built without a parent because the page did not exist yet. From here the page
    // owns the panel and deletes it.
    setParent(tshBackups);
    pageLayout->addWidget(this);
    setObjectName(QStringLiteral("TFrameDatabaseBackups"));
    setAccessibleName(objectName());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tbMain = new QToolBar(this);
    tbMain->setObjectName(QStringLiteral("tbMain"));
    tbMain->setAccessibleName(tbMain->objectName());
    tbMain->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The actions get no text here; Translate hands them to TranslateControls.
    const auto action = [this](const char* name, const char* icon, const char* fallback) {
        auto* a = new QAction(this);
        a->setObjectName(QString::fromLatin1(name));
        a->setIcon(ThemeIcon(icon, fallback));
        return a;
    };
    actCreate = action("actCreate", "document-save", "save");
    actDelete = action("actDelete", "edit-delete", "delete");
    actRestore = action("actRestore", "document-revert", "open");
    actRefresh = action("actRefresh", "view-refresh", "refresh");
    for (QAction* a : {actCreate, actDelete, actRestore, actRefresh})
        tbMain->addAction(a);
    layout->addWidget(tbMain);

    tree = new QTreeWidget(this);
    tree->setObjectName(QStringLiteral("tree"));
    tree->setAccessibleName(tree->objectName());
    tree->setColumnCount(kColumnCount);
    tree->setRootIsDecorated(false);
    tree->setAlternatingRowColors(true);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(tree, 1);
    // The menu shares its QAction objects with the toolbar, so updateActions enables or disables
    // both places at once.
    popMain = new QMenu(this);
    popMain->setObjectName(QStringLiteral("popMain"));
    popMain->addAction(actCreate);
    popMain->addAction(actDelete);
    popMain->addSeparator();
    popMain->addAction(actRestore);

    // The position arrives in viewport coordinates, not in those of the tree with its header,
    // hence the mapping through the viewport.
    connect(tree, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popMain->popup(tree->viewport()->mapToGlobal(at)); });
    connect(tree, &QTreeWidget::currentItemChanged, this, [this] { updateActions(); });
    connect(tree, &QTreeWidget::itemDoubleClicked, this,
            [this] { RunGuarded([this] { actRestoreExecute(); }); });
    connect(actCreate, &QAction::triggered, this,
            [this] { RunGuarded([this] { actCreateExecute(); }); });
    connect(actDelete, &QAction::triggered, this,
            [this] { RunGuarded([this] { actDeleteExecute(); }); });
    connect(actRestore, &QAction::triggered, this,
            [this] { RunGuarded([this] { actRestoreExecute(); }); });
    connect(actRefresh, &QAction::triggered, this, [this] { RunGuarded([this] { Refresh(); }); });
    // Connected only now: addTab above can make the new page current, and ShowBackups must not run
    // before the tree exists. Later this fills the list that SetDatabase left empty while another
    // tab was in front.
    connect(tabs, &QTabWidget::currentChanged, this, [this] {
        if (m_tabs->currentWidget() == tshBackups)
            RunGuarded([this] { ShowBackups(); });
    });
    RunWindow = [](TFormBackup& form) { return form.exec(); };

    Translate();
    updateActions();
    startScan();
}

// Deleting the runner here, and not leaving it to the parent's clean-up of its children, matters
// because that clean-up comes after m_backups and the other members are destroyed.
TFrameDatabaseBackups::~TFrameDatabaseBackups()
{
    // The scan's end callbacks use the members: no callback runs after this.
    delete m_scanner;
    m_scanner = nullptr;
}

bool TFrameDatabaseBackups::IsScanning() const
{
    return m_scanner && m_scanner->IsRunning();
}

// Expects that no scan is running: Refresh checks this first, and finishScan is reached only once
// the runner is idle. The folder and the recipe are copied into the job, so the worker reads no
// member of the panel.
void TFrameDatabaseBackups::startScan()
{
    // The server's identity is read once, on a session of the scan's own (without the start-up
    // script, which it does not need).
    std::optional<TSessionRecipe> recipe;
    // Once the identity is known the recipe stays empty, and later scans read the folder without
    // opening a session.
    if (!m_server.Known() && m_session.Connection)
        recipe = TSessionRecipe{m_session.Connection->params(), {}};
    struct TScan {
        TBackups backups;
        TServerIdentity server;
    };
    TJob job = MakeJob(
        // Its own list: m_backups stays whole for the GUI thread until the scan ends.
        [folder = m_backups.Folder(), recipe](TJobContext&) {
            TScan scan{TBackups(folder), {}};
            scan.backups.Rescan();
            if (recipe) {
                // A server that cannot be reached now is asked again by the next scan; until
                // then only archives of earlier versions are matched (by the host name).
                try {
                    // Only std::runtime_error is absorbed, so the archives found are still
                    // delivered. Any other exception leaves the work function.
                    scan.server = ReadServerIdentity(*OpenSession(*recipe));
                } catch (const std::runtime_error&) {
                }
            }
            return scan;
        },
        [this](TScan scan) {
            // Row indexes and pointers from FocusedBackup belong to the old list; finishScan
            // rebuilds the rows right after.
            m_backups = std::move(scan.backups);
            // An identity that is not known means the read was skipped or failed. Assigning it
            // would wipe the one an earlier scan found.
            if (scan.server.Known())
                m_server = std::move(scan.server);
            finishScan();
        });
    job.failed = [this](const TJobFailure& failure) {
        // Comes before the rethrow, which ends the callback: the loading row goes and the previous
        // list, still whole in m_backups, is shown again.
        finishScan();
        std::rethrow_exception(failure.error);
    };
    m_scanner->Start(std::move(job));
    // Must follow Start: with IsScanning true this replaces the old rows by the loading row and
    // disables Delete and Restore.
    ShowBackups();
}

void TFrameDatabaseBackups::finishScan()
{
    // The runner counts as idle when the end callback runs.
    if (std::exchange(m_scanAgain, false)) {
        startScan();
        return;
    }
    setCaption();
    ShowBackups();
}

void TFrameDatabaseBackups::Translate()
{
    TranslateControls(kGroup, {actCreate, actDelete, actRestore, actRefresh});
    TranslateHeader(tree, kGroup,
                    {{kColDate, "lvcDate"},
                     {kColDataSize, "lvcDataSize"},
                     {kColPackSize, "lvcPackSize"},
                     {kColTables, "lvcTables"},
                     {kColViews, "lvcViews"},
                     {kColProcedures, "lvcProcedures"},
                     {kColFunctions, "lvcFunctions"},
                     {kColServer, "lvcServer"},
                     {kColBackupName, "lvcBackupName"}});
    // The caption contains a translated word, so it is put together again here.
    setCaption();
}

// Counts by the same host, server and database that ShowBackups filters by. Without a database the
// count is 0.
void TFrameDatabaseBackups::setCaption()
{
    const size_t count = m_database.empty() ? 0 : m_backups.CountFor(m_host, m_server, m_database);
    SetTabCaption(
        m_tabs, tshBackups,
        QStringLiteral("%1: %2").arg(GroupText("frame_database", "tshBackups")).arg(count));
}

// Only the name is kept, so the panel does not hold on to the pointer. Null counts as the empty
// name, and an unchanged name leaves rows and focus alone.
void TFrameDatabaseBackups::SetDatabase(TCacheDatabase* database)
{
    const std::string name = database ? database->Name : std::string();
    if (name == m_database)
        return;
    m_database = name;
    // Cleared even when the tab is hidden; otherwise FocusedBackup could still return an archive
    // of the former database.
    tree->clear();
    setCaption();
    if (m_tabs->currentWidget() == tshBackups)
        ShowBackups();
    updateActions();
}

// Rebuilds all rows from m_backups without reading the folder. The focus is not carried over: it
// goes to the newest backup.
void TFrameDatabaseBackups::ShowBackups()
{
    tree->clear();
    if (IsScanning()) {
        auto* item = new QTreeWidgetItem(tree);
        item->setText(kColDate, GroupText("strings", "strLoading"));
        item->setFlags(Qt::NoItemFlags);
        updateActions();
        return;
    }
    // Collects indexes, not backups, because each row has to lead back to its entry in m_backups.
    std::vector<size_t> order;
    for (size_t i = 0; i < m_backups.Count(); ++i) {
        if (!m_database.empty() &&
            MatchBackup(m_backups.Items(i), m_host, m_server, m_database) != TBackupMatch::None)
            order.push_back(i);
    }
    // Oldest first, by the date and time of the index.
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        return m_backups.Items(a).Index.DateTime < m_backups.Items(b).Index.DateTime;
    });
    const QLocale locale;
    for (const size_t i : order) {
        const TBackup& backup = m_backups.Items(i);
        auto* item = new QTreeWidgetItem(tree);
        // Used for display only; the order comes from Index.DateTime. An invalid date gives an
        // empty text, leaving just the leading blank in the cell.
        const QDateTime when(QDate(backup.Year, backup.Month, backup.Day),
                             QTime(backup.Hour, backup.Minute, backup.Second));
        item->setText(kColDate, QLatin1Char(' ') + locale.toString(when, QLocale::ShortFormat));
        item->setText(kColDataSize,
                      fromStd(FormatByteSize(static_cast<uint64_t>(backup.Index.DataSize))));
        item->setText(kColPackSize,
                      fromStd(FormatByteSize(static_cast<uint64_t>(backup.FileSize))));
        item->setText(kColTables, QString::number(backup.Tables));
        item->setText(kColViews, QString::number(backup.Views));
        item->setText(kColProcedures, QString::number(backup.Procedures));
        item->setText(kColFunctions, QString::number(backup.Functions));
        // The server the archive names; an archive of an earlier version says that it was
        // matched by the host name only, which another server may share.
        if (backup.Index.Server.Known()) {
            item->setText(kColServer, fromStd(backup.Index.Server.Hostname) + QLatin1Char(':') +
                                          QString::number(backup.Index.Server.Port));
        } else {
            item->setText(kColServer, FormatKey("frame_database_backups.strHostNameOnly",
                                                fromStd(backup.Index.Host)));
            item->setToolTip(kColServer, GroupText(kGroup, "hintHostNameOnly"));
        }
        item->setText(kColBackupName, fromStd(backup.Path));
        // Stored as qulonglong, the type FocusedBackup reads back with toULongLong.
        item->setData(kColDate, kIndexRole, QVariant::fromValue(static_cast<qulonglong>(i)));
    }
    for (int c = 0; c < kColumnCount; ++c)
        tree->resizeColumnToContents(c);
    // The rows run from oldest to newest, so the last one is the latest backup.
    if (tree->topLevelItemCount() > 0)
        tree->setCurrentItem(tree->topLevelItem(tree->topLevelItemCount() - 1));
    // Needed as well as the currentItemChanged connection, since an empty list makes no row
    // current.
    updateActions();
}

void TFrameDatabaseBackups::Refresh()
{
    if (IsScanning()) {
        m_scanAgain = true;
        return;
    }
    startScan();
}

// The pointer leads into m_backups and is good only until a scan replaces the list.
const TBackup* TFrameDatabaseBackups::FocusedBackup() const
{
    const QTreeWidgetItem* item = tree->currentItem();
    if (!item || IsScanning() || !item->data(kColDate, kIndexRole).isValid())
        return nullptr;
    const auto index = static_cast<size_t>(item->data(kColDate, kIndexRole).toULongLong());
    // Guards against an index beyond the list: with 4 backups, index 3 is the last that resolves
    // and 4 gives null.
    return index < m_backups.Count() ? &m_backups.Items(index) : nullptr;
}

// Create needs a database and a connection but no focused row. Refresh is not touched here, so it
// stays available during a scan, where it queues the next one.
void TFrameDatabaseBackups::updateActions()
{
    const bool focused = FocusedBackup() != nullptr;
    actCreate->setEnabled(!m_database.empty() && m_session.Connection);
    actDelete->setEnabled(focused);
    actRestore->setEnabled(focused && m_session.Connection);
}

void TFrameDatabaseBackups::actCreateExecute()
{
    if (m_database.empty())
        return;
    TFormBackup form(TBackupMode::Backup, m_session, m_backups, m_database, nullptr, this);
    // Only an accepted window leads to a new scan, whereas actRestoreExecute scans again whatever
    // the result.
    if (RunWindow(form) == QDialog::Accepted)
        Refresh();
}

void TFrameDatabaseBackups::actDeleteExecute()
{
    const TBackup* backup = FocusedBackup();
    if (!backup)
        return;
    // Copied up front, because the warning uses it after DeleteBackup, when the pointer into
    // m_backups is no longer relied on.
    const QString path = fromStd(backup->Path);
    if (!ConfirmYesNo(this, FormatKey("messages.drop_backup", QFileInfo(path).fileName())))
        return;
    if (!m_backups.DeleteBackup(*backup)) {
        TMessageRequest request;
        request.icon = QMessageBox::Warning;
        request.text = FormatKey("frame_database_backups.msgNotDeleted", path);
        ShowMessage(this, request);
    }
    // Also runs after a failed deletion, so that the list shows what the folder really holds.
    Refresh();
}

void TFrameDatabaseBackups::actRestoreExecute()
{
    const TBackup* backup = FocusedBackup();
    if (!backup)
        return;
    // Declared outside the block so that the window is destroyed before serverChanged goes out and
    // before Refresh starts a scan; the window was given m_backups and a pointer into it.
    int result = QDialog::Rejected;
    {
        TFormBackup form(TBackupMode::Restore, m_session, m_backups, m_database, backup, this);
        result = RunWindow(form);
    }
    if (result == QDialog::Accepted)
        emit serverChanged();
    Refresh();
}
