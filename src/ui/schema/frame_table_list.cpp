/*
 * Provides the toolbar, tree, commands and reload cycle shared by the list tabs of a table. Bind
 * sets the table and empties the tree; FillList then has loadList read the data and fillRows show
 * it, through Read when that is set. Derived classes supply those two steps and the drop and
 * refresh commands, and may add Create and Modify with addEditCommands. A confirmed drop that
 * succeeds leads back into the refresh.
 */
#include "ui/schema/frame_table_list.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_tables.h"
#include "core/shell/busy_cursor.h"
#include "ui/common/addon_eltree.h"
#include "ui/common/errors.h"
#include "ui/common/message_box.h"
#include "ui/common/theme_icon.h"
#include "ui/common/translate.h"

#include <QAction>
#include <QDialog>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <numeric>
#include <utility>

TFrameTableList::TFrameTableList(const char* group, int columns, QWidget* parent)
    : TFrameBase(parent)
    , m_group(group)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    tbList = new QToolBar(this);
    tbList->setObjectName(QStringLiteral("tbList"));
    tbList->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(tbList);
    tree = new QTreeWidget(this);
    tree->setObjectName(QStringLiteral("tree"));
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setColumnCount(columns);
    tree->setContextMenuPolicy(Qt::ActionsContextMenu);
    layout->addWidget(tree, 1);

    actDrop = new QAction(this);
    actDrop->setObjectName(QStringLiteral("actDrop"));
    actRefresh = new QAction(this);
    actRefresh->setObjectName(QStringLiteral("actRefresh"));
    actDrop->setIcon(ThemeIcon("edit-delete", "delete"));
    actRefresh->setIcon(ThemeIcon("view-refresh", "refresh"));
    tbList->addAction(actDrop);
    tree->addAction(actDrop);

    // Maps each tree column to itself: three columns give 0, 1, 2.
    std::vector<int> columnMap(static_cast<size_t>(columns));
    std::iota(columnMap.begin(), columnMap.end(), 0);
    m_addon = new TAddonElTree(tree, std::move(columnMap), {0}, Qt::CaseSensitive);
    // The handler reaches the derived updateActions. The overrides for fields, foreign keys and
    // indexes use actCreate and actModify, so those classes call addEditCommands in their
    // constructors.
    m_addon->SetFocusHandler([this] { updateActions(); });
    connect(actDrop, &QAction::triggered, this,
            [this] { RunGuarded([this] { actDropExecute(); }); });
    connect(actRefresh, &QAction::triggered, this,
            [this] { RunGuarded([this] { actRefreshExecute(); }); });
}

// Only empties the list; the rows of the new table appear with the next FillList. Binding the same
// table again leaves the rows as they are.
void TFrameTableList::Bind(TCacheTable* table)
{
    if (table == m_table)
        return;
    m_table = table;
    m_addon->BeginUpdate();
    m_addon->EndUpdate();
}

void TFrameTableList::FillList()
{
    // Both steps keep the table they were started for. If another one was bound while the read
    // ran, the show step returns without touching the rows.
    TCacheTable* table = m_table;
    if (!table) {
        fillRows();
        return;
    }
    runRead([this, table] { loadList(*table); },
            [this, table] {
                if (table != m_table)
                    return;
                fillRows();
                // The exchange clears the stored name, so it moves the focus once and later
                // refreshes leave it alone.
                if (!m_focusAfterFill.isEmpty())
                    m_addon->FocusRow({0}, {std::exchange(m_focusAfterFill, QString())});
            });
}

void TFrameTableList::runRead(std::function<void()> work, std::function<void()> show)
{
    if (Read) {
        Read(std::move(work), std::move(show));
        return;
    }
    {
        TBusyScope busy;
        work();
    }
    show();
}

void TFrameTableList::Translate()
{
    TranslateControls(m_group, {actDrop, actRefresh});
}

QString TFrameTableList::FocusedName() const
{
    // Column 0 must hold the object's name, as the commands look it up in the cache by this text.
    // Without a current row the result is empty.
    return tree->currentItem() ? tree->currentItem()->text(0) : QString();
}

void TFrameTableList::updateActions()
{
    actDrop->setEnabled(m_table && !m_table->IsView() && tree->currentItem());
    actRefresh->setEnabled(m_table != nullptr);
}

// Calls run only after a yes. An error number other than 0 is shown and the list stays as it was.
void TFrameTableList::confirmAndDrop(const char* messageKey, const std::string& name,
                                     const std::function<TQueryLogItem()>& run)
{
    if (!ConfirmYesNo(this, FormatKey(messageKey, QString::fromStdString(name))))
        return;
    const TQueryLogItem item = run();
    if (item.Error.Number != 0) {
        ShowMySQLError(item.Error, this);
        return;
    }
    // Clears the current row first, so the dropped name is not the focused one while the refresh
    // runs.
    tree->setCurrentItem(nullptr);
    actRefreshExecute();
}

TQueryLogItem TFrameTableList::execute(const std::string& sql) const
{
    // A failure is expected in the returned item, where confirmAndDrop checks its error number.
    return m_table->Session().Execute(sql, {.continueOnError = true, .showBusyCursor = true});
}

void TFrameTableList::addEditCommands(std::function<void(bool modify)> run)
{
    actCreate = new QAction(this);
    actCreate->setObjectName(QStringLiteral("actCreate"));
    actModify = new QAction(this);
    actModify->setObjectName(QStringLiteral("actModify"));
    actCreate->setIcon(ThemeIcon("list-add", "new"));
    actModify->setIcon(ThemeIcon("document-properties", "edit"));
    // Modify goes before Drop, then Create before Modify, giving Create, Modify, Drop in both
    // toolbar and context menu.
    tbList->insertAction(actDrop, actModify);
    tbList->insertAction(actModify, actCreate);
    tree->insertAction(actDrop, actModify);
    tree->insertAction(actModify, actCreate);
    connect(actCreate, &QAction::triggered, this, [this, run] { RunGuarded([&] { run(false); }); });
    connect(actModify, &QAction::triggered, this, [this, run] { RunGuarded([&] { run(true); }); });
    // A double click follows the same conditions as the Modify command, so it does nothing on a
    // view.
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (actModify->isEnabled())
            actModify->trigger();
    });
    // The edit commands open their dialogs through this function and compare its result with
    // QDialog::Accepted.
    RunDialog = [](QDialog& dialog) { return dialog.exec(); };
}
