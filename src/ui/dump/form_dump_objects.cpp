// The objects page of the dump wizard (TFormDump): the tree of the source database's tables,
// views and routines to check, and the selection it makes.

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/routines.h"
#include "core/dump/data_dump.h"
#include "ui/common/translate.h"
#include "ui/dump/form_dump.h"
#include "ui/dump/form_dump_internal.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

// Builds the tree of checkable objects, keeps the checks of groups and members in step, and turns
// the checked rows into the selection for a run. fillTree needs the opened source, because each
// child row stores a plain pointer to an object in the source's cache along with its kind.
// Selection reads both back, so the rows are valid only while m_source keeps those objects. A
// click arrives in treeObjectsItemChanged, which passes a group's state down or works out a
// group's state from its members.
void TFormDump::createObjectsPage()
{
    pageObjects = named(new QWidget(nb), "pageObjects");
    nb->addWidget(pageObjects);
    auto* layout = new QVBoxLayout(pageObjects);
    layout->addWidget(label(named(new QLabel(pageObjects), "labObjects")));
    treeObjects = named(new QTreeWidget(pageObjects), "treeObjects");
    treeObjects->setHeaderHidden(true);
    layout->addWidget(treeObjects, 1);
    connect(treeObjects, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item) { treeObjectsItemChanged(item); });
}

void TFormDump::fillTree()
{
    // Without the blocker, each text, flag and check set below would emit itemChanged and run the
    // check handler on a half-built tree.
    const QSignalBlocker block(treeObjects);
    treeObjects->clear();
    const auto addRoot = [this](const char* key) {
        auto* root = new QTreeWidgetItem(treeObjects);
        // The key is stored so that Translate can look up the group's text again; it is not an
        // object pointer as in the child rows.
        root->setData(0, kObjectRole, QString::fromLatin1(key));
        root->setText(0, GroupText("strings", key));
        root->setFlags(root->flags() | Qt::ItemIsUserCheckable);
        root->setCheckState(0, Qt::Checked);
        return root;
    };
    const auto addChild = [](QTreeWidgetItem* root, const std::string& name, TNodeKind kind,
                             void* object) {
        auto* item = new QTreeWidgetItem(root);
        item->setText(0, fromStd(name));
        item->setData(0, kKindRole, static_cast<int>(kind));
        // The pointer travels as an integer inside the variant and owns nothing. Its real type is
        // lost here, so the kind stored beside it has to match.
        item->setData(0, kObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Checked);
    };
    TCacheDatabase& database = *m_sourceDatabase;
    QTreeWidgetItem* tables = addRoot("grpTables");
    // The cache keeps tables and views in one list, and Kind separates them. An entry of another
    // kind would appear in neither group.
    for (const auto& table : database.Tables) {
        if (table->Kind == TTableKind::BaseTable)
            addChild(tables, table->Name, TNodeKind::Table, table.get());
    }
    if (m_source->SupportsViews()) {
        std::vector<TCacheTable*> views;
        for (const auto& table : database.Tables) {
            if (table->Kind == TTableKind::View)
                views.push_back(table.get());
        }
        // Sorting comes before the rows are added: Selection reads the tree from top to bottom, so
        // the order set here is also the order of selection.Views.
        TDataDump(*m_source).OrderViews(views);
        QTreeWidgetItem* root = addRoot("grpViews");
        for (TCacheTable* view : views)
            addChild(root, view->Name, TNodeKind::View, view);
        QTreeWidgetItem* routines = addRoot("grpRoutines");
        for (const auto& routine : database.Routines)
            addChild(routines, routine->Name, TNodeKind::Routine, routine.get());
    }
    treeObjects->expandAll();
}

// Only child rows count; a root's state is never read, so a partly checked group yields just its
// checked members. An unfilled tree gives an empty selection.
TDumpSelection TFormDump::Selection() const
{
    TDumpSelection selection;
    for (int r = 0; r < treeObjects->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* root = treeObjects->topLevelItem(r);
        for (int c = 0; c < root->childCount(); ++c) {
            const QTreeWidgetItem* item = root->child(c);
            if (item->checkState(0) != Qt::Checked)
                continue;
            void* object = reinterpret_cast<void*>(item->data(0, kObjectRole).value<quintptr>());
            // Each cast must name the type that fillTree stored for that kind: TCacheTable for
            // tables and views, TRoutine for routines. A new kind needs a case here and a matching
            // addChild call.
            switch (static_cast<TNodeKind>(item->data(0, kKindRole).toInt())) {
            case TNodeKind::Table:
                selection.Tables.push_back(static_cast<TCacheTable*>(object));
                break;
            case TNodeKind::View:
                selection.Views.push_back(static_cast<TCacheTable*>(object));
                break;
            case TNodeKind::Routine:
                selection.Routines.push_back(static_cast<TRoutine*>(object));
                break;
            }
        }
    }
    return selection;
}

void TFormDump::treeObjectsItemChanged(QTreeWidgetItem* item)
{
    if (m_updatingChecks)
        return;
    // The setCheckState calls below emit itemChanged again and re-enter this method; the flag
    // makes those calls return at once. It must be cleared at the end, or later clicks would no
    // longer reach the other rows.
    m_updatingChecks = true;
    if (!item->parent()) {
        // A root gives its children its state (a grayed root stays as the children are).
        const Qt::CheckState state = item->checkState(0);
        // A new text on a root, as Translate sets, also lands here. It changes no checks, because
        // a fully checked or unchecked root already agrees with its children.
        if (state != Qt::PartiallyChecked) {
            for (int c = 0; c < item->childCount(); ++c)
                item->child(c)->setCheckState(0, state);
        }
    } else {
        QTreeWidgetItem* root = item->parent();
        // Counts the siblings anew on each change: with five children, five checked give a checked
        // root, none an unchecked one, and three a partly checked one. The count of children is at
        // least one, since the changed item is one of them.
        int checked = 0;
        for (int c = 0; c < root->childCount(); ++c)
            checked += root->child(c)->checkState(0) == Qt::Checked ? 1 : 0;
        root->setCheckState(0, checked == root->childCount() ? Qt::Checked
                               : checked == 0                ? Qt::Unchecked
                                                             : Qt::PartiallyChecked);
    }
    m_updatingChecks = false;
}
