#pragma once

#include <QDialog>
#include <string>

class QPushButton;
class QsciScintilla;
class TMyQuery;

// The "Query Report" window: a script, its result set and its message line as fixed-width text
// in a read-only editor, with the buttons OK and Close (both close the window).
class TFormQueryReport : public QDialog {
    Q_OBJECT
public:
    explicit TFormQueryReport(QWidget* parent = nullptr);
    ~TFormQueryReport() override;

    // Replaces the shown text.
    void SetReportText(const std::string& text);
    void Translate();

    QsciScintilla* edReport;
    QPushButton* butOK;
    QPushButton* butClose;
};

// Builds the report of `script`, `dataset` (may be null) and `message` with spaces compressed into
// tabs and bars between columns, and shows it in a TFormQueryReport modally.
void ShowQueryReport(QWidget* parent, const std::string& script, TMyQuery* dataset,
                     const std::string& message);
