#pragma once

#include "core/shell/cancel.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <string>

class QBoxLayout;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QTimer;
class QWidget;

// The progress part of a window's long run: the current step (labProgress, word-wrapped), the bar
// (pbMain, 0..100, at 0), the elapsed time (labElapsed, every quarter second while the clock runs)
// and the report (memReport, read-only). The widgets are children of `parent`, added to `layout`
// in that order, the report with `reportStretch`; each has its objectName and accessible name. The
// elapsed time is shown in the text of translation key `elapsedKey` ("%s" is the time). The window
// keeps what is its own: the texts of its outcomes, Cancel, the buttons. GUI thread only.
class TRunProgress : public QObject {
    Q_OBJECT
public:
    TRunProgress(QWidget* parent, QBoxLayout* layout, std::string elapsedKey,
                 int reportStretch = 1);

    // A run starts: the report is emptied, the bar goes to 0, `stepText` (when not empty) becomes
    // the step, and the clock starts from 0:00.
    void Start(const QString& stepText = {});
    // A progress report of the run: `message`, when not empty, becomes the step; `percent`, when
    // not negative, moves the bar (clamped to 0..100, rounded).
    void ShowProgress(const std::string& message, double percent);
    // ShowProgress as a job's progress callback (TJob::progress).
    TProgressFn Reporter()
    {
        return [this](const std::string& message, double percent) {
            ShowProgress(message, percent);
        };
    }
    // The run ended: the clock stops and shows the final elapsed time.
    void End();
    // Shows `report` in the report box and its first line as the step; the bar goes to 100 when
    // the run `succeeded` (else it stays where the run left it).
    void ShowReport(const QString& report, bool succeeded);
    // Whether the clock runs (between Start and End).
    bool IsTiming() const;

    QLabel* labProgress;
    QProgressBar* pbMain;
    QLabel* labElapsed;
    QPlainTextEdit* memReport;

private:
    void showElapsed();

    // constant after construction
    std::string m_elapsedKey;

    QTimer* m_clock;
    QElapsedTimer m_elapsed;
};
