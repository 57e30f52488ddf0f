#pragma once

#include "core/export/importer.h"
#include "ui/common/engine_run.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class TCacheConnection;
class TJobRunner;
class TRunProgress;

// How an import run ended.
struct TImportOutcome {
    enum class TEnd { Succeeded, Failed, Cancelled };
    TEnd End = TEnd::Failed;
    // What was stored and what was left out (Succeeded only).
    TImportResult Result;
    std::string Error;
    // The line of the record the server refused (Failed only; 0 when none is known).
    uint64_t Line = 0;
    // The rows that stayed in a table that cannot roll back (Failed and Cancelled; 0 when none,
    // TImportError::kStoredUnknown when the server could not count them).
    uint64_t Stored = 0;
};

// The report of an import in the texts of translation group "form_import": one line that says
// whether it succeeded, the rows stored, the rejected records and the server's warnings with
// their line numbers, and why insert statements were used instead of "load data local infile".
QString ImportReport(const TImportOutcome& outcome, const std::string& table);

// The dialog that imports a CSV or TSV file into an existing table of `database`: file, format,
// header line, the CSV options, how binary values are written, the table; then a progress page
// with elapsed time and Cancel, and a report of the records left out with their line numbers.
// The import runs on a worker thread on a connection of its own (only it may send the one chosen
// file), in one transaction; the workspace's session is never used. GUI thread only.
class TFormImport : public QDialog {
    Q_OBJECT
public:
    // `tables`: the tables offered (the table box takes any name too); `table` the one proposed.
    TFormImport(const TCacheConnection& session, std::string database, const QStringList& tables,
                const QString& table, QWidget* parent = nullptr);
    // Cancels a running import and waits for it.
    ~TFormImport() override;

    bool IsRunning() const { return m_running; }
    bool RunEnded() const { return m_runEnded; }
    const TImportOutcome& Outcome() const { return m_outcome; }
    // The tables that rows were stored in by the runs of this dialog so far.
    const QStringList& FilledTables() const { return m_filledTables; }
    // The options the controls describe (Cancel not set).
    TImportOptions Options() const;

    void Translate();

    QStackedWidget* nb;
    QWidget* pageOptions;
    QLineEdit* edFileName;
    QToolButton* butFileName;
    QComboBox* cbxFormat;
    QCheckBox* chkHeader;
    QLineEdit* edDelimiter;
    QLineEdit* edQuote;
    QLineEdit* edNullText;
    QComboBox* cbxBinary;
    QComboBox* cbxTable;

    QWidget* pageProgress;
    QLabel* labProgress;
    QProgressBar* pbMain;
    QLabel* labElapsed;
    QPlainTextEdit* memReport;

    QPushButton* butCancel;
    QPushButton* butImport;

    // Asks for the file to import (the file name button); tests replace it. Empty for none.
    std::function<QString(QWidget* parent, const QString& current)> ChooseFile;

protected:
    void reject() override;

private:
    void createOptionsPage();
    void createProgressPage();
    void updateControls();
    void butImportClick();
    // Imports with `options` (their CreateColumns, when given, make the new target table first).
    void run(const TImportOptions& options);
    void runEnded();
    void warn(const QString& text);

    // constant after construction
    TSessionRecipe m_recipe;
    std::string m_database;

    TJobRunner* m_runner;
    TRunProgress* m_progress;
    std::vector<QLabel*> m_labels;
    std::string m_table;
    // The tables the target database held when the dialog opened: another name is a new table.
    QStringList m_tables;
    bool m_running = false;
    bool m_runEnded = false;
    TImportOutcome m_outcome;
    QStringList m_filledTables;
};

// Shows the dialog modally over `parent` and frees it when it closes. Returns the tables that
// rows were stored in, so a view showing one of them can read it again.
QStringList RunImportDialog(const TCacheConnection& session, const std::string& database,
                            const QStringList& tables, const QString& table, QWidget* parent);
