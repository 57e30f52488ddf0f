// The progress page of the dump wizard (TFormDump): the dump or transfer on the worker thread,
// its progress and its closing report.

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/dump/data_dump.h"
#include "core/dump/data_transfer.h"
#include "ui/common/errors.h"
#include "ui/common/job_runner.h"
#include "ui/common/message_box.h"
#include "ui/common/run_progress.h"
#include "ui/common/translate.h"
#include "ui/dump/form_dump.h"
#include "ui/dump/form_dump_internal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

namespace {

// The objects as lines under the object tree's captions: tables, views, routines.
QString objectLines(const std::vector<TTransferObject>& objects)
{
    QStringList lines;
    // The captions are looked up in the "strings" translation group. Procedures and functions
    // share one line, and an object whose Kind is in none of the three lists is left out of the
    // text.
    const std::pair<const char*, std::vector<std::string>> groups[] = {
        {"grpTables", {"table"}},
        {"grpViews", {"view"}},
        {"grpRoutines", {"procedure", "function"}}};
    for (const auto& [caption, kinds] : groups) {
        QStringList names;
        for (const TTransferObject& object : objects) {
            if (std::find(kinds.begin(), kinds.end(), object.Kind) != kinds.end())
                names << fromStd(object.Name);
        }
        // A group without names adds no line. Tables a and b with a function f give two lines, one
        // ending in ": a, b" and one in ": f", and nothing for views.
        if (!names.isEmpty())
            lines << GroupText("strings", caption) + QStringLiteral(": ") +
                         names.join(QStringLiteral(", "));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// TRunProgress owns the layout of the page. The form keeps pointers to its widgets because other
// steps write to them directly: checkTargetThenRun sets labProgress, and offerDropCreated appends
// to memReport.
void TFormDump::createProgressPage()
{
    pageProgress = named(new QWidget(nb), "pageProgress");
    nb->addWidget(pageProgress);
    m_progress =
        new TRunProgress(pageProgress, new QVBoxLayout(pageProgress), "form_dump.msgElapsed");
    labProgress = m_progress->labProgress;
    pbMain = m_progress->pbMain;
    labElapsed = m_progress->labElapsed;
    memReport = m_progress->memReport;
}

// First half of a transfer. A short job reads on the worker which of the selected objects the
// target database holds already, its end callback puts the needed questions to the user, and run()
// starts once they are answered with yes. A failed read shows its message and starts no run.
void TFormDump::checkTargetThenRun()
{
    if (IsBusy() || !m_target)
        return;
    const TDumpSelection selection = Selection();
    // The widgets are read here, on the GUI thread. The worker gets copies of the values and does
    // not touch the form.
    const bool create = rbNewDatabase->isChecked();
    const std::string targetName =
        (create ? edDatabase->text().trimmed() : cbxDatabase->currentText()).toStdString();
    TCacheConnection* target = m_target.get();
    labProgress->setText(GroupText(kGroup, "msgReadingTarget"));
    TJob check = MakeJob(
        [target, targetName, selection](TJobContext&) {
            // The list was loaded when the target was connected. It is read afresh, so that
            // databases made or dropped since then are taken into account.
            target->Databases->Reset();
            target->Databases->Load();
            TCacheDatabase* into = target->Databases->Find(targetName);
            // A target database that is not found has nothing to replace, so the list stays empty
            // and the question about replacing is left out.
            return into ? ExistingTransferObjects(*into, selection)
                        : std::vector<TTransferObject>{};
        },
        [this, targetName](std::vector<TTransferObject> existing) {
            labProgress->clear();
            QStringList questions;
            if (!existing.empty()) {
                questions << FormatKey("form_dump.msgReplaceObjects", fromStd(targetName)) +
                                 QStringLiteral("\n\n") + objectLines(existing);
            }
            // A production target is asked about even when nothing would be replaced. Both
            // questions go into one message box, so a single answer covers them.
            if (m_target->Production) {
                questions << FormatKey("form_dump.msgProductionTarget",
                                       m_targetProfileName.isEmpty() ? edServer->text().trimmed()
                                                                     : m_targetProfileName);
            }
            // Without questions the run goes ahead with no message box. On a no, the consent flag
            // and m_existingBefore stay as they were and the page is refreshed.
            if (!questions.isEmpty() &&
                !ConfirmYesNo(this, questions.join(QStringLiteral("\n\n")))) {
                updatePage();
                return;
            }
            // Kept for offerDropCreated, which after a cancel must tell the objects this run
            // created from those that were there before.
            m_existingBefore = std::move(existing);
            // The confirmation callback set in butConnectClick reads this same flag. It has to be
            // set before run() writes to a production target, and runEnded clears it.
            m_targetChangesConfirmed->store(true);
            // Runs after this end callback: the runner is idle then.
            m_runPending = true;
            QTimer::singleShot(0, this, [this] {
                m_runPending = false;
                nb->setCurrentWidget(pageProgress);
                updatePage();
                run();
            });
        });
    check.failed = [this](const TJobFailure& failure) {
        labProgress->clear();
        TMessageRequest request;
        request.icon = QMessageBox::Warning;
        request.text = fromStd(failure.message);
        ShowMessage(this, request);
        updatePage();
    };
    m_runner->Start(std::move(check));
    updatePage();
}

// Copies the settings out of the widgets, then dumps or transfers on the worker. The job can end
// in three ways (outcome, cancel, failure); each one fills m_outcome and then calls runEnded,
// which does the common closing work.
void TFormDump::run()
{
    TDumpOptions options;
    options.LockTables = chkLocks->isChecked();
    options.DelayedInsert = chkDelayedInsert->isChecked();
    options.HexBlobs = chkHexBlobs->isChecked();
    // The compatibility option applies to a dump to a file. In a transfer it stays off, whatever
    // the check box says.
    options.Compatible = m_mode == TDumpMode::Dump && chkCompatible->isChecked();
    options.Charset = cbxCharsets->currentText().trimmed().toStdString();
    options.Jobs = static_cast<unsigned>(edJobs->value());
    const TDumpSelection selection = Selection();
    const std::string path = edFileName->text().trimmed().toStdString();
    const bool create = rbNewDatabase->isChecked();
    const std::string targetName =
        (create ? edDatabase->text().trimmed() : cbxDatabase->currentText()).toStdString();
    TCacheConnection* source = m_source.get();
    TCacheDatabase* database = m_sourceDatabase;
    TCacheConnection* target = m_target.get();
    const TDumpMode mode = m_mode;
    // A new record for each run, shared with the worker. A cancelled job hands no result to its
    // end callback, so what was created and written has to reach offerDropCreated by this way.
    m_runWrites = std::make_shared<TRunWrites>();
    m_runWrites->database = targetName;
    const std::shared_ptr<TRunWrites> writes = m_runWrites;

    TJob job = MakeJob(
        [=](TJobContext& context) {
            const TProgressFn& progress = context.Progress();
            // Sets up either engine alike. Cancel is set after the options are copied, because the
            // copy would overwrite it; the pointer is to the token of the job, which the engine
            // polls while the job runs.
            const auto prepare = [&](TDumper& engine) {
                engine.Options = options;
                engine.Options.Cancel = &context.Token();
                engine.OnMessage = [&progress](TDumper&, const std::string& text, double percent) {
                    progress(text, percent);
                };
            };
            // A dump returns here, before the code that uses target. That pointer may be null in
            // this mode, as a dump needs no target connection.
            if (mode == TDumpMode::Dump) {
                TDataDump dump(*source);
                prepare(dump);
                dump.DumpToFile(path, *database, selection);
                return OutcomeOf(dump);
            }
            TDataTransfer transfer(*source);
            prepare(transfer);
            target->Databases->Reset();
            target->Databases->Load();
            TCacheDatabase* into = target->Databases->Find(targetName);
            if (create) {
                // A new database is never one that exists: its objects would be replaced
                // without the question the existing database's objects get.
                if (into)
                    throw std::runtime_error("The database " + targetName +
                                             " exists already on the target server.");
                const TQueryLogItem item =
                    target->Databases->CreateDatabase(targetName, options.Charset);
                if (IsError(item.Error))
                    throw std::runtime_error(item.Error.Message);
                // Set after the server has accepted the statement. offerDropCreated offers to drop
                // the whole database on the strength of this flag, so a refused create must not
                // set it.
                writes->createdDatabase = true;
                // The list read above does not hold the new database yet. Without this second
                // read, Find would give null and the run would end in the error below.
                target->Databases->Reset();
                target->Databases->Load();
                into = target->Databases->Find(targetName);
            }
            if (!into)
                throw std::runtime_error("The target database " + targetName + " was not found.");
            // The transfer's own failures (a refused target) end it; what it lost is listed.
            // What it wrote is kept in every case, for the offer after a cancel.
            try {
                transfer.Transfer(*into, *database, selection);
                writes->written = transfer.Written();
            } catch (const TCancelled&) {
                writes->written = transfer.Written();
                // Passed on so that the runner ends the job as cancelled and not as failed. What
                // was written is stored first, since the engine is destroyed on the way out.
                throw;
            } catch (const std::exception& e) {
                writes->written = transfer.Written();
                // Returned as an outcome instead of thrown on: job.failed starts from an empty
                // outcome, and what the engine had gathered up to the failure would be missing
                // from the report.
                TEngineOutcome outcome = OutcomeOf(transfer);
                outcome.End = TEngineOutcome::TEnd::Failed;
                outcome.Error = e.what();
                return outcome;
            }
            return OutcomeOf(transfer);
        },
        [this](TEngineOutcome outcome) {
            m_outcome = std::move(outcome);
            runEnded();
        });
    // No outcome comes from the worker here. Resetting m_outcome first keeps results of an earlier
    // run out of the report.
    job.cancelled = [this] {
        m_outcome = {};
        m_outcome.End = TEngineOutcome::TEnd::Cancelled;
        runEnded();
    };
    job.failed = [this](const TJobFailure& failure) {
        m_outcome = {};
        m_outcome.End = TEngineOutcome::TEnd::Failed;
        m_outcome.Error = failure.message;
        runEnded();
    };
    job.progress = m_progress->Reporter();
    // The state is set before the job starts, and updatePage comes last so that the page shows the
    // running state.
    m_running = true;
    m_runEnded = false;
    m_progress->Start();
    m_runner->Start(std::move(job));
    updatePage();
}

// Common end of a run, called on the GUI thread with m_outcome filled in. It stops the progress
// display, shows the report and withdraws the consent.
void TFormDump::runEnded()
{
    m_progress->End();
    m_running = false;
    m_runEnded = true;
    QString report = OutcomeText(m_outcome, kGroup);
    if (m_outcome.End == TEngineOutcome::TEnd::Cancelled) {
        report += QLatin1Char('\n') +
                  GroupText(kGroup, m_mode == TDumpMode::Dump ? "strNoFile" : "strTargetKept");
    }
    m_progress->ShowReport(report, m_outcome.End == TEngineOutcome::TEnd::Succeeded);
    // The consent was for this run. From here a production target refuses changes again until the
    // user agrees anew.
    m_targetChangesConfirmed->store(false);
    updatePage();
    // Comes last because it can open a message box and start another job, which sets the consent
    // flag again. Clearing the flag after this call would take the consent away from that job.
    if (m_mode == TDumpMode::Transfer && m_outcome.End == TEngineOutcome::TEnd::Cancelled)
        offerDropCreated();
}

// After a cancelled transfer, offers to take back what the run added to the target: the whole
// database if the run created it, otherwise the objects that were not there before.
void TFormDump::offerDropCreated()
{
    if (!m_runWrites || !m_target)
        return;
    const TRunWrites& writes = *m_runWrites;
    std::vector<TTransferObject> created;
    // Objects that existed before were replaced, not created, and are not offered. With a in
    // m_existingBefore and a and b in written, only b is listed.
    for (const TTransferObject& object : writes.written) {
        if (std::find(m_existingBefore.begin(), m_existingBefore.end(), object) ==
            m_existingBefore.end())
            created.push_back(object);
    }
    const QString database = fromStd(writes.database);
    // A created database outranks the list of objects, since dropping it removes them too. If
    // neither applies, the question stays empty and the user is not asked.
    QString question;
    if (writes.createdDatabase)
        question = FormatKey("form_dump.msgDropDatabase", database);
    else if (!created.empty())
        question = FormatKey("form_dump.msgDropCreated", database) + QStringLiteral("\n\n") +
                   objectLines(created);
    if (question.isEmpty() || !ConfirmYesNo(this, question))
        return;
    // The user agreed to these changes: a production target lets them through.
    m_targetChangesConfirmed->store(true);
    TCacheConnection* target = m_target.get();
    const bool dropDatabase = writes.createdDatabase;
    const std::string name = writes.database;
    TJob job = MakeJob(
        [target, name, dropDatabase, created](TJobContext&) {
            target->Databases->Reset();
            target->Databases->Load();
            TCacheDatabase* into = target->Databases->Find(name);
            std::vector<TDumpOmission> failed;
            // If the database is gone by now, the empty list is returned and the closing line
            // reads as for a successful drop.
            if (!into)
                return failed;
            if (!dropDatabase)
                return DropTransferObjects(*into, created);
            const TQueryLogItem item = target->Databases->DropDatabase(*into);
            // A refused drop is returned as an entry and not thrown, so it is reported in the same
            // form as objects that could not be dropped: name, then the reason with the error's
            // name, number and message.
            if (IsError(item.Error))
                failed.push_back({"database", name,
                                  std::string(ErrorName(item.Error.Number)) + " (" +
                                      std::to_string(item.Error.Number) +
                                      "): " + item.Error.Message});
            return failed;
        },
        [this](std::vector<TDumpOmission> failed) {
            // The consent covered this one job. The failure callback below withdraws it as well.
            m_targetChangesConfirmed->store(false);
            QString text = GroupText(kGroup, failed.empty() ? "strDropped" : "strDropFailed");
            for (const TDumpOmission& o : failed)
                text += QLatin1Char('\n') + fromStd(o.Name + ": " + o.Reason);
            // Added below the report of the run, which stays readable.
            memReport->appendPlainText(text);
            updatePage();
        });
    job.failed = [this](const TJobFailure& failure) {
        m_targetChangesConfirmed->store(false);
        memReport->appendPlainText(GroupText(kGroup, "strDropFailed") + QLatin1Char('\n') +
                                   fromStd(failure.message));
        updatePage();
    };
    m_runner->Start(std::move(job));
    updatePage();
}
