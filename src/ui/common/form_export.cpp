/*
 * Exports a table or the result of a query to a file from a dialog with two pages. The options
 * page collects the format and the target; butExportClick turns the fields into TExportOptions,
 * checks them and passes them to run, which starts a job on a session of its own. Each way the job
 * can end fills m_outcome and calls runEnded, which puts the report on the progress page.
 * m_running links the parts: it blocks a second start, decides what reject does and helps to pick
 * the caption of the cancel button.
 */
#include "ui/common/form_export.h"

#include "core/cache/cache_connection.h"
#include "core/export/exporter.h"
#include "core/shell/text_format.h"
#include "ui/common/errors.h"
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
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr const char* kGroup = "form_export";

// Returns the widget so that creation and naming fit in one expression. The object name matters
// beyond lookup: Translate builds the hint keys from it.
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

// The order of the items in cbxFormat. kFormatKeys in Translate is indexed by the same positions,
// so both lists have to change together.
constexpr TExportFormat kFormats[] = {TExportFormat::Csv, TExportFormat::Tsv, TExportFormat::Json,
                                      TExportFormat::JsonLines, TExportFormat::Sql};

} // namespace

QString ExportFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The platform may name a documents folder that does not exist, so it is used only when it is
    // a directory on disk; otherwise the home folder is proposed.
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString ExportExtension(TExportFormat format)
{
    switch (format) {
    case TExportFormat::Csv:
        return QStringLiteral("csv");
    case TExportFormat::Tsv:
        return QStringLiteral("tsv");
    case TExportFormat::Json:
        return QStringLiteral("json");
    case TExportFormat::JsonLines:
        return QStringLiteral("jsonl");
    case TExportFormat::Sql:
        return QStringLiteral("sql");
    }
    return QStringLiteral("txt");
}

// Builds a file name from a table name, which may hold characters that file systems refuse. Each
// of them becomes an underscore, so "a/b:c" as Csv gives "a_b_c.csv" in the folder.
QString ProposedExportFile(const QString& folder, const QString& name, TExportFormat format)
{
    static const QString kUnsafe = QStringLiteral("/\\:*?\"<>|");
    QString safe;
    for (const QChar c : name)
        safe += (c.unicode() < 0x20 || c.unicode() == 0x7f || kUnsafe.contains(c)) ? QChar('_') : c;
    // A leading dot would make the file hidden on Unix-like systems.
    if (safe.startsWith(QLatin1Char('.')))
        safe[0] = QLatin1Char('_');
    if (safe.isEmpty())
        safe = QStringLiteral("export");
    // The limit counts UTF-8 bytes, as many file systems do with their 255 per name, and leaves
    // room for the extension. A character stored as a surrogate pair takes two QChars, so both go
    // at once; removing one would leave half a character.
    while (safe.toUtf8().size() > 200)
        safe.chop(safe.size() >= 2 && safe.at(safe.size() - 1).isLowSurrogate() ? 2 : 1);
    return QDir(folder).filePath(safe + QLatin1Char('.') + ExportExtension(format));
}

// Accepts the word tab, a typed backslash and t, or a text that is exactly one byte in UTF-8. "é"
// takes two bytes and is refused, as is an empty text. On false, `out` keeps its former value,
// which Options relies on.
bool ParseDelimiterText(const QString& text, char& out)
{
    if (text == QStringLiteral("tab") || text == QStringLiteral("\\t")) {
        out = '\t';
        return true;
    }
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() != 1)
        return false;
    out = bytes[0];
    return true;
}

// Keeps the recipe of `session`, not the session itself, so that run can open a separate
// connection. The pages and buttons are created before Translate and updateControls, because those
// two touch widgets from all over the window.
TFormExport::TFormExport(const TCacheConnection& session, TExportSource source, QWidget* parent)
    : QDialog(parent)
    , m_recipe(RecipeOf(session))
    , m_source(std::move(source))
    , m_runner(new TJobRunner(this))
{
    setObjectName(QStringLiteral("FormExport"));
    setAccessibleName(objectName());
    resize(480, 380);
    auto* layout = new QVBoxLayout(this);
    nb = named(new QStackedWidget(this), "nb");
    layout->addWidget(nb, 1);
    createOptionsPage();
    createProgressPage();

    auto* buttons = new QHBoxLayout;
    butCancel = named(new QPushButton(this), "butCancel");
    butExport = named(new QPushButton(this), "butExport");
    butExport->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(butExport);
    buttons->addWidget(butCancel);
    layout->addLayout(buttons);

    // An empty string from the picker means that the user cancelled; the click handler then leaves
    // the file name as it is.
    ChooseFile = [](QWidget* owner, const QString& current) {
        return QFileDialog::getSaveFileName(owner, QString(), current);
    };
    // Calls the override below, so the button, Escape and the window's close box follow one path.
    connect(butCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(butExport, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { butExportClick(); }); });

    const QString name = m_source.Table.empty() ? QStringLiteral("query") : fromStd(m_source.Table);
    edFileName->setText(
        QDir::toNativeSeparators(ProposedExportFile(ExportFolder(), name, TExportFormat::Csv)));
    Translate();
    updateControls();
}

TFormExport::~TFormExport() = default;

void TFormExport::createOptionsPage()
{
    pageOptions = named(new QWidget(nb), "pageOptions");
    auto* form = new QFormLayout(pageOptions);
    const auto addRow = [&](const char* labelName, QWidget* field) {
        auto* label = named(new QLabel(pageOptions), labelName);
        label->setBuddy(field);
        m_labels.push_back(label);
        form->addRow(label, field);
    };
    cbxFormat = named(new QComboBox(pageOptions), "cbxFormat");
    // The items carry the enumerator as data and get their text from Translate, so the format is
    // read from currentData and does not depend on the wording.
    for (const TExportFormat format : kFormats)
        cbxFormat->addItem(QString(), static_cast<int>(format));
    addRow("labFormat", cbxFormat);
    edDelimiter = named(new QLineEdit(QStringLiteral(","), pageOptions), "edDelimiter");
    addRow("labDelimiter", edDelimiter);
    edQuote = named(new QLineEdit(QStringLiteral("\""), pageOptions), "edQuote");
    addRow("labQuote", edQuote);
    edNullText = named(new QLineEdit(pageOptions), "edNullText");
    addRow("labNullText", edNullText);
    chkHeader = named(new QCheckBox(pageOptions), "chkHeader");
    chkHeader->setChecked(true);
    form->addRow(QString(), chkHeader);
    cbxBinary = named(new QComboBox(pageOptions), "cbxBinary");
    cbxBinary->addItem(QString(), static_cast<int>(TBinaryEncoding::Hex));
    cbxBinary->addItem(QString(), static_cast<int>(TBinaryEncoding::Base64));
    addRow("labBinary", cbxBinary);
    auto* fileRow = new QWidget(pageOptions);
    auto* fileLayout = new QHBoxLayout(fileRow);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    edFileName = named(new QLineEdit(fileRow), "edFileName");
    butFileName = named(new QToolButton(fileRow), "butFileName");
    butFileName->setText(QStringLiteral("..."));
    fileLayout->addWidget(edFileName, 1);
    fileLayout->addWidget(butFileName);
    addRow("labFileName", fileRow);
    nb->addWidget(pageOptions);

    // Connected only after the items are in and edFileName exists: the first addItem moves the
    // index from -1 to 0, and formatChanged would then run on widgets that are not there yet.
    connect(cbxFormat, &QComboBox::currentIndexChanged, this, [this] { formatChanged(); });
    connect(butFileName, &QToolButton::clicked, this, [this] {
        const QString chosen = ChooseFile(this, edFileName->text());
        if (!chosen.isEmpty())
            edFileName->setText(QDir::toNativeSeparators(chosen));
    });
}

void TFormExport::createProgressPage()
{
    pageProgress = named(new QWidget(nb), "pageProgress");
    // TRunProgress supplies the controls; the fields set below are just shorter ways to reach
    // them.
    m_progress =
        new TRunProgress(pageProgress, new QVBoxLayout(pageProgress), "form_export.msgElapsed");
    labProgress = m_progress->labProgress;
    pbMain = m_progress->pbMain;
    labElapsed = m_progress->labElapsed;
    memReport = m_progress->memReport;
    nb->addWidget(pageProgress);
}

void TFormExport::Translate()
{
    const QString what =
        m_source.Table.empty() ? GroupText(kGroup, "strQuery") : fromStd(m_source.Table);
    setWindowTitle(FormatKey("form_export.capExport", what));
    TranslateControls(kGroup, {chkHeader, butFileName});
    for (QLabel* label : m_labels)
        TranslateControls(kGroup, {label});
    static const char* const kFormatKeys[] = {"strCsv", "strTsv", "strJson", "strJsonLines",
                                              "strSql"};
    for (int i = 0; i < cbxFormat->count(); ++i)
        cbxFormat->setItemText(i, GroupText(kGroup, kFormatKeys[i]));
    cbxBinary->setItemText(0, GroupText(kGroup, "strHex"));
    cbxBinary->setItemText(1, GroupText(kGroup, "strBase64"));
    // The key is the group and the object name, for example "form_export.edQuote", so renaming a
    // widget also changes the hint it looks up.
    for (QWidget* widget : std::initializer_list<QWidget*>{cbxFormat, edDelimiter, edQuote,
                                                           edNullText, cbxBinary, edFileName})
        widget->setToolTip(HintOf(std::string(kGroup) + "." + widget->objectName().toStdString()));
    updateControls();
}

TExportOptions TFormExport::Options() const
{
    TExportOptions options;
    options.Format = static_cast<TExportFormat>(cbxFormat->currentData().toInt());
    // The results are ignored here: a text that does not parse leaves the default of
    // TExportOptions in place, and checkInput reports it if the field is enabled.
    ParseDelimiterText(edDelimiter->text(), options.Delimiter);
    ParseDelimiterText(edQuote->text(), options.Quote);
    options.Header = chkHeader->isChecked();
    options.NullText = edNullText->text().toStdString();
    options.Binary = static_cast<TBinaryEncoding>(cbxBinary->currentData().toInt());
    if (!m_source.Table.empty())
        options.TableName = m_source.Table;
    return options;
}

void TFormExport::formatChanged()
{
    // The file name follows the format while it ends in one of the formats' extensions.
    const TExportFormat format = static_cast<TExportFormat>(cbxFormat->currentData().toInt());
    const QString path = edFileName->text();
    const QFileInfo info(path);
    for (const TExportFormat other : kFormats) {
        if (info.suffix() == ExportExtension(other)) {
            // Only the suffix is swapped: on a change to Json, "out.csv" loses its last three
            // characters and gains "json". A name such as "out.txt" matches none of the formats
            // and stays as typed.
            edFileName->setText(path.left(path.size() - info.suffix().size()) +
                                ExportExtension(format));
            break;
        }
    }
    updateControls();
}

// Derives the state of the controls from the format, the page shown and m_running, so it has to
// run after a change to any of them. checkInput uses the enabled state set here to decide which
// fields matter.
void TFormExport::updateControls()
{
    const TExportFormat format = static_cast<TExportFormat>(cbxFormat->currentData().toInt());
    const bool csv = format == TExportFormat::Csv;
    edDelimiter->setEnabled(csv);
    edQuote->setEnabled(csv);
    edNullText->setEnabled(csv);
    chkHeader->setEnabled(csv || format == TExportFormat::Tsv);
    cbxBinary->setEnabled(format != TExportFormat::Sql);
    const bool options = nb->currentWidget() == pageOptions;
    butExport->setVisible(options);
    // Reads Cancel on the options page and during a run, and Close once the run has ended.
    butCancel->setText(GroupText(kGroup, options || m_running ? "butCancel" : "butClose"));
    butExport->setText(GroupText(kGroup, "butExport"));
}

void TFormExport::warn(const QString& text)
{
    TMessageRequest request;
    request.icon = QMessageBox::Warning;
    request.text = text;
    ShowMessage(this, request);
}

// Stops at the first problem and tells the user about it. A true result also means that an
// existing target file may be replaced, because the user has agreed to it.
bool TFormExport::checkInput(const TExportOptions& options)
{
    char byte = 0;
    // A disabled field is skipped, so a bad delimiter left over from Csv does not hold up a Json
    // export.
    if (edDelimiter->isEnabled() && !ParseDelimiterText(edDelimiter->text(), byte)) {
        warn(GroupText(kGroup, "msgDelimiter"));
        return false;
    }
    if (edQuote->isEnabled() && !ParseDelimiterText(edQuote->text(), byte)) {
        warn(GroupText(kGroup, "msgQuote"));
        return false;
    }
    // The check answers with the reason for a refusal; an empty string means that the options fit
    // together.
    if (const std::string why = CheckExportOptions(options); !why.empty()) {
        warn(fromStd(why));
        return false;
    }
    const QString path = edFileName->text().trimmed();
    if (path.isEmpty()) {
        warn(GroupText(kGroup, "msgNoFile"));
        return false;
    }
    const QFileInfo info(path);
    // Has to come before the existence test, which is true for a folder as well and would lead to
    // an offer to replace it.
    if (info.isDir()) {
        warn(FormatKey("form_export.msgFolder", path));
        return false;
    }
    if (!info.exists())
        return true;
    return ConfirmYesNo(this, FormatKey("form_export.msgReplaceFile", path));
}

void TFormExport::butExportClick()
{
    if (m_running || nb->currentWidget() != pageOptions)
        return;
    const TExportOptions options = Options();
    if (!checkInput(options))
        return;
    run(options);
}

// Hands the export to the job runner and shows the progress page. The work function captures
// copies and touches no widget; the handlers capture `this` and record the outcome.
void TFormExport::run(const TExportOptions& options)
{
    TSessionRecipe recipe = m_recipe;
    // Only this run's copy takes the source's database; when the source names none, the one in the
    // recipe stays in force.
    if (!m_source.Database.empty())
        recipe.Params.database = m_source.Database;
    const TExportSource source = m_source;
    // Trimmed as in checkInput, so that the file written is the one that was checked. The
    // separators go back to Qt's forward slashes, because the field shows the native form.
    const std::string path = QDir::fromNativeSeparators(edFileName->text().trimmed()).toStdString();

    TJob job = MakeJob(
        [recipe, source, path, options](TJobContext& context) {
            const std::unique_ptr<TCacheConnection> session = OpenSession(recipe);
            // A cancel that came while the connection was being opened takes effect here, before
            // the export begins.
            context.ThrowIfCancelled();
            // The captured options are const inside the lambda, and the cancel token is known only
            // once the job runs, so it goes into a copy.
            TExportOptions withCancel = options;
            withCancel.Cancel = &context.Token();
            // An empty table name marks a query source; the window title and the proposed file
            // name use the same test.
            if (source.Table.empty())
                return ExportQuery(*session, source.Sql, path, withCancel, context.Progress());
            return ExportTable(*session, source.Database, source.Table, path, withCancel,
                               context.Progress());
        },
        [this, path](TExportResult result) {
            m_outcome = {};
            m_outcome.End = TExportOutcome::TEnd::Succeeded;
            m_outcome.Rows = result.Rows;
            m_outcome.Bytes = result.Bytes;
            m_outcome.Path = path;
            runEnded();
        });
    job.cancelled = [this] {
        m_outcome = {};
        m_outcome.End = TExportOutcome::TEnd::Cancelled;
        runEnded();
    };
    job.failed = [this](const TJobFailure& failure) {
        m_outcome = {};
        m_outcome.End = TExportOutcome::TEnd::Failed;
        m_outcome.Error = failure.message;
        runEnded();
    };
    job.progress = m_progress->Reporter();
    // The state and the progress page are set up before the job starts, so that its handlers find
    // the run already marked as active and the progress display started.
    m_running = true;
    m_runEnded = false;
    nb->setCurrentWidget(pageProgress);
    m_progress->Start(GroupText(kGroup, "msgRunning"));
    m_runner->Start(std::move(job));
    updateControls();
}

// The common end of a run, whatever its result: expects m_outcome to be filled and turns it into
// the report. m_running has to be cleared before updateControls, which then labels the button
// Close, and before the next reject, which then really closes the window.
void TFormExport::runEnded()
{
    m_progress->End();
    m_running = false;
    m_runEnded = true;
    QStringList lines;
    switch (m_outcome.End) {
    case TExportOutcome::TEnd::Succeeded:
        lines << GroupText(kGroup, "strSucceeded")
              << FormatKey("form_export.strRows", QString::number(m_outcome.Rows))
              << FormatKey("form_export.strSize", fromStd(FormatByteSize(m_outcome.Bytes)))
              << FormatKey("form_export.strOutput", fromStd(m_outcome.Path));
        break;
    case TExportOutcome::TEnd::Failed:
        lines << GroupText(kGroup, "strFailed") << fromStd(m_outcome.Error);
        break;
    case TExportOutcome::TEnd::Cancelled:
        lines << GroupText(kGroup, "strCancelled");
        break;
    }
    m_progress->ShowReport(lines.join(QLatin1Char('\n')),
                           m_outcome.End == TExportOutcome::TEnd::Succeeded);
    // Undoes the disabling in reject; without it the button would stay dead after a cancelled run.
    butCancel->setEnabled(true);
    updateControls();
}

void TFormExport::reject()
{
    // The run is only asked to stop here, and m_running stays set until a handler reaches
    // runEnded. Disabling the button shows that the request has been taken.
    if (m_running) {
        // Cancel stops the run; the window stays to show how it ended.
        m_runner->Cancel();
        labProgress->setText(GroupText(kGroup, "msgCancelling"));
        butCancel->setEnabled(false);
        return;
    }
    QDialog::reject();
}

void RunExportDialog(const TCacheConnection& session, TExportSource source, QWidget* parent)
{
    // The form lives on the stack for the length of exec; reject keeps the window open during a
    // run, so closing it cannot destroy the form while the job's handlers still need it.
    TFormExport form(session, std::move(source), parent);
    form.exec();
}
