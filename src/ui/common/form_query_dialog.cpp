#include "ui/common/form_query_dialog.h"

#include "core/cache/cache_connection.h"
#include "ui/common/errors.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/common/message_box.h"
#include "ui/common/translate.h"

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

    // The switch stands left in the bottom panel, before the stretch.
    butSwitch = new QPushButton(panBottom);
    butSwitch->setObjectName(QStringLiteral("butSwitch"));
    static_cast<QHBoxLayout*>(panBottom->layout())->insertWidget(0, butSwitch);

    disconnect(butOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(butOk, &QPushButton::clicked, this, &TFormQueryDialog::butOkClick);
    connect(butSwitch, &QPushButton::clicked, this, &TFormQueryDialog::butSwitchClick);
    TFormQueryDialog::UpdateControls();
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
    if (!IsSQLPageShown())
        editor->SetText(BuildSQL());
    const QByteArray sql = editor->Text().toUtf8();
    // Stopping at the first failure leaves the later statements unrun and makes the returned
    // entry that failure, so the dialog never closes over a statement the server refused.
    const TDropCreateResult run = RunDropCreateEdit(
        m_session, std::string_view(sql.constData(), static_cast<size_t>(sql.size())),
        DropCreateEdit(), m_oldDropped);
    if (run.Old == TOldObject::Lost)
        m_oldDropped = true;
    if (run.Item.Error.Number == 0) {
        accept();
        return;
    }
    if (run.Old == TOldObject::Restored)
        m_oldDropped = false;
    if (run.Old != TOldObject::Restored && run.Old != TOldObject::Lost) {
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
