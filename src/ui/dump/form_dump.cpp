// The dump wizard (TFormDump): its frame and buttons, its translation, the opening of the source
// session, and the way from page to page; the proposals for file, folder and character set.

#include "ui/dump/form_dump.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_server.h"
#include "core/cache/cache_tables.h"
#include "core/dump/data_dump.h"
#include "ui/common/errors.h"
#include "ui/common/job_runner.h"
#include "ui/common/message_box.h"
#include "ui/common/translate.h"
#include "ui/dump/form_dump_internal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

// Runs the wizard from construction to close. The constructor builds the pages and buttons, then
// openSource loads the source database on a worker and hands the finished session to the form,
// where sourceOpened fills the controls that depend on it. After that, updatePage derives every
// button's state from the current page, the job runner and the run flags, so code that changes one
// of these calls it again. Next and Back step through the list from pages(), and Next asks a
// page's confirmations before leaving it. The free functions at the top compute the proposals for
// folder, file name and character set.
QString DumpFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

// Replaces unsafe characters one for one, so "a/b:c" gives "a_b_c.sql" and ".old" gives
// "_old.sql". Only an empty database name reaches the "dump" fallback, because replacing never
// shortens the name.
QString ProposedDumpFile(const QString& folder, const QString& database)
{
    static const QString kUnsafe = QStringLiteral("/\\:*?\"<>|");
    QString name;
    for (const QChar c : database)
        name += (c.unicode() < 0x20 || c.unicode() == 0x7f || kUnsafe.contains(c)) ? QChar('_') : c;
    if (name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    if (name.isEmpty())
        name = QStringLiteral("dump");
    // The limit counts UTF-8 bytes, not characters: 150 letters of two bytes each are 300 bytes
    // and are cut to 100 letters. A surrogate pair is removed as a whole, since half of one is not
    // valid text. The suffix comes on top, so the file name can reach 204 bytes.
    while (name.toUtf8().size() > 200)
        name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
    return QDir(folder).filePath(name + QStringLiteral(".sql"));
}

// An empty list means the names are unknown, and then the server's support alone decides. With
// support but a list of only latin1 and utf8, the result is utf8.
QString DefaultDumpCharset(bool supportsUtf8mb4, const QStringList& available)
{
    if (supportsUtf8mb4 && (available.isEmpty() || available.contains(QStringLiteral("utf8mb4"))))
        return QStringLiteral("utf8mb4");
    return QStringLiteral("utf8");
}

// The recipe is copied out of the workspace session, and the worker later opens its own session
// from that copy. The TLS members read m_recipe, so m_recipe must stay declared before them in the
// class.
TFormDump::TFormDump(TDumpMode mode, const TCacheConnection& session, const std::string& database,
                     const TConnections* profiles, QWidget* parent)
    : QDialog(parent)
    , m_mode(mode)
    , m_recipe(RecipeOf(session))
    , m_databaseName(fromStd(database))
    , m_runner(new TJobRunner(this))
    , m_targetSsl(m_recipe.Params.sslMode)
    , m_targetSslCa(m_recipe.Params.sslCa)
{
    setObjectName(QStringLiteral("FormDump"));
    setAccessibleName(objectName());
    resize(520, 440);
    auto* layout = new QVBoxLayout(this);
    nb = named(new QStackedWidget(this), "nb");
    layout->addWidget(nb, 1);
    createTransferPage();
    createOptionsPage();
    createObjectsPage();
    createProgressPage();

    auto* buttons = new QHBoxLayout;
    butCancel = named(new QPushButton(this), "butCancel");
    butProcessBack = named(new QPushButton(this), "butProcessBack");
    butProcessNext = named(new QPushButton(this), "butProcessNext");
    butProcessNext->setDefault(true);
    buttons->addWidget(butCancel);
    buttons->addStretch(1);
    buttons->addWidget(butProcessBack);
    buttons->addWidget(butProcessNext);
    layout->addLayout(buttons);

    ChooseFile = [](QWidget* owner, const QString& current) {
        return QFileDialog::getSaveFileName(owner, QString(), current, QStringLiteral("*.sql"));
    };
    connect(butCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(butProcessBack, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { butProcessBackClick(); }); });
    connect(butProcessNext, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { butProcessNextClick(); }); });
    connect(m_runner, &TJobRunner::finished, this, [this] { updatePage(); });

    fillProfiles(profiles);
    // Setting the text fires textChanged and so updatePage, which touches all three buttons; they
    // have to exist by now.
    edFileName->setText(QDir::toNativeSeparators(ProposedDumpFile(DumpFolder(), m_databaseName)));
    // All four pages exist in both modes. A dump starts on the options page, and pages() leaves
    // the target page out of its order.
    if (m_mode == TDumpMode::Transfer) {
        nb->setCurrentWidget(pageTransfer);
    } else {
        nb->setCurrentWidget(pageOptions);
    }
    panFileName->setVisible(m_mode == TDumpMode::Dump);
    chkCompatible->setVisible(m_mode == TDumpMode::Dump);
    Translate();
    openSource(database);
    updatePage();
}

// The runner is a child of the dialog, so without this delete it would go only in the base class
// destructor, after m_source and m_target are already destroyed.
TFormDump::~TFormDump()
{
    // The worker may hold a session: it ends before the sessions go.
    delete m_runner;
}

// The pending flag covers the gap between the end of the check before a transfer and the start of
// its run, when no job is running but the buttons must stay locked.
bool TFormDump::IsBusy() const
{
    return m_runner->IsRunning() || m_runPending;
}

void TFormDump::Translate()
{
    TranslateControls(kGroup, {butProfiles, butConnect, gbTarget, rbExistingDatabase, rbNewDatabase,
                               chkLocks, chkDelayedInsert, chkHexBlobs, chkCompatible, butCancel});
    for (QLabel* label : m_labels) {
        TranslateControls(kGroup, {label});
        label->setText(label->text() + QLatin1Char(':'));
    }
    const QString caption =
        m_mode == TDumpMode::Dump ? GroupText(kGroup, "capDump") : GroupText(kGroup, "capTransfer");
    setWindowTitle(QString(caption).replace(QLatin1String("%s"), m_databaseName));
    // A root keeps its translation key in kObjectRole, where its children keep an object pointer,
    // so the roots can be renamed without refilling the tree and losing the checks.
    for (int r = 0; r < treeObjects->topLevelItemCount(); ++r) {
        QTreeWidgetItem* root = treeObjects->topLevelItem(r);
        root->setText(0, GroupText("strings", root->data(0, kObjectRole).toString().toStdString()));
    }
    updateJobsNote();
    updatePage();
}

// ---- the source ----

void TFormDump::openSource(const std::string& database)
{
    labProgress->setText(GroupText(kGroup, "msgOpening"));
    // The job works on copies of the recipe and the name, so the worker reads no member of the
    // form.
    TJob job = MakeJob(
        [recipe = m_recipe, database](TJobContext&) {
            std::unique_ptr<TCacheConnection> session = OpenSession(recipe);
            session->Databases->Load();
            // This pointer only serves the loads below. A missing database must stop the job here,
            // before the pointer is used.
            TCacheDatabase* found = session->Databases->Find(database);
            if (!found)
                throw std::runtime_error("The database " + database + " was not found.");
            found->Tables.Load(session->SupportsViews());
            if (session->SupportsTriggers())
                found->LoadTriggers();
            if (session->SupportsRoutines())
                session->Databases->LoadRoutines();
            if (session->SupportsCharsets())
                session->Server->LoadCharsets();
            return session;
        },
        [this, database](std::unique_ptr<TCacheConnection> session) {
            // The session is stored first, because m_sourceDatabase points into the cache that
            // m_source owns. Both must be set before sourceOpened reads them.
            m_source = std::move(session);
            m_sourceDatabase = m_source->Databases->Find(database);
            sourceOpened();
        });
    // After a failure m_source stays null, so IsReady is false and Next stays disabled on the
    // options and objects pages. Cancel still closes the window.
    job.failed = [this](const TJobFailure& failure) {
        labProgress->setText(fromStd(failure.message));
        TMessageRequest request;
        request.icon = QMessageBox::Warning;
        request.text = fromStd(failure.message);
        ShowMessage(this, request);
        updatePage();
    };
    m_runner->Start(std::move(job));
}

void TFormDump::sourceOpened()
{
    labProgress->clear();
    fillCharsets();
    fillTree();
    chkCompatible->setEnabled(TDataDump(*m_source).SupportsMySQL40Mode());
    // Earlier calls returned early because there was no source session to ask about its lock; a
    // job count raised in the meantime gets its note now.
    updateJobsNote();
    updatePage();
}

// ---- pages ----

std::vector<QWidget*> TFormDump::pages() const
{
    // Back and Next both step through this list, so a page is added to or left out of a mode here.
    if (m_mode == TDumpMode::Transfer)
        return {pageTransfer, pageOptions, pageObjects, pageProgress};
    return {pageOptions, pageObjects, pageProgress};
}

// Sets the state afresh on each call instead of adjusting it. The texts and the enabled Cancel set
// first are defaults that the branches below override.
void TFormDump::updatePage()
{
    QWidget* page = nb->currentWidget();
    const bool busy = IsBusy();
    const QString next = QStringLiteral("%1 >>").arg(GroupText(kGroup, "butNext"));
    butProcessBack->setText(QStringLiteral("<< %1").arg(GroupText(kGroup, "butBack")));
    butProcessBack->setVisible(page != pageProgress);
    butProcessNext->setText(next);
    butCancel->setEnabled(true);
    if (page == pageTransfer) {
        const bool connected = m_target && m_target->IsConnected();
        gbTarget->setEnabled(connected && !busy);
        cbxDatabase->setEnabled(rbExistingDatabase->isChecked());
        edDatabase->setEnabled(rbNewDatabase->isChecked());
        butConnect->setEnabled(!busy && !edServer->text().trimmed().isEmpty());
        butProcessBack->setEnabled(false);
        // A typed name is trimmed, so a name of blanks counts as empty and keeps Next disabled.
        const QString target = rbExistingDatabase->isChecked() ? cbxDatabase->currentText()
                                                               : edDatabase->text().trimmed();
        butProcessNext->setEnabled(connected && !busy && !target.isEmpty());
    } else if (page == pageOptions) {
        butProcessBack->setEnabled(m_mode == TDumpMode::Transfer && !busy);
        butProcessNext->setEnabled(
            IsReady() && !busy &&
            (m_mode == TDumpMode::Transfer || !edFileName->text().trimmed().isEmpty()));
    } else if (page == pageObjects) {
        butProcessBack->setEnabled(true);
        butProcessNext->setText(
            GroupText(kGroup, m_mode == TDumpMode::Dump ? "butDump" : "butTransfer"));
        butProcessNext->setEnabled(IsReady() && !busy);
    } else if (page == pageProgress) {
        butProcessNext->setText(GroupText(kGroup, "butClose"));
        butProcessNext->setEnabled(m_runEnded && !busy);
        // Cancel stops a run; after the end Close closes.
        butCancel->setEnabled(m_running);
    }
}

void TFormDump::butProcessBackClick()
{
    const std::vector<QWidget*> order = pages();
    const auto at = std::find(order.begin(), order.end(), nb->currentWidget());
    // The first page has nothing before it, and the progress page cannot be left backwards because
    // its run has already been started.
    if (at != order.begin() && at != order.end() && nb->currentWidget() != pageProgress)
        nb->setCurrentWidget(*(at - 1));
    updatePage();
}

void TFormDump::butProcessNextClick()
{
    // Keeps the conditions that updatePage set for the page in force even when this handler is
    // reached without a click on the button.
    if (!butProcessNext->isEnabled())
        return;
    if (nb->currentWidget() == pageProgress) {
        accept();
        return;
    }
    if (nb->currentWidget() == pageTransfer && !confirmTarget())
        return;
    // The order matters: a refused file keeps the page before the question about jobs is asked.
    // That question never holds the page; it can only lower the number of jobs.
    if (nb->currentWidget() == pageOptions && m_mode == TDumpMode::Dump && !confirmFile())
        return;
    if (nb->currentWidget() == pageOptions)
        confirmJobs();
    // A transfer leaves the ordinary path here, since the target must be checked before its run
    // may start.
    if (nb->currentWidget() == pageObjects && m_mode == TDumpMode::Transfer) {
        checkTargetThenRun();
        return;
    }
    const std::vector<QWidget*> order = pages();
    const auto at = std::find(order.begin(), order.end(), nb->currentWidget());
    if (at == order.end() || at + 1 == order.end())
        return;
    nb->setCurrentWidget(*(at + 1));
    updatePage();
    // Only a dump gets here with the progress page showing: from objects, at index 1 of its three
    // pages, it moves to index 2 and starts. The page is updated first so that it is in place when
    // the run begins.
    if (nb->currentWidget() == pageProgress)
        run();
}

// Also reached by Escape and by closing the window, so these stop a run just as Cancel does. While
// only the source is opening, m_running is false and the dialog closes at once; the destructor
// then ends the job.
void TFormDump::reject()
{
    if (m_running) {
        // Cancel stops the run; the window stays to show how it ended.
        m_runner->Cancel();
        labProgress->setText(GroupText(kGroup, "msgCancelling"));
        butCancel->setEnabled(false);
        return;
    }
    QDialog::reject();
}

void RunDumpWizard(TDumpMode mode, const TCacheConnection& session, const std::string& database,
                   const TConnections* profiles, QWidget* parent)
{
    // The form lives on the stack: exec returns when the dialog closes, and the destructor then
    // waits for a job still under way before the caller goes on.
    TFormDump form(mode, session, database, profiles, parent);
    form.exec();
}
