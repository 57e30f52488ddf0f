#pragma once

#include <functional>
#include <string>

class QWidget;

// The object dialogs (database, table, view, routine, field, index, foreign key, trigger) as a
// window that may not include them asks for one: by kind and names. The shell hands such a window
// a runner that opens the dialogs of the schema browser.

enum class TObjectDialogKind {
    Database,
    Table,
    View,
    Procedure,
    Function,
    Field,
    Index,
    ForeignKey,
    Trigger,
};

struct TObjectDialogRequest {
    TObjectDialogKind kind = TObjectDialogKind::Table;
    // Alter (modify) the object `name`; else create one.
    bool alter = false;
    // The database of every kind but Database.
    std::string database;
    // The table of a field, index, foreign key or trigger.
    std::string table;
    std::string name;
};

// Runs the dialog of `request` modally over `parent`; true when the user confirmed and its
// statements ran. GUI thread only.
using TObjectDialogRunner =
    std::function<bool(const TObjectDialogRequest& request, QWidget* parent)>;
