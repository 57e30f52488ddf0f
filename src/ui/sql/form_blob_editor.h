#pragma once

#include <optional>
#include <string>
#include <string_view>

class QWidget;
class TCacheConnection;
class TCacheTable;
struct TFieldInfo;

// The BLOB editor: shows one large-object value as a picture, as text, as a binary notice or as
// NULL, loads it from and saves it to files, and writes it back. Both entry points run the window
// modally and return QDialog::Accepted or QDialog::Rejected.

// Direct mode (result grid): `value` is the cell as the dataset holds it (nullopt for NULL). On
// Accepted, `value` holds exactly what the user applied; the caller stores it in its dataset's
// cached updates. `field` describes the column (name for the caption, kind, binary flag).
int EditBlobDirect(QWidget* parent, const TFieldInfo& field, std::optional<std::string>& value);

// Table mode (table data view): reads the cell `column` of the current row of the table's
// PageDataSet with SelectCellSQL through `session`; when that read fails, returns Rejected without
// showing a window. Apply writes the value with UpdateCellSQL; a failed write, or one that changed
// no row, is shown to the user and the editor stays open.
int EditBlobTable(QWidget* parent, TCacheConnection& session, TCacheTable& table,
                  std::string_view column);
