#pragma once

#include "core/export/export_format.h"
#include "ui/common/engine_run.h"

#include <QDialog>
#include <QString>
#include <cstdint>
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

// What an export writes: the whole table `Table` of `Database`, or, when Table is empty, the rows
// of the statement `Sql` run again in `Database` (empty: no current database).
struct TExportSource {
    std::string Database;
    std::string Table;
    std::string Sql;
};

// The folder of a proposed export file: the user's documents folder when it exists, else the
// home.
QString ExportFolder();
// The file an export proposes for `name` (a table or "query"): the name made safe as a file name
// (path separators, control characters and the characters no file system takes become "_", a
// leading "." too; an empty result is "export"; at most 200 bytes of UTF-8) plus the format's
// extension, in `folder`.
QString ProposedExportFile(const QString& folder, const QString& name, TExportFormat format);
// The extension of a format's files, without the dot: "csv", "tsv", "json", "jsonl", "sql".
QString ExportExtension(TExportFormat format);
// A delimiter or quote the user typed: one byte, or "tab" / "\t" for a tab. False otherwise.
bool ParseDelimiterText(const QString& text, char& out);

// How an export run ended.
struct TExportOutcome {
    enum class TEnd { Succeeded, Failed, Cancelled };
    TEnd End = TEnd::Failed;
    uint64_t Rows = 0;
    uint64_t Bytes = 0;
    // The file written; empty unless the run succeeded.
    std::string Path;
    std::string Error;
};

// The dialog that exports a table or a statement's rows to a file: format (CSV, TSV, JSON, JSON
// lines, SQL inserts), the CSV options, binary values as hex or Base64, the file; then a progress
// page with elapsed time and Cancel, and a report that says whether the file was written. The run
// streams the rows straight into the file on a worker thread, on a session of the dialog's own
// opened from the workspace session's parameters; the workspace's session is never used. A
// failed or cancelled run leaves no file (an earlier file at the name stays as it was). GUI thread
// only.
class TFormExport : public QDialog {
    Q_OBJECT
public:
    TFormExport(const TCacheConnection& session, TExportSource source, QWidget* parent = nullptr);
    // Cancels a running export and waits for it.
    ~TFormExport() override;

    bool IsRunning() const { return m_running; }
    bool RunEnded() const { return m_runEnded; }
    const TExportOutcome& Outcome() const { return m_outcome; }
    // The options the controls describe (Cancel not set).
    TExportOptions Options() const;

    void Translate();

    QStackedWidget* nb;
    QWidget* pageOptions;
    QComboBox* cbxFormat;
    QLineEdit* edDelimiter;
    QLineEdit* edQuote;
    QCheckBox* chkHeader;
    QLineEdit* edNullText;
    QComboBox* cbxBinary;
    QLineEdit* edFileName;
    QToolButton* butFileName;

    QWidget* pageProgress;
    QLabel* labProgress;
    QProgressBar* pbMain;
    QLabel* labElapsed;
    QPlainTextEdit* memReport;

    QPushButton* butCancel;
    QPushButton* butExport;

    // Asks for the output file (the file name button); tests replace it. Returns empty for none.
    std::function<QString(QWidget* parent, const QString& current)> ChooseFile;

protected:
    void reject() override;

private:
    void createOptionsPage();
    void createProgressPage();
    void formatChanged();
    void updateControls();
    void butExportClick();
    // Whether the options can be used and the file may be written (an existing file is replaced
    // only after a Yes); tells the user why not.
    bool checkInput(const TExportOptions& options);
    void run(const TExportOptions& options);
    void runEnded();
    void warn(const QString& text);

    // constant after construction
    TSessionRecipe m_recipe;
    TExportSource m_source;

    TJobRunner* m_runner;
    TRunProgress* m_progress;
    std::vector<QLabel*> m_labels;
    bool m_running = false;
    bool m_runEnded = false;
    TExportOutcome m_outcome;
};

// Shows the dialog modally over `parent` and frees it when it closes.
void RunExportDialog(const TCacheConnection& session, TExportSource source, QWidget* parent);
