// Running statements in the SQL view (TFrameSQL): the editor's text on the run's thread with its
// result handed to the tab, script files with a progress window, and the commands that pass a
// statement or a result on (text report, export, import).

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/sql/statement_at.h"
#include "ui/common/errors.h"
#include "ui/common/form_export.h"
#include "ui/common/form_import.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/common/message_box.h"
#include "ui/common/translate.h"
#include "ui/sql/form_query_report.h"
#include "ui/sql/form_sql_execute.h"
#include "ui/sql/frame_query_data.h"
#include "ui/sql/frame_sql.h"
#include "ui/sql/frame_sql_history.h"
#include "ui/sql/frame_sql_panel.h"
#include "ui/sql/frame_sql_sheet.h"
#include "ui/sql/sql_run.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <Qsci/qsciscintilla.h>

namespace {

// One row in 0.034 seconds gives "1", the word for a single row and "(0.03 sec)"; no rows give the
// time alone. The last two values are filled in by one call, so a percent sign in the translated
// word is not taken for a placeholder.
QString rowsMessage(size_t rows, double seconds)
{
    const QString time = QString::asprintf("%.2f sec", seconds);
    if (rows == 0)
        return time;
    return QStringLiteral("%1 %2 (%3)")
        .arg(rows)
        .arg(TextOf(rows == 1 ? "frame_sql.strRow" : "frame_sql.strRows"), time);
}

} // namespace

// Joins one fact per line, with the stop notice first if the run was stopped. A negative
// FirstFailure means that no statement failed, and both failure lines are left out.
QString FileRunSummary(const TFormSQLExecute& form, const QString& path)
{
    QStringList lines;
    if (form.Stopped())
        lines << TextOf("frame_sql.msgStopped");
    lines << FormatKey("frame_sql.strSummaryStatements", QString::number(form.Statements()));
    lines << FormatKey("frame_sql.strSummaryFailed", QString::number(form.FailedStatements()));
    if (form.FirstFailure() >= 0) {
        // The form knows the failure by its statement, so the line is looked up in the file by
        // path. A result of zero or less is shown as a question mark.
        const int64_t line = StatementLineInFile(path.toStdString(), form.FirstFailure());
        lines << FormatKey("frame_sql.strSummaryFirstFailure",
                           line > 0 ? QString::number(line) : QStringLiteral("?"));
        lines << form.FirstFailureMessage();
    }
    lines << FormatKey("frame_sql.strSummaryElapsed", QString::asprintf("%.2f", form.Elapsed()));
    return lines.join(QLatin1Char('\n'));
}

bool TFrameSQL::IsRunning() const
{
    return m_running;
}

// Runs the statement at the caret when `current` is set, otherwise the selection or, without one,
// the whole text. The old result is cleared before the start, and the callbacks set here then fill
// the sheet as the run proceeds. A read by the object tree also sets m_running and so blocks this.
void TFrameSQL::execute(bool current)
{
    TFrameSQLSheet* sheet = ActiveSheet();
    if (!sheet || m_running)
        return;
    TFrameSQLEditor* editor = sheet->Editor;
    std::string text;
    if (current) {
        // Scintilla positions are byte offsets into the UTF-8 text.
        const QByteArray bytes = editor->Text().toUtf8();
        const long caret = editor->ed->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
        const std::optional<TStatementAt> at =
            StatementAt(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                        static_cast<size_t>(qMax(0L, caret)));
        // Leaving here, before anything is cleared, keeps the previous result on screen when the
        // caret is on no statement.
        if (!at)
            return;
        text = at->Script();
    } else {
        text = (editor->HasSelection() ? editor->SelectedText() : editor->Text()).toStdString();
    }
    // The grid has to let go of the dataset before FreeResult disposes of it, as it holds only a
    // plain pointer.
    sheet->Grid->ShowDataSet(nullptr, &m_session);
    FreeResult(editor->Result);
    editor->ErrorCode = 0;
    editor->MessageText.clear();
    m_runningSheet = sheet;

    // Becomes null if the sheet is destroyed during the run. Results and rows are then discarded,
    // while the history still records the statements.
    const QPointer<TFrameSQLSheet> target = sheet;
    m_run->OnStatementStarted = nullptr;
    m_run->OnStatementDone = [this](const TRunStatement& done) { History->Record(done); };
    m_run->OnResult = [this, target](std::vector<TFieldInfo> fields) {
        if (!target)
            return;
        auto dataset = std::make_unique<TMyQuery>(m_session.Connection.get());
        dataset->CachedUpdates = true;
        dataset->setFields(std::move(fields));
        // The grid moves to the new dataset first, because the assignment below destroys that of
        // an earlier result in the same run. Moving the unique_ptr leaves the object where it is,
        // so the grid's pointer stays good.
        target->Grid->ShowDataSet(dataset.get(), &m_session);
        target->Editor->Result.DataSet = std::move(dataset);
        if (target->pcSheet->currentWidget() != target->tshResult)
            target->pcSheet->setCurrentWidget(target->tshResult);
    };
    m_run->OnRows = [target](TRowStore&& rows) {
        // Rows need the dataset that OnResult made, so a batch without one is dropped. The dataset
        // grows first and the grid is told afterwards.
        if (!target || !target->Editor->Result.DataSet)
            return;
        target->Editor->Result.DataSet->appendRows(std::move(rows));
        target->Grid->RowsAppended();
    };
    m_run->OnFinished = [this](const TRunSummary& summary) { runFinished(summary); };
    m_run->Start(std::move(text));
}

// Settles the sheet in one of three ways: a stopped run keeps the rows it got, a failed run loses
// its result and beeps, and a successful one reports its rows and time. The sheet comes to the
// front with its result only after success.
void TFrameSQL::runFinished(const TRunSummary& summary)
{
    TFrameSQLSheet* sheet = m_runningSheet;
    // Cleared at once so that a late tick of the clock cannot write the running time over the
    // final message.
    m_runningSheet = nullptr;
    if (!sheet)
        return;
    TFrameSQLEditor* editor = sheet->Editor;
    TQueryResult& result = editor->Result;
    result.ElapsedSeconds = summary.elapsed;
    result.LogItem.Error = summary.lastError;
    TMyQuery* dataset = result.DataSet.get();
    const size_t rows = dataset ? dataset->recordCount() : 0;
    bool failed = false;
    if (summary.stopped) {
        // What arrived before the stop stays on screen.
        QString text = TextOf("frame_sql.msgStopped");
        // The error of the stop itself takes precedence over that of the last statement; with
        // neither, the plain notice remains.
        if (IsError(summary.stopError))
            text += QStringLiteral(" ") + QString::fromStdString(summary.stopError.Message);
        else if (IsError(summary.lastError))
            text += QStringLiteral(" ") + QString::fromStdString(summary.lastError.Message);
        editor->ErrorCode = summary.lastError.Number;
        editor->MessageText = text;
        failed = true;
    } else if (IsError(summary.lastError)) {
        editor->ErrorCode = summary.lastError.Number;
        editor->MessageText = QString::fromStdString(summary.lastError.Message);
        // As in execute, the grid is emptied before the dataset goes. Rows that came before the
        // error are therefore not kept, unlike after a stop.
        sheet->Grid->ShowDataSet(nullptr, &m_session);
        FreeResult(result);
        QApplication::beep();
        failed = true;
    } else {
        editor->MessageText = rowsMessage(rows, summary.elapsed);
    }
    sheet->ShowMessage(editor->MessageText, failed);
    // Split, the rows are in view already and the focus stays where it is.
    if (!failed && result.DataSet && result.DataSet->active() && sheet == ActiveSheet() &&
        !sheet->IsSplit())
        sheet->GotoResult();
    // Comes last, so that listeners find the error code, message and result in their final state.
    emit editor->executed();
}

// Only asks the run to end; the sheet gets its closing message in runFinished.
void TFrameSQL::stop()
{
    if (m_running)
        m_run->Stop();
}

// The one switch for the busy state, used by script files and the object tree's reads as well. It
// passes the flag to the panels, editors and grids, so that none of them uses the session
// meanwhile, and announces the change only once all of them know.
void TFrameSQL::setRunning(bool running)
{
    m_running = running;
    for (TFrameSQLPanel* panel : m_sidePanels)
        panel->SetSessionBusy(running);
    for (int i = 0; i < SheetCount(); ++i) {
        Sheet(i)->Editor->SessionBusy = running;
        Sheet(i)->Grid->SetSessionBusy(running);
    }
    if (running) {
        // The clock restarts before the first display, which then begins near 0.0 without waiting
        // for the timer's first tick.
        m_clock.start();
        m_clockTimer->start();
        showRunClock();
    } else {
        m_clockTimer->stop();
    }
    updateActions();
    emit runningChanged(running);
}

void TFrameSQL::showRunClock()
{
    // A script file or a tree read turns the clock on without a running sheet, and then there is
    // nowhere to show the time.
    if (!m_runningSheet)
        return;
    // Milliseconds to seconds: 2340 becomes 2.34 and is shown as 2.3.
    const double seconds = static_cast<double>(m_clock.elapsed()) / 1000.0;
    m_runningSheet->ShowMessage(
        FormatKey("frame_sql.msgRunning", QString::asprintf("%.1f", seconds)), false);
}

// Runs a chosen script through its own form and sums it up afterwards. The form stays alive until
// the summary has read its counts.
void TFrameSQL::executeFile()
{
    if (m_running)
        return;
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgOpenFile"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("*.sql (*.sql)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    TFormSQLExecute form(m_session, path, this);
    // Connected before Run, so that the view is marked busy from the start of the script.
    connect(&form, &TFormSQLExecute::runningChanged, this, &TFrameSQL::setRunning);
    form.Run();
    TMessageRequest request;
    request.icon = form.FailedStatements() > 0 || form.Stopped() ? QMessageBox::Warning
                                                                 : QMessageBox::Information;
    request.caption = TextOf("form_sql_execute.capCaption");
    request.text = FileRunSummary(form, path);
    ShowMessage(this, request);
}

void TFrameSQL::textResult()
{
    const TFrameSQLSheet* sheet = ActiveSheet();
    if (!sheet)
        return;
    ShowQueryReport(this, sheet->Editor->Text().toStdString(), sheet->Grid->DataSet(),
                    sheet->MessageText().toStdString());
}

void TFrameSQL::exportResult()
{
    TFrameSQLSheet* sheet = ActiveSheet();
    if (!sheet || m_running)
        return;
    // The selection, else the statement at the caret: it runs again on the export's own session,
    // straight into the file.
    TFrameSQLEditor* editor = sheet->Editor;
    std::string sql;
    if (editor->HasSelection()) {
        sql = editor->SelectedText().toStdString();
    } else {
        const QByteArray bytes = editor->Text().toUtf8();
        const long caret = editor->ed->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
        const std::optional<TStatementAt> at =
            StatementAt(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                        static_cast<size_t>(qMax(0L, caret)));
        if (at)
            sql = at->Script();
    }
    // Catches both a blank selection and a caret on no statement, which leaves sql empty.
    if (QString::fromStdString(sql).trimmed().isEmpty())
        return;
    TExportSource source;
    source.Sql = std::move(sql);
    // Without a current database the source keeps its default, and the statement has to name its
    // own.
    if (m_currentDatabase)
        source.Database = m_currentDatabase->Name;
    RunExportDialog(m_session, std::move(source), this);
}

// An import needs a target database, so without a current one the user gets a warning instead of
// the dialog.
void TFrameSQL::importFile()
{
    if (m_running)
        return;
    if (!m_currentDatabase) {
        TMessageRequest request;
        request.icon = QMessageBox::Warning;
        request.text = GroupText("frame_sql", "msgImportNoDatabase");
        ShowMessage(this, request);
        return;
    }
    QStringList tables;
    // Offers only what the cache already holds and reads nothing for it, so the list is empty if
    // the tables were never loaded. Views are left out, as only base tables are listed.
    if (m_currentDatabase->Tables.Loaded()) {
        for (const auto& table : m_currentDatabase->Tables)
            if (table->Kind == TTableKind::BaseTable)
                tables << QString::fromStdString(table->Name);
    }
    RunImportDialog(m_session, m_currentDatabase->Name, tables, QString(), this);
}
