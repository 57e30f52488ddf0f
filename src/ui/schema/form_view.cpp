/*
 * Lets the user define a view, or change an existing one, and runs the resulting statement. The
 * constructor fills the controls from the cached view, later edits of the name or the check box
 * lead to UpdateControls, and BuildSQL has the table cache write the statement from what the
 * controls hold. RunStatements wraps the inherited run in a change of the default database. A
 * failed change back is kept apart from the statement's own result until RunEnded shows it.
 */
#include "ui/schema/form_view.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/shell/busy_cursor.h"
#include "ui/common/errors.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/common/translate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// In create mode m_view is null even when a view is passed, so the other methods test m_view and
// need no mode.
TFormView::TFormView(TMode mode, TCacheTables& tables, TCacheTable* view, QWidget* parent)
    : TFormQueryDialog(mode, tables.Session(), parent)
    , m_tables(tables)
    , m_view(mode == TMode::Alter ? view : nullptr)
{
    setObjectName(QStringLiteral("FormView"));
    resize(560, 420);
    auto* layout = new QVBoxLayout(pageDialog);
    auto* top = new QFormLayout;
    labName = new QLabel(pageDialog);
    labName->setObjectName(QStringLiteral("labName"));
    edName = new QLineEdit(pageDialog);
    edName->setObjectName(QStringLiteral("edName"));
    top->addRow(labName, edName);
    layout->addLayout(top);
    panSQL = new QWidget(pageDialog);
    panSQL->setObjectName(QStringLiteral("panSQL"));
    layout->addWidget(panSQL, 1);
    edDefinition = new TFrameSQLEditor(&tables.Session(), panSQL);
    // Completion proposes the view's database first.
    edDefinition->CurrentDatabase = &tables.Database();
    editor->CurrentDatabase = edDefinition->CurrentDatabase;
    chkCheckOption = new QCheckBox(pageDialog);
    chkCheckOption->setObjectName(QStringLiteral("chkCheckOption"));
    cbxCheckOption = new QComboBox(pageDialog);
    cbxCheckOption->setObjectName(QStringLiteral("cbxCheckOption"));
    layout->addWidget(chkCheckOption);
    layout->addWidget(cbxCheckOption);

    TranslateControls("form_view", {labName, chkCheckOption});
    AppendColon({labName});
    // The order of the items matters: the constructor and BuildSQL cast between the row index and
    // TViewCheckOption, so swapping the rows would swap the options.
    cbxCheckOption->addItems(
        {GroupText("form_view", "cbiCascaded"), GroupText("form_view", "cbiLocal")});
    cbxCheckOption->setCurrentIndex(0);

    if (m_view) {
        setWindowTitle(FormatKey("form_view.capAlter", QString::fromStdString(m_view->Name)));
        edName->setText(QString::fromStdString(m_view->Name));
        // BuildSQL takes the name from m_view in alter mode and does not read this box.
        edName->setReadOnly(true);
        edDefinition->SetText(QString::fromStdString(m_view->ViewDefinition));
        const bool checked = m_view->CheckOption != TViewCheckOption::None;
        chkCheckOption->setChecked(checked);
        if (checked)
            cbxCheckOption->setCurrentIndex(static_cast<int>(m_view->CheckOption));
    } else {
        setWindowTitle(GroupText("form_view", "capCreate"));
        edDefinition->SetText(QStringLiteral("select"));
    }
    // Connected after the controls are filled, so the setters above do not run UpdateControls on a
    // half-built dialog; the call at the end does it once.
    connect(edName, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    connect(chkCheckOption, &QCheckBox::toggled, this, [this] { UpdateControls(); });
    connect(this, &QDialog::accepted, this, [this] { m_resultName = edName->text().trimmed(); });
    TFormView::UpdateControls();
}

void TFormView::UpdateControls()
{
    TFormQueryDialog::UpdateControls();
    // While the SQL page is shown, the button keeps the state that the base class gave it.
    if (!IsSQLPageShown())
        butOk->setEnabled(!edName->text().trimmed().isEmpty());
    chkCheckOption->setEnabled(!m_view || m_view->IsUpdatable);
    cbxCheckOption->setEnabled(chkCheckOption->isEnabled() && chkCheckOption->isChecked());
}

TDropCreateResult TFormView::RunStatements(TCacheConnection& session, std::string_view sql,
                                           const TDropCreateEdit& edit, bool oldDropped)
{
    // Cleared first, so that a second run of the same dialog does not show the failure of an
    // earlier one.
    m_switchBackError = {};
    TCacheDatabases& databases = *session.Databases;
    TCacheDatabase* previous = databases.CurrentDatabase();
    TCacheDatabase& own = m_tables.Database();
    if (session.IsDatabaseBound || previous == &own)
        return TFormQueryDialog::RunStatements(session, sql, edit, oldDropped);
    const TQueryLogItem used = databases.UseDatabase(own);
    // When the switch fails, the statement is not sent; the failed switch is returned in the place
    // of its result.
    if (IsError(used.Error)) {
        TDropCreateResult refused;
        refused.Item = used;
        return refused;
    }
    TDropCreateResult item = TFormQueryDialog::RunStatements(session, sql, edit, oldDropped);
    // Runs whether or not the statement succeeded. Its error stays out of `item`, so a view that
    // was created is not reported as failed.
    if (previous)
        m_switchBackError = databases.UseDatabase(*previous).Error;
    return item;
}

void TFormView::RunEnded()
{
    if (IsError(m_switchBackError))
        ShowMySQLError(m_switchBackError, this);
}

QString TFormView::BuildSQL()
{
    // An unticked box gives None whatever row is chosen. A ticked box gives the row as the option:
    // row 1 becomes value 1, and no row (-1) is raised to 0.
    const TViewCheckOption option =
        chkCheckOption->isChecked()
            ? static_cast<TViewCheckOption>(std::max(0, cbxCheckOption->currentIndex()))
            : TViewCheckOption::None;
    const std::string definition = edDefinition->Text().toStdString();
    if (m_view)
        return QString::fromStdString(m_tables.AlterViewSQL(*m_view, definition, option));
    return QString::fromStdString(
        m_tables.CreateViewSQL(edName->text().trimmed().toStdString(), definition, option));
}
