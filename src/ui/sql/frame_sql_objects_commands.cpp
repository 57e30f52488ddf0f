// The commands of the object tree's menus: Create, Alter and Drop (TFrameSQLObjects).

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "ui/common/errors.h"
#include "ui/common/message_box.h"
#include "ui/common/translate.h"
#include "ui/sql/frame_sql_objects.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStyle>

namespace {

// Reads a node's role as UTF-8. A role that was never set gives an empty string, which
// runObjectDialog tests to find requests without a database.
std::string text(const QTreeWidgetItem* item, int role)
{
    return item->data(0, role).toString().toStdString();
}

} // namespace

// A group and its items lead to the same family, so Tables and Table both find the table menu. The
// result points into m_families and holds only while that vector keeps its elements in place.
const TFrameSQLObjects::TFamily* TFrameSQLObjects::familyOf(TObjectNode kind) const
{
    for (const TFamily& family : m_families) {
        if (family.group == kind || family.item == kind)
            return &family;
    }
    return nullptr;
}

// Falls back to the first family when no node is focused or its kind has no menu, as for the
// groups of a table that are not listed. m_families must therefore never be empty.
const TFrameSQLObjects::TFamily& TFrameSQLObjects::focusedFamily() const
{
    const QTreeWidgetItem* item = tree->currentItem();
    const TFamily* family = item ? familyOf(KindOf(item)) : nullptr;
    return family ? *family : m_families.front();
}

QMenu* TFrameSQLObjects::focusedMenu()
{
    return focusedFamily().menu;
}

QAction* TFrameSQLObjects::CreateAction(TObjectNode kind) const
{
    const TFamily* family = familyOf(kind);
    return family ? family->create : nullptr;
}

QAction* TFrameSQLObjects::AlterAction(TObjectNode kind) const
{
    const TFamily* family = familyOf(kind);
    return family ? family->alter : nullptr;
}

// The menus gain their commands once. A later call swaps only the runner, because a create action
// on the first family shows that the commands exist already.
void TFrameSQLObjects::SetObjectDialogs(TObjectDialogRunner runner)
{
    m_objectDialogs = std::move(runner);
    if (!m_objectDialogs || m_families.front().create)
        return;
    // Action names: "actCreate", or "actAlter" ("actModify" for the parts of a table), and the
    // menu's name without "pop".
    for (TFamily& family : m_families) {
        const QString noun = family.menu->objectName().mid(3);
        const bool tablePart =
            family.group == TObjectNode::Fields || family.group == TObjectNode::Indexes ||
            family.group == TObjectNode::ForeignKeys || family.group == TObjectNode::Triggers;
        family.create = new QAction(this);
        family.create->setObjectName(QStringLiteral("actCreate") + noun);
        family.create->setIcon(QApplication::style()->standardIcon(QStyle::SP_FileIcon));
        // Both new actions go in front of Drop, Create first, so each menu reads Create, Alter,
        // Drop.
        family.menu->insertAction(family.drop, family.create);
        connect(family.create, &QAction::triggered, this,
                [this] { RunGuarded([this] { runObjectDialog(false); }); });
        // The database family keeps a null alter, so code that walks the families has to test that
        // pointer.
        if (family.group == TObjectNode::Database)
            continue;
        family.alter = new QAction(this);
        family.alter->setObjectName(
            (tablePart ? QStringLiteral("actModify") : QStringLiteral("actAlter")) + noun);
        family.menu->insertAction(family.drop, family.alter);
        connect(family.alter, &QAction::triggered, this,
                [this] { RunGuarded([this] { runObjectDialog(true); }); });
    }
    Translate();
    updateActions();
}

// Builds the request from the focused node and refreshes only when the runner returns true. The
// name stays empty for Create, since the new object has none yet.
void TFrameSQLObjects::runObjectDialog(bool alter)
{
    if (!m_objectDialogs || m_sessionBusy || IsLoading())
        return;
    const TFamily& family = focusedFamily();
    const QTreeWidgetItem* item = tree->currentItem();
    // A group shares the family of its items but is no object itself: with Tables focused the
    // family is the table one, yet its item kind is Table, so Alter stops here.
    if (alter && (!item || KindOf(item) != family.item))
        return;
    TObjectDialogRequest request;
    request.kind = family.dialog;
    request.alter = alter;
    if (item) {
        request.database = text(item, kDatabaseRole);
        request.table = text(item, kTableRole);
    }
    if (alter)
        request.name = item->text(0).toStdString();
    // Only a new database can do without an owner; any other request with an empty database is
    // dropped.
    if (request.kind != TObjectDialogKind::Database && request.database.empty())
        return;
    if (m_objectDialogs(request, this))
        actRefreshExecute();
}

// Depends on the focused node, the session's state and the runner, so it has to run again whenever
// one of them changes. The base class settles Paste first.
void TFrameSQLObjects::updateActions()
{
    TFrameSQLPanel::updateActions();
    const QTreeWidgetItem* item = tree->currentItem();
    const bool free = !m_sessionBusy && !IsLoading();
    const TObjectNode kind = item ? KindOf(item) : TObjectNode::Tables;
    const std::pair<QAction*, TObjectNode> drops[] = {
        {actDropDatabase, TObjectNode::Database}, {actDropTable, TObjectNode::Table},
        {actDropView, TObjectNode::View},         {actDropProcedure, TObjectNode::Procedure},
        {actDropFunction, TObjectNode::Function}, {actDropField, TObjectNode::Field},
        {actDropIndex, TObjectNode::Index},       {actDropForeignKey, TObjectNode::ForeignKey},
        {actDropTrigger, TObjectNode::Trigger},
    };
    for (const auto& [action, dropKind] : drops) {
        // A session bound to one database may not drop it, while the objects inside stay
        // droppable.
        const bool bound = dropKind == TObjectNode::Database && m_session.IsDatabaseBound;
        action->setEnabled(free && item && kind == dropKind && !bound);
    }
    actRefresh->setEnabled(free);
    // Without a runner the create and alter pointers may still be null, so the loop below must not
    // be reached.
    if (!m_objectDialogs)
        return;
    const TFamily& focused = focusedFamily();
    // Fields, indexes, foreign keys and triggers are made and changed on tables, not views.
    const QTreeWidgetItem* owner = item && KindOf(item) == focused.item ? item->parent() : item;
    // Now at the group, one step up gives the object that owns it. A field of a view climbs Field,
    // Fields, View and turns onTable false; a table climbs to its database, and a database has no
    // owner, so both leave it true.
    owner = owner ? owner->parent() : nullptr;
    const bool onTable = !owner || KindOf(owner) != TObjectNode::View;
    for (const TFamily& family : m_families) {
        const bool shown = &family == &focused;
        const bool database = family.group == TObjectNode::Database;
        // Create needs a focused node to tell where the object goes, except for a database, which
        // can be made in an empty tree.
        family.create->setEnabled(shown && free && onTable &&
                                  (database ? !m_session.IsDatabaseBound : item != nullptr));
        if (family.alter)
            family.alter->setEnabled(shown && free && onTable && item &&
                                     KindOf(item) == family.item);
    }
}

// Finds the cached object behind the focused node, prepares a question and a deferred drop, and
// runs the drop only after a yes. If the cache no longer knows the name, drop stays empty and
// nothing happens.
void TFrameSQLObjects::dropFocused()
{
    QTreeWidgetItem* item = tree->currentItem();
    if (!item || m_sessionBusy || IsLoading())
        return;
    const TObjectNode kind = KindOf(item);
    const std::string name = item->text(0).toStdString();
    TCacheDatabase* database = m_session.Databases->Find(text(item, kDatabaseRole));
    TCacheTable* table = database ? database->Tables.Find(text(item, kTableRole)) : nullptr;
    if (!database)
        return;
    const char* question = nullptr;
    std::function<TQueryLogItem()> drop;
    // Wraps finished SQL for later: the text is built while the cached object is at hand, and the
    // inner lambda owns its copy, so it outlives the switch.
    const auto run = [this](std::string sql) {
        return [this, sql = std::move(sql)] {
            return m_session.Execute(sql, {.continueOnError = true, .showBusyCursor = true});
        };
    };
    switch (kind) {
    case TObjectNode::Database:
        question = "messages.drop_database";
        drop = [this, database] { return m_session.Databases->DropDatabase(*database); };
        break;
    case TObjectNode::Table:
    case TObjectNode::View:
        // Tables and views share one cache list, so only the question differs.
        if (TCacheTable* object = database->Tables.Find(name)) {
            question = kind == TObjectNode::Table ? "messages.drop_table" : "messages.drop_view";
            drop = run(database->Tables.DropTableSQL(*object));
        }
        break;
    case TObjectNode::Procedure:
    case TObjectNode::Function: {
        // A procedure and a function may bear the same name in one database, so the lookup needs
        // the kind as well.
        const TRoutineKind routineKind =
            kind == TObjectNode::Procedure ? TRoutineKind::Procedure : TRoutineKind::Function;
        if (const TRoutine* routine = database->Routines.Find(name, routineKind)) {
            question = kind == TObjectNode::Procedure ? "messages.drop_procedure"
                                                      : "messages.drop_function";
            drop = [database, routine] { return database->Routines.DropRoutine(*routine); };
        }
        break;
    }
    case TObjectNode::Field:
        if (const TCacheField* field = table ? table->Fields.Find(name) : nullptr) {
            question = "messages.drop_field";
            drop = [table, field] { return table->Fields.DropColumn(*field); };
        }
        break;
    case TObjectNode::Index:
        if (const TCacheIndex* index = table ? table->Indexes.Find(name) : nullptr) {
            question = "messages.drop_index";
            drop = run(table->Indexes.DropIndexSQL(*index));
        }
        break;
    case TObjectNode::ForeignKey:
        if (const TForeignKey* key = table ? table->ForeignKeys.Find(name) : nullptr) {
            question = "messages.drop_foreign_key";
            drop = run(table->ForeignKeys.DropForeignKeySQL(*key));
        }
        break;
    case TObjectNode::Trigger:
        if (const TTrigger* trigger = table ? table->Triggers.Find(name) : nullptr) {
            question = "messages.drop_trigger";
            drop = run(table->Triggers.DropTriggerSQL(*trigger));
        }
        break;
    default:
        break;
    }
    // The question is null exactly when drop is empty, so testing drop first keeps a null key away
    // from FormatKey.
    if (!drop || !ConfirmYesNo(this, FormatKey(question, item->text(0))))
        return;
    // Some drops hold pointers into the cache, so this has to run before the refresh, which may
    // discard that cache.
    const TQueryLogItem result = drop();
    if (result.Error.Number != 0) {
        ShowMySQLError(result.Error, this);
        return;
    }
    actRefreshExecute();
}
