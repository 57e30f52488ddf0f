// The progress page of the dump wizard (TFormDump): the dump or transfer on the worker thread,
// its progress and its closing report.

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/dump/data_dump.h"
#include "core/dump/data_transfer.h"
#include "ui/common/errors.h"
#include "ui/common/job_runner.h"
#include "ui/common/run_progress.h"
#include "ui/common/translate.h"
#include "ui/dump/form_dump.h"
#include "ui/dump/form_dump_internal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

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

void TFormDump::run()
{
    TDumpOptions options;
    options.LockTables = chkLocks->isChecked();
    options.DelayedInsert = chkDelayedInsert->isChecked();
    options.HexBlobs = chkHexBlobs->isChecked();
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

    TJob job = MakeJob(
        [=](TJobContext& context) {
            const TProgressFn& progress = context.Progress();
            const auto prepare = [&](TDumper& engine) {
                engine.Options = options;
                engine.Options.Cancel = &context.Token();
                engine.OnMessage = [&progress](TDumper&, const std::string& text, double percent) {
                    progress(text, percent);
                };
            };
            if (mode == TDumpMode::Dump) {
                TDataDump dump(*source);
                prepare(dump);
                dump.DumpToFile(path, *database, selection);
                return OutcomeOf(dump);
            }
            TDataTransfer transfer(*source);
            prepare(transfer);
            TCacheDatabase* into = target->Databases->Find(targetName);
            if (!into && create) {
                const TQueryLogItem item =
                    target->Databases->CreateDatabase(targetName, options.Charset);
                if (IsError(item.Error))
                    throw std::runtime_error(item.Error.Message);
                target->Databases->Reset();
                target->Databases->Load();
                into = target->Databases->Find(targetName);
            }
            if (!into)
                throw std::runtime_error("The target database " + targetName + " was not found.");
            // The transfer's own failures (a refused target) end it; what it lost is listed.
            try {
                transfer.Transfer(*into, *database, selection);
            } catch (const TCancelled&) {
                throw;
            } catch (const std::exception& e) {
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
    m_running = true;
    m_runEnded = false;
    m_progress->Start();
    m_runner->Start(std::move(job));
    updatePage();
}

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
    updatePage();
}
