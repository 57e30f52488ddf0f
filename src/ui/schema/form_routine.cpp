/*
 * Collects the parts of a stored procedure or function in form widgets and generates the script
 * that creates or replaces it. On the first show, ShowScript writes that script into the SQL
 * page's editor and brings this page to the front, so the form widgets act as the script's source.
 * m_kind decides whether a return type takes part, and a null m_routine stands for create mode.
 * For a function being changed, the parts of its return type that have no widget are remembered
 * and added again by BuildSQL.
 */
#include "ui/schema/form_routine.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/routines.h"
#include "core/cache/schema_vocabulary.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/common/translate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// In alter mode the existing routine's own kind overrides the argument. Alter mode without a
// routine uses the argument and behaves like creating.
TFormRoutine::TFormRoutine(TMode mode, TRoutines& routines, TRoutineKind kind, TRoutine* routine,
                           QWidget* parent)
    : TFormQueryDialog(mode, routines.Database().Session(), parent)
    , m_routines(routines)
    , m_kind(mode == TMode::Alter && routine ? routine->Kind : kind)
    , m_routine(mode == TMode::Alter ? routine : nullptr)
{
    setObjectName(QStringLiteral("FormRoutine"));
    resize(600, 480);
    auto* form = new QFormLayout(pageDialog);
    const auto edit = [this](const char* name) {
        auto* line = new QLineEdit(pageDialog);
        line->setObjectName(QString::fromLatin1(name));
        return line;
    };
    const auto label = [this](const char* key) {
        auto* caption = new QLabel(GroupText("form_routine", key), pageDialog);
        caption->setObjectName(QString::fromLatin1(key));
        return caption;
    };
    edName = edit("edName");
    edParams = edit("edParams");
    auto* head = new QHBoxLayout;
    head->addWidget(edName);
    // The parentheses are fixed labels, so edParams holds only the text between them; the type
    // parameters below work the same way.
    head->addWidget(new QLabel(QStringLiteral("("), pageDialog));
    head->addWidget(edParams, 1);
    head->addWidget(new QLabel(QStringLiteral(")"), pageDialog));
    form->addRow(label("labName"), head);
    cbxReturns = new QComboBox(pageDialog);
    cbxReturns->setObjectName(QStringLiteral("cbxReturns"));
    cbxReturns->addItems(
        {"tinyint",  "smallint", "mediumint",  "int",      "integer", "bigint",     "real",
         "double",   "float",    "decimal",    "numeric",  "date",    "time",       "timestamp",
         "datetime", "char",     "varchar",    "tinyblob", "blob",    "mediumblob", "longblob",
         "tinytext", "text",     "mediumtext", "longtext", "enum",    "set"});
    // Filling the box selects its first entry, so the selection is cleared. A new function then
    // has no return type until one is chosen, and OK on the form page waits for it.
    cbxReturns->setCurrentIndex(-1);
    edTypeParams = edit("edTypeParams");
    auto* returns = new QHBoxLayout;
    returns->addWidget(cbxReturns);
    returns->addWidget(new QLabel(QStringLiteral("("), pageDialog));
    returns->addWidget(edTypeParams, 1);
    returns->addWidget(new QLabel(QStringLiteral(")"), pageDialog));
    form->addRow(label("labReturns"), returns);
    auto* bodyPanel = new QWidget(pageDialog);
    bodyPanel->setMinimumHeight(160);
    edBody = new TFrameSQLEditor(&Session(), bodyPanel);
    // Completion proposes the routine's own database first.
    edBody->CurrentDatabase = &routines.Database();
    // The inherited editor of the SQL page, which ShowScript fills, gets the same database as the
    // body editor.
    editor->CurrentDatabase = &routines.Database();
    form->addRow(label("labDefinition"), bodyPanel);
    rgSQLSecurity = new QGroupBox(GroupText("form_routine", "rgSQLSecurity"), pageDialog);
    rgSQLSecurity->setObjectName(QStringLiteral("rgSQLSecurity"));
    auto* security = new QHBoxLayout(rgSQLSecurity);
    rbDefiner = new QRadioButton(GroupText("strings", "Definer"), rgSQLSecurity);
    rbInvoker = new QRadioButton(GroupText("strings", "Invoker"), rgSQLSecurity);
    security->addWidget(rbDefiner);
    security->addWidget(rbInvoker);
    // The two buttons exclude each other as children of one group box, so BuildSQL has to look at
    // rbInvoker only.
    rbDefiner->setChecked(true);
    form->addRow(rgSQLSecurity);
    chkDeterministic = new QCheckBox(GroupText("form_routine", "chkDeterministic"), pageDialog);
    chkDeterministic->setObjectName(QStringLiteral("chkDeterministic"));
    form->addRow(chkDeterministic);
    edComment = edit("edComment");
    form->addRow(label("labComment"), edComment);

    const bool function = isFunction();
    // A procedure returns no value, so both return type inputs are disabled for it.
    cbxReturns->setEnabled(function);
    edTypeParams->setEnabled(function);
    if (m_routine) {
        setWindowTitle(
            FormatKey(function ? "form_routine.capAlterFunction" : "form_routine.capAlterProcedure",
                      qs(m_routine->Name)));
        edName->setText(qs(m_routine->Name));
        edParams->setText(qs(m_routine->Params));
        edBody->SetText(qs(m_routine->Body));
        (m_routine->Security == TRoutineSecurity::Invoker ? rbInvoker : rbDefiner)
            ->setChecked(true);
        chkDeterministic->setChecked(m_routine->Deterministic);
        edComment->setText(qs(m_routine->Comment));
        if (function) {
            // A type the list lacks (bool, year, json, bit, ...) is added, so that OK keeps it.
            const TColumnTypeParts parts = SplitColumnType(m_routine->Returns);
            // Attributes of the old return type have no input in the dialog. They are kept
            // together with the type name they belong to, so that BuildSQL can tell whether they
            // still apply.
            m_oldReturnsName = qs(parts.Name);
            m_oldReturnsAttributes = parts.Attributes;
            // An empty name is not added. The lookup below then finds nothing and leaves the box
            // without a selection.
            if (!m_oldReturnsName.isEmpty() &&
                cbxReturns->findText(m_oldReturnsName, Qt::MatchExactly) < 0)
                cbxReturns->addItem(m_oldReturnsName);
            cbxReturns->setCurrentIndex(cbxReturns->findText(m_oldReturnsName, Qt::MatchExactly));
            edTypeParams->setText(qs(parts.Params));
        }
    } else {
        setWindowTitle(
            GroupText("form_routine", function ? "capCreateFunction" : "capCreateProcedure"));
        edBody->SetText(function ? QStringLiteral("begin\n  return;\nend")
                                 : QStringLiteral("begin\n\nend"));
    }
    butSwitch->hide();
    connect(edName, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    connect(cbxReturns, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
    // The signals were connected after the fields were filled, so the first state of the buttons
    // is set here.
    TFormRoutine::UpdateControls();
}

bool TFormRoutine::isFunction() const
{
    return m_kind == TRoutineKind::Function;
}

// The base class runs first, and its state for OK stands while the SQL page is shown. On the form
// page a function needs a chosen return type besides the name; a procedure needs only the name.
void TFormRoutine::UpdateControls()
{
    TFormQueryDialog::UpdateControls();
    if (!IsSQLPageShown())
        butOk->setEnabled(!edName->text().trimmed().isEmpty() &&
                          (!isFunction() || cbxReturns->currentIndex() >= 0));
}

QString TFormRoutine::BuildSQL()
{
    // Stays empty for a procedure, and for a function without a chosen type. The tests below rely
    // on that to add no attributes to nothing.
    std::string returns = isFunction() && cbxReturns->currentIndex() >= 0
                              ? FormatColumnType(cbxReturns->currentText().toStdString(),
                                                 edTypeParams->text().toStdString())
                              : std::string();
    // The old attributes are added only while the type name is unchanged, as they may not fit
    // another type. With old attributes "unsigned", a return type int(10) becomes "int(10)
    // unsigned", while switching to date drops them. New type parameters alone do not.
    if (!returns.empty() && !m_oldReturnsAttributes.empty() &&
        cbxReturns->currentText() == m_oldReturnsName)
        returns += " " + m_oldReturnsAttributes;
    const TRoutineSecurity security =
        rbInvoker->isChecked() ? TRoutineSecurity::Invoker : TRoutineSecurity::Definer;
    if (m_routine) {
        // The replacement starts as a copy, so definer and characteristics survive.
        TRoutine replacement = *m_routine;
        // Only the copy is changed. The cached routine stays as it was and is passed below as the
        // old definition.
        replacement.Name = edName->text().trimmed().toStdString();
        replacement.Params = edParams->text().trimmed().toStdString();
        replacement.Returns = isFunction() ? returns : std::string();
        // Name and parameters are trimmed, but body and comment are taken exactly as entered.
        replacement.Body = edBody->Text().toStdString();
        replacement.Comment = edComment->text().toStdString();
        replacement.Security = security;
        replacement.Deterministic = chkDeterministic->isChecked();
        return qs(m_routines.AlterRoutineSQL(*m_routine, replacement));
    }
    return qs(m_routines.CreateRoutineSQL(
        m_kind, edName->text().trimmed().toStdString(), edParams->text().trimmed().toStdString(),
        returns, edBody->Text().toStdString(), edComment->text().toStdString(), security,
        chkDeterministic->isChecked()));
}

// Generates the script from the current fields and replaces whatever the SQL editor held,
// including edits made there. The page is switched before UpdateControls runs, because that method
// depends on which page is shown.
void TFormRoutine::ShowScript()
{
    // Marks the script as written, so a call made before the dialog appears is not repeated by
    // showEvent.
    m_scriptShown = true;
    editor->SetText(BuildSQL());
    nb->setCurrentWidget(pageSQL);
    UpdateControls();
}

// A widget can receive several show events, for instance when its window is restored, and the flag
// keeps the later ones from overwriting an edited script. Generating here instead of in the
// constructor lets values set on the widgets before the first show reach the script.
void TFormRoutine::showEvent(QShowEvent* event)
{
    if (!m_scriptShown)
        ShowScript();
    TFormQueryDialog::showEvent(event);
}
