/*
 * Runs a script file through TSqlRun while a modal dialog shows how far it has come. Run starts
 * the file and enters the dialog's event loop; callbacks from the run update the progress and, at
 * the end, copy the summary and close the window. The Stop button, Escape and the close button
 * only request the end, so the window stays until the run reports that it has finished.
 */
#include "ui/sql/form_sql_execute.h"

#include "core/shell/busy_cursor.h"
#include "ui/common/translate.h"
#include "ui/sql/sql_run.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

TFormSQLExecute::TFormSQLExecute(TCacheConnection& session, const QString& path, QWidget* parent)
    : QDialog(parent)
    , m_path(path)
{
    setObjectName(QStringLiteral("TFormSQLExecute"));
    setModal(true);
    setMinimumWidth(420);
    labProgress = new QLabel(this);
    labProgress->setObjectName(QStringLiteral("labProgress"));
    // The label contains the file name, which must not be read as markup.
    labProgress->setTextFormat(Qt::PlainText);
    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setRange(0, 100);
    pbProgress->setTextVisible(false);
    butStop = new QPushButton(this);
    butStop->setObjectName(QStringLiteral("butStop"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(butStop);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(labProgress);
    layout->addWidget(pbProgress);
    layout->addLayout(buttons);
    connect(butStop, &QPushButton::clicked, this, &TFormSQLExecute::Stop);

    TranslateControls("form_sql_execute", {butStop});
    setWindowTitle(TextOf("form_sql_execute.capCaption"));
    m_caption = FormatKey("form_sql_execute.strPerformingSQL", QFileInfo(path).fileName());

    m_run = new TSqlRun(session, this);
    connect(m_run, &TSqlRun::runningChanged, this, &TFormSQLExecute::runningChanged);
    m_run->OnStatementDone = [this](const TRunStatement& statement) {
        if (statement.error.Number != 0 && m_firstFailure < 0) {
            // Taken before the counter goes up, which makes it 0-based: if the third statement
            // fails, m_reported is 2 and so is the position. Later failures leave it alone.
            m_firstFailure = m_reported;
            m_firstFailureMessage = QString::fromStdString(statement.error.Message);
        }
        ++m_reported;
        // A negative percentage leaves the label and bar as they are.
        if (statement.percent >= 0)
            showProgress(statement.percent);
    };
    m_run->OnFinished = [this](const TRunSummary& summary) {
        m_failed = summary.failed;
        m_statements = summary.statements;
        m_stopped = summary.stopped;
        m_elapsed = summary.elapsed;
        // Accepted also ends stopped runs and runs with failures; callers tell them apart by the
        // values copied above.
        done(QDialog::Accepted);
    };
}

TFormSQLExecute::~TFormSQLExecute() = default;

void TFormSQLExecute::Run()
{
    showProgress(0);
    BeginBusy();
    // If the file cannot be started, the window is not shown and the busy state still ends below.
    if (m_run->StartFile(m_path.toStdString()))
        exec();
    EndBusy();
}

void TFormSQLExecute::Stop()
{
    butStop->setEnabled(false);
    m_run->Stop();
}

void TFormSQLExecute::reject()
{
    // Escape and the close button stop the run; the window closes when it has ended.
    if (m_run->IsRunning())
        Stop();
    else
        QDialog::reject();
}

void TFormSQLExecute::showProgress(double percent)
{
    QString text = m_caption;
    // Exactly 0 shows the caption alone; 37.6 gives "(38%)" on the label and 38 on the bar.
    if (percent != 0)
        text += QString::asprintf(" (%.0f%s)", percent, "%");
    labProgress->setText(text + QStringLiteral("..."));
    pbProgress->setValue(static_cast<int>(std::lround(percent)));
}
