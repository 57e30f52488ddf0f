/*
 * Runs the backup and restore window together with the work behind it. The window gathers the
 * checked names on the GUI thread and copies them into a TBackupThread or TRestoreThread, whose
 * Run opens a session of its own inside a job. A backup first reads the object lists from the
 * server, while a restore takes them from the archive's index and checks the target for objects it
 * would replace before it starts. The flags m_ready, m_running and m_done carry the window from
 * reading through running to ended, and decide what the two buttons do. Each end of a run passes
 * through runEnded.
 */
#include "ui/backup/form_backup.h"

#include "core/backup/data_storage.h"
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/routines.h"
#include "ui/common/errors.h"
#include "ui/common/job_runner.h"
#include "ui/common/message_box.h"
#include "ui/common/run_progress.h"
#include "ui/common/translate.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

namespace {

constexpr const char* kGroup = "form_backup";

// Returns the widget it was given, so that creating, naming and storing it fit in one expression.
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

std::string lowerCase(std::string text)
{
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Connects a session by `recipe` and finds `database` in it with its tables, triggers and
// routines read; null database when there is none.
TCacheDatabase* openDatabase(const TSessionRecipe& recipe, const std::string& database,
                             std::unique_ptr<TCacheConnection>& session)
{
    // The session is handed out through the parameter because the returned database comes from its
    // cache. The caller has to keep the session for as long as it uses the pointer.
    session = OpenSession(recipe);
    session->Databases->Load();
    TCacheDatabase* found = session->Databases->Find(database);
    if (!found)
        return nullptr;
    // Triggers and routines are requested only where the session supports them, so a server
    // without them still gives its tables.
    found->Tables.Load(session->SupportsViews());
    if (session->SupportsTriggers())
        found->LoadTriggers();
    if (session->SupportsRoutines())
        session->Databases->LoadRoutines();
    return found;
}

// The objects a backup window lists: every base table whose engine the server reports (the
// server's own word, not only engines the program knows), the views, the procedures and the
// functions, each in the cache's order.
TBackupChoice listObjects(TCacheDatabase& database)
{
    TBackupChoice choice;
    for (const auto& table : database.Tables) {
        // A base table with an empty engine text goes into neither list, since the second branch
        // takes views only.
        if (table->Kind == TTableKind::BaseTable && !table->EngineServerText.empty())
            choice.Tables.push_back(table->Name);
        else if (table->Kind == TTableKind::View)
            choice.Views.push_back(table->Name);
    }
    for (const auto& routine : database.Routines) {
        if (routine->Kind == TRoutineKind::Procedure)
            choice.Procedures.push_back(routine->Name);
        else if (routine->Kind == TRoutineKind::Function)
            choice.Functions.push_back(routine->Name);
    }
    return choice;
}

// Must run before Backup or Restore is called on the engine. The engine keeps a pointer to the
// cancel token and a reference to the progress callback, so the job context has to outlive the
// engine's work.
void prepare(TDumper& engine, TJobContext& context, unsigned jobs)
{
    engine.Options.Cancel = &context.Token();
    engine.Options.Jobs = jobs;
    engine.OnMessage = [&progress = context.Progress()](TDumper&, const std::string& text,
                                                        double percent) {
        progress(text, percent);
    };
}

} // namespace

// Looks the chosen names up again, because the window read its lists earlier on another session
// and objects may have been dropped since. Names that are still there become pointers into this
// session's cache, and the others are collected in `gone` for the report.
TEngineOutcome TBackupThread::Run(TJobContext& context) const
{
    std::unique_ptr<TCacheConnection> session;
    TCacheDatabase* database = openDatabase(Recipe, Database, session);
    if (!database)
        throw std::runtime_error("The database " + Database + " was not found.");
    std::vector<TDumpOmission> gone;
    std::vector<TCacheTable*> tables, views;
    std::vector<TRoutine*> procedures, functions;
    const auto findTables = [&](const std::vector<std::string>& names, const char* kind,
                                std::vector<TCacheTable*>& into) {
        for (const std::string& name : names) {
            if (TCacheTable* table = database->Tables.Find(name))
                into.push_back(table);
            else
                gone.push_back({kind, name, "it no longer exists", false});
        }
    };
    const auto findRoutines = [&](const std::vector<std::string>& names, TRoutineKind kind,
                                  std::vector<TRoutine*>& into) {
        for (const std::string& name : names) {
            TRoutine* found = nullptr;
            for (const auto& routine : database->Routines) {
                // The kind is compared as well as the name, because a procedure and a function may
                // share one name. The name has to match exactly, letter case included.
                if (routine->Kind == kind && routine->Name == name)
                    found = routine.get();
            }
            if (found)
                into.push_back(found);
            else
                gone.push_back(
                    {std::string(RoutineKindWord(kind)), name, "it no longer exists", false});
        }
    };
    findTables(Choice.Tables, "table", tables);
    findTables(Choice.Views, "view", views);
    findRoutines(Choice.Procedures, TRoutineKind::Procedure, procedures);
    findRoutines(Choice.Functions, TRoutineKind::Function, functions);

    TBackuper backuper(*session, Folder);
    prepare(backuper, context, Jobs);
    backuper.OrderViews(views);
    backuper.Backup(*database, tables, views, procedures, functions);
    TEngineOutcome outcome = OutcomeOf(backuper);
    // Missing objects don't stop the backup of the rest, but they do change its result. With five
    // tables chosen and one dropped meanwhile, four are passed to Backup, the fifth heads the
    // LeftOut list and the end becomes Failed, so the window stays open with its report instead of
    // closing.
    if (!gone.empty()) {
        outcome.LeftOut.insert(outcome.LeftOut.begin(), gone.begin(), gone.end());
        outcome.End = TEngineOutcome::TEnd::Failed;
    }
    return outcome;
}

TEngineOutcome TRestoreThread::Run(TJobContext& context) const
{
    std::unique_ptr<TCacheConnection> session = OpenSession(Recipe);
    // One question on a production profile for the whole restore, the database it may create
    // included (the engine's own question is then not asked again).
    const TConfirmedWork confirmed(*session, RestoreQuestion(*session, Database, Archive, Scripts));
    // A refusal returns before the target is created or touched. The outcome names the database as
    // left out, with the reason for the refusal.
    if (!confirmed.Confirmed()) {
        TEngineOutcome outcome;
        outcome.LeftOut.push_back({"database", Database, confirmed.Refusal()});
        return outcome;
    }
    session->Databases->Load();
    TCacheDatabase* database = session->Databases->Find(Database);
    if (!database) {
        // A failed creation comes back as an error inside the log item, not as an exception, so it
        // has to be tested here. It is thrown on with its name, number and message, which ends the
        // restore before any script runs.
        const TQueryLogItem item = session->Databases->CreateDatabase(Database, {});
        if (IsError(item.Error))
            throw std::runtime_error(item.Error.Name + " (" + std::to_string(item.Error.Number) +
                                     "): " + item.Error.Message);
        // The list was read before the database existed, so it is reset and read again. Without
        // this the second Find would search the old list.
        session->Databases->Reset();
        session->Databases->Load();
        database = session->Databases->Find(Database);
        if (!database)
            throw std::runtime_error("The database " + Database + " was not found.");
    }
    TBackuper backuper(*session, Folder);
    prepare(backuper, context, Jobs);
    backuper.Restore(*database, Archive, Scripts);
    return OutcomeOf(backuper);
}

// Triggers are not loaded here, because only tables, views and routines are compared. The result
// holds copies of the scripts asked about, so it stays valid after the session closes.
TStorageScripts ExistingObjects(const TSessionRecipe& recipe, const std::string& database,
                                const TStorageScripts& objects)
{
    std::unique_ptr<TCacheConnection> session = OpenSession(recipe);
    session->Databases->Load();
    TCacheDatabase* found = session->Databases->Find(database);
    TStorageScripts existing;
    if (!found)
        return existing;
    found->Tables.Load(session->SupportsViews());
    if (session->SupportsRoutines())
        session->Databases->LoadRoutines();
    const auto holds = [found](const TStorageScript& object) {
        if (object.Group == "table" || object.Group == "view") {
            const TCacheTable* table = found->Tables.Find(object.Name);
            // Tables and views sit in one cache list, so a name alone is not enough. If the
            // archive has a table "a" and the target a view "a", the left side is true and the
            // right side false, and the object does not count as existing.
            return table && (table->Kind == TTableKind::View) == (object.Group == "view");
        }
        // Any group other than "procedure" is looked up as a function here, so callers must pass
        // only the four known group words, in lower case.
        const TRoutineKind kind =
            object.Group == "procedure" ? TRoutineKind::Procedure : TRoutineKind::Function;
        return std::any_of(found->Routines.begin(), found->Routines.end(), [&](const auto& r) {
            return r->Kind == kind && r->Name == object.Name;
        });
    };
    for (const TStorageScript& object : objects) {
        if (holds(object))
            existing.push_back(object);
    }
    return existing;
}

// ---- the window ----

TFormBackup::TFormBackup(TBackupMode mode, const TCacheConnection& session, TBackups& backups,
                         const std::string& database, const TBackup* backup, QWidget* parent)
    : QDialog(parent)
    , m_mode(mode)
    , m_recipe(RecipeOf(session))
    , m_backups(backups)
    , m_database(database)
    , m_backup(backup)
    , m_runner(new TJobRunner(this))
{
    // In restore mode the code below and translate read the archive through this pointer without
    // testing it, so a missing one is refused first.
    if (mode == TBackupMode::Restore && !backup)
        throw std::invalid_argument("a restore needs its archive");
    setObjectName(QStringLiteral("FormBackup"));
    setAccessibleName(objectName());
    resize(460, 440);
    auto* layout = new QVBoxLayout(this);
    pcMain = named(new QTabWidget(this), "pcMain");
    // Stores the new list in the member passed by reference and returns its page. The tab caption
    // starts empty because translate sets it later.
    const auto addTab = [this](const char* page, const char* list, QListWidget*& widget) {
        auto* tab = named(new QWidget(pcMain), page);
        auto* tabLayout = new QVBoxLayout(tab);
        widget = named(new QListWidget(tab), list);
        tabLayout->addWidget(widget);
        pcMain->addTab(tab, QString());
        return tab;
    };
    tshTables = addTab("tshTables", "lvTables", lvTables);
    tshViews = addTab("tshViews", "lvViews", lvViews);
    tshProcedures = addTab("tshProcedures", "lvProcedures", lvProcedures);
    tshFunctions = addTab("tshFunctions", "lvFunctions", lvFunctions);
    layout->addWidget(pcMain, 1);

    auto* form = new QFormLayout;
    labDatabase = named(new QLabel(this), "labDatabase");
    edDatabase = named(new QLineEdit(this), "edDatabase");
    labJobs = named(new QLabel(this), "labJobs");
    edJobs = named(new QSpinBox(this), "edJobs");
    // The lower bound keeps the value positive, so the later casts to unsigned cannot wrap.
    edJobs->setRange(1, 16);
    edJobs->setValue(1);
    form->addRow(labDatabase, edDatabase);
    form->addRow(labJobs, edJobs);
    layout->addLayout(form);
    // The target field exists in both modes but is hidden for a backup, where it stays empty. That
    // is why setControlsEnabled asks for a target name only in a restore.
    labDatabase->setVisible(mode == TBackupMode::Restore);
    edDatabase->setVisible(mode == TBackupMode::Restore);

    // The report takes no free height (120 pixels at most) and shows only once the run ended.
    m_progress = new TRunProgress(this, layout, "form_backup.msgElapsed", 0);
    // TRunProgress creates these widgets; the pointers are copied so that they can be reached like
    // the window's other controls.
    labProgress = m_progress->labProgress;
    pbMain = m_progress->pbMain;
    labElapsed = m_progress->labElapsed;
    memReport = m_progress->memReport;
    memReport->setMaximumHeight(120);
    memReport->hide();

    auto* buttons = new QHBoxLayout;
    butProcess = named(new QPushButton(this), "butProcess");
    butProcess->setDefault(true);
    butCancel = named(new QPushButton(this), "butCancel");
    buttons->addStretch(1);
    buttons->addWidget(butProcess);
    buttons->addWidget(butCancel);
    layout->addLayout(buttons);

    connect(butProcess, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { butProcessClick(); }); });
    connect(butCancel, &QPushButton::clicked, this, [this] { reject(); });
    // A target of blanks only turns the button off. After a run the button means Close, so m_done
    // keeps it on whatever the field holds. Setting the text further down in this constructor also
    // lands here while m_ready is still false; the setControlsEnabled call at the end then sets
    // the final state.
    connect(edDatabase, &QLineEdit::textChanged, this, [this] {
        butProcess->setEnabled(m_done ||
                               (m_ready && !IsBusy() && !edDatabase->text().trimmed().isEmpty()));
    });

    translate();
    pcMain->setCurrentWidget(tshTables);
    if (mode == TBackupMode::Restore) {
        // Into the database of the tab the restore was started from, whatever case the archive
        // wrote its name in; the archive's name only when there is no such tab.
        edDatabase->setText(fromStd(database.empty() ? backup->Index.Database : database));
        TBackupChoice choice;
        // The group word is compared in lower case, so a script marked "TABLE" is listed among the
        // tables. Scripts of other groups get no entry in the lists.
        for (const TStorageScript& script : backup->Index.Scripts) {
            const std::string group = lowerCase(script.Group);
            if (group == "table")
                choice.Tables.push_back(script.Name);
            else if (group == "view")
                choice.Views.push_back(script.Name);
            else if (group == "procedure")
                choice.Procedures.push_back(script.Name);
            else if (group == "function")
                choice.Functions.push_back(script.Name);
        }
        fill(lvTables, choice.Tables);
        fill(lvViews, choice.Views);
        fill(lvProcedures, choice.Procedures);
        fill(lvFunctions, choice.Functions);
        hideEmptyTabs();
        m_ready = true;
    } else {
        // Only starts the read. The lists are filled and m_ready is set in the job's end callback,
        // so a backup window opens with its controls disabled.
        readObjects();
    }
    setControlsEnabled(m_ready);
}

TFormBackup::~TFormBackup()
{
    // The runner is a child of the window, so Qt would delete it anyway, but only in the base
    // class destructor. By then members such as m_outcome, which the job callbacks use through
    // `this`, would be gone. Deleting it here keeps them alive until the runner has finished.
    delete m_runner;
}

bool TFormBackup::IsBusy() const
{
    return m_runner->IsRunning();
}

// Called by the constructor and again by hideEmptyTabs, so it has to give the same texts when
// repeated. The colons are added after TranslateControls, because they extend the label texts it
// has just set.
void TFormBackup::translate()
{
    for (QWidget* page : {tshTables, tshViews, tshProcedures, tshFunctions})
        TranslateTab(kGroup, pcMain, page);
    TranslateControls(kGroup, {labDatabase, labJobs, butCancel});
    AppendColon({labDatabase, labJobs});
    if (m_mode == TBackupMode::Restore) {
        setWindowTitle(
            FormatKey("form_backup.capRestore", QFileInfo(fromStd(m_backup->Path)).fileName()));
        butProcess->setText(GroupText(kGroup, "strRestore"));
    } else {
        setWindowTitle(FormatKey("form_backup.capCreate", fromStd(m_database)));
        butProcess->setText(GroupText(kGroup, "strCreate"));
    }
}

// The first lambda runs on the worker thread and therefore copies the recipe and the database name
// instead of using the window. The second receives the finished lists on the GUI thread, where
// widgets may be touched.
void TFormBackup::readObjects()
{
    labProgress->setText(GroupText(kGroup, "msgReading"));
    TJob job = MakeJob(
        [recipe = m_recipe, database = m_database](TJobContext&) {
            std::unique_ptr<TCacheConnection> session;
            TCacheDatabase* found = openDatabase(recipe, database, session);
            if (!found)
                throw std::runtime_error("The database " + database + " was not found.");
            // The names are copied out as strings before the session closes at the end of the
            // lambda, so nothing in the result points into its cache.
            return listObjects(*found);
        },
        [this](TBackupChoice choice) {
            fill(lvTables, choice.Tables);
            fill(lvViews, choice.Views);
            fill(lvProcedures, choice.Procedures);
            fill(lvFunctions, choice.Functions);
            hideEmptyTabs();
            labProgress->clear();
            m_ready = true;
            setControlsEnabled(true);
        });
    // After a failed read m_ready stays false, so the lists and the start button remain disabled
    // and the window can only be closed.
    job.failed = [this](const TJobFailure& failure) {
        labProgress->setText(fromStd(failure.message));
        TMessageRequest request;
        request.icon = QMessageBox::Warning;
        request.text = fromStd(failure.message);
        ShowMessage(this, request);
    };
    start(std::move(job));
}

void TFormBackup::fill(QListWidget* list, const std::vector<std::string>& names)
{
    // Clearing first lets a list be filled again without duplicates. Each entry starts checked, so
    // by default everything listed is backed up or restored.
    list->clear();
    for (const std::string& name : names) {
        auto* item = new QListWidgetItem(fromStd(name), list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
}

void TFormBackup::hideEmptyTabs()
{
    const std::pair<QWidget*, QListWidget*> tabs[] = {{tshTables, lvTables},
                                                      {tshViews, lvViews},
                                                      {tshProcedures, lvProcedures},
                                                      {tshFunctions, lvFunctions}};
    // Looks up the page's index instead of counting, so the pairs above need not follow the tab
    // order.
    for (const auto& [page, list] : tabs)
        pcMain->setTabVisible(pcMain->indexOf(page), list->count() > 0);
    translate();
}

// Returns the names in list order, which is the order in which they are handed to the engine. The
// item text is the object name itself, so nothing may be added to it for display.
std::vector<std::string> TFormBackup::checked(const QListWidget* list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            names.push_back(list->item(i)->text().toStdString());
    }
    return names;
}

// Leaves butCancel alone, so that a read or a run can still be stopped while the other controls
// are disabled. The start button stays on once a run has ended, because it then closes the window.
void TFormBackup::setControlsEnabled(bool enabled)
{
    for (QListWidget* list : {lvTables, lvViews, lvProcedures, lvFunctions})
        list->setEnabled(enabled);
    edDatabase->setEnabled(enabled);
    edJobs->setEnabled(enabled);
    butProcess->setEnabled(m_done || (enabled && (m_mode == TBackupMode::Backup ||
                                                  !edDatabase->text().trimmed().isEmpty())));
}

void TFormBackup::start(TJob job)
{
    m_runner->Start(std::move(job));
}

// A result, a cancel and a failure each fill m_outcome and then call runEnded. The last two clear
// it first, so that nothing from an earlier value shows in the report.
void TFormBackup::startRun(std::function<TEngineOutcome(TJobContext&)> work)
{
    TJob job = MakeJob(std::move(work), [this](TEngineOutcome outcome) {
        m_outcome = std::move(outcome);
        runEnded();
    });
    job.progress = m_progress->Reporter();
    job.cancelled = [this] {
        m_outcome = {};
        m_outcome.End = TEngineOutcome::TEnd::Cancelled;
        runEnded();
    };
    job.failed = [this](const TJobFailure& failure) {
        m_outcome = {};
        m_outcome.Error = failure.message;
        runEnded();
    };
    // Set before the job starts, because reject uses it to tell a run, which keeps the window open
    // when cancelled, from a read, which lets it close.
    m_running = true;
    m_progress->Start();
    start(std::move(job));
}

// The same button starts the work and, once the run has ended, closes the window. The second test
// ignores a click while a read, a check or a run is going on.
void TFormBackup::butProcessClick()
{
    if (m_done) {
        accept();
        return;
    }
    if (!m_ready || IsBusy())
        return;
    if (m_mode == TBackupMode::Restore) {
        checkTargetThenRestore();
        return;
    }
    // The check marks and the number of sessions are read here on the GUI thread and travel by
    // value, so the worker needs no widget. The values follow the field order of TBackupThread;
    // folder and database are both strings, so swapping them would still compile.
    TBackupThread work{
        m_recipe,
        m_backups.Folder(),
        m_database,
        {checked(lvTables), checked(lvViews), checked(lvProcedures), checked(lvFunctions)},
        static_cast<unsigned>(edJobs->value())};
    setControlsEnabled(false);
    startRun([work](TJobContext& context) { return work.Run(context); });
}

// Works as two jobs in a row. The first asks the server which chosen objects the target already
// holds, and its end callback asks the user if there are some and then starts the restore itself.
void TFormBackup::checkTargetThenRestore()
{
    const std::string target = edDatabase->text().trimmed().toStdString();
    TStorageScripts scripts;
    const std::pair<const char*, QListWidget*> groups[] = {{"table", lvTables},
                                                           {"view", lvViews},
                                                           {"procedure", lvProcedures},
                                                           {"function", lvFunctions}};
    // The scripts are collected kind by kind: tables, views, procedures, functions. The group
    // words must match those that ExistingObjects tests.
    for (const auto& [group, list] : groups) {
        for (const std::string& name : checked(list))
            scripts.push_back({group, name});
    }
    // A copy for the check, needed because the next statement moves `scripts` into the restore
    // work.
    const TStorageScripts objects = scripts;
    TRestoreThread work{m_recipe, m_backups.Folder(), m_backup->Path,
                        target,   std::move(scripts), static_cast<unsigned>(edJobs->value())};
    setControlsEnabled(false);
    labProgress->setText(GroupText(kGroup, "msgReading"));
    TJob check = MakeJob(
        [recipe = m_recipe, target, objects](TJobContext&) {
            return ExistingObjects(recipe, target, objects);
        },
        [this, work, target](TStorageScripts existing) {
            labProgress->clear();
            // With nothing to replace there is no question and the restore goes straight on.
            if (!existing.empty()) {
                // One line per kind that the restore replaces, under the tab's caption.
                QStringList lines;
                const std::pair<const char*, const char*> kinds[] = {{"table", "tshTables"},
                                                                     {"view", "tshViews"},
                                                                     {"procedure", "tshProcedures"},
                                                                     {"function", "tshFunctions"}};
                // Kinds without a match give no line. For tables a and b and a view v, the text
                // gets two lines, the first ending in "a, b" and the second in "v".
                for (const auto& [group, caption] : kinds) {
                    QStringList names;
                    for (const TStorageScript& object : existing) {
                        if (object.Group == group)
                            names << fromStd(object.Name);
                    }
                    if (!names.isEmpty())
                        lines << GroupText(kGroup, caption) + QStringLiteral(": ") +
                                     names.join(QStringLiteral(", "));
                }
                const QString text = FormatKey("form_backup.msgReplace", fromStd(target)) +
                                     QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
                // On No, only the check has run and the target is unchanged. The controls come
                // back, so the user can pick other objects or another database.
                if (!ConfirmYesNo(this, text)) {
                    setControlsEnabled(true);
                    return;
                }
            }
            // Runs after this end callback: the runner is idle then.
            QTimer::singleShot(0, this, [this, work] {
                // The window is the timer's context object, so Qt drops this call if the window is
                // destroyed first, and no restore starts then.
                startRun([work](TJobContext& context) { return work.Run(context); });
            });
        });
    // Unlike a failed run, a failed check leaves m_done false. The controls return and the user
    // can correct the target name and try again.
    check.failed = [this](const TJobFailure& failure) {
        labProgress->setText(fromStd(failure.message));
        setControlsEnabled(true);
    };
    start(std::move(check));
}

// Common end of each run, reached after m_outcome is set. The flags change before accept is
// called, so the window already counts as ended when it closes.
void TFormBackup::runEnded()
{
    m_progress->End();
    m_running = false;
    m_done = true;
    if (m_mode == TBackupMode::Backup && m_outcome.End == TEngineOutcome::TEnd::Succeeded) {
        accept();
        return;
    }
    QString report = OutcomeText(m_outcome, kGroup);
    if (m_outcome.End == TEngineOutcome::TEnd::Cancelled) {
        // A cancelled run gets one more line, chosen by mode, below the outcome text.
        report +=
            QLatin1Char('\n') +
            GroupText(kGroup, m_mode == TBackupMode::Backup ? "strNoArchive" : "strTargetKept");
    }
    m_progress->ShowReport(report, m_outcome.End == TEngineOutcome::TEnd::Succeeded);
    // The report was hidden by the constructor, so it has to be shown here after it is filled.
    memReport->show();
    // From here a click reaches the m_done branch of butProcessClick and closes the window. The
    // lists stay disabled, so one window performs one run.
    butProcess->setText(GroupText(kGroup, "strClose"));
    butProcess->setEnabled(true);
    butCancel->setEnabled(false);
}

// Qt also calls this for Escape and for the title bar's close button, so each way of leaving the
// window passes these tests.
void TFormBackup::reject()
{
    // m_running stays true until the job's end callback reaches runEnded, so pressing Cancel again
    // only repeats the request.
    if (m_running) {
        // Cancel stops the run; the window stays to show how it ended.
        m_runner->Cancel();
        labProgress->setText(GroupText(kGroup, "msgCancelling"));
        return;
    }
    // A read of the objects or of the target stops; the window waits for it as it goes.
    if (IsBusy())
        m_runner->Cancel();
    // After a run has ended, leaving in this way gives the same dialog result as the Close button.
    if (m_done) {
        accept();
        return;
    }
    QDialog::reject();
}

// The window lives on the stack, and exec returns only after it closes, so `backups` and `backup`
// need to stay valid just for this call. In restore mode a null `backup` makes the constructor
// throw.
int RunBackupWindow(TBackupMode mode, const TCacheConnection& session, TBackups& backups,
                    const std::string& database, const TBackup* backup, QWidget* parent)
{
    TFormBackup form(mode, session, backups, database, backup, parent);
    return form.exec();
}
