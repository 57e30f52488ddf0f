#include "ui/common/form_query_dialog.h"

#include "core/cache/cache_connection.h"
#include "ui/common/errors.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/common/translate.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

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
    const TQueryLogItem item =
        m_session.Execute(std::string_view(sql.constData(), static_cast<size_t>(sql.size())),
                          {.continueOnError = false, .showBusyCursor = true});
    if (item.Error.Number != 0) {
        ShowMySQLError(item.Error, this);
        return;
    }
    accept();
}
