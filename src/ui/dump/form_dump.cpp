#include "ui/dump/form_dump.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_server.h"
#include "core/cache/cache_tables.h"
#include "core/cache/routines.h"
#include "core/connections/connections.h"
#include "core/db/my_query.h"
#include "core/dump/data_dump.h"
#include "core/dump/data_transfer.h"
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
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

namespace {

constexpr const char* kGroup = "form_dump";
// The data roles of an object's tree item: its kind and its cache object.
constexpr int kKindRole = Qt::UserRole;
constexpr int kObjectRole = Qt::UserRole + 1;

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

} // namespace

QString DumpFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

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
    while (name.toUtf8().size() > 200)
        name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
    return QDir(folder).filePath(name + QStringLiteral(".sql"));
}

QString DefaultDumpCharset(bool supportsUtf8mb4, const QStringList& available)
{
    if (supportsUtf8mb4 && (available.isEmpty() || available.contains(QStringLiteral("utf8mb4"))))
        return QStringLiteral("utf8mb4");
    return QStringLiteral("utf8");
}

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
    edFileName->setText(QDir::toNativeSeparators(ProposedDumpFile(DumpFolder(), m_databaseName)));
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

TFormDump::~TFormDump()
{
    // The worker may hold a session: it ends before the sessions go.
    delete m_runner;
}

bool TFormDump::IsBusy() const
{
    return m_runner->IsRunning();
}

void TFormDump::createTransferPage()
{
    pageTransfer = named(new QWidget(nb), "pageTransfer");
    nb->addWidget(pageTransfer);
    auto* form = new QFormLayout;
    edServer = named(new QLineEdit(pageTransfer), "edServer");
    edPort = named(new QSpinBox(pageTransfer), "edPort");
    edPort->setRange(1, 65535);
    edPort->setValue(3306);
    butProfiles = named(new QToolButton(pageTransfer), "butProfiles");
    popProfiles = named(new QMenu(butProfiles), "popProfiles");
    butProfiles->setMenu(popProfiles);
    butProfiles->setPopupMode(QToolButton::InstantPopup);
    auto* serverRow = new QHBoxLayout;
    serverRow->addWidget(edServer, 1);
    serverRow->addWidget(butProfiles);
    edUsername = named(new QLineEdit(pageTransfer), "edUsername");
    edPassword = named(new QLineEdit(pageTransfer), "edPassword");
    edPassword->setEchoMode(QLineEdit::Password);
    butConnect = named(new QPushButton(pageTransfer), "butConnect");
    form->addRow(label(named(new QLabel(pageTransfer), "labServer")), serverRow);
    form->addRow(label(named(new QLabel(pageTransfer), "labPort")), edPort);
    form->addRow(label(named(new QLabel(pageTransfer), "labUsername")), edUsername);
    form->addRow(label(named(new QLabel(pageTransfer), "labPassword")), edPassword);
    form->addRow(QString(), butConnect);

    gbTarget = named(new QGroupBox(pageTransfer), "gbTarget");
    auto* target = new QFormLayout(gbTarget);
    rbExistingDatabase = named(new QRadioButton(gbTarget), "rbExistingDatabase");
    rbExistingDatabase->setChecked(true);
    cbxDatabase = named(new QComboBox(gbTarget), "cbxDatabase");
    rbNewDatabase = named(new QRadioButton(gbTarget), "rbNewDatabase");
    edDatabase = named(new QLineEdit(gbTarget), "edDatabase");
    target->addRow(rbExistingDatabase, cbxDatabase);
    target->addRow(rbNewDatabase, edDatabase);

    auto* layout = new QVBoxLayout(pageTransfer);
    layout->addLayout(form);
    layout->addWidget(gbTarget);
    layout->addStretch(1);

    connect(butConnect, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { butConnectClick(); }); });
    for (QLineEdit* edit : {edServer, edUsername, edPassword, edDatabase})
        connect(edit, &QLineEdit::textChanged, this, [this] { updatePage(); });
    connect(cbxDatabase, &QComboBox::currentTextChanged, this, [this] { updatePage(); });
    connect(rbExistingDatabase, &QRadioButton::toggled, this, [this](bool on) {
        updatePage();
        if (on)
            cbxDatabase->setFocus();
    });
    connect(rbNewDatabase, &QRadioButton::toggled, this, [this](bool on) {
        updatePage();
        if (on)
            edDatabase->setFocus();
    });
}

void TFormDump::createOptionsPage()
{
    pageOptions = named(new QWidget(nb), "pageOptions");
    nb->addWidget(pageOptions);
    auto* layout = new QVBoxLayout(pageOptions);
    panFileName = named(new QWidget(pageOptions), "panFileName");
    auto* fileRow = new QHBoxLayout(panFileName);
    fileRow->setContentsMargins(0, 0, 0, 0);
    edFileName = named(new QLineEdit(panFileName), "edFileName");
    butFileName = named(new QToolButton(panFileName), "butFileName");
    butFileName->setText(QStringLiteral("..."));
    fileRow->addWidget(label(named(new QLabel(panFileName), "labFileName")));
    fileRow->addWidget(edFileName, 1);
    fileRow->addWidget(butFileName);
    layout->addWidget(panFileName);

    auto* form = new QFormLayout;
    cbxCharsets = named(new QComboBox(pageOptions), "cbxCharsets");
    edJobs = named(new QSpinBox(pageOptions), "edJobs");
    edJobs->setRange(1, 16);
    edJobs->setValue(1);
    form->addRow(label(named(new QLabel(pageOptions), "labCharsets")), cbxCharsets);
    form->addRow(label(named(new QLabel(pageOptions), "labJobs")), edJobs);
    layout->addLayout(form);
    chkLocks = named(new QCheckBox(pageOptions), "chkLocks");
    chkLocks->setChecked(true);
    chkDelayedInsert = named(new QCheckBox(pageOptions), "chkDelayedInsert");
    chkHexBlobs = named(new QCheckBox(pageOptions), "chkHexBlobs");
    chkCompatible = named(new QCheckBox(pageOptions), "chkCompatible");
    for (QCheckBox* box : {chkLocks, chkDelayedInsert, chkHexBlobs, chkCompatible})
        layout->addWidget(box);
    layout->addStretch(1);

    connect(edFileName, &QLineEdit::textChanged, this, [this] { updatePage(); });
    connect(butFileName, &QToolButton::clicked, this, [this] {
        const QString chosen = ChooseFile(this, edFileName->text());
        if (chosen.isEmpty())
            return;
        edFileName->setText(chosen.endsWith(QLatin1String(".sql"), Qt::CaseInsensitive)
                                ? chosen
                                : chosen + QStringLiteral(".sql"));
    });
}

void TFormDump::createObjectsPage()
{
    pageObjects = named(new QWidget(nb), "pageObjects");
    nb->addWidget(pageObjects);
    auto* layout = new QVBoxLayout(pageObjects);
    layout->addWidget(label(named(new QLabel(pageObjects), "labObjects")));
    treeObjects = named(new QTreeWidget(pageObjects), "treeObjects");
    treeObjects->setHeaderHidden(true);
    layout->addWidget(treeObjects, 1);
    connect(treeObjects, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item) { treeObjectsItemChanged(item); });
}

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
    for (int r = 0; r < treeObjects->topLevelItemCount(); ++r) {
        QTreeWidgetItem* root = treeObjects->topLevelItem(r);
        root->setText(0, GroupText("strings", root->data(0, kObjectRole).toString().toStdString()));
    }
    updatePage();
}

void TFormDump::fillProfiles(const TConnections* profiles)
{
    if (!profiles)
        return;
    std::set<QString> captions;
    for (int i = 0; i < profiles->Count(); ++i) {
        const TConnection& profile = profiles->Items(i);
        const QString host = fromStd(HostDisplayName(profile.Host));
        const QString caption = profile.Port == 3306
                                    ? QStringLiteral("%1 (%2)").arg(host, fromStd(profile.UserName))
                                    : QStringLiteral("%1:%2 (%3)")
                                          .arg(host)
                                          .arg(profile.Port)
                                          .arg(fromStd(profile.UserName));
        if (!captions.insert(caption).second)
            continue;
        QAction* item = popProfiles->addAction(caption);
        const TConnectionRec rec = profile;
        connect(item, &QAction::triggered, this, [this, rec] {
            edServer->setText(fromStd(rec.Host));
            edPort->setValue(rec.Port);
            edUsername->setText(fromStd(rec.UserName));
            edPassword->setText(fromStd(rec.Password));
            m_targetSsl = rec.SslMode;
            m_targetSslCa = rec.SslCa;
        });
    }
}

// ---- the source ----

void TFormDump::openSource(const std::string& database)
{
    labProgress->setText(GroupText(kGroup, "msgOpening"));
    TJob job = MakeJob(
        [recipe = m_recipe, database](TJobContext&) {
            std::unique_ptr<TCacheConnection> session = OpenSession(recipe);
            session->Databases->Load();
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
            m_source = std::move(session);
            m_sourceDatabase = m_source->Databases->Find(database);
            sourceOpened();
        });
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
    updatePage();
}

void TFormDump::fillCharsets()
{
    cbxCharsets->clear();
    QStringList names;
    if (TMyQuery* list = m_source->Server->Charsets(); list && list->active()) {
        for (list->first(); !list->eof(); list->next())
            names << fromStd(list->asString("Charset"));
        names.sort();
    }
    const QString preferred = DefaultDumpCharset(m_source->SupportsUtf8mb4(), names);
    cbxCharsets->setEditable(names.isEmpty());
    if (names.isEmpty())
        cbxCharsets->addItem(preferred);
    else
        cbxCharsets->addItems(names);
    const int at = cbxCharsets->findText(preferred);
    cbxCharsets->setCurrentIndex(std::max(at, 0));
}

void TFormDump::fillTree()
{
    const QSignalBlocker block(treeObjects);
    treeObjects->clear();
    const auto addRoot = [this](const char* key) {
        auto* root = new QTreeWidgetItem(treeObjects);
        root->setData(0, kObjectRole, QString::fromLatin1(key));
        root->setText(0, GroupText("strings", key));
        root->setFlags(root->flags() | Qt::ItemIsUserCheckable);
        root->setCheckState(0, Qt::Checked);
        return root;
    };
    const auto addChild = [](QTreeWidgetItem* root, const std::string& name, TNodeKind kind,
                             void* object) {
        auto* item = new QTreeWidgetItem(root);
        item->setText(0, fromStd(name));
        item->setData(0, kKindRole, static_cast<int>(kind));
        item->setData(0, kObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Checked);
    };
    TCacheDatabase& database = *m_sourceDatabase;
    QTreeWidgetItem* tables = addRoot("grpTables");
    for (const auto& table : database.Tables) {
        if (table->Kind == TTableKind::BaseTable)
            addChild(tables, table->Name, TNodeKind::Table, table.get());
    }
    if (m_source->SupportsViews()) {
        std::vector<TCacheTable*> views;
        for (const auto& table : database.Tables) {
            if (table->Kind == TTableKind::View)
                views.push_back(table.get());
        }
        TDataDump(*m_source).OrderViews(views);
        QTreeWidgetItem* root = addRoot("grpViews");
        for (TCacheTable* view : views)
            addChild(root, view->Name, TNodeKind::View, view);
        QTreeWidgetItem* routines = addRoot("grpRoutines");
        for (const auto& routine : database.Routines)
            addChild(routines, routine->Name, TNodeKind::Routine, routine.get());
    }
    treeObjects->expandAll();
}

TDumpSelection TFormDump::Selection() const
{
    TDumpSelection selection;
    for (int r = 0; r < treeObjects->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* root = treeObjects->topLevelItem(r);
        for (int c = 0; c < root->childCount(); ++c) {
            const QTreeWidgetItem* item = root->child(c);
            if (item->checkState(0) != Qt::Checked)
                continue;
            void* object = reinterpret_cast<void*>(item->data(0, kObjectRole).value<quintptr>());
            switch (static_cast<TNodeKind>(item->data(0, kKindRole).toInt())) {
            case TNodeKind::Table:
                selection.Tables.push_back(static_cast<TCacheTable*>(object));
                break;
            case TNodeKind::View:
                selection.Views.push_back(static_cast<TCacheTable*>(object));
                break;
            case TNodeKind::Routine:
                selection.Routines.push_back(static_cast<TRoutine*>(object));
                break;
            }
        }
    }
    return selection;
}

void TFormDump::treeObjectsItemChanged(QTreeWidgetItem* item)
{
    if (m_updatingChecks)
        return;
    m_updatingChecks = true;
    if (!item->parent()) {
        // A root gives its children its state (a grayed root stays as the children are).
        const Qt::CheckState state = item->checkState(0);
        if (state != Qt::PartiallyChecked) {
            for (int c = 0; c < item->childCount(); ++c)
                item->child(c)->setCheckState(0, state);
        }
    } else {
        QTreeWidgetItem* root = item->parent();
        int checked = 0;
        for (int c = 0; c < root->childCount(); ++c)
            checked += root->child(c)->checkState(0) == Qt::Checked ? 1 : 0;
        root->setCheckState(0, checked == root->childCount() ? Qt::Checked
                               : checked == 0                ? Qt::Unchecked
                                                             : Qt::PartiallyChecked);
    }
    m_updatingChecks = false;
}

// ---- pages ----

std::vector<QWidget*> TFormDump::pages() const
{
    if (m_mode == TDumpMode::Transfer)
        return {pageTransfer, pageOptions, pageObjects, pageProgress};
    return {pageOptions, pageObjects, pageProgress};
}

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
        butProcessNext->setEnabled(m_runEnded);
        // Cancel stops a run; after the end Close closes.
        butCancel->setEnabled(m_running);
    }
}

void TFormDump::butProcessBackClick()
{
    const std::vector<QWidget*> order = pages();
    const auto at = std::find(order.begin(), order.end(), nb->currentWidget());
    if (at != order.begin() && at != order.end() && nb->currentWidget() != pageProgress)
        nb->setCurrentWidget(*(at - 1));
    updatePage();
}

void TFormDump::butProcessNextClick()
{
    if (!butProcessNext->isEnabled())
        return;
    if (nb->currentWidget() == pageProgress) {
        accept();
        return;
    }
    if (nb->currentWidget() == pageOptions && m_mode == TDumpMode::Dump && !confirmFile())
        return;
    const std::vector<QWidget*> order = pages();
    const auto at = std::find(order.begin(), order.end(), nb->currentWidget());
    if (at == order.end() || at + 1 == order.end())
        return;
    nb->setCurrentWidget(*(at + 1));
    updatePage();
    if (nb->currentWidget() == pageProgress)
        run();
}

bool TFormDump::confirmFile()
{
    const QString path = edFileName->text().trimmed();
    const QFileInfo info(path);
    if (info.isDir()) {
        TMessageRequest request;
        request.icon = QMessageBox::Warning;
        request.text = FormatKey("form_dump.msgFolder", path);
        ShowMessage(this, request);
        return false;
    }
    if (!info.exists())
        return true;
    return ConfirmYesNo(this, FormatKey("form_dump.msgReplaceFile", path));
}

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

// ---- the target ----

void TFormDump::butConnectClick()
{
    if (IsBusy())
        return;
    TConnectParams params;
    params.host = edServer->text().trimmed().toStdString();
    params.port = static_cast<unsigned>(edPort->value());
    params.user = edUsername->text().toStdString();
    params.password = edPassword->text().toStdString();
    params.compress = m_recipe.Params.compress;
    params.sslMode = m_targetSsl;
    params.sslCa = m_targetSslCa;
    m_target.reset();
    cbxDatabase->clear();
    TJob job = MakeJob(
        [params](TJobContext&) {
            std::unique_ptr<TCacheConnection> session = OpenSession({params, {}});
            session->Databases->Load();
            return session;
        },
        [this](std::unique_ptr<TCacheConnection> session) {
            m_target = std::move(session);
            for (const auto& database : *m_target->Databases)
                cbxDatabase->addItem(fromStd(database->Name));
            updatePage();
        });
    job.failed = [this](const TJobFailure& failure) {
        TMessageRequest request;
        request.icon = QMessageBox::Warning;
        request.text = fromStd(failure.message);
        ShowMessage(this, request);
        updatePage();
    };
    m_runner->Start(std::move(job));
    updatePage();
}

// ---- the run ----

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

void RunDumpWizard(TDumpMode mode, const TCacheConnection& session, const std::string& database,
                   const TConnections* profiles, QWidget* parent)
{
    TFormDump form(mode, session, database, profiles, parent);
    form.exec();
}
