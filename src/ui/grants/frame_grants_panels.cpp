/*
 * Shows one account's grants at database, table or routine level and lets the user add, edit or
 * drop them. The base class owns the toolbar, tree and action flow, while the subclasses supply
 * the rows, the dialog, the question and the SQL. ShowGrants stores the account and calls the
 * subclass's fill, which numbers the rows in list order; focusedIndex later turns the current row
 * back into that number to find the grant. A change leads to Refresh, which is expected to reload
 * the accounts and call ShowGrants again.
 */
#include "ui/grants/frame_grants_panels.h"

#include "core/cache/cache_connection.h"
#include "core/cache/grants_objects.h"
#include "core/cache/grants_users.h"
#include "ui/common/errors.h"
#include "ui/common/message_box.h"
#include "ui/common/theme_icon.h"
#include "ui/common/translate.h"
#include "ui/grants/form_grants_object.h"

#include <QAction>
#include <QHeaderView>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Dark green, the colour of privilege cells.
const QColor kPrivilegeColour(0, 91, 0);

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// --- TFrameGrantsPanel ---

TFrameGrantsPanel::TFrameGrantsPanel(const char* group, const char* className, QStringList headers,
                                     QWidget* parent)
    : TFrameBase(parent)
    , m_group(group)
    , m_headers(std::move(headers))
{
    nameFrame(className);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tbMain = new QToolBar(this);
    tbMain->setObjectName(QStringLiteral("tbMain"));
    tbMain->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(tbMain);
    treeMain = new QTreeWidget(this);
    treeMain->setObjectName(QStringLiteral("treeMain"));
    treeMain->setRootIsDecorated(false);
    treeMain->setUniformRowHeights(true);
    treeMain->setContextMenuPolicy(Qt::ActionsContextMenu);
    // One column more than the privileges, for the name in column 0: the 17 database privileges
    // make 18 columns, the 12 table privileges 13.
    treeMain->setColumnCount(int(m_headers.size()) + 1);
    layout->addWidget(treeMain, 1);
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
    // RunDialog has a working default, but Refresh stays empty until the owner sets it, so its
    // callers test it first.
    RunDialog = [](QDialog& dialog) { return dialog.exec(); };
    connect(actCreate, &QAction::triggered, this, [this] { RunGuarded([this] { create(); }); });
    connect(actEdit, &QAction::triggered, this, [this] { RunGuarded([this] { edit(); }); });
    connect(actDrop, &QAction::triggered, this, [this] { RunGuarded([this] { drop(); }); });
    connect(treeMain, &QTreeWidget::currentItemChanged, this, [this] { updateActions(); });
    connect(treeMain, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (actEdit->isEnabled())
            actEdit->trigger();
    });
    updateActions();
}

// Translates the actions and the name heading. The privilege headings keep the captions given to
// the constructor, and their order must not change because it mirrors the privilege bits.
void TFrameGrantsPanel::Translate()
{
    TranslateControls(m_group, {actCreate, actEdit, actDrop});
    QStringList captions{GroupText(m_group, "lvcName")};
    captions += m_headers;
    treeMain->setHeaderLabels(captions);
    treeMain->setAccessibleName(GroupText(m_group, "lvcName"));
}

// The pointer is kept but not owned, so the owner has to pass null before the account can be
// destroyed. It is stored before the tree is cleared because clearing may already trigger
// updateActions.
void TFrameGrantsPanel::ShowGrants(TGrantsUser* account)
{
    m_account = account;
    treeMain->clear();
    // With no account, the zero mask hides every privilege column and leaves just the name
    // heading.
    if (account)
        fill(*account);
    else
        showColumns(0);
    if (treeMain->topLevelItemCount() > 0)
        treeMain->setCurrentItem(treeMain->topLevelItem(0));
    // Needed besides the signal: going from no account to one without grants leaves the tree empty
    // and its current item unchanged, yet Add has to become available.
    updateActions();
}

// Bit i of `bits` belongs to column i + 1. For a database grant, bits = 5 (binary 101) puts "+" in
// columns 1 and 3, Select and Update. `index` must be the grant's position in its list, as
// focusedIndex gives it back for the lookup. A level can have at most 32 headers, the width of
// `bits`.
QTreeWidgetItem* TFrameGrantsPanel::addRow(const QString& caption, uint32_t bits, int index)
{
    auto* item = new QTreeWidgetItem(treeMain);
    item->setText(0, caption);
    item->setData(0, Qt::UserRole, index);
    for (int i = 0; i < int(m_headers.size()); ++i) {
        if ((bits >> i & 1u) != 0)
            item->setText(i + 1, QStringLiteral("+"));
        item->setForeground(i + 1, kPrivilegeColour);
        item->setTextAlignment(i + 1, Qt::AlignCenter);
    }
    item->setForeground(0, kPrivilegeColour);
    return item;
}

// Uses the same bit order as addRow: available = 3 leaves Select and Insert visible for a table
// grant. Column 0 is outside the loop and so stays visible.
void TFrameGrantsPanel::showColumns(uint32_t available)
{
    for (int i = 0; i < int(m_headers.size()); ++i)
        treeMain->setColumnHidden(i + 1, (available >> i & 1u) == 0);
}

int TFrameGrantsPanel::focusedIndex() const
{
    const QTreeWidgetItem* item = treeMain->currentItem();
    return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

// Add needs just an account, while Edit and Drop also need a current row. An account without
// grants therefore offers Add alone.
void TFrameGrantsPanel::updateActions()
{
    actCreate->setEnabled(m_account != nullptr);
    actEdit->setEnabled(m_account != nullptr && focusedIndex() >= 0);
    actDrop->setEnabled(m_account != nullptr && focusedIndex() >= 0);
}

// The order of the tests matters: runDialog dereferences m_account, and a cancelled dialog must
// not cause a reload. Refresh comes last because the reload may replace or clear m_account, so
// nothing may use the account or a grant after it.
void TFrameGrantsPanel::create()
{
    if (m_account && runDialog(true) && Refresh)
        Refresh();
}

void TFrameGrantsPanel::edit()
{
    if (m_account && focusedIndex() >= 0 && runDialog(false) && Refresh)
        Refresh();
}

void TFrameGrantsPanel::drop()
{
    // The actions are disabled in these cases too, but the subclasses' dropSQL gives an empty
    // string without a focused grant, and that must not reach Execute.
    if (!m_account || focusedIndex() < 0)
        return;
    if (!ConfirmYesNo(this, dropQuestion()))
        return;
    const std::string sql = dropSQL();
    // The panel has no session of its own and reaches it through the list that owns the account.
    const TQueryLogItem item = m_account->Owner().Session().Execute(
        sql, {.continueOnError = false, .showBusyCursor = true});
    // On failure the error is shown and the reload skipped, so the row stays focused and the drop
    // can be tried again.
    if (item.Error.Number != 0) {
        ShowMySQLError(item.Error, this);
        return;
    }
    if (Refresh)
        Refresh();
}

// --- database grants ---

TFrameGrantsDatabases::TFrameGrantsDatabases(QWidget* parent)
    : TFrameGrantsPanel("frame_grants_databases", "TFrameGrantsDatabases",
                        {"Select", "Insert", "Update", "Delete", "Create", "Drop", "Grant", "Refs",
                         "Index", "Alter", "CrTmp", "Lock", "CrView", "ShView", "CrRoutine",
                         "AlRoutine", "Exec"},
                        parent)
{
    Translate();
}

TGrantsDatabase* TFrameGrantsDatabases::FocusedGrant() const
{
    const int index = focusedIndex();
    // The sign is tested before the cast, as -1 turned into size_t would become a huge position.
    return m_account && index >= 0 ? m_account->Databases.Find(size_t(index)) : nullptr;
}

// Rows are numbered in the list's own order, which FocusedGrant relies on when it looks up by
// position. Skipping or sorting grants here without keeping their original numbers would make Edit
// and Drop act on another grant.
void TFrameGrantsDatabases::fill(TGrantsUser& account)
{
    showColumns(account.Owner().AvailableDatabasePrivileges().Bits());
    int index = 0;
    for (const auto& grant : account.Databases) {
        // A pattern shows as the server keeps it, marked; an exact name without its escapes.
        const bool pattern = grant->IsPattern();
        const QString caption =
            pattern ? FormatKey(std::string(m_group) + ".strPattern", fromStd(grant->Name))
                    : fromStd(grant->DatabaseName());
        QTreeWidgetItem* row = addRow(caption, grant->Privileges.Bits(), index++);
        if (pattern) {
            // The font is a copy, so it has to be set back on the row. Only the name cell turns
            // italic.
            QFont italic = row->font(0);
            italic.setItalic(true);
            row->setFont(0, italic);
        }
    }
}

// A null grant tells the dialog to create; otherwise it receives the focused one. m_account must
// not be null, which create and edit check before calling.
bool TFrameGrantsDatabases::runDialog(bool create)
{
    TFormGrantsDatabase dialog(create ? TFormDialog::TMode::Create : TFormDialog::TMode::Alter,
                               m_account->Databases, create ? nullptr : FocusedGrant(), this);
    dialog.UpdateControls();
    return RunDialog(dialog) == QDialog::Accepted;
}

// Uses the name as the server keeps it, escapes included, so for an exact name the question can
// differ from the caption in the tree.
QString TFrameGrantsDatabases::dropQuestion() const
{
    const TGrantsDatabase* grant = FocusedGrant();
    return FormatKey(std::string(m_group) + ".msgDrop", grant ? fromStd(grant->Name) : QString());
}

std::string TFrameGrantsDatabases::dropSQL() const
{
    const TGrantsDatabase* grant = FocusedGrant();
    return grant ? m_account->Databases.GetDropSQL(*grant) : std::string();
}

// --- table grants ---

TFrameGrantsTables::TFrameGrantsTables(QWidget* parent)
    : TFrameGrantsPanel("frame_grants_tables", "TFrameGrantsTables",
                        {"Select", "Insert", "Update", "Delete", "Create", "Drop", "Grant", "Refs",
                         "Index", "Alter", "CrView", "ShView"},
                        parent)
{
    Translate();
}

TGrantsTable* TFrameGrantsTables::FocusedGrant() const
{
    const int index = focusedIndex();
    return m_account && index >= 0 ? m_account->Tables.Find(size_t(index)) : nullptr;
}

// The caption joins the two names with a dot and no quoting: database "shop" and table "orders"
// give "shop.orders". It is for display; lookups go by the row number.
void TFrameGrantsTables::fill(TGrantsUser& account)
{
    showColumns(account.Owner().AvailableTablePrivileges().Bits());
    int index = 0;
    for (const auto& grant : account.Tables)
        addRow(fromStd(grant->Database + "." + grant->Name), grant->Privileges.Bits(), index++);
}

bool TFrameGrantsTables::runDialog(bool create)
{
    TFormGrantsTable dialog(create ? TFormDialog::TMode::Create : TFormDialog::TMode::Alter,
                            m_account->Tables, create ? nullptr : FocusedGrant(), this);
    dialog.UpdateControls();
    return RunDialog(dialog) == QDialog::Accepted;
}

QString TFrameGrantsTables::dropQuestion() const
{
    const TGrantsTable* grant = FocusedGrant();
    return FormatKey(std::string(m_group) + ".msgDrop",
                     grant ? fromStd(grant->Database + "." + grant->Name) : QString());
}

std::string TFrameGrantsTables::dropSQL() const
{
    const TGrantsTable* grant = FocusedGrant();
    return grant ? m_account->Tables.GetDropSQL(*grant) : std::string();
}

// --- routine grants ---

TFrameGrantsRoutines::TFrameGrantsRoutines(QWidget* parent)
    : TFrameGrantsPanel("frame_grants_routines", "TFrameGrantsRoutines", {"Exec", "Alter", "Grant"},
                        parent)
{
    // This panel is created during a fill, after the frame's own first Translate, so this call is
    // what gives it its initial texts.
    Translate();
}

TGrantsRoutine* TFrameGrantsRoutines::FocusedGrant() const
{
    const int index = focusedIndex();
    return m_account && index >= 0 ? m_account->Routines.Find(size_t(index)) : nullptr;
}

// The kind is part of the caption because a function and a procedure in one database may share a
// name, giving "func - shop.total" and "proc - shop.total". The three-argument arg() replaces all
// markers in one pass, so a name that contains "%1" is not substituted again.
void TFrameGrantsRoutines::fill(TGrantsUser& account)
{
    showColumns(account.Owner().AvailableRoutinePrivileges().Bits());
    int index = 0;
    for (const auto& grant : account.Routines)
        addRow(QStringLiteral("%1 - %2.%3")
                   .arg(grant->IsFunction ? QStringLiteral("func") : QStringLiteral("proc"),
                        fromStd(grant->Database), fromStd(grant->Name)),
               grant->Privileges.Bits(), index++);
}

bool TFrameGrantsRoutines::runDialog(bool create)
{
    TFormGrantsRoutine dialog(create ? TFormDialog::TMode::Create : TFormDialog::TMode::Alter,
                              m_account->Routines, create ? nullptr : FocusedGrant(), this);
    dialog.UpdateControls();
    return RunDialog(dialog) == QDialog::Accepted;
}

// The message key depends on the routine's kind, so without a grant there is no key to choose and
// the text is empty. The other two panels format their question with an empty name instead.
QString TFrameGrantsRoutines::dropQuestion() const
{
    const TGrantsRoutine* grant = FocusedGrant();
    if (!grant)
        return {};
    return FormatKey(std::string(m_group) +
                         (grant->IsFunction ? ".msgDropFunction" : ".msgDropProcedure"),
                     fromStd(grant->Database + "." + grant->Name));
}

// Builds the script from the grant focused at the time of the call, so drop() asks for it before
// Refresh can empty the rows.
std::string TFrameGrantsRoutines::dropSQL() const
{
    const TGrantsRoutine* grant = FocusedGrant();
    return grant ? m_account->Routines.GetDropSQL(*grant) : std::string();
}
