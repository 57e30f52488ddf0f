#include "shell/frame_connection.h"

#include "cache/cache_connection.h"
#include "cache/cache_server.h"
#include "shell/config.h"
#include "shell/errors.h"
#include "shell/form_main.h"
#include "shell/frame_log.h"
#include "shell/program_home.h"
#include "shell/session_file.h"
#include "shell/text_format.h"
#include "shell/trace.h"
#include "shell/translate.h"
#include "shell/xml_layer.h"
#include "sql/frame_sql.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

struct TViewInfo {
    const char* name;    // value of "active_panel"
    const char* command; // objectName of the command
    const char* page;    // objectName of its page
    bool built;          // whether the view exists in this program
};

constexpr std::array<TViewInfo, TFrameConnection::kViewCount> kViews = {{
    {"database", "actDatabase", "pageDatabase", false},
    {"sql", "actSQL", "pageSQL", true},
    {"grants", "actGrants", "pageGrants", false},
    {"variables", "actVariables", "pageVariables", false},
    {"status", "actStatus", "pageStatus", false},
    {"threads", "actThreads", "pageThreads", false},
    {"engines", "actEngines", "pageEngines", false},
    {"charsets", "actCharsets", "pageCharsets", false},
    {"innodb_status", "actInnodbStatus", "pageInnoDBStatus", false},
    {"log", "actLog", "pageLog", true},
}};

// RerunView looks for the checked command in this order; none checked means Database Manager.
constexpr std::array<TFrameConnection::TView, 9> kRerunOrder = {
    TFrameConnection::kViewGrants,    TFrameConnection::kViewSQL,
    TFrameConnection::kViewVariables, TFrameConnection::kViewStatus,
    TFrameConnection::kViewThreads,   TFrameConnection::kViewEngines,
    TFrameConnection::kViewCharsets,  TFrameConnection::kViewInnoDBStatus,
    TFrameConnection::kViewLog,
};

int nextIdentity()
{
    static int last = 0;
    return ++last;
}

void fitToText(QLabel* panel)
{
    panel->setMinimumWidth(panel->fontMetrics().horizontalAdvance(panel->text()) + 16);
}

} // namespace

bool TFrameConnection::IsViewBuilt(TView view)
{
    return kViews[view].built;
}

const char* TFrameConnection::ViewName(TView view)
{
    return kViews[view].name;
}

TFrameConnection::TFrameConnection(TFormMain* main, std::unique_ptr<TCacheConnection> session,
                                   const std::string& home, QWidget* parent,
                                   std::optional<std::string> currentCharset)
    : QWidget(parent)
    , m_main(main)
    , m_identity(nextIdentity())
    , m_session(std::move(session))
    , m_sessionFile(std::make_unique<TSessionFile>())
{
    setObjectName(QStringLiteral("Frame_%1").arg(m_identity, 8, 16, QLatin1Char('0')));

    labConnectionLost = new QLabel(this);
    labConnectionLost->setObjectName(QStringLiteral("labConnectionLost"));
    labConnectionLost->setWordWrap(true);
    labConnectionLost->setContentsMargins(6, 4, 6, 4);
    labConnectionLost->setStyleSheet(
        QStringLiteral("background: #fff4c2; color: #800000; border-bottom: 1px solid #d0b040;"));
    labConnectionLost->hide();

    nb = new QStackedWidget(this);
    nb->setObjectName(QStringLiteral("nb"));
    for (int v = 0; v < kViewCount; ++v) {
        m_pages[v] = new QWidget(nb);
        m_pages[v]->setObjectName(QString::fromLatin1(kViews[v].page));
        auto* pageLayout = new QVBoxLayout(m_pages[v]);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        nb->addWidget(m_pages[v]);
    }
    createCommands();
    createStatusBar();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(labConnectionLost);
    layout->addWidget(nb, 1);
    layout->addWidget(m_statusBar);

    m_sessionListener = std::make_unique<TSessionSubscription>(m_session->Subscribe({
        .onBeforeStatement =
            [this](const std::string& text) {
                labEvent->setText(QString::fromStdString(text));
                labEvent->repaint();
            },
        .onFinish =
            [this](double) {
                labEvent->clear();
                checkConnection();
            },
    }));

    m_commands[kViewEngines]->setEnabled(IsViewBuilt(kViewEngines) &&
                                         m_session->CompareVersion("4.1.2") >= 0);
    m_commands[kViewCharsets]->setEnabled(IsViewBuilt(kViewCharsets) &&
                                          m_session->SupportsCharsets());
    fillCharsets(currentCharset);
    const TConnectParams& params = m_session->Connection->params();
    m_sessionFile->Open(sessionFolder(home), params.host, params.database, params.user);
    // The probe runs (and is logged) also while the Grants view is not built.
    const bool canReadUsers = m_session->CanReadUserTable();
    m_commands[kViewGrants]->setEnabled(IsViewBuilt(kViewGrants) && canReadUsers);
    fillStatusBar();
    showInitialView();
    Translate();
}

TFrameConnection::~TFrameConnection()
{
    try {
        Finish();
    } catch (const std::exception& e) {
        Trace(std::string("Cannot write the session file: ") + e.what());
    }
    m_sessionListener.reset();
}

void TFrameConnection::createCommands()
{
    m_viewGroup = new QActionGroup(this);
    m_viewGroup->setExclusive(true);
    for (int v = 0; v < kViewCount; ++v) {
        auto* command = new QAction(this);
        command->setObjectName(QString::fromLatin1(kViews[v].command));
        command->setCheckable(true);
        command->setEnabled(kViews[v].built);
        m_viewGroup->addAction(command);
        addAction(command);
        const auto view = static_cast<TView>(v);
        connect(command, &QAction::triggered, this,
                [this, view] { RunGuarded([this, view] { runView(view); }); });
        m_commands[v] = command;
    }

    actFullscreen = new QAction(this);
    actFullscreen->setObjectName(QStringLiteral("actFullscreen"));
    connect(actFullscreen, &QAction::triggered, this, [this] {
        if (m_main)
            m_main->actFullscreen->trigger();
    });
    actRefresh = new QAction(this);
    actRefresh->setObjectName(QStringLiteral("actRefresh"));
    connect(actRefresh, &QAction::triggered, this, [this] { RunGuarded([this] { refresh(); }); });
    actSetCharset = new QAction(this);
    actSetCharset->setObjectName(QStringLiteral("actSetCharset"));
    connect(actSetCharset, &QAction::triggered, this,
            [this] { RunGuarded([this] { setCharset(); }); });
    addActions({actFullscreen, actRefresh, actSetCharset});
}

void TFrameConnection::createStatusBar()
{
    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("sbConnection"));
    m_statusBar->setSizeGripEnabled(false);
    labEvent = new QLabel(m_statusBar);
    labEvent->setObjectName(QStringLiteral("labEvent"));
    labEvent->setMinimumWidth(40);
    labEvent->setTextFormat(Qt::PlainText);
    m_statusBar->addWidget(labEvent, 1);

    auto panel = [this](const char* name) {
        auto* label = new QLabel(m_statusBar);
        label->setObjectName(QString::fromLatin1(name));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        m_statusBar->addPermanentWidget(label);
        return label;
    };
    // Right to left: charset selector, user, host, server.
    panServer = panel("panServer");
    panHost = panel("panHost");
    panUsername = panel("panUsername");

    panCharset = new QWidget(m_statusBar);
    panCharset->setObjectName(QStringLiteral("panCharset"));
    cbxCharset = new QComboBox(panCharset);
    cbxCharset->setObjectName(QStringLiteral("cbxCharset"));
    cbxCharset->setMaxVisibleItems(36);
    cbxCharset->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* charsetLayout = new QHBoxLayout(panCharset);
    charsetLayout->setContentsMargins(0, 0, 0, 0);
    charsetLayout->addWidget(cbxCharset);
    m_statusBar->addPermanentWidget(panCharset);
    connect(cbxCharset, &QComboBox::activated, actSetCharset, &QAction::trigger);
}

void TFrameConnection::fillCharsets(const std::optional<std::string>& currentCharset)
{
    if (m_session->SupportsCharsets()) {
        m_session->Server->LoadCharsets();
        if (TMyQuery* list = m_session->Server->Charsets(); list && list->active()) {
            QStringList names;
            for (list->first(); !list->eof(); list->next())
                names << QString::fromUtf8(list->value(0).data(),
                                           static_cast<qsizetype>(list->value(0).size()));
            names.sort();
            cbxCharset->clear();
            cbxCharset->addItems(names);
        }
    }
    const std::string charset = currentCharset ? *currentCharset : m_session->GetCharset();
    cbxCharset->setCurrentIndex(cbxCharset->findText(QString::fromStdString(charset)));
}

void TFrameConnection::fillStatusBar()
{
    panCharset->setVisible(m_session->SupportsCharsets());
    panServer->setText(QString::fromStdString(m_session->ServerVersion()));
    const TConnectParams& params = m_session->Connection->params();
    const QString host = QString::fromStdString(HostDisplayName(params.host));
    panHost->setText(
        params.database.empty()
            ? host
            : QStringLiteral("%1 :: %2").arg(host, QString::fromStdString(params.database)));
    panUsername->setText(QString::fromStdString(params.user));
    for (QLabel* label : {panServer, panHost, panUsername})
        fitToText(label);
}

void TFrameConnection::showInitialView()
{
    const std::string wanted = ReadConfigString("active_panel", "database");
    for (int v = kViewSQL; v < kViewCount; ++v) {
        if (SameText(wanted, kViews[v].name) && m_commands[v]->isEnabled()) {
            runView(static_cast<TView>(v));
            return;
        }
    }
    // The Database Manager when it exists, else the first view that does.
    for (int v = 0; v < kViewCount; ++v) {
        if (m_commands[v]->isEnabled()) {
            runView(static_cast<TView>(v));
            return;
        }
    }
}

void TFrameConnection::runView(TView view)
{
    if (!m_commands[view]->isEnabled())
        return;
    m_commands[view]->setChecked(true);
    switch (view) {
    case kViewSQL:
        if (!m_frameSQL) {
            QApplication::processEvents();
            m_frameSQL = new TFrameSQL(*m_session, &SessionDocument(), m_pages[kViewSQL]);
            m_pages[kViewSQL]->layout()->addWidget(m_frameSQL);
            connect(m_frameSQL, &TFrameSQL::runningChanged, this,
                    &TFrameConnection::setSessionBusy);
        }
        m_frameSQL->RefreshView();
        break;
    case kViewLog:
        if (!m_frameLog) {
            m_frameLog = new TFrameLog(*m_session, m_pages[kViewLog]);
            m_frameLog->setObjectName(
                QStringLiteral("Frame_%1")
                    .arg(reinterpret_cast<quintptr>(m_frameLog), 8, 16, QLatin1Char('0')));
            m_pages[kViewLog]->layout()->addWidget(m_frameLog);
        }
        m_frameLog->RefreshLog();
        break;
    default:
        break; // not built: its command stays disabled
    }
    nb->setCurrentWidget(m_pages[view]);
    emit viewChanged();
}

void TFrameConnection::RerunView()
{
    for (const TView view : kRerunOrder) {
        if (m_commands[view]->isChecked()) {
            runView(view);
            return;
        }
    }
    runView(kViewDatabase);
}

void TFrameConnection::Translate()
{
    TranslateControls("frame_connection",
                      {m_commands[0], m_commands[1], m_commands[2], m_commands[3], m_commands[4],
                       m_commands[5], m_commands[6], m_commands[7], m_commands[8], m_commands[9],
                       actFullscreen, actRefresh, actSetCharset});
    cbxCharset->setToolTip(actSetCharset->toolTip());
    if (m_connectionLost)
        labConnectionLost->setText(TextOf("frame_connection.msgConnectionLost"));
    if (m_frameSQL)
        m_frameSQL->Translate();
    if (m_frameLog)
        m_frameLog->Translate();
}

pugi::xml_document& TFrameConnection::SessionDocument()
{
    return m_sessionFile->Document();
}

void TFrameConnection::refresh()
{
    if (!m_session->IsConnected())
        m_session->Connection->reconnect();
    m_session->RefreshCache();
    checkConnection();
    RerunView();
}

void TFrameConnection::setCharset()
{
    m_session->SetCharset(cbxCharset->currentText().toStdString());
    refresh();
}

void TFrameConnection::setSessionBusy(bool busy)
{
    if (busy == m_sessionBusy)
        return;
    m_sessionBusy = busy;
    for (int v = 0; v < kViewCount; ++v) {
        if (v == kViewSQL)
            continue;
        if (busy) {
            m_enabledBeforeBusy[v] = m_commands[v]->isEnabled();
            m_commands[v]->setEnabled(false);
        } else {
            m_commands[v]->setEnabled(m_enabledBeforeBusy[v]);
        }
    }
    actRefresh->setEnabled(!busy);
    actSetCharset->setEnabled(!busy);
    cbxCharset->setEnabled(!busy);
    emit viewChanged();
}

void TFrameConnection::checkConnection()
{
    m_connectionLost = !m_session->IsConnected();
    if (m_connectionLost)
        labConnectionLost->setText(TextOf("frame_connection.msgConnectionLost"));
    labConnectionLost->setVisible(m_connectionLost);
}

void TFrameConnection::Finish()
{
    if (m_finished)
        return;
    m_finished = true;
    TView checked = kViewDatabase;
    for (int v = 0; v < kViewCount; ++v) {
        if (m_commands[v]->isChecked())
            checked = static_cast<TView>(v);
    }
    WriteConfigString("active_panel", kViews[checked].name);
    // The SQL view writes its scripts into the session document as it goes.
    delete m_frameSQL;
    m_frameSQL = nullptr;
    delete m_frameLog;
    m_frameLog = nullptr;
    const TConnectParams& params = m_session->Connection->params();
    m_sessionFile->Write(params.host, params.database, params.user);
}

QString TFrameConnection::Host() const
{
    return QString::fromStdString(m_session->Connection->params().host);
}

int TFrameConnection::Port() const
{
    return static_cast<int>(m_session->Connection->params().port);
}

QString TFrameConnection::Database() const
{
    return QString::fromStdString(m_session->Connection->params().database);
}

QString TFrameConnection::UserName() const
{
    return QString::fromStdString(m_session->Connection->params().user);
}
