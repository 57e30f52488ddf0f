#pragma once

#include "ui/common/form_query_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class TFrameSQLEditor;
class TTrigger;
class TTriggerList;

// The trigger dialog: creates a trigger on a table (its name proposed from the table, timing
// and event until the user edits it) or replaces one (drop and create in one script, the name
// kept). GUI thread only.
class TFormTrigger : public TFormQueryDialog {
    Q_OBJECT
public:
    // `triggers` (the table's list) and `trigger` (alter mode) belong to the schema cache and
    // outlive the dialog.
    TFormTrigger(TMode mode, TTriggerList& triggers, TTrigger* trigger, QWidget* parent = nullptr);

    QString BuildSQL() override;
    // Alter mode: the drop that opens the replacing script on servers that drop first, and the
    // old definition to create again should the replacement fail.
    TDropCreateEdit DropCreateEdit() override;
    void UpdateControls() override;

    QLabel* labName;
    QLineEdit* edName;
    QLabel* labTime;
    QComboBox* cbxTime;
    QLabel* labEvent;
    QComboBox* cbxEvent;
    QWidget* panSQL;
    TFrameSQLEditor* edBody;

private:
    void proposeName();

    TTriggerList& m_triggers;
    TTrigger* m_trigger;
};
