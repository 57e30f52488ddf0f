#pragma once

#include <QString>

class TFormMain;

// Opens the connection manager, the profile dialog of the first profile, a workspace of that
// profile and its SQL view (result below the editor, after a select over "products") in turn and
// saves a picture of each into `folder` (connection-manager.png, profile-dialog.png,
// profile-dialog-options.png, workspace.png, sql-editor.png). Message boxes are answered
// and reported on stderr instead of being shown. Returns 0 when every picture was saved.
int RunScreenshotTour(TFormMain& window, const QString& folder);
