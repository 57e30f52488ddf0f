// The target page of the dump wizard (TFormDump), transfer only: the server to connect to, from a
// profile (with its SSH jump and protection) or typed, and the database there to fill.

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/connections/connections.h"
#include "core/shell/text_format.h"
#include "ui/common/errors.h"
#include "ui/common/job_runner.h"
#include "ui/common/message_box.h"
#include "ui/common/translate.h"
#include "ui/dump/form_dump.h"
#include "ui/dump/form_dump_internal.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

// Builds the page and wires its signals. Each edit refreshes the wizard's buttons through
// updatePage; edits of server, port or user also detach a chosen profile through
// targetFieldEdited.
void TFormDump::createTransferPage()
{
    pageTransfer = named(new QWidget(nb), "pageTransfer");
    nb->addWidget(pageTransfer);
    auto* form = new QFormLayout;
    edServer = named(new QLineEdit(pageTransfer), "edServer");
    edPort = named(new QSpinBox(pageTransfer), "edPort");
    // The valid TCP ports without 0, with MySQL's default port as the start value. As the range is
    // enforced here, butConnectClick can convert the value to unsigned without a check.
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
    labProfile = named(new QLabel(pageTransfer), "labProfile");
    labProfile->setWordWrap(true);
    form->addRow(label(named(new QLabel(pageTransfer), "labServer")), serverRow);
    form->addRow(QString(), labProfile);
    form->addRow(label(named(new QLabel(pageTransfer), "labPort")), edPort);
    form->addRow(label(named(new QLabel(pageTransfer), "labUsername")), edUsername);
    form->addRow(label(named(new QLabel(pageTransfer), "labPassword")), edPassword);
    form->addRow(QString(), butConnect);

    gbTarget = named(new QGroupBox(pageTransfer), "gbTarget");
    auto* target = new QFormLayout(gbTarget);
    rbExistingDatabase = named(new QRadioButton(gbTarget), "rbExistingDatabase");
    // Checked before the toggled signal is connected, so neither updatePage nor setFocus runs
    // while the page is still being built. The two radio buttons exclude each other because they
    // share gbTarget as parent.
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
    // The password is left out on purpose of this list: a profile stays chosen when its password
    // is typed anew, and butConnectClick puts the typed one into its copy of the profile.
    for (QLineEdit* edit : {edServer, edUsername})
        connect(edit, &QLineEdit::textChanged, this, [this] { targetFieldEdited(); });
    connect(edPort, &QSpinBox::valueChanged, this, [this] { targetFieldEdited(); });
    connect(cbxDatabase, &QComboBox::currentTextChanged, this, [this] { updatePage(); });
    // A switch between the two choices makes both buttons emit toggled, one with false. The test
    // on the value gives the focus to the field of the newly chosen one.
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

// Fills the profile menu. Without a list of profiles the menu stays empty.
void TFormDump::fillProfiles(const TConnections* profiles)
{
    if (!profiles)
        return;
    // One item per profile, named by the profile: two profiles of one server and user may differ
    // in their SSH jump, TLS settings or protection.
    for (int i = 0; i < profiles->Count(); ++i) {
        const TConnection& profile = profiles->Items(i);
        const QString name = fromStd(profile.Name());
        QAction* item = popProfiles->addAction(name);
        // The menu action keeps its own copy, so it does not depend on the profile list after this
        // call.
        const TConnectionRec rec = profile;
        connect(item, &QAction::triggered, this, [this, rec, name] { chooseProfile(rec, name); });
    }
}

// Fills the fields from a profile and remembers the whole record, because the jump host, TLS
// settings and start-up script have no fields on this page.
void TFormDump::chooseProfile(const TConnectionRec& profile, const QString& name)
{
    // Setting the fields emits the same signals as typing. The flag makes targetFieldEdited ignore
    // them, so they do not count as edits by the user.
    m_fillingProfile = true;
    edServer->setText(fromStd(profile.Host));
    edPort->setValue(profile.Port);
    edUsername->setText(fromStd(profile.UserName));
    edPassword->setText(fromStd(profile.Password));
    m_fillingProfile = false;
    m_targetProfile = profile;
    m_targetProfileName = name;
    QString text = FormatKey("form_dump.msgProfile", name);
    if (!profile.Ssh.Host.empty())
        text += QLatin1Char(' ') + FormatKey("form_dump.msgProfileSsh", fromStd(profile.Ssh.Host));
    labProfile->setText(text);
    // An open connection belongs to the server chosen before, so it is closed and its databases
    // are cleared. While a job is under way this is skipped, because the worker may be using the
    // connection through a plain pointer.
    if (!IsBusy()) {
        m_target.reset();
        cbxDatabase->clear();
    }
    updatePage();
}

// Once server, port or user differ from the profile, its SSH jump and protection no longer belong
// to what is typed. The profile is forgotten and the next connect uses the fields alone.
void TFormDump::targetFieldEdited()
{
    if (m_fillingProfile || !m_targetProfile)
        return;
    m_targetProfile.reset();
    m_targetProfileName.clear();
    labProfile->clear();
}

// Checks that need no read from the server; false means that the user has been told why. m_target
// must be connected, as it is used without a test.
bool TFormDump::confirmTarget()
{
    const QString server = m_targetProfile ? m_targetProfileName : edServer->text().trimmed();
    TMessageRequest request;
    request.icon = QMessageBox::Warning;
    if (m_target->IsReadOnly()) {
        request.text = FormatKey("form_dump.msgTargetReadOnly", server);
        ShowMessage(this, request);
        return false;
    }
    // Looks in the list loaded earlier, so the user hears of a taken name early. run() tests again
    // on a fresh list before it creates the database.
    if (rbNewDatabase->isChecked() &&
        m_target->Databases->Find(edDatabase->text().trimmed().toStdString())) {
        request.text = FormatKey("form_dump.msgDatabaseExists", edDatabase->text().trimmed());
        ShowMessage(this, request);
        return false;
    }
    return true;
}

// Opens the target session on the worker and hands it to the form, which then owns it. The
// database box is filled from the list the worker has already loaded.
void TFormDump::butConnectClick()
{
    if (IsBusy())
        return;
    TConnectParams params;
    params.host = edServer->text().trimmed().toStdString();
    params.port = static_cast<unsigned>(edPort->value());
    params.user = edUsername->text().toStdString();
    params.password = edPassword->text().toStdString();
    // Without a profile the session is opened with exactly these values: compression as for the
    // source, TLS from the target settings held by the form.
    params.compress = m_recipe.Params.compress;
    params.sslMode = m_targetSsl;
    params.sslCa = m_targetSslCa;
    // A copy takes the password from the field, which the user may have changed since choosing the
    // profile. m_targetProfile itself is not altered.
    std::optional<TConnectionRec> profile = m_targetProfile;
    if (profile)
        profile->Password = params.password;
    // The old session, its database names and any consent go before the new attempt starts. If the
    // attempt fails, no target is left.
    m_target.reset();
    cbxDatabase->clear();
    m_targetChangesConfirmed->store(false);
    TJob job = MakeJob(
        [params, profile](TJobContext& context) {
            TSessionRecipe recipe{params, {}};
            if (profile) {
                // The whole profile: its SSH jump (the host is the server as the jump sees it),
                // TLS settings, start-up script and protection.
                std::string error;
                // A failure comes back as text and is thrown here, so it reaches the user through
                // job.failed like an error from OpenSession.
                if (!OpenConnectParams(*profile, TSshOptions{}, recipe.Params, error,
                                       &context.Token()))
                    throw std::runtime_error(error);
                recipe.StartupScript = profile->Script;
            }
            std::unique_ptr<TCacheConnection> session = OpenSession(recipe);
            session->Databases->Load();
            return session;
        },
        [this](std::unique_ptr<TCacheConnection> session) {
            m_target = std::move(session);
            if (m_target->Production) {
                // Every session of the target (the parallel writers too) asks this one: it lets
                // changes through only while the user has agreed to the run.
                m_target->Connection->params().confirmation->set(
                    [confirmed = m_targetChangesConfirmed](const std::vector<std::string>&) {
                        // The callback holds the shared flag and not the form, and reads it at
                        // each request. Setting or clearing the flag therefore takes effect on
                        // sessions that are open already.
                        return confirmed->load();
                    });
            }
            // Qt makes the first item added to an empty box the current one; the reset to -1 after
            // the loop undoes that.
            for (const auto& database : *m_target->Databases)
                cbxDatabase->addItem(fromStd(database->Name));
            // Nothing is chosen for the user: the first name is often a system schema
            // (information_schema), and a transfer replaces what it finds in its target.
            cbxDatabase->setCurrentIndex(-1);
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
