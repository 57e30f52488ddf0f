#pragma once

#include "ui/common/form_query_dialog.h"

#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class TCacheDatabase;
class TCacheTable;

// The table dialog: creates a table (with the placeholder column; real columns are added in the
// table browser) or changes a table's name, engine, character set and collation, row format,
// comment and options. Engines are those the server supports (alias names left out); an engine
// without a code of its own (Aria) is written by its name. GUI thread only.
class TFormTable : public TFormQueryDialog {
    Q_OBJECT
public:
    // `database` and `table` (alter mode) belong to the session's schema cache and outlive the
    // dialog.
    TFormTable(TMode mode, TCacheDatabase& database, TCacheTable* table, QWidget* parent = nullptr);

    // CreateTableSQL or AlterTableSQL for the entries.
    QString BuildSQL() override;
    // A rename plus alter: renaming back when the alter fails keeps the edit retry-safe.
    TDropCreateEdit DropCreateEdit() override;
    // OK needs a name (or the SQL page shown).
    void UpdateControls() override;

    // The name the user confirmed; set when OK succeeded.
    QString ResultName() const { return m_resultName; }

    QLineEdit* edName;
    QTabWidget* AdvPageControl1;
    QWidget* tshProperties;
    QLabel* labName;
    QLabel* labEngine;
    QComboBox* cbxEngines;
    QLabel* labCharset;
    QComboBox* cbxCharsets;
    QLabel* labCollation;
    QComboBox* cbxCollations;
    QLabel* labRowFormat;
    QComboBox* cbxRowFormat;
    QLabel* labComment;
    QLineEdit* edComment;
    QGroupBox* gbOptions;
    QCheckBox* chkPackKeys;
    QComboBox* cbxPackkeys;
    QCheckBox* chkChecksum;
    QCheckBox* chkDelayKeyWrite;

private:
    void fillEngines();
    void fillCharsets();
    void charsetChanged();
    void loadTable();
    void accepted();

    TCacheDatabase& m_database;
    TCacheTable* m_table;
    // The names behind the engine entries ("" for the default entry of old servers).
    QStringList m_engineNames;
    // The collations behind the collation entries.
    QStringList m_collationNames;
    bool m_fixedEngines = false;
    // The engine and row format boxes as an alter showed them first: an alter writes a clause
    // only for a box the user changed (-1 in create mode).
    int m_loadedEngine = -1;
    int m_loadedRowFormat = -1;
    QString m_resultName;
};
