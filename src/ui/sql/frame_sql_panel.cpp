/*
 * Builds the common side panel: a tree with an optional filter box, a popup menu and the Paste and
 * Refresh commands. An item's text under kTextRole feeds double click, Paste and dragging alike;
 * the first two end in the pasteText signal, the drag in plain text. Focus changes and menu
 * openings run updateActions, which descendants extend, and Refresh goes to their
 * actRefreshExecute. Descendants call applyFilter with the level of their named items, and it only
 * hides or shows items, never removing them.
 */
#include "ui/sql/frame_sql_panel.h"

#include "ui/common/errors.h"
#include "ui/common/translate.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Clears hidden flags all the way down, since an earlier filter may have hidden items at any
// depth.
void showSubtree(QTreeWidgetItem* item)
{
    item->setHidden(false);
    for (int i = 0; i < item->childCount(); ++i)
        showSubtree(item->child(i));
}

// Returns whether `item` stays visible.
bool filterItem(QTreeWidgetItem* item, int level, int matchLevel, const QString& filter)
{
    const bool matches = item->text(0).contains(filter, Qt::CaseInsensitive);
    // With matchLevel 2 and the filter "ord", a top item "orders" is shown whole, while "shop"
    // stays only if something like "order_items" lies two levels down. A level 1 caption is not
    // matched itself.
    if (level == matchLevel || (level == 0 && matches)) {
        showSubtree(item);
        // Set after showSubtree, which has just unhidden the item. The items below keep their
        // cleared flags and vanish with their parent.
        item->setHidden(!matches);
        return matches;
    }
    bool any = false;
    // The recursive call stands before the "or" so that each child is visited; the other way
    // round, the first match would leave later siblings with flags from the previous filter.
    for (int i = 0; i < item->childCount(); ++i)
        any = filterItem(item->child(i), level + 1, matchLevel, filter) || any;
    item->setHidden(!any);
    return any;
}

} // namespace

QMimeData* TPanelTree::mimeData(const QList<QTreeWidgetItem*>& items) const
{
    const QString text = items.isEmpty() ? QString() : TFrameSQLPanel::ItemText(items.first());
    if (text.trimmed().isEmpty())
        return nullptr;
    // Ownership passes to the caller, the drag machinery of Qt.
    auto* data = new QMimeData;
    data->setText(text.trimmed());
    return data;
}

TFrameSQLPanel::TFrameSQLPanel(const char* className, const char* group, bool withFilter,
                               QWidget* parent)
    : TFrameBase(parent)
    , m_group(group)
{
    nameFrame(className);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // Without a filter box edFilter stays null, which Translate and applyFilter both check.
    if (withFilter) {
        edFilter = new QLineEdit(this);
        edFilter->setObjectName(QStringLiteral("edFilter"));
        edFilter->setClearButtonEnabled(true);
        layout->addWidget(edFilter);
    }
    tree = new TPanelTree(this);
    tree->setObjectName(QStringLiteral("tree"));
    tree->setColumnCount(1);
    tree->header()->hide();
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setDragEnabled(true);
    tree->setDragDropMode(QAbstractItemView::DragOnly);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(tree, 1);

    actPaste = new QAction(this);
    actPaste->setObjectName(QStringLiteral("actPaste"));
    actPaste->setIcon(QApplication::style()->standardIcon(QStyle::SP_ArrowLeft));
    actRefresh = new QAction(this);
    actRefresh->setObjectName(QStringLiteral("actRefresh"));
    actRefresh->setIcon(QApplication::style()->standardIcon(QStyle::SP_BrowserReload));
    popPanel = new QMenu(this);
    popPanel->setObjectName(QStringLiteral("popPanel"));
    popPanel->addAction(actPaste);
    popPanel->addSeparator();
    popPanel->addAction(actRefresh);

    connect(actPaste, &QAction::triggered, this, [this] { pasteFocused(); });
    connect(actRefresh, &QAction::triggered, this,
            [this] { RunGuarded([this] { actRefreshExecute(); }); });
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // An item without text, such as a group, keeps only the tree's own reaction to a double
        // click.
        if (!ItemText(item).trimmed().isEmpty())
            pasteFocused();
    });
    connect(tree, &QTreeWidget::currentItemChanged, this, [this] { updateActions(); });
    connect(tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The session's state can change while the focus stays, so the commands are brought up to
        // date before the menu shows.
        updateActions();
        focusedMenu()->exec(tree->viewport()->mapToGlobal(at));
    });
}

void TFrameSQLPanel::Translate()
{
    TranslateControls(m_group, {actPaste, actRefresh});
    if (edFilter)
        edFilter->setPlaceholderText(GroupText(m_group, "edFilter"));
    tree->setAccessibleName(GroupText(m_group, "tree"));
    if (edFilter)
        edFilter->setAccessibleName(GroupText(m_group, "edFilter"));
}

QString TFrameSQLPanel::ItemText(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kTextRole).toString() : QString();
}

void TFrameSQLPanel::pasteFocused()
{
    const QString text = ItemText(tree->currentItem()).trimmed();
    if (!text.isEmpty())
        emit pasteText(text);
}

void TFrameSQLPanel::updateActions()
{
    actPaste->setEnabled(!ItemText(tree->currentItem()).trimmed().isEmpty());
}

void TFrameSQLPanel::applyFilter(int matchLevel)
{
    const QString filter = edFilter ? edFilter->text().trimmed() : QString();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        if (filter.isEmpty())
            showSubtree(item);
        else
            filterItem(item, 0, matchLevel, filter);
    }
}
