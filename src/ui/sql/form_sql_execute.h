#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class TCacheConnection;
class TSqlRun;
struct TRunStatement;
struct TRunSummary;

// The progress window of "Execute from file": runs a script file on a thread of its own,
// statement by statement as it is read (any size in bounded memory), going on after failures,
// with the share of the file done on a label and a bar, and a Stop button. Every statement is
// written to the session's query log. GUI thread only.
class TFormSQLExecute : public QDialog {
    Q_OBJECT
public:
    TFormSQLExecute(TCacheConnection& session, const QString& path, QWidget* parent = nullptr);
    ~TFormSQLExecute() override;

    // Shows the window and runs the file; returns when the run has ended (or could not start).
    void Run();
    // Asks the run to stop.
    void Stop();
    // The end of the last run.
    int FailedStatements() const { return m_failed; }
    int Statements() const { return m_statements; }
    bool Stopped() const { return m_stopped; }
    double Elapsed() const { return m_elapsed; }
    // The first failed statement: its 0-based position among the statements run (-1 when none
    // failed) and its error text.
    int FirstFailure() const { return m_firstFailure; }
    const QString& FirstFailureMessage() const { return m_firstFailureMessage; }

    QLabel* labProgress;
    QProgressBar* pbProgress;
    QPushButton* butStop;

signals:
    void runningChanged(bool running);

protected:
    void reject() override;

private:
    void showProgress(double percent);

    QString m_path;
    QString m_caption;
    TSqlRun* m_run;
    int m_failed = 0;
    int m_statements = 0;
    bool m_stopped = false;
    double m_elapsed = 0;
    int m_reported = 0;
    int m_firstFailure = -1;
    QString m_firstFailureMessage;
};
