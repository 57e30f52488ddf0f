#pragma once

#include "ui/common/form_query_dialog.h"

#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;
class TForeignKey;
class TForeignKeys;
class TCacheTable;

// The foreign-key dialog: creates a foreign key (named fk_<table>_<referenced table> until the
// user changes it), or replaces one (drop and add). Key columns are checked among the table's
// columns, referenced columns among the indexed columns of the referenced table; a replaced key
// lists its own columns first, in key order, on both sides, and keeps a referenced table of
// another database. GUI thread only.
class TFormForeignKey : public TFormQueryDialog {
    Q_OBJECT
public:
    // `keys` (the table's list) and `key` (alter mode) belong to the schema cache and outlive
    // the dialog.
    TFormForeignKey(TMode mode, TForeignKeys& keys, TForeignKey* key, QWidget* parent = nullptr);

    QString BuildSQL() override;
    // Alter mode: the drop that opens the replacing script on servers that drop first, and the
    // old definition to create again should the replacement fail.
    TDropCreateEdit DropCreateEdit() override;
    // OK needs a name and a column checked on each side (or the SQL page shown).
    void UpdateControls() override;

    QLabel* labName;
    QLineEdit* edName;
    QLabel* labOnDelete;
    QComboBox* cbxOnDelete;
    QLabel* labOnUpdate;
    QComboBox* cbxOnUpdate;
    QTabWidget* pcMain;
    QWidget* tshKeyFields;
    QWidget* tshReferences;
    QListWidget* lvKeyFields;
    QLabel* labTable;
    QComboBox* cbxReferences;
    QListWidget* lvForeignKeyFields;

private:
    // Item data of a referenced-table entry: the table's name (Qt::UserRole holds its database).
    static constexpr int kTableRole = Qt::UserRole + 1;

    // The entry of the table `name` in `database` (this table's database when empty), or -1.
    int referenceEntry(const std::string& database, const std::string& name) const;
    std::string referencedDatabaseName() const;
    QString referencedTableName() const;
    // The chosen referenced table, its database's table list read first; null when none.
    TCacheTable* referencedTable() const;
    void fillReferencedColumns();

    TForeignKeys& m_keys;
    TForeignKey* m_key;
};
