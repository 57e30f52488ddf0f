#pragma once

#include "schema/form_query_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class TCacheIndex;
class TCacheIndexes;

// The index dialog: creates an index, or replaces one (drop and add). The columns are checked
// in a list of the table's columns, each with an optional prefix length; the index lists them in
// table order. GUI thread only.
class TFormIndex : public TFormQueryDialog {
    Q_OBJECT
public:
    enum Column { kColCheck, kColField, kColType, kColLength, kColumns };

    // `indexes` (the table's list) and `index` (alter mode) belong to the schema cache and
    // outlive the dialog.
    TFormIndex(TMode mode, TCacheIndexes& indexes, TCacheIndex* index, QWidget* parent = nullptr);

    QString BuildSQL() override;
    void UpdateControls() override;

    QLabel* labName;
    QLineEdit* edName;
    QLabel* labType;
    QComboBox* cbxType;
    QLabel* labMethod;
    QComboBox* cbxMethod;
    QTreeWidget* dbg;

private:
    TCacheIndexes& m_indexes;
    TCacheIndex* m_index;
};
