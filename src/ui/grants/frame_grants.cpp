/*
 * Builds the accounts browser and drives its reading. LoadAccounts either redraws the list already
 * in memory or hands a job to m_loader; when that ends, finishLoading enables the view again,
 * fillAccounts rebuilds both trees and focusChanged passes the focused account to the grant
 * panels. The panels hold raw pointers into the session's user list, so they are emptied before
 * the worker reads that list again. The focus is carried across a reload by name in m_focusUser
 * and m_focusHost, since pointers and row positions may not survive it.
 */
#include "ui/grants/frame_grants.h"

#include "core/cache/cache_connection.h"
#include "core/cache/grants_statements.h"
#include "core/cache/grants_users.h"
#include "ui/common/errors.h"
#include "ui/common/job_runner.h"
#include "ui/common/message_box.h"
#include "ui/common/theme_icon.h"
#include "ui/common/translate.h"
#include "ui/grants/form_grants_user.h"
#include "ui/grants/frame_grants_panels.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr const char* kGroup = "frame_grants";
// Columns of treeMain before the privileges: user, host, password. treeRoles has the role's
// name only before them.
constexpr int kAccountColumns = 3;
const QColor kPrivilegeColour(0, 91, 0);
// The position of a caption is the privilege number given to Has(): "Select" is 0, "Grant" is 10,
// "CrUser" is 25. Reordering the captions alone would put the "+" marks under the wrong headings.
constexpr std::array<const char*, 26> kGlobalHeaders{
    "Select", "Insert",  "Update",    "Delete",    "Create", "Drop",     "Reload",
    "Shutdn", "Process", "File",      "Grant",     "Refs",   "Index",    "Alter",
    "ShowDB", "Super",   "CrTmp",     "Lock",      "Exec",   "RplSlave", "RplClient",
    "CrView", "ShView",  "CrRoutine", "AlRoutine", "CrUser"};

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// `leading` is the number of text columns before the 26 privilege columns, so treeMain gets 3 + 26
// = 29 columns and treeRoles 1 + 26 = 27.
QTreeWidget* privilegeTree(QWidget* parent, const char* name, int leading)
{
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(QString::fromLatin1(name));
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setColumnCount(leading + int(kGlobalHeaders.size()));
    return tree;
}

// One row: the leading texts, then "+" for each global privilege `account` holds.
void addPrivilegeRow(QTreeWidget* tree, const QStringList& leading, const TGrantsUser& account,
                     int index)
{
    auto* item = new QTreeWidgetItem(tree, leading);
    item->setData(0, Qt::UserRole, index);
    for (int i = 0; i < int(kGlobalHeaders.size()); ++i) {
        // Privilege i sits right after the leading texts: "Select" is column 3 for an account but
        // column 1 for a role.
        const int column = int(leading.size()) + i;
        if (account.Privileges.Has(size_t(i)))
            item->setText(column, QStringLiteral("+"));
        item->setTextAlignment(column, Qt::AlignCenter);
        item->setForeground(column, kPrivilegeColour);
    }
    // Colours the password cell, column 2, like the privileges. A role row has one leading text,
    // so the loop does not run for it.
    for (int column = 2; column < int(leading.size()); ++column)
        item->setForeground(column, kPrivilegeColour);
}

// Columns the server does not offer are hidden rather than removed, so that a privilege's column
// stays leading + i whatever the server supports. `leading` must be the value the tree was made
// with.
void showPrivilegeColumns(QTreeWidget* tree, int leading, TGlobalPrivileges available)
{
    for (int i = 0; i < int(kGlobalHeaders.size()); ++i)
        tree->setColumnHidden(leading + i, !available.Has(size_t(i)));
}

} // namespace

// Builds the widgets and connections without reading anything; the accounts appear with the first
// LoadAccounts. frameRoutines stays null here, as fillAccounts creates it once it can ask the user
// list about routine grants.
TFrameGrants::TFrameGrants(TCacheConnection& session, std::function<void(bool busy)> setSessionBusy,
                           QWidget* parent)
    : TWorkspaceView(parent)
    , m_session(session)
    , m_setSessionBusy(std::move(setSessionBusy))
    , m_loader(new TJobRunner(this))
{
    nameFrame("TFrameGrants");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tbMain = new QToolBar(this);
    tbMain->setObjectName(QStringLiteral("tbMain"));
    tbMain->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(tbMain);

    splMain = new QSplitter(Qt::Vertical, this);
    splMain->setObjectName(QStringLiteral("splMain"));
    splMain->setChildrenCollapsible(false);
    layout->addWidget(splMain, 1);
    auto* top = new QWidget(splMain);
    top->setObjectName(QStringLiteral("panAccounts"));
    top->setMinimumHeight(160);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    treeMain = privilegeTree(top, "treeMain", kAccountColumns);
    treeMain->setContextMenuPolicy(Qt::ActionsContextMenu);
    topLayout->addWidget(treeMain, 3);
    labRoles = new QLabel(top);
    labRoles->setObjectName(QStringLiteral("labRoles"));
    treeRoles = privilegeTree(top, "treeRoles", 1);
    labRoles->setBuddy(treeRoles);
    topLayout->addWidget(labRoles);
    topLayout->addWidget(treeRoles, 1);
    splMain->addWidget(top);

    pcMain = new QTabWidget(splMain);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    pcMain->setMinimumHeight(160);
    // The tab text set here is a placeholder: updateCaptions, reached through Translate at the end
    // of the constructor, replaces it with the translated caption and the count.
    const auto sheet = [this](const char* name) {
        auto* page = new QWidget(pcMain);
        page->setObjectName(QString::fromLatin1(name));
        pcMain->addTab(page, QString::fromLatin1(name));
        return page;
    };
    tshDatabases = sheet("tshDatabases");
    tshTables = sheet("tshTables");
    tshRoutines = sheet("tshRoutines");
    splMain->addWidget(pcMain);
    frameDatabases = new TFrameGrantsDatabases(tshDatabases);
    frameTables = new TFrameGrantsTables(tshTables);

    // Each action goes both to the toolbar and to treeMain, whose ActionsContextMenu policy turns
    // its own actions into the context menu. Both must therefore exist before the first call.
    const auto action = [this](const char* name, const char* icon, const char* fallback) {
        auto* act = new QAction(this);
        act->setObjectName(QString::fromLatin1(name));
        act->setIcon(ThemeIcon(icon, fallback));
        tbMain->addAction(act);
        treeMain->addAction(act);
        return act;
    };
    actCreate = action("actCreate", "list-add", "new");
    actEdit = action("actEdit", "document-properties", "edit");
    actDrop = action("actDrop", "edit-delete", "delete");
    // Added to treeMain alone, so the line shows in the context menu and not on the toolbar. Its
    // place between Drop and Refresh comes from the order of the addAction calls.
    auto* separator = new QAction(this);
    separator->setObjectName(QStringLiteral("sepRefresh"));
    separator->setSeparator(true);
    treeMain->addAction(separator);
    actRefresh = action("actRefresh", "view-refresh", "refresh");

    RunDialog = [](QDialog& dialog) { return dialog.exec(); };
    connect(actCreate, &QAction::triggered, this,
            [this] { RunGuarded([this] { actCreateExecute(); }); });
    connect(actEdit, &QAction::triggered, this,
            [this] { RunGuarded([this] { actEditExecute(); }); });
    connect(actDrop, &QAction::triggered, this,
            [this] { RunGuarded([this] { actDropExecute(); }); });
    connect(actRefresh, &QAction::triggered, this,
            [this] { RunGuarded([this] { LoadAccounts(true); }); });
    connect(treeMain, &QTreeWidget::currentItemChanged, this,
            [this] { RunGuarded([this] { focusChanged(); }); });
    // Goes through the action instead of calling actEditExecute, so a double click obeys the
    // enabled state and runs under the same RunGuarded wrapper as the button.
    connect(treeMain, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (actEdit->isEnabled())
            actEdit->trigger();
    });
    Translate();
    focusChanged();
}

// The runner is deleted by hand because child objects are otherwise destroyed by the base class,
// after the member m_delivery is already gone. Clearing the pointer makes a later IsLoading()
// answer false instead of reading a deleted object.
TFrameGrants::~TFrameGrants()
{
    // The worker must not outlive the listener delivery it uses.
    delete m_loader;
    m_loader = nullptr;
}

void TFrameGrants::Translate()
{
    TranslateControls(kGroup, {actCreate, actEdit, actDrop, actRefresh, labRoles});
    QStringList headers{GroupText(kGroup, "lvcUser"), GroupText(kGroup, "lvcHost"),
                        GroupText(kGroup, "lvcPassword")};
    QStringList roleHeaders{GroupText(kGroup, "lvcRole")};
    // The privilege captions are the same in every language and are added in table order, behind
    // three translated headings in treeMain and one in treeRoles.
    for (const char* header : kGlobalHeaders) {
        headers << QString::fromLatin1(header);
        roleHeaders << QString::fromLatin1(header);
    }
    treeMain->setHeaderLabels(headers);
    treeRoles->setHeaderLabels(roleHeaders);
    treeMain->setAccessibleName(GroupText(kGroup, "capAccounts"));
    // Reads the label's text, so it has to come after TranslateControls has set it.
    treeRoles->setAccessibleName(labRoles->text());
    frameDatabases->Translate();
    frameTables->Translate();
    if (frameRoutines)
        frameRoutines->Translate();
    updateCaptions();
}

void TFrameGrants::RefreshView()
{
    LoadAccounts(false);
}

bool TFrameGrants::IsLoading() const
{
    return m_loader && m_loader->IsRunning();
}

// While a read is running the request is only noted in m_loadAgain. Otherwise the focus is
// remembered, and then a list that is already loaded is redrawn at once on the GUI thread; a reset
// or an unread list goes to the worker.
void TFrameGrants::LoadAccounts(bool reset)
{
    if (IsLoading()) {
        // The stronger request wins: a reset (2) followed by a plain refresh (1) stays 2, and
        // several requests collapse into one further read.
        m_loadAgain = std::max(m_loadAgain, reset ? 2 : 1);
        return;
    }
    // Has to happen before startLoading, which clears the tree and with it the current item. With
    // no account focused, the names from before are kept.
    if (const TGrantsUser* focused = FocusedAccount()) {
        m_focusUser = fromStd(focused->UserName);
        m_focusHost = fromStd(focused->Host);
    }
    if (!reset && m_session.Users->Loaded()) {
        fillAccounts();
        return;
    }
    startLoading(reset);
}

void TFrameGrants::startLoading(bool reset)
{
    // The trees and panels point into the list that the worker reads again.
    {
        // Clearing treeMain would otherwise emit currentItemChanged and run focusChanged in the
        // middle of the teardown. The panels are emptied explicitly below instead.
        const QSignalBlocker block(treeMain);
        treeMain->clear();
        treeRoles->clear();
    }
    frameDatabases->ShowGrants(nullptr);
    frameTables->ShowGrants(nullptr);
    if (frameRoutines)
        frameRoutines->ShowGrants(nullptr);
    // A call handed to this scope is queued to the thread of the application object, the GUI
    // thread, instead of running where it was raised. The scope has to be in place before Start
    // and is held until finishLoading.
    m_delivery =
        std::make_unique<TListenerDeliveryScope>(m_session, [](std::function<void()> call) {
            QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
        });
    tbMain->setEnabled(false);
    splMain->setEnabled(false);
    if (m_setSessionBusy)
        m_setSessionBusy(true);
    TJob job;
    // Runs on the worker thread, so it captures the list pointer and the flag but no widget and
    // not the frame. The list must stay alive until the job ends; the destructor keeps to this by
    // deleting the runner first.
    job.work = [users = m_session.Users.get(), reset](TJobContext&) {
        if (reset)
            users->Reset();
        users->Load();
        users->LoadRoleGrants();
        users->SessionAccount();
        users->AuthenticationPlugins();
    };
    job.done = [this] { finishLoading(); };
    // The view is unlocked before the error is passed on, because nothing after the rethrow would
    // run and the toolbar, the trees and the workspace would stay busy.
    job.failed = [this](const TJobFailure& failure) {
        finishLoading();
        std::rethrow_exception(failure.error);
    };
    m_loader->Start(std::move(job));
}

// Runs after success and failure alike and undoes what startLoading set up. IsLoading() must
// already be false here: FocusedAccount answers null during a read, which would leave the panels
// empty after the fill.
void TFrameGrants::finishLoading()
{
    m_delivery.reset();
    tbMain->setEnabled(true);
    splMain->setEnabled(true);
    if (m_setSessionBusy)
        m_setSessionBusy(false);
    // The request is cleared as it is taken, so one arriving during the next read is recorded
    // afresh and an old one cannot start reads endlessly. The fill is skipped here because the
    // list is about to be read again.
    if (const int again = std::exchange(m_loadAgain, 0); again != 0) {
        startLoading(again == 2);
        return;
    }
    fillAccounts();
}

void TFrameGrants::fillAccounts()
{
    TGrantsUserList& users = *m_session.Users;
    // Created once, at the first fill on a server with routine grants. Until then the member is
    // null, which is why the other methods test it.
    if (!frameRoutines && users.SupportsRoutineGrants()) {
        frameRoutines = new TFrameGrantsRoutines(tshRoutines);
        // The lambda looks up the frame's RunDialog at each call, so replacing that member later
        // also affects the panels without another fill.
        frameRoutines->RunDialog = [this](QDialog& dialog) { return RunDialog(dialog); };
        frameRoutines->Refresh = [this] { LoadAccounts(true); };
    }
    // removeTab takes the page out without deleting it, so tshRoutines stays a valid pointer. On
    // later fills indexOf gives -1 and nothing is removed.
    if (!users.SupportsRoutineGrants() && pcMain->indexOf(tshRoutines) >= 0)
        pcMain->removeTab(pcMain->indexOf(tshRoutines));
    for (TFrameGrantsPanel* panel : {static_cast<TFrameGrantsPanel*>(frameDatabases),
                                     static_cast<TFrameGrantsPanel*>(frameTables)}) {
        panel->RunDialog = [this](QDialog& dialog) { return RunDialog(dialog); };
        panel->Refresh = [this] { LoadAccounts(true); };
    }
    {
        // Without the block, clearing and refilling could run focusChanged for passing items, and
        // that would overwrite m_focusUser and m_focusHost before FocusAccount below has used
        // them.
        const QSignalBlocker block(treeMain);
        treeMain->clear();
        int index = 0;
        for (const auto& account : users) {
            addPrivilegeRow(treeMain,
                            {fromStd(account->UserName), fromStd(account->Host),
                             account->Password.empty() ? QString() : GroupText("strings", "Yes")},
                            *account, index++);
        }
        showPrivilegeColumns(treeMain, kAccountColumns, users.AvailableGlobalPrivileges());
        treeRoles->clear();
        index = 0;
        for (const auto& role : users.Roles())
            addPrivilegeRow(treeRoles, {fromStd(role->UserName)}, *role, index++);
        showPrivilegeColumns(treeRoles, 1, users.AvailableGlobalPrivileges());
        // Both conditions count: a server that knows roles but has none defined shows neither the
        // label nor an empty tree.
        const bool roles = grantsSyntax(m_session).Roles && !users.Roles().empty();
        labRoles->setVisible(roles);
        treeRoles->setVisible(roles);
        // An account that is gone, such as one just dropped, gives way to the first row. An empty
        // list leaves no current item, so focusChanged disables Edit and Drop.
        if (!FocusAccount(m_focusUser, m_focusHost) && treeMain->topLevelItemCount() > 0)
            treeMain->setCurrentItem(treeMain->topLevelItem(0));
    }
    for (int column = 0; column < treeMain->columnCount(); ++column)
        treeMain->resizeColumnToContents(column);
    // Called by hand because the signal was blocked while the current item was chosen.
    focusChanged();
}

// Both parts must match exactly, case included, since accounts may share a user name:
// app@localhost and app@% are different rows. Unless treeMain's signals are blocked, a change of
// current item also runs focusChanged.
bool TFrameGrants::FocusAccount(const QString& user, const QString& host)
{
    for (int row = 0; row < treeMain->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = treeMain->topLevelItem(row);
        if (item->text(0) == user && item->text(1) == host) {
            treeMain->setCurrentItem(item);
            return true;
        }
    }
    return false;
}

// Null without a current row, during a read, or when the list has no such account. The result
// belongs to the session's list, so fetch it again after a reload rather than keeping it.
TGrantsUser* TFrameGrants::FocusedAccount() const
{
    const QTreeWidgetItem* item = treeMain->currentItem();
    if (!item || IsLoading())
        return nullptr;
    // By name: the list may have been read again (the workspace's Refresh) since the fill.
    return m_session.Users->Find(item->text(0).toStdString(), item->text(1).toStdString());
}

// Brings the panels, tab counts and actions in line with the current row. The remembered names are
// replaced only when an account is found, so a moment without focus does not lose them.
void TFrameGrants::focusChanged()
{
    TGrantsUser* account = FocusedAccount();
    if (account) {
        m_focusUser = fromStd(account->UserName);
        m_focusHost = fromStd(account->Host);
    }
    frameDatabases->ShowGrants(account);
    frameTables->ShowGrants(account);
    if (frameRoutines)
        frameRoutines->ShowGrants(account);
    updateCaptions();
    actEdit->setEnabled(account != nullptr);
    actDrop->setEnabled(account != nullptr);
}

void TFrameGrants::updateCaptions()
{
    const TGrantsUser* account = FocusedAccount();
    // A page whose tab was removed has index -1 and is skipped. An account with two table grants
    // gives a caption ending in ": 2", and with no account each count is 0.
    const auto caption = [&](QWidget* page, const char* key, size_t count) {
        const int index = pcMain->indexOf(page);
        if (index >= 0)
            pcMain->setTabText(index, QStringLiteral("%1: %2")
                                          .arg(GroupText(kGroup, key))
                                          .arg(account ? qulonglong(count) : 0));
    };
    caption(tshDatabases, "grpDatabases", account ? account->Databases.Count() : 0);
    caption(tshTables, "grpTables", account ? account->Tables.Count() : 0);
    caption(tshRoutines, "grpRoutines", account ? account->Routines.Count() : 0);
}

void TFrameGrants::actCreateExecute()
{
    // Edit and Drop get this check through FocusedAccount, which is null during a read. Create
    // needs no focused account, so it asks directly.
    if (IsLoading())
        return;
    TFormGrantsUser dialog(TFormDialog::TMode::Create, *m_session.Users, nullptr, this);
    dialog.UpdateControls();
    if (RunDialog(dialog) != QDialog::Accepted)
        return;
    m_focusUser = dialog.edUsername->text();
    m_focusHost = dialog.edHost->text();
    LoadAccounts(true);
}

void TFrameGrants::actEditExecute()
{
    TGrantsUser* account = FocusedAccount();
    if (!account)
        return;
    TFormGrantsUser dialog(TFormDialog::TMode::Alter, *m_session.Users, account, this);
    dialog.UpdateControls();
    if (RunDialog(dialog) != QDialog::Accepted)
        return;
    m_focusUser = dialog.edUsername->text();
    m_focusHost = dialog.edHost->text();
    LoadAccounts(true);
}

// Asks first, runs the statement on the GUI thread and reloads only on success. After an error the
// list is left as it was, with the same account focused.
void TFrameGrants::actDropExecute()
{
    TGrantsUser* account = FocusedAccount();
    if (!account)
        return;
    const QString name = fromStd(account->DisplayName());
    if (!ConfirmYesNo(this, FormatKey("frame_grants.msgDrop", name)))
        return;
    // Dropping the session's own account ends its rights: asked once more, naming that.
    if (m_session.Users->IsSessionAccount(*account) &&
        !ConfirmYesNo(this, FormatKey("frame_grants.msgDropOwn", name)))
        return;
    const TQueryLogItem item = m_session.Execute(
        m_session.Users->GetDropSQL(*account), {.continueOnError = false, .showBusyCursor = true});
    if (item.Error.Number != 0) {
        ShowMySQLError(item.Error, this);
        return;
    }
    // The reset is needed because the list in memory still holds the dropped account, and
    // LoadAccounts(false) would just redraw it.
    LoadAccounts(true);
}
