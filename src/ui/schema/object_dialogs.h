#pragma once

#include "ui/common/object_dialog.h"

class TCacheConnection;

// Opens the schema browser's dialog that `request` names over `parent`, on the objects of
// `session`'s cache (the lists it needs are read first when they are not loaded). False, without
// a dialog, when the database, table or object is not found, or when the user cancelled.
bool RunObjectDialog(TCacheConnection& session, const TObjectDialogRequest& request,
                     QWidget* parent);
