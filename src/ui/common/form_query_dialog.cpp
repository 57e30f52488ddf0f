#include "ui/common/form_query_dialog.h"

#include "core/cache/cache_connection.h"
#include "core/sql/sql_lexer.h"
#include "ui/common/busy_strip.h"
#include "ui/common/errors.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/common/message_box.h"
#include "ui/common/translate.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// "Name (Number)", `separator`, the message.
QString errorText(const TMySQLError& error, const QString& separator)
{
    return QStringLiteral("%1 (%2)%3%4")
        .arg(QString::fromStdString(error.Name))
        .arg(error.Number)
        .arg(separator, QString::fromStdString(error.Message));
}

} // namespace

TFormQueryDialog::TFormQueryDialog(TMode mode, TCacheConnection& session, QWidget* parent)
    : TFormDialog(mode, parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("TFormQueryDialog"));
    setSizeGripEnabled(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    auto* mainLayout = new QVBoxLayout(panMain);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    nb = new QStackedWidget(panMain);
    nb->setObjectName(QStringLiteral("nb"));
    mainLayout->addWidget(nb);
    pageDialog = new QWidget(nb);
    pageDialog->setObjectName(QStringLiteral("Dialog"));
    pageSQL = new QWidget(nb);
    pageSQL->setObjectName(QStringLiteral("SQL"));
    nb->addWidget(pageDialog);
    nb->addWidget(pageSQL);
    editor = new TFrameSQLEditor(&session, pageSQL);
    nb->setCurrentWidget(pageDialog);
    Busy = new TBusyStrip(panMain);
    mainLayout->addWidget(Busy);
    m_runner = new TJobRunner(this);

    // The switch stands left in the bottom panel, before the stretch.
    butSwitch = new QPushButton(panBottom);
    butSwitch->setObjectName(QStringLiteral("butSwitch"));
    static_cast<QHBoxLayout*>(panBottom->layout())->insertWidget(0, butSwitch);

    disconnect(butOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(butOk, &QPushButton::clicked, this, &TFormQueryDialog::butOkClick);
    connect(butSwitch, &QPushButton::clicked, this, &TFormQueryDialog::butSwitchClick);
    TFormQueryDialog::UpdateControls();
}

TFormQueryDialog::~TFormQueryDialog()
{
    // A run under way is stopped, and waited for while its listener calls are still handed to
    // the GUI thread.
    if (IsRunning())
        Busy->butStop->click();
    delete m_runner;
    m_runner = nullptr;
    m_delivery.reset();
}

bool TFormQueryDialog::IsSQLPageShown() const
{
    return nb->currentWidget() == pageSQL;
}

QString TFormQueryDialog::SQLText() const
{
    return editor->Text();
}

void TFormQueryDialog::UpdateControls()
{
    TFormDialog::UpdateControls();
    if (IsSQLPageShown()) {
        butSwitch->setText(QStringLiteral("<< ") + GroupText("form_query_dialog", "strBack"));
        butOk->setEnabled(true);
    } else {
        butSwitch->setText(GroupText("form_query_dialog", "strSQL") + QStringLiteral(" >>"));
    }
    // OK waits for the statements under way.
    if (m_runner && m_runner->IsRunning())
        butOk->setEnabled(false);
}

void TFormQueryDialog::butSwitchClick()
{
    if (IsSQLPageShown()) {
        nb->setCurrentWidget(pageDialog);
    } else {
        editor->SetText(BuildSQL());
        nb->setCurrentWidget(pageSQL);
        editor->FocusMain();
    }
    UpdateControls();
}

void TFormQueryDialog::butOkClick()
{
    if (IsRunning())
        return;
    if (!IsSQLPageShown())
        editor->SetText(BuildSQL());
    const QString text = editor->Text();
    const QByteArray sql = text.toUtf8();
    // Stopping at the first failure leaves the later statements unrun and makes the returned
    // entry that failure, so the dialog never closes over a statement the server refused.
    // The edit's drop and restore, and whether an earlier OK lost the old object, are taken here
    // on the GUI thread; the worker only runs.
    RunOnSession<TDropCreateResult>(
        text,
        [this, sql, edit = DropCreateEdit(), dropped = m_oldDropped](TCacheConnection& session) {
            return RunStatements(session,
                                 std::string_view(sql.constData(), static_cast<size_t>(sql.size())),
                                 edit, dropped);
        },
        [this](TDropCreateResult run, bool stopped) {
            RunEnded();
            runDone(run, stopped);
        });
}

TDropCreateResult TFormQueryDialog::RunStatements(TCacheConnection& session, std::string_view sql,
                                                  const TDropCreateEdit& edit, bool oldDropped)
{
    return RunDropCreateEdit(session, sql, edit, oldDropped);
}

void TFormQueryDialog::runDone(const TDropCreateResult& run, bool stopped)
{
    if (run.Old == TOldObject::Lost)
        m_oldDropped = true;
    if (run.Item.Error.Number == 0) {
        accept();
        return;
    }
    if (run.Old == TOldObject::Restored)
        m_oldDropped = false;
    if (run.Old != TOldObject::Restored && run.Old != TOldObject::Lost) {
        if (stopped)
            ShowStopped();
        else
            ShowMySQLError(run.Item.Error, this);
        return;
    }
    // The error as ShowMySQLError words it, then what became of the old object.
    TMessageRequest request;
    request.icon = QMessageBox::Information;
    request.caption = TextOf("unit_errors.capMySQLMessage");
    request.text = errorText(run.Item.Error, QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n") +
                   (run.Old == TOldObject::Restored
                        ? GroupText("form_query_dialog", "strRestored")
                        : FormatKey("form_query_dialog.strLost",
                                    errorText(run.RestoreError, QStringLiteral(": "))));
    ShowMessage(this, request);
}

bool TFormQueryDialog::IsRunning() const
{
    return m_runner && m_runner->IsRunning();
}

void TFormQueryDialog::reject()
{
    // Cancel, Escape and the window's close button stop a run instead of leaving it behind.
    if (IsRunning()) {
        Busy->butStop->click();
        return;
    }
    TFormDialog::reject();
}

void TFormQueryDialog::startRun(const QString& statement, TJob job)
{
    if (IsRunning())
        return;
    auto failed = [this](const TJobFailure& failure) {
        endRun();
        ShowMySQLError(MakeError(2000, failure.message), this);
    };
    job.failed = failed;
    job.cancelled = [this] { endRun(); };
    const QByteArray raw = statement.toUtf8();
    const QString shown = QString::fromStdString(
        maskCredentials(std::string_view(raw.constData(), static_cast<size_t>(raw.size()))));
    const bool real = m_session.Connection && !m_session.Connection->isScripted();
    Busy->Start(shown, real ? m_session.Connection->params() : TConnectParams{},
                real ? m_session.Connection->threadId() : 0);
    nb->setEnabled(false);
    butOk->setEnabled(false);
    butSwitch->setEnabled(false);
    m_delivery =
        std::make_unique<TListenerDeliveryScope>(m_session, [](std::function<void()> call) {
            QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
        });
    m_runner->Start(std::move(job));
}

bool TFormQueryDialog::endRun()
{
    const bool stopped = Busy->StopRequested();
    m_delivery.reset();
    Busy->End();
    nb->setEnabled(true);
    butSwitch->setEnabled(true);
    // OK as before the run; the dialog's own rules then disable it again where they do.
    butOk->setEnabled(true);
    UpdateControls();
    return stopped;
}

void TFormQueryDialog::ShowStopped()
{
    TMessageRequest request;
    request.icon = QMessageBox::Information;
    request.caption = windowTitle();
    request.text = GroupText("form_query_dialog", "strStopped");
    ShowMessage(this, request);
}
