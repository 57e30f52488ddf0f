/*
 * Lets the user load a delimited text file into a database table and then shows how that went. The
 * options page collects the file, format and table. butImportClick checks them and, for a table
 * name not in the list, guesses columns and asks first. run copies the input into a job for a
 * worker thread and switches to the progress page. The job's three endings each fill m_outcome and
 * meet in runEnded, which has ImportReport turn it into text. m_running and the page shown decide
 * what the buttons say and whether reject cancels the run or closes the window.
 */
#include "ui/common/form_import.h"

#include "core/cache/cache_connection.h"
#include "ui/common/engine_run.h"
#include "ui/common/errors.h"
#include "ui/common/form_export.h"
#include "ui/common/job_runner.h"
#include "ui/common/message_box.h"
#include "ui/common/run_progress.h"
#include "ui/common/translate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <atomic>
#include <memory>

namespace {

constexpr const char* kGroup = "form_import";

// Gives the widget one string as both object name and accessible name, and returns it with its own
// type so that creation, naming and assignment fit in one expression.
template <class T> T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setAccessibleName(QString::fromLatin1(name));
    return widget;
}

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

QString lineText(const TRejectedRow& row)
{
    return FormatKey("form_import.strLine", QString::number(row.Line)) + QStringLiteral(": ") +
           fromStd(row.Reason);
}

// What stayed in a table that cannot roll back.
QString keptText(uint64_t stored)
{
    // kStoredUnknown is a marker, not a count, so it must be caught before the number is formatted
    // or the report would print it as a row total.
    if (stored == TImportError::kStoredUnknown)
        return GroupText(kGroup, "strKeptUnknown");
    return FormatKey("form_import.strKept", QString::number(stored));
}

} // namespace

QString ImportReport(const TImportOutcome& outcome, const std::string& table)
{
    QStringList lines;
    switch (outcome.End) {
    case TImportOutcome::TEnd::Cancelled:
        lines << GroupText(kGroup, outcome.Stored > 0 ? "strCancelledKept" : "strCancelled");
        if (outcome.Stored > 0)
            lines << keptText(outcome.Stored);
        break;
    case TImportOutcome::TEnd::Failed:
        lines << GroupText(kGroup, outcome.Stored > 0 ? "strFailedKept" : "strFailed");
        if (outcome.Stored > 0)
            lines << keptText(outcome.Stored);
        if (outcome.Line > 0)
            lines << FormatKey("form_import.strLine", QString::number(outcome.Line));
        lines << fromStd(outcome.Error);
        break;
    case TImportOutcome::TEnd::Succeeded: {
        const TImportResult& result = outcome.Result;
        lines << GroupText(kGroup, result.RejectedCount > 0 ? "strPartly" : "strSucceeded")
              << FormatKey("form_import.strRows", QString::number(result.Rows)) + QLatin1Char(' ') +
                     FormatKey("form_import.strInto", fromStd(table))
              << FormatKey("form_import.strRejected", QString::number(result.RejectedCount));
        for (const TRejectedRow& row : result.Rejected)
            lines << lineText(row);
        // Rejected may list fewer records than RejectedCount counts: with 250 rejected and 100
        // listed, this line reports 150 more. The comparison also keeps the unsigned subtraction
        // from wrapping.
        if (result.RejectedCount > result.Rejected.size())
            lines << FormatKey("form_import.strMore",
                               QString::number(result.RejectedCount - result.Rejected.size()));
        for (const TRejectedRow& row : result.Warnings)
            lines << GroupText(kGroup, "strWarning") + QLatin1Char(' ') + lineText(row);
        if (!result.FallbackReason.empty())
            lines << FormatKey("form_import.strFallback", fromStd(result.FallbackReason));
        break;
    }
    }
    return lines.join(QLatin1Char('\n'));
}

TFormImport::TFormImport(const TCacheConnection& session, std::string database,
                         const QStringList& tables, const QString& table, QWidget* parent)
    : QDialog(parent)
    , m_recipe(RecipeOf(session))
    , m_database(std::move(database))
    , m_runner(new TJobRunner(this))
{
    setObjectName(QStringLiteral("FormImport"));
    setAccessibleName(objectName());
    resize(480, 400);
    auto* layout = new QVBoxLayout(this);
    nb = named(new QStackedWidget(this), "nb");
    layout->addWidget(nb, 1);
    // The first page added to a QStackedWidget becomes the current one, so the options page has to
    // be created before the progress page for the dialog to open on it.
    createOptionsPage();
    createProgressPage();
    m_tables = tables;
    cbxTable->addItems(tables);
    // The box is editable, so this sets its text even when the proposed table is not among the
    // items.
    cbxTable->setCurrentText(table);

    auto* buttons = new QHBoxLayout;
    butCancel = named(new QPushButton(this), "butCancel");
    butImport = named(new QPushButton(this), "butImport");
    butImport->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(butImport);
    buttons->addWidget(butCancel);
    layout->addLayout(buttons);

    // The button's handler calls this through the member on each click, so a function assigned
    // after construction takes effect.
    ChooseFile = [](QWidget* owner, const QString& current) {
        return QFileDialog::getOpenFileName(owner, QString(), current,
                                            QStringLiteral("*.csv *.tsv *.txt;;*"));
    };
    connect(butCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(butImport, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { butImportClick(); }); });
    // Comes last because it sets texts on controls of the options page and ends in updateControls,
    // which uses both buttons.
    Translate();
}

TFormImport::~TFormImport() = default;

void TFormImport::createOptionsPage()
{
    pageOptions = named(new QWidget(nb), "pageOptions");
    auto* form = new QFormLayout(pageOptions);
    // Adds a labelled row and keeps the label in m_labels, through which Translate reaches it. A
    // control added without this helper, such as chkHeader, must be named in Translate itself.
    const auto addRow = [&](const char* labelName, QWidget* field) {
        auto* label = named(new QLabel(pageOptions), labelName);
        label->setBuddy(field);
        m_labels.push_back(label);
        form->addRow(label, field);
    };
    auto* fileRow = new QWidget(pageOptions);
    auto* fileLayout = new QHBoxLayout(fileRow);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    edFileName = named(new QLineEdit(fileRow), "edFileName");
    butFileName = named(new QToolButton(fileRow), "butFileName");
    fileLayout->addWidget(edFileName, 1);
    fileLayout->addWidget(butFileName);
    addRow("labFileName", fileRow);
    cbxFormat = named(new QComboBox(pageOptions), "cbxFormat");
    // The item data says whether the format is TSV. The order matters too: Translate sets the
    // captions by index, and the file button selects TSV as index 1. Captions stay empty until
    // Translate runs.
    cbxFormat->addItem(QString(), false);
    cbxFormat->addItem(QString(), true);
    addRow("labFormat", cbxFormat);
    chkHeader = named(new QCheckBox(pageOptions), "chkHeader");
    chkHeader->setChecked(true);
    form->addRow(QString(), chkHeader);
    edDelimiter = named(new QLineEdit(QStringLiteral(","), pageOptions), "edDelimiter");
    addRow("labDelimiter", edDelimiter);
    edQuote = named(new QLineEdit(QStringLiteral("\""), pageOptions), "edQuote");
    addRow("labQuote", edQuote);
    edNullText = named(new QLineEdit(pageOptions), "edNullText");
    addRow("labNullText", edNullText);
    cbxBinary = named(new QComboBox(pageOptions), "cbxBinary");
    cbxBinary->addItem(QString(), static_cast<int>(TBinaryEncoding::Hex));
    cbxBinary->addItem(QString(), static_cast<int>(TBinaryEncoding::Base64));
    addRow("labBinary", cbxBinary);
    cbxTable = named(new QComboBox(pageOptions), "cbxTable");
    cbxTable->setEditable(true);
    addRow("labTable", cbxTable);
    nb->addWidget(pageOptions);

    // Connected only after the items are in: the first addItem moves the index from -1 to 0, and
    // updateControls would then use butImport and butCancel before the constructor has created
    // them.
    connect(cbxFormat, &QComboBox::currentIndexChanged, this, [this] { updateControls(); });
    connect(butFileName, &QToolButton::clicked, this, [this] {
        const QString current = edFileName->text().isEmpty() ? ExportFolder() : edFileName->text();
        const QString chosen = ChooseFile(this, current);
        if (chosen.isEmpty())
            return;
        edFileName->setText(QDir::toNativeSeparators(chosen));
        // "DATA.TSV" selects TSV, which also disables the CSV fields through updateControls. Any
        // other extension leaves the format as the user set it.
        if (QFileInfo(chosen).suffix().compare(QStringLiteral("tsv"), Qt::CaseInsensitive) == 0)
            cbxFormat->setCurrentIndex(1);
    });
}

void TFormImport::createProgressPage()
{
    pageProgress = named(new QWidget(nb), "pageProgress");
    m_progress =
        new TRunProgress(pageProgress, new QVBoxLayout(pageProgress), "form_import.msgElapsed");
    labProgress = m_progress->labProgress;
    pbMain = m_progress->pbMain;
    labElapsed = m_progress->labElapsed;
    memReport = m_progress->memReport;
    nb->addWidget(pageProgress);
}

void TFormImport::Translate()
{
    setWindowTitle(FormatKey("form_import.capImport", fromStd(m_database)));
    TranslateControls(kGroup, {chkHeader, butFileName});
    for (QLabel* label : m_labels)
        TranslateControls(kGroup, {label});
    cbxFormat->setItemText(0, GroupText(kGroup, "strCsv"));
    cbxFormat->setItemText(1, GroupText(kGroup, "strTsv"));
    cbxBinary->setItemText(0, GroupText(kGroup, "strHex"));
    cbxBinary->setItemText(1, GroupText(kGroup, "strBase64"));
    // Button captions depend on the page and on m_running, so they are set there and not with the
    // fixed texts above.
    updateControls();
}

TImportOptions TFormImport::Options() const
{
    TImportOptions options;
    options.Format.Tsv = cbxFormat->currentData().toBool();
    // The results are not tested here because butImportClick parses the same texts first and stops
    // at one it cannot use.
    ParseDelimiterText(edDelimiter->text(), options.Format.Delimiter);
    ParseDelimiterText(edQuote->text(), options.Format.Quote);
    options.Format.NullText = edNullText->text().toStdString();
    options.Header = chkHeader->isChecked();
    options.Binary = static_cast<TBinaryEncoding>(cbxBinary->currentData().toInt());
    return options;
}

// Derives the state of the controls afresh from the format, the page and m_running, so it has to
// be called after a change to any of them.
void TFormImport::updateControls()
{
    const bool csv = !cbxFormat->currentData().toBool();
    edDelimiter->setEnabled(csv);
    edQuote->setEnabled(csv);
    edNullText->setEnabled(csv);
    const bool options = nb->currentWidget() == pageOptions;
    butImport->setVisible(options);
    butImport->setText(GroupText(kGroup, "butImport"));
    // The condition groups as (options || m_running): "Cancel" before and during a run, "Close"
    // once the run has ended and the report is shown.
    butCancel->setText(GroupText(kGroup, options || m_running ? "butCancel" : "butClose"));
}

void TFormImport::warn(const QString& text)
{
    TMessageRequest request;
    request.icon = QMessageBox::Warning;
    request.text = text;
    ShowMessage(this, request);
}

void TFormImport::butImportClick()
{
    if (m_running || nb->currentWidget() != pageOptions)
        return;
    char byte = 0;
    // For TSV the field is disabled, so text left in it cannot block the import.
    if (edDelimiter->isEnabled() && !ParseDelimiterText(edDelimiter->text(), byte))
        return warn(GroupText(kGroup, "msgDelimiter"));
    if (edQuote->isEnabled() && !ParseDelimiterText(edQuote->text(), byte))
        return warn(GroupText(kGroup, "msgQuote"));
    const QString path = edFileName->text().trimmed();
    // isFile is false for a folder as well as for a missing path, so both end in this message.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return warn(FormatKey("form_import.msgNoFile", path));
    const QString table = cbxTable->currentText().trimmed();
    if (table.isEmpty())
        return warn(GroupText(kGroup, "msgNoTable"));
    // A name that is not one of the database's tables makes a new table: its columns are guessed
    // from the first records and shown, and nothing happens unless the user agrees.
    TImportOptions options = Options();
    // The comparison is case-sensitive: with "orders" in the list, "Orders" counts as a new name.
    if (!m_tables.contains(table)) {
        std::string createSQL;
        try {
            // Filling CreateColumns is what asks the run to create the table. The guess reads the
            // file here on the GUI thread, and an error in it leaves the user on the options page.
            options.CreateColumns =
                GuessColumns(QDir::fromNativeSeparators(path).toStdString(), options);
            createSQL = CreateTableSQL(m_database, table.toStdString(), options.CreateColumns);
        } catch (const std::exception& e) {
            return warn(QString::fromStdString(e.what()));
        }
        if (!ConfirmYesNo(this, FormatKey("form_import.msgCreateTable", table) +
                                    QStringLiteral("\n\n") + QString::fromStdString(createSQL)))
            return;
    }
    run(options);
}

void TFormImport::run(const TImportOptions& options)
{
    // The worker gets copies of everything it needs, so it never reads a widget or a member of the
    // dialog. m_table is kept for the report that runEnded builds.
    const TSessionRecipe recipe = m_recipe;
    const std::string database = m_database;
    m_table = cbxTable->currentText().trimmed().toStdString();
    const std::string table = m_table;
    const std::string path = QDir::fromNativeSeparators(edFileName->text().trimmed()).toStdString();

    // The rows a cancelled import left in a table that cannot roll back: the cancel's end carries
    // no exception, so the worker leaves the count here before it ends.
    const auto cancelledStored = std::make_shared<std::atomic<uint64_t>>(0);
    TJob job = MakeJob(
        [recipe, database, table, path, options, cancelledStored](TJobContext& context) {
            // The captured options are const inside the lambda, and the cancel token belongs to
            // the job's context, so the pointer is set in a local copy.
            TImportOptions withCancel = options;
            withCancel.Cancel = &context.Token();
            try {
                return ImportFile(recipe.Params, recipe.StartupScript, database, table, path,
                                  withCancel, context.Progress());
            } catch (const TImportCancelled& e) {
                cancelledStored->store(e.Stored);
                // Rethrown so that the job does not return a result and end on the success path.
                throw;
            }
        },
        [this, table](TImportResult result) {
            m_outcome = {};
            m_outcome.End = TImportOutcome::TEnd::Succeeded;
            m_outcome.Result = std::move(result);
            // A run that stored no rows adds nothing, and a table already listed is not added
            // twice.
            if (m_outcome.Result.Rows > 0 && !m_filledTables.contains(fromStd(table)))
                m_filledTables << fromStd(table);
            runEnded();
        });
    job.cancelled = [this, cancelledStored] {
        m_outcome = {};
        m_outcome.End = TImportOutcome::TEnd::Cancelled;
        m_outcome.Stored = cancelledStored->load();
        runEnded();
    };
    job.failed = [this](const TJobFailure& failure) {
        m_outcome = {};
        m_outcome.End = TImportOutcome::TEnd::Failed;
        m_outcome.Error = failure.message;
        // An exception_ptr reveals its type only by being rethrown. A TImportError adds the line
        // and the rows kept; for any other type both stay 0, the report leaves them out, and the
        // message taken above is enough.
        try {
            if (failure.error)
                std::rethrow_exception(failure.error);
        } catch (const TImportError& e) {
            m_outcome.Line = e.Line;
            m_outcome.Stored = e.Stored;
        } catch (...) {
        }
        runEnded();
    };
    job.progress = m_progress->Reporter();
    // The flags and the page are set before the job starts, so they cannot overwrite what runEnded
    // sets when it ends.
    m_running = true;
    m_runEnded = false;
    nb->setCurrentWidget(pageProgress);
    m_progress->Start(GroupText(kGroup, "msgRunning"));
    m_runner->Start(std::move(job));
    updateControls();
}

void TFormImport::runEnded()
{
    m_progress->End();
    m_running = false;
    m_runEnded = true;
    m_progress->ShowReport(ImportReport(m_outcome, m_database + "." + m_table),
                           m_outcome.End == TImportOutcome::TEnd::Succeeded);
    // reject disables this button while a cancel is pending; without this line the user could not
    // click Close after a cancelled run.
    butCancel->setEnabled(true);
    updateControls();
}

void TFormImport::reject()
{
    if (m_running) {
        // Cancel stops the run (it rolls back); the window stays to show how it ended.
        m_runner->Cancel();
        labProgress->setText(GroupText(kGroup, "msgCancelling"));
        // Further clicks are pointless while the cancel is pending. Escape still arrives here and
        // merely repeats the request.
        butCancel->setEnabled(false);
        return;
    }
    QDialog::reject();
}

QStringList RunImportDialog(const TCacheConnection& session, const std::string& database,
                            const QStringList& tables, const QString& table, QWidget* parent)
{
    TFormImport form(session, database, tables, table, parent);
    // The result of exec is ignored because closing through reject gives Rejected even after a
    // successful import. FilledTables tells what happened, and it is copied out before the form on
    // the stack is destroyed.
    form.exec();
    return form.FilledTables();
}
