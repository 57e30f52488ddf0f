// The target page of the dump wizard (TFormDump), transfer only: the server to connect to, from a
// profile or typed, and the database there to fill.

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/connections/connections.h"
#include "core/shell/text_format.h"
#include "ui/common/errors.h"
#include "ui/common/job_runner.h"
#include "ui/common/message_box.h"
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
#include <set>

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
