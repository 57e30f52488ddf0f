/*
 * Opens the create or alter dialog for one schema object and reports whether it was accepted.
 * RunObjectDialog walks down the cache, from databases to tables to the object, loading each list
 * before it searches it. Objects that belong to a table are passed on to runTableObjectDialog once
 * that table is found. Altering needs an existing object, while creating passes null to the
 * dialog.
 */
#include "ui/schema/object_dialogs.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "ui/schema/form_edit_database.h"
#include "ui/schema/form_field.h"
#include "ui/schema/form_foreign_key.h"
#include "ui/schema/form_index.h"
#include "ui/schema/form_routine.h"
#include "ui/schema/form_table.h"
#include "ui/schema/form_trigger.h"
#include "ui/schema/form_view.h"

namespace {

// Runs the dialog modally; closing it in any way other than accepting counts as a cancel. The
// dialogs are locals of the callers, so they are gone when the result is returned.
bool confirmed(QDialog& dialog)
{
    return dialog.exec() == QDialog::Accepted;
}

// The dialogs of the objects of one table.
bool runTableObjectDialog(TCacheTable& table, const TObjectDialogRequest& request,
                          TFormDialog::TMode mode, QWidget* parent)
{
    const bool alter = request.alter;
    switch (request.kind) {
    case TObjectDialogKind::Field: {
        // The list is loaded before the search, since an unread list would make an existing field
        // look missing.
        table.LoadFields();
        TCacheField* field = alter ? table.Fields.Find(request.name) : nullptr;
        if (alter && !field)
            return false;
        TFormField dialog(mode, table.Fields, field, parent);
        return confirmed(dialog);
    }
    case TObjectDialogKind::Index: {
        table.LoadIndexes();
        TCacheIndex* index = alter ? table.Indexes.Find(request.name) : nullptr;
        if (alter && !index)
            return false;
        TFormIndex dialog(mode, table.Indexes, index, parent);
        return confirmed(dialog);
    }
    case TObjectDialogKind::ForeignKey: {
        // Foreign keys have no load call of their own here: the fields are loaded, then the keys
        // are searched.
        table.LoadFields();
        TForeignKey* key = alter ? table.ForeignKeys.Find(request.name) : nullptr;
        if (alter && !key)
            return false;
        TFormForeignKey dialog(mode, table.ForeignKeys, key, parent);
        return confirmed(dialog);
    }
    case TObjectDialogKind::Trigger: {
        // Triggers are loaded through the database, not the table, though the search below uses
        // the table's own list.
        table.Database().LoadTriggers();
        TTrigger* trigger = alter ? table.Triggers.Find(request.name) : nullptr;
        if (alter && !trigger)
            return false;
        TFormTrigger dialog(mode, table.Triggers, trigger, parent);
        return confirmed(dialog);
    }
    // Reached only by a kind that neither switch handles; the kinds above the table level are
    // dealt with in RunObjectDialog.
    default:
        return false;
    }
}

} // namespace

bool RunObjectDialog(TCacheConnection& session, const TObjectDialogRequest& request,
                     QWidget* parent)
{
    const TFormDialog::TMode mode =
        request.alter ? TFormDialog::TMode::Alter : TFormDialog::TMode::Create;
    // Handled before any lookup, because this dialog works on the session itself; the request's
    // name and alter flag play no part in finding an object.
    if (request.kind == TObjectDialogKind::Database) {
        TFormEditDatabase dialog(session, parent);
        return confirmed(dialog);
    }
    session.Databases->Load();
    TCacheDatabase* database = session.Databases->Find(request.database);
    if (!database)
        return false;
    // The session tells whether the server supports views, and the load takes that into account.
    database->Tables.Load(session.SupportsViews());
    switch (request.kind) {
    case TObjectDialogKind::Table: {
        TCacheTable* table = request.alter ? database->Tables.Find(request.name) : nullptr;
        if (request.alter && !table)
            return false;
        TFormTable dialog(mode, *database, table, parent);
        dialog.UpdateControls();
        return confirmed(dialog);
    }
    case TObjectDialogKind::View: {
        // Views are found in the same list as tables, by name.
        TCacheTable* view = request.alter ? database->Tables.Find(request.name) : nullptr;
        if (request.alter && !view)
            return false;
        TFormView dialog(mode, database->Tables, view, parent);
        return confirmed(dialog);
    }
    case TObjectDialogKind::Procedure:
    case TObjectDialogKind::Function: {
        session.Databases->LoadRoutines();
        const TRoutineKind kind = request.kind == TObjectDialogKind::Function
                                      ? TRoutineKind::Function
                                      : TRoutineKind::Procedure;
        // The kind is part of the key: in MySQL a procedure and a function of one database may
        // have the same name.
        TRoutine* routine = request.alter ? database->Routines.Find(request.name, kind) : nullptr;
        if (request.alter && !routine)
            return false;
        TFormRoutine dialog(mode, database->Routines, kind, routine, parent);
        return confirmed(dialog);
    }
    default: {
        // Two names are in play: request.table finds the owning table here, and request.name then
        // finds the object inside it. Without the table no dialog opens.
        TCacheTable* table = database->Tables.Find(request.table);
        return table && runTableObjectDialog(*table, request, mode, parent);
    }
    }
}
