/*
 * Shows the databases of one session as a tree that follows the session's cache, reading a list
 * from the server only once the node above it has been opened. Opening a node or refreshing first
 * fills the tree from what the cache holds; the open nodes are then written down as a plan, a
 * worker reads the plan's lists into the cache, and the tree is filled again on the GUI thread.
 * The cache has one user at a time: while the worker reads, requests only set m_loadPending, which
 * is looked at when the read ends or the session becomes free. m_filling marks the expansions that
 * the fill itself makes, so that they start no read.
 */
#include "ui/sql/frame_sql_objects.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/sql_names.h"
#include "core/sql/reserved_words.h"
#include "ui/common/errors.h"
#include "ui/common/job_runner.h"
#include "ui/common/translate.h"

#include <QAction>
#include <QApplication>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QStringList>
#include <QStyle>
#include <QTimer>
#include <algorithm>

namespace {

// Ties a caption node to the kind of node listed under it; `key` names the caption's text.
struct TGroupInfo {
    TObjectNode group;
    TObjectNode item;
    const char* key;
};

// Databases have no row, as they stand at the top of the tree without a caption node.
constexpr TGroupInfo kGroups[] = {
    {TObjectNode::Tables, TObjectNode::Table, "strings.grpTables"},
    {TObjectNode::Views, TObjectNode::View, "strings.grpViews"},
    {TObjectNode::Procedures, TObjectNode::Procedure, "strings.grpProcedures"},
    {TObjectNode::Functions, TObjectNode::Function, "strings.grpFunctions"},
    {TObjectNode::Fields, TObjectNode::Field, "strings.grpFields"},
    {TObjectNode::Indexes, TObjectNode::Index, "strings.grpIndexes"},
    {TObjectNode::ForeignKeys, TObjectNode::ForeignKey, "strings.grpForeignKeys"},
    {TObjectNode::Triggers, TObjectNode::Trigger, "strings.grpTriggers"},
};

// Accepts either side of a row: Tables and Table both give the first one. Null for a kind without
// a row, such as Database, so a caller must test the result or know the kind.
const TGroupInfo* groupInfo(TObjectNode kind)
{
    for (const TGroupInfo& info : kGroups) {
        if (info.group == kind || info.item == kind)
            return &info;
    }
    return nullptr;
}

// The row alone does not tell: Table finds the Tables row too, but as its item, and gives false.
bool isGroup(TObjectNode kind)
{
    const TGroupInfo* info = groupInfo(kind);
    return info && info->group == kind;
}

std::string pasteName(const std::string& name)
{
    return NameNeedsQuotes(name) ? quoteName(name) : name;
}

// Kinds without a case of their own, the caption nodes among them, keep the folder icon.
QIcon iconOf(TObjectNode kind)
{
    QStyle::StandardPixmap pixmap = QStyle::SP_DirIcon;
    switch (kind) {
    case TObjectNode::Database:
        pixmap = QStyle::SP_DriveHDIcon;
        break;
    case TObjectNode::Table:
        pixmap = QStyle::SP_FileIcon;
        break;
    case TObjectNode::View:
        pixmap = QStyle::SP_FileLinkIcon;
        break;
    case TObjectNode::Procedure:
    case TObjectNode::Function:
        pixmap = QStyle::SP_CommandLink;
        break;
    case TObjectNode::Field:
        pixmap = QStyle::SP_ArrowRight;
        break;
    case TObjectNode::Index:
        pixmap = QStyle::SP_FileDialogListView;
        break;
    case TObjectNode::ForeignKey:
        pixmap = QStyle::SP_ArrowForward;
        break;
    case TObjectNode::Trigger:
        pixmap = QStyle::SP_MediaPlay;
        break;
    default:
        break;
    }
    return QApplication::style()->standardIcon(pixmap);
}

QAction* makeAction(QObject* owner, const char* name)
{
    auto* action = new QAction(owner);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

bool contains(const std::vector<std::string>& list, const std::string& name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

} // namespace

TFrameSQLObjects::TFrameSQLObjects(TCacheConnection& session, QWidget* parent)
    : TFrameSQLPanel("TFrameSQLObjects", "frame_sql_objects", true, parent)
    , m_session(session)
    , m_loader(new TJobRunner(this))
{
    // The drop actions must exist before the table below, which copies their pointers.
    actDropDatabase = makeAction(this, "actDropDatabase");
    actDropTable = makeAction(this, "actDropTable");
    actDropView = makeAction(this, "actDropView");
    actDropProcedure = makeAction(this, "actDropProcedure");
    actDropFunction = makeAction(this, "actDropFunction");
    actDropField = makeAction(this, "actDropField");
    actDropIndex = makeAction(this, "actDropIndex");
    actDropForeignKey = makeAction(this, "actDropForeignKey");
    actDropTrigger = makeAction(this, "actDropTrigger");
    // `menu` points at the member to fill, so that one loop can build each menu and store it. A
    // database has no caption node, so its row names Database on both sides.
    const struct {
        TObjectNode group;
        TObjectNode item;
        TObjectDialogKind dialog;
        QMenu** menu;
        const char* menuName;
        QAction* drop;
    } families[] = {
        {TObjectNode::Database, TObjectNode::Database, TObjectDialogKind::Database, &popDatabase,
         "popDatabase", actDropDatabase},
        {TObjectNode::Tables, TObjectNode::Table, TObjectDialogKind::Table, &popTable, "popTable",
         actDropTable},
        {TObjectNode::Views, TObjectNode::View, TObjectDialogKind::View, &popView, "popView",
         actDropView},
        {TObjectNode::Procedures, TObjectNode::Procedure, TObjectDialogKind::Procedure,
         &popProcedure, "popProcedure", actDropProcedure},
        {TObjectNode::Functions, TObjectNode::Function, TObjectDialogKind::Function, &popFunction,
         "popFunction", actDropFunction},
        {TObjectNode::Fields, TObjectNode::Field, TObjectDialogKind::Field, &popField, "popField",
         actDropField},
        {TObjectNode::Indexes, TObjectNode::Index, TObjectDialogKind::Index, &popIndex, "popIndex",
         actDropIndex},
        {TObjectNode::ForeignKeys, TObjectNode::ForeignKey, TObjectDialogKind::ForeignKey,
         &popForeignKey, "popForeignKey", actDropForeignKey},
        {TObjectNode::Triggers, TObjectNode::Trigger, TObjectDialogKind::Trigger, &popTrigger,
         "popTrigger", actDropTrigger},
    };
    for (const auto& family : families) {
        QMenu* menu = new QMenu(this);
        menu->setObjectName(QString::fromLatin1(family.menuName));
        menu->addAction(actPaste);
        menu->addAction(family.drop);
        menu->addSeparator();
        menu->addAction(actRefresh);
        *family.menu = menu;
        family.drop->setIcon(QApplication::style()->standardIcon(QStyle::SP_TrashIcon));
        connect(family.drop, &QAction::triggered, this,
                [this] { RunGuarded([this] { dropFocused(); }); });
        m_families.push_back({family.group, family.item, family.dialog, menu, family.drop});
    }

    connect(edFilter, &QLineEdit::textChanged, this, [this] { applyFilter(2); });
    connect(tree, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { RunGuarded([this, item] { itemExpanded(item); }); });
    Translate();
    updateActions();
}

TFrameSQLObjects::~TFrameSQLObjects()
{
    // The runner waits for its work; none of its callbacks runs afterwards.
    delete m_loader;
    // IsLoading() tests this pointer, so it answers false for the rest of the destruction instead
    // of touching the deleted runner.
    m_loader = nullptr;
    // Ends after the runner is gone: until then the worker may still make listener calls that go
    // through this scope.
    m_delivery.reset();
}

bool TFrameSQLObjects::IsLoading() const
{
    return m_loader && m_loader->IsRunning();
}

TObjectNode TFrameSQLObjects::KindOf(const QTreeWidgetItem* item)
{
    // The kind is the number that addNode stored; an item without that data reads as 0.
    return static_cast<TObjectNode>(item->data(0, kKindRole).toInt());
}

// Builds the text that stands for a node in a statement, quoting each name only where it needs it.
// With plain names, procedure `add_item` of database `shop` gives `call shop.add_item()`, a
// function gives `name()`, and a trigger is put behind its table. Caption nodes give an empty
// text.
QString TFrameSQLObjects::PasteText(TObjectNode kind, const std::string& database,
                                    const std::string& table, const std::string& name)
{
    std::string out;
    switch (kind) {
    case TObjectNode::Database:
        out = pasteName(database);
        break;
    case TObjectNode::Procedure:
        out = "call " + pasteName(database) + "." + pasteName(name) + "()";
        break;
    case TObjectNode::Function:
        out = pasteName(name) + "()";
        break;
    case TObjectNode::Trigger:
        out = pasteName(table) + "." + pasteName(name);
        break;
    case TObjectNode::Table:
    case TObjectNode::View:
    case TObjectNode::Field:
    case TObjectNode::Index:
    case TObjectNode::ForeignKey:
        out = pasteName(name);
        break;
    default:
        break;
    }
    return QString::fromStdString(out);
}

QTreeWidgetItem* TFrameSQLObjects::DatabaseItem(const QString& name) const
{
    return ChildItem(tree->invisibleRootItem(), name);
}

// Looks by kind, not by text, so a change of language does not matter. Null for a null owner and
// for a group that was not made because the session does not support it; syncChildren accepts that
// null.
QTreeWidgetItem* TFrameSQLObjects::GroupItem(const QTreeWidgetItem* owner, TObjectNode kind)
{
    for (int i = 0; owner && i < owner->childCount(); ++i) {
        if (KindOf(owner->child(i)) == kind)
            return owner->child(i);
    }
    return nullptr;
}

// The name must match exactly, case included. A null parent gives null.
QTreeWidgetItem* TFrameSQLObjects::ChildItem(const QTreeWidgetItem* parent, const QString& name)
{
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == name)
            return parent->child(i);
    }
    return nullptr;
}

void TFrameSQLObjects::RefreshPanel()
{
    // While the worker reads, the cache is its alone: the read that follows updates the tree.
    if (IsLoading()) {
        // Filling from the cache here would read it while the worker writes to it, so the wish is
        // only noted; finishLoad looks at the note.
        m_loadPending = true;
        return;
    }
    // What the cache already has is shown at once; the read for the rest starts after that, and
    // only if an open node lacks a list.
    fillTree(nullptr);
    requestLoad(false);
}

void TFrameSQLObjects::Translate()
{
    TFrameSQLPanel::Translate();
    TranslateControls(m_group, {actDropDatabase, actDropTable, actDropView, actDropProcedure,
                                actDropFunction, actDropField, actDropIndex, actDropForeignKey,
                                actDropTrigger});
    // The constructor also comes through here, when the families have just their drop action, so
    // `create` and `alter` may be null.
    for (const TFamily& family : m_families) {
        if (family.create)
            TranslateControls(m_group, {family.create});
        if (family.alter)
            TranslateControls(m_group, {family.alter});
    }
    // Captions are the node texts that depend on the language; setGroupCaption leaves the names of
    // real objects alone.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        setGroupCaption(*it);
}

void TFrameSQLObjects::SetSessionBusy(bool busy)
{
    TFrameSQLPanel::SetSessionBusy(busy);
    updateActions();
    // A read asked for while the session was busy was put off by requestLoad and is taken up again
    // here.
    if (!busy && m_loadPending)
        resumeLoad();
}

void TFrameSQLObjects::setGroupCaption(QTreeWidgetItem* item)
{
    const TObjectNode kind = KindOf(item);
    if (isGroup(kind))
        item->setText(0, TextOf(groupInfo(kind)->key));
}

// Makes one node and, for a database, table or view, the caption nodes below it. addGroups calls
// back into this function, but caption kinds get no groups of their own, so the recursion ends
// there. A negative index appends; otherwise it must not exceed the child count.
QTreeWidgetItem* TFrameSQLObjects::addNode(QTreeWidgetItem* parent, TObjectNode kind,
                                           const QString& name, const QString& database,
                                           const QString& table, int index)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, name);
    item->setIcon(0, iconOf(kind));
    item->setData(0, kKindRole, static_cast<int>(kind));
    item->setData(0, kDatabaseRole, database);
    item->setData(0, kTableRole, table);
    // Worked out once, here: a node never changes its name, since syncChildren replaces a renamed
    // object's node by a new one.
    item->setData(0, kTextRole,
                  PasteText(kind, database.toStdString(), table.toStdString(), name.toStdString()));
    setGroupCaption(item);
    // The item must be in the tree before addGroups runs, because setExpanded has no effect on an
    // item that belongs to no view.
    parent->insertChild(index < 0 ? parent->childCount() : index, item);
    if (kind == TObjectNode::Database || kind == TObjectNode::Table || kind == TObjectNode::View)
        addGroups(item);
    return item;
}

// The owner must be a database, table or view: whatever is neither of the first two is treated as
// a view and gets just its fields.
void TFrameSQLObjects::addGroups(QTreeWidgetItem* owner)
{
    const TObjectNode kind = KindOf(owner);
    const QString database = owner->data(0, kDatabaseRole).toString();
    std::vector<TObjectNode> groups;
    if (kind == TObjectNode::Database) {
        groups.push_back(TObjectNode::Tables);
        if (m_session.SupportsViews())
            groups.push_back(TObjectNode::Views);
        if (m_session.SupportsRoutines()) {
            groups.push_back(TObjectNode::Procedures);
            groups.push_back(TObjectNode::Functions);
        }
    } else if (kind == TObjectNode::Table) {
        groups = {TObjectNode::Fields, TObjectNode::Indexes, TObjectNode::ForeignKeys};
        if (m_session.SupportsTriggers())
            groups.push_back(TObjectNode::Triggers);
    } else {
        groups = {TObjectNode::Fields};
    }
    // Each caption node carries its database and table, from which syncChildren later gives them
    // to the nodes it adds below.
    const QString table = kind == TObjectNode::Database ? QString() : owner->text(0);
    // In a bound session the database and its groups open by themselves. This happens during
    // fillTree, so itemExpanded ignores it, and finishLoad finds the opened nodes when it makes
    // its next plan.
    const bool bound = kind == TObjectNode::Database && m_session.IsDatabaseBound;
    if (bound)
        owner->setExpanded(true);
    for (TObjectNode group : groups) {
        QTreeWidgetItem* item = addNode(owner, group, QString(), database, table);
        if (bound)
            item->setExpanded(true);
    }
}

// Makes the children of `group` match `names` while keeping the nodes that are still wanted, and
// with them their subtrees. Removal comes first, then the merge. A null group is skipped, so
// callers need not ask whether the session supports it. With `sorted` false the order of `names`
// is kept.
void TFrameSQLObjects::syncChildren(QTreeWidgetItem* group, TObjectNode kind,
                                    const std::vector<std::string>& names, bool sorted)
{
    if (!group)
        return;
    QSet<QString> wanted;
    for (const std::string& name : names)
        wanted.insert(QString::fromStdString(name));
    bool focusLost = false;
    // Runs backwards, as taking out a child shifts the indexes of those behind it.
    for (int i = group->childCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* child = group->child(i);
        if (wanted.contains(child->text(0)))
            continue;
        // The current item may lie deep below the child that goes, so its whole line of parents is
        // searched. This must come before the delete.
        for (QTreeWidgetItem* at = tree->currentItem(); at && !focusLost; at = at->parent())
            focusLost = at == child;
        delete group->takeChild(i);
    }
    // The invisible root carries no database or table data; below it, each name is itself the
    // database.
    const bool top = group == tree->invisibleRootItem();
    const QString database = top ? QString() : group->data(0, kDatabaseRole).toString();
    const QString table = top ? QString() : group->data(0, kTableRole).toString();
    QStringList target;
    target.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names)
        target << QString::fromStdString(name);
    if (sorted) {
        // Names that differ only in case compare as equal at first, so the exact comparison
        // decides: `Item` comes before `item`. Without it their order could change from one fill
        // to the next.
        std::sort(target.begin(), target.end(), [](const QString& a, const QString& b) {
            const int order = a.compare(b, Qt::CaseInsensitive);
            return order != 0 ? order < 0 : a < b;
        });
    }
    // The children left are in the target's order (they were put there by this function), so
    // one pass merges the new names in; a node the server now lists elsewhere moves.
    QHash<QString, QTreeWidgetItem*> existing;
    for (int i = 0; i < group->childCount(); ++i)
        existing.insert(group->child(i)->text(0), group->child(i));
    // Before each step, the children in front of `index` are already right. With children a, c and
    // target a, b, c: a stays, b is not known and is inserted at 1, which pushes c to 2, where the
    // last step finds it in place.
    for (int index = 0; index < target.size(); ++index) {
        const QString& name = target[index];
        QTreeWidgetItem* child = existing.value(name);
        if (child && group->child(index) == child)
            continue;
        // The child is taken out first because insertChild refuses an item that still has a
        // parent.
        if (child)
            group->insertChild(index, group->takeChild(group->indexOfChild(child)));
        else
            addNode(group, kind, name, top ? name : database, table, index);
    }
    // Done last, when the new nodes are in, so that the first top node is the final one.
    if (focusLost && tree->topLevelItemCount() > 0)
        tree->setCurrentItem(tree->topLevelItem(0));
}

// Brings the open part of the tree up to date with the cache. `justRead` is the plan that the
// worker has just finished, or null when the tree is filled from what happens to be cached. Closed
// databases and tables are passed over and keep the children they had. Must not run while the
// worker reads.
void TFrameSQLObjects::fillTree(const TLoadPlan* justRead)
{
    TCacheDatabases& databases = *m_session.Databases;
    if (!justRead && !databases.Loaded())
        return;
    // Adding nodes can expand them, and each expansion would otherwise call RefreshPanel in the
    // middle of this fill.
    m_filling = true;
    tree->setUpdatesEnabled(false);
    std::vector<std::string> names;
    for (const auto& database : databases)
        names.push_back(database->Name);
    syncChildren(tree->invisibleRootItem(), TObjectNode::Database, names, true);

    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        const std::string name = item->text(0).toStdString();
        TCacheDatabase* database = databases.Find(name);
        if (!database || !item->isExpanded())
            continue;
        // A list that was just read is shown even if the cache does not report it as loaded, as
        // with a session that keeps no lists.
        const bool readNow = justRead && contains(justRead->databases, name);
        // One cached list feeds both groups, split by IsView(), so where views are supported both
        // groups wait for the view details.
        if (readNow || (database->Tables.Loaded() &&
                        (!m_session.SupportsViews() || database->Tables.ViewDetailsLoaded()))) {
            std::vector<std::string> tables;
            std::vector<std::string> views;
            for (const auto& table : database->Tables)
                (table->IsView() ? views : tables).push_back(table->Name);
            syncChildren(GroupItem(item, TObjectNode::Tables), TObjectNode::Table, tables, true);
            syncChildren(GroupItem(item, TObjectNode::Views), TObjectNode::View, views, true);
            for (TObjectNode groupKind : {TObjectNode::Tables, TObjectNode::Views}) {
                QTreeWidgetItem* group = GroupItem(item, groupKind);
                for (int t = 0; group && t < group->childCount(); ++t) {
                    QTreeWidgetItem* node = group->child(t);
                    TCacheTable* table = database->Tables.Find(node->text(0).toStdString());
                    if (table && node->isExpanded())
                        fillTable(node, *table, justRead);
                }
            }
        }
        // Routines are marked as loaded for all databases together, unlike tables, which each
        // database marks for itself.
        if (readNow || databases.RoutinesLoaded()) {
            std::vector<std::string> procedures;
            std::vector<std::string> functions;
            for (const auto& routine : database->Routines) {
                if (routine->Kind == TRoutineKind::Procedure)
                    procedures.push_back(routine->Name);
                else if (routine->Kind == TRoutineKind::Function)
                    functions.push_back(routine->Name);
            }
            syncChildren(GroupItem(item, TObjectNode::Procedures), TObjectNode::Procedure,
                         procedures, true);
            syncChildren(GroupItem(item, TObjectNode::Functions), TObjectNode::Function, functions,
                         true);
        }
    }
    m_filling = false;
    // The nodes just added have not met the filter text yet.
    applyFilter(2);
    tree->setUpdatesEnabled(true);
    updateActions();
}

// Fills the groups of one open table or view. The lists keep the cache's order, as the position of
// a field matters. A view has a Fields group only: for the others GroupItem gives null and
// syncChildren does nothing.
void TFrameSQLObjects::fillTable(QTreeWidgetItem* node, TCacheTable& table,
                                 const TLoadPlan* justRead)
{
    const std::pair<std::string, std::string> key(table.Database().Name, table.Name);
    const bool readNow = justRead && std::find(justRead->tables.begin(), justRead->tables.end(),
                                               key) != justRead->tables.end();
    const auto namesOf = [](const auto& list) {
        std::vector<std::string> names;
        for (const auto& item : list)
            names.push_back(item->Name);
        return names;
    };
    if (readNow || table.Fields.Loaded())
        syncChildren(GroupItem(node, TObjectNode::Fields), TObjectNode::Field,
                     namesOf(table.Fields), false);
    if (readNow || table.Indexes.Loaded())
        syncChildren(GroupItem(node, TObjectNode::Indexes), TObjectNode::Index,
                     namesOf(table.Indexes), false);
    if (readNow || table.ForeignKeys.Loaded())
        syncChildren(GroupItem(node, TObjectNode::ForeignKeys), TObjectNode::ForeignKey,
                     namesOf(table.ForeignKeys), false);
    // Whether triggers are loaded is known per database, not per table.
    if (readNow || table.Database().TriggersLoaded())
        syncChildren(GroupItem(node, TObjectNode::Triggers), TObjectNode::Trigger,
                     namesOf(table.Triggers), false);
}

// Writes down what the open nodes need. With `shop` open and its table `orders` open, the plan
// holds database `shop` and the pair (`shop`, `orders`). A table left open below a closed database
// is not included. The plan holds names, not tree items, so the worker can use it without touching
// widgets.
TFrameSQLObjects::TLoadPlan TFrameSQLObjects::plan() const
{
    TLoadPlan out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        if (!item->isExpanded())
            continue;
        const std::string database = item->text(0).toStdString();
        out.databases.push_back(database);
        for (TObjectNode groupKind : {TObjectNode::Tables, TObjectNode::Views}) {
            const QTreeWidgetItem* group = GroupItem(item, groupKind);
            for (int t = 0; group && t < group->childCount(); ++t) {
                if (group->child(t)->isExpanded())
                    out.tables.emplace_back(database, group->child(t)->text(0).toStdString());
            }
        }
    }
    return out;
}

// Tells whether a read for `plan` can be spared. The database list is needed even for an empty
// plan, and so are the routines where the session supports them.
bool TFrameSQLObjects::cacheHolds(const TLoadPlan& plan) const
{
    const TCacheDatabases& databases = *m_session.Databases;
    if (!databases.Loaded() || (m_session.SupportsRoutines() && !databases.RoutinesLoaded()))
        return false;
    for (const std::string& name : plan.databases) {
        const TCacheDatabase* database = databases.Find(name);
        // A database that is no longer in the cache has no list to wait for and does not force a
        // read.
        if (database && (!database->Tables.Loaded() ||
                         (m_session.SupportsViews() && !database->Tables.ViewDetailsLoaded())))
            return false;
    }
    for (const auto& [databaseName, tableName] : plan.tables) {
        TCacheDatabase* database = databases.Find(databaseName);
        const TCacheTable* table = database ? database->Tables.Find(tableName) : nullptr;
        if (!table)
            continue;
        // Indexes are not asked of a view, which has no group to show them.
        if (!table->Fields.Loaded() || (!table->IsView() && !table->Indexes.Loaded()) ||
            (m_session.SupportsTriggers() && !database->TriggersLoaded()))
            return false;
    }
    return true;
}

// Starts a read for the open nodes, or notes the wish when the session or the worker is busy.
// `always` reads even if the cache seems to hold everything.
void TFrameSQLObjects::requestLoad(bool always)
{
    if (m_sessionBusy || IsLoading()) {
        m_loadPending = true;
        updateActions();
        return;
    }
    m_loadPending = false;
    const TLoadPlan next = plan();
    if (!always && cacheHolds(next))
        return;
    startLoad(next, true);
}

// Hands `next` to the worker. `announce` is false for a read that follows straight on another, so
// that a chain of reads sends loadingChanged(true) once at its start and false once at its end.
void TFrameSQLObjects::startLoad(const TLoadPlan& next, bool announce)
{
    // The session's listeners live on the GUI thread: while the worker reads, their calls are
    // posted there.
    m_delivery =
        std::make_unique<TListenerDeliveryScope>(m_session, [](std::function<void()> call) {
            QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
        });
    // Shared by the work and the done callback, so the plan lives as long as either needs it, and
    // finishLoad gets exactly the plan that was read.
    auto loaded = std::make_shared<TLoadPlan>(next);
    TJob job;
    job.work = [&session = m_session, loaded](TJobContext& context) {
        TCacheDatabases& databases = *session.Databases;
        // A list that is there stays: the SQL view points at its databases (a session that
        // keeps no lists would read it anew and free them).
        if (databases.Count() == 0)
            databases.Load();
        if (session.SupportsRoutines())
            databases.LoadRoutines();
        for (const std::string& name : loaded->databases) {
            // Cancelling takes effect between two databases or tables, not within the reading of
            // one.
            context.ThrowIfCancelled();
            if (TCacheDatabase* database = databases.Find(name))
                database->Tables.Load(session.SupportsViews());
        }
        // plan() lists the database of each of these tables too, so the loop above has already
        // loaded the table lists searched here.
        for (const auto& [databaseName, tableName] : loaded->tables) {
            context.ThrowIfCancelled();
            TCacheDatabase* database = databases.Find(databaseName);
            if (!database)
                continue;
            database->LoadTriggers();
            if (TCacheTable* table = database->Tables.Find(tableName)) {
                table->LoadFields();
                table->LoadIndexes();
            }
        }
    };
    job.done = [this, loaded] { finishLoad(loaded.get()); };
    job.cancelled = [this] { finishLoad(nullptr); };
    // Every way a job ends goes through finishLoad, which gives the cache back to the GUI thread.
    // That comes before the rethrow, which leaves this callback at once.
    job.failed = [this](const TJobFailure& failure) {
        finishLoad(nullptr);
        std::rethrow_exception(failure.error);
    };
    m_loader->Start(std::move(job));
    updateActions();
    if (announce)
        emit loadingChanged(true);
}

// Runs when a read has ended; `loaded` is null if it failed or was cancelled, and the tree then
// stays as it is.
void TFrameSQLObjects::finishLoad(const TLoadPlan* loaded)
{
    // Comes first: the worker is done with the cache, so listener calls made from the fill below
    // need no detour through the event queue.
    m_delivery.reset();
    if (loaded) {
        fillTree(loaded);
        // Nodes opened meanwhile, or by the fill (the database of a bound session), need their
        // lists too: the next read starts at once, still holding the session.
        const TLoadPlan next = plan();
        if (m_loadPending || !cacheHolds(next)) {
            // cacheHolds() alone could ask for the same read for ever with a session that keeps no
            // lists. Another read therefore starts only for something the last one did not
            // include: after reading `shop`, a plan with `shop` and `blog` is not covered, while
            // `shop` alone ends the chain.
            bool covered = true;
            for (const std::string& name : next.databases)
                covered = covered && contains(loaded->databases, name);
            for (const auto& table : next.tables)
                covered = covered && std::find(loaded->tables.begin(), loaded->tables.end(),
                                               table) != loaded->tables.end();
            m_loadPending = false;
            if (!covered) {
                startLoad(next, false);
                // Leaves without loadingChanged(false), as the next read has already begun.
                return;
            }
        }
    }
    updateActions();
    emit loadingChanged(false);
}

void TFrameSQLObjects::resumeLoad()
{
    // Waits for the next turn of the event loop, so the caller finishes first. By then the session
    // may be busy again or another read may have started, hence the second look at the conditions.
    // With `this` as context, the call is dropped if the panel is gone.
    QTimer::singleShot(0, this, [this] {
        if (m_loadPending && !m_sessionBusy && !IsLoading())
            RunGuarded([this] { requestLoad(true); });
    });
}

void TFrameSQLObjects::itemExpanded(QTreeWidgetItem* item)
{
    if (m_filling)
        return;
    const TObjectNode kind = KindOf(item);
    // Opening a caption node needs no read of its own, because its list is read along with the
    // database, table or view that it belongs to.
    if (kind != TObjectNode::Database && kind != TObjectNode::Table && kind != TObjectNode::View)
        return;
    RefreshPanel();
}

void TFrameSQLObjects::actRefreshExecute()
{
    // A refresh asked for at a busy moment is dropped, not put off: m_loadPending stays as it is.
    if (m_sessionBusy || IsLoading())
        return;
    m_session.RefreshCache();
    // Sent between the cache's refresh and the new read, so directly connected receivers handle it
    // while no worker uses the cache.
    emit cacheReset();
    RefreshPanel();
}
