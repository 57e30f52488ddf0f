#pragma once

#include "ui/common/form_query_dialog.h"

class QComboBox;
class QPushButton;
class QLabel;
class QLineEdit;
class QTreeWidget;
class TCacheIndex;
class TCacheIndexes;

// The index dialog: creates an index, or replaces one (drop and add in one statement). The
// columns are checked in a list of the table's columns, each with an optional prefix length; an
// existing index's parts come first in their order. The index lists the checked rows in list
// order, which Up and Down change. GUI thread only.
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
    QPushButton* butUp = nullptr;
    QPushButton* butDown = nullptr;

private:
    // Item data of a row that stands for a part of the edited index: the part's position.
    static constexpr int kPartRole = Qt::UserRole + 1;

    // Moves the current row `step` rows down (up when negative) within the list.
    void moveCurrent(int step);

    TCacheIndexes& m_indexes;
    TCacheIndex* m_index;
};
