#pragma once

#include "ui/schema/form_structure_dialog.h"

class TCacheTable;

// The structure window of one table or view: its create statement under a comment line naming
// it. GUI thread only.
class TFormTableStruct : public TFormStructureDialog {
    Q_OBJECT
public:
    // `table` outlives the window.
    explicit TFormTableStruct(TCacheTable& table, QWidget* parent = nullptr);

    // Reads the create statement (busy cursor); a failed read keeps the earlier text.
    QString BuildText() override;
    // "table structure - db.name.sql" ("view ..." for views), every part made safe.
    QString FileName() override;

private:
    QString kindWord() const;

    TCacheTable& m_table;
};
