/*
 * Edits one table column, new or existing, and turns the controls into the SQL that adds or
 * modifies it. The constructor builds two tabs, loads the existing column if there is one, and
 * only then connects the signals. From then on UpdateControls derives from the type and the check
 * boxes which controls are enabled. BuildSQL reads those enabled states as well as the values, so
 * the two methods have to agree: a control that UpdateControls disables may be left out of the
 * statement.
 */
#include "ui/schema/form_field.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_fields.h"
#include "core/cache/cache_tables.h"
#include "core/cache/catalog_rows.h"
#include "core/cache/column_ddl.h"
#include "ui/common/translate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Compares exactly, case included, so the names passed in must be spelled as the type box lists
// them. An empty type, as when nothing is selected, matches none of them.
bool isOneOf(const QString& type, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (type == QLatin1String(name))
            return true;
    }
    return false;
}

} // namespace

// m_field is set only in Alter mode, whatever the caller passes. The rest of the class tests it
// for null to tell a new column from an existing one.
TFormField::TFormField(TMode mode, TCacheFields& fields, TCacheField* field, QWidget* parent)
    : TFormQueryDialog(mode, fields.Table().Session(), parent)
    , m_fields(fields)
    , m_field(mode == TMode::Alter ? field : nullptr)
{
    setObjectName(QStringLiteral("FormField"));
    auto* layout = new QVBoxLayout(pageDialog);
    auto* top = new QFormLayout;
    const auto label = [](const char* name, QWidget* parentWidget) {
        auto* caption = new QLabel(parentWidget);
        caption->setObjectName(QString::fromLatin1(name));
        return caption;
    };
    // Takes the widget as auto* and returns it with its own type, so the result can be assigned
    // straight to the typed member.
    const auto named = [](auto* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    labName = label("labName", pageDialog);
    edName = named(new QLineEdit(pageDialog), "edName");
    top->addRow(labName, edName);
    layout->addLayout(top);
    pcMain = named(new QTabWidget(pageDialog), "pcMain");
    layout->addWidget(pcMain, 1);
    tshProperties = named(new QWidget(pcMain), "tshProperties");
    tshAdditional = named(new QWidget(pcMain), "tshAdditional");
    pcMain->addTab(tshProperties, QString());
    pcMain->addTab(tshAdditional, QString());

    auto* properties = new QFormLayout(tshProperties);
    labType = label("labType", tshProperties);
    cbxType = named(new QComboBox(tshProperties), "cbxType");
    cbxType->setMaxVisibleItems(16);
    for (const std::string& name : ColumnTypeChoices(Session()))
        cbxType->addItem(QString::fromStdString(name));
    // No type is preselected. For a new column the text stays empty until one is picked, and
    // UpdateControls keeps the type-dependent attribute boxes and the parameters disabled until
    // then.
    cbxType->setCurrentIndex(-1);
    labParams = label("labParams", tshProperties);
    edParams = named(new QLineEdit(tshProperties), "edParams");
    properties->addRow(labType, cbxType);
    properties->addRow(labParams, edParams);
    gbAttributes = named(new QGroupBox(tshProperties), "gbAttributes");
    auto* attributes = new QVBoxLayout(gbAttributes);
    chkNotNull = named(new QCheckBox(gbAttributes), "chkNotNull");
    chkAutoincrement = named(new QCheckBox(gbAttributes), "chkAutoincrement");
    chkUnsigned = named(new QCheckBox(gbAttributes), "chkUnsigned");
    chkZerofill = named(new QCheckBox(gbAttributes), "chkZerofill");
    chkBinary = named(new QCheckBox(gbAttributes), "chkBinary");
    for (QCheckBox* box : {chkNotNull, chkAutoincrement, chkUnsigned, chkZerofill, chkBinary})
        attributes->addWidget(box);
    properties->addRow(gbAttributes);
    chkDefault = named(new QCheckBox(tshProperties), "chkDefault");
    chkNullDefault = named(new QCheckBox(tshProperties), "chkNullDefault");
    edDefault = named(new QLineEdit(tshProperties), "edDefault");
    properties->addRow(chkDefault);
    properties->addRow(chkNullDefault, edDefault);

    auto* additional = new QFormLayout(tshAdditional);
    chkChangePosition = named(new QCheckBox(tshAdditional), "chkChangePosition");
    rbPosFirst = named(new QRadioButton(tshAdditional), "rbPosFirst");
    rbPosAfter = named(new QRadioButton(tshAdditional), "rbPosAfter");
    // The two radio buttons share a parent, so Qt keeps them exclusive. Checking this one means
    // that a position is always picked once chkChangePosition is ticked.
    rbPosAfter->setChecked(true);
    cbxPosition = named(new QComboBox(tshAdditional), "cbxPosition");
    additional->addRow(chkChangePosition);
    additional->addRow(rbPosFirst);
    additional->addRow(rbPosAfter, cbxPosition);
    chkSetKey = named(new QCheckBox(tshAdditional), "chkSetKey");
    labKeyType = label("labKeyType", tshAdditional);
    cbxKeyType = named(new QComboBox(tshAdditional), "cbxKeyType");
    // The order matters: BuildSQL reads index 0 as unique and any higher one as primary. The -1
    // set next means that no kind is chosen yet, and then no key is added.
    cbxKeyType->addItems({GroupText("strings", "itUnique"), GroupText("strings", "itPrimary")});
    cbxKeyType->setCurrentIndex(-1);
    additional->addRow(chkSetKey);
    additional->addRow(labKeyType, cbxKeyType);
    labComment = label("labComment", tshAdditional);
    edComment = named(new QLineEdit(tshAdditional), "edComment");
    additional->addRow(labComment, edComment);

    TranslateControls("form_field", {labName, labType, labParams, gbAttributes, chkNotNull,
                                     chkAutoincrement, chkUnsigned, chkZerofill, chkBinary,
                                     chkDefault, chkNullDefault, chkChangePosition, rbPosFirst,
                                     rbPosAfter, chkSetKey, labKeyType, labComment});
    AppendColon({labName, labType, labParams, labKeyType, labComment});
    TranslateTab("form_field", pcMain, tshProperties);
    TranslateTab("form_field", pcMain, tshAdditional);
    const bool comments = Session().SupportsColumnComments();
    labComment->setVisible(comments);
    edComment->setVisible(comments);

    // The column being altered is left out, as it cannot be placed after itself. For a new column
    // m_field is null, so every column is offered.
    for (const auto& column : fields) {
        if (column.get() != m_field)
            cbxPosition->addItem(QString::fromStdString(column->Name));
    }
    cbxPosition->setCurrentIndex(-1);

    if (m_field) {
        setWindowTitle(FormatKey("form_field.capAlter", QString::fromStdString(m_field->Name)));
        edName->setText(QString::fromStdString(m_field->Name));
        // A type the list lacks (binary, geometry, ...) is added, so that OK keeps it.
        const std::string_view known = ColumnTypeName(m_field->DataType);
        // A type that DataType cannot express falls back to the name text kept in TypeName.
        const QString type =
            m_field->DataType != TColumnType::Unknown
                ? QString::fromUtf8(known.data(), static_cast<qsizetype>(known.size()))
                : QString::fromStdString(m_field->TypeName);
        if (!type.isEmpty() && cbxType->findText(type, Qt::MatchExactly) < 0) {
            cbxType->addItem(type);
            // UpdateControls enables the parameters only for a fixed list of types plus those
            // recorded here. Without this, a binary column with the parameter 16 would find
            // edParams disabled, and BuildSQL would write the type without its length.
            if (!m_field->Params.empty())
                m_extraParamTypes << type;
        }
        cbxType->setCurrentIndex(cbxType->findText(type, Qt::MatchExactly));
        edParams->setText(QString::fromStdString(m_field->Params));
        chkNotNull->setChecked(!m_field->Nullable);
        chkUnsigned->setChecked(m_field->Unsigned);
        chkZerofill->setChecked(m_field->Zerofill);
        chkAutoincrement->setChecked(m_field->AutoIncrement);
        chkBinary->setChecked(m_field->Binary);
        edComment->setText(QString::fromStdString(m_field->Comment));
        // With the chkDefault line below this gives three cases. A column with a default has
        // chkDefault on and chkNullDefault off; a nullable one without has both on; a NOT NULL one
        // without has chkDefault off, so no default is written.
        chkNullDefault->setChecked(!m_field->Default.has_value());
        if (m_field->Default)
            edDefault->setText(QString::fromStdString(*m_field->Default));
        // An empty text is a default too: a Modify that keeps the column keeps it.
        chkDefault->setChecked(m_field->Default.has_value() || m_field->Nullable);
    } else {
        setWindowTitle(GroupText("form_field", "capCreate"));
    }
    // A key can be asked for only along with a new column; BuildSQL returns from its Alter branch
    // before it looks at the key.
    chkSetKey->setEnabled(!m_field);
    // A new large-object column gets no default (older servers refuse one); an existing one keeps
    // the default it has where the server takes it.
    m_largeObjectDefaults = m_field && m_field->Default &&
                            (m_field->IsBlob() || m_field->IsText()) &&
                            serverHas(Session(), "8.0.13", "10.2.1");
    connect(this, &QDialog::accepted, this, [this] { m_resultName = edName->text().trimmed(); });

    // Connected only now, so that loading the column above does not run UpdateControls on
    // half-filled controls. The single call at the end of the constructor sets the first state.
    connect(edName, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    connect(edParams, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    connect(cbxType, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
    // These are the boxes whose checked state the UpdateControls of this class reads. The other
    // attribute boxes are not connected, as no enabling here depends on them.
    for (QAbstractButton* box : std::initializer_list<QAbstractButton*>{
             chkChangePosition, rbPosFirst, rbPosAfter, chkAutoincrement, chkDefault,
             chkNullDefault, chkSetKey})
        connect(box, &QAbstractButton::toggled, this, [this] { UpdateControls(); });
    TFormField::UpdateControls();
}

// Applies only when the parameters are enabled and the type takes a fractional precision;
// otherwise it is true. Blank text passes, as do whole numbers from 0 to 6, so "3" is accepted
// while "7", "-1" and "3,2" are not.
bool TFormField::precisionIsValid() const
{
    if (!edParams->isEnabled() || !TakesFractionalPrecision(cbxType->currentText().toStdString()))
        return true;
    const QString text = edParams->text().trimmed();
    bool number = false;
    const int precision = text.toInt(&number);
    return text.isEmpty() || (number && precision >= 0 && precision <= 6);
}

void TFormField::UpdateControls()
{
    TFormQueryDialog::UpdateControls();
    const QString type = cbxType->currentText();
    // While the SQL page is shown, this override leaves the OK button alone, so the base class
    // call above decides its state there.
    if (!IsSQLPageShown())
        butOk->setEnabled(!edName->text().trimmed().isEmpty() && precisionIsValid());
    const bool position = chkChangePosition->isChecked();
    rbPosFirst->setEnabled(position);
    rbPosAfter->setEnabled(position);
    cbxPosition->setEnabled(rbPosAfter->isEnabled() && rbPosAfter->isChecked());

    const bool numeric = isOneOf(
        type, {"tinyint", "smallint", "mediumint", "int", "bigint", "double", "float", "decimal"});
    chkUnsigned->setEnabled(numeric);
    chkZerofill->setEnabled(numeric);
    chkBinary->setEnabled(
        isOneOf(type, {"char", "varchar", "tinytext", "text", "mediumtext", "longtext"}));
    chkAutoincrement->setEnabled(isOneOf(
        type, {"int", "bigint", "tinyint", "bool", "smallint", "mediumint", "double", "float"}));
    edParams->setEnabled(
        isOneOf(type, {"bit", "tinyint", "smallint", "mediumint", "int", "float", "double",
                       "decimal", "time", "timestamp", "datetime", "year", "char", "varchar",
                       "blob", "text", "enum", "set"}) ||
        m_extraParamTypes.contains(type));
    edParams->setToolTip(TakesFractionalPrecision(type.toStdString())
                             ? GroupText("form_field", "hintPrecision")
                             : QString());
    // A disabled box keeps its check mark, so both states are tested: a tick left from int must
    // not count after a switch to varchar. chkAutoincrement has to be enabled or disabled above
    // before it is read here.
    const bool autoIncrement = chkAutoincrement->isChecked() && chkAutoincrement->isEnabled();
    const bool largeObject = isOneOf(type, {"blob", "tinyblob", "mediumblob", "longblob",
                                            "tinytext", "text", "mediumtext", "longtext"});
    // The next three lines form a chain, each reading the enabled state set just before, so their
    // order must stay. For an int with auto-increment ticked, chkDefault is disabled, then
    // chkNullDefault, then edDefault.
    chkDefault->setEnabled((!largeObject || m_largeObjectDefaults) && !autoIncrement);
    chkNullDefault->setEnabled(chkDefault->isChecked() && chkDefault->isEnabled());
    edDefault->setEnabled(chkNullDefault->isEnabled() && !chkNullDefault->isChecked());
    labKeyType->setEnabled(chkSetKey->isChecked());
    cbxKeyType->setEnabled(chkSetKey->isChecked());
}

QString TFormField::BuildSQL()
{
    // Counts a box only if it is ticked and enabled, because disabling a box does not clear it.
    const auto on = [](const QCheckBox* box) { return box->isChecked() && box->isEnabled(); };
    TColumnDefinition column;
    column.Name = edName->text().toStdString();
    const std::string type = cbxType->currentText().toStdString();
    // Text left in disabled parameters is ignored. After varchar with 50 and a switch to tinytext,
    // the type is written as plain tinytext.
    column.TypeText =
        edParams->isEnabled() ? FormatColumnType(type, edParams->text().toStdString()) : type;
    // Default and HasDefault work as a pair. With chkDefault and chkNullDefault both on,
    // HasDefault is true while Default stays unset, which stands for a default of NULL. With
    // chkDefault off or disabled, HasDefault is false even if edDefault still holds text.
    if (!chkNullDefault->isChecked())
        column.Default = edDefault->text().toStdString();
    column.HasDefault = on(chkDefault);
    // An untouched comment is kept as it is, blanks at its ends included.
    const QString comment = edComment->text();
    column.Comment =
        (m_field && comment.toStdString() == m_field->Comment ? comment : comment.trimmed())
            .toStdString();
    // Without the tick, Position keeps its initial value and the selection in the position
    // controls is not read.
    if (chkChangePosition->isChecked()) {
        if (rbPosFirst->isChecked()) {
            column.Position = TColumnPosition::First;
        } else {
            column.Position = TColumnPosition::After;
            column.AfterColumn = cbxPosition->currentText().toStdString();
        }
    }
    if (m_field) {
        // Here the boxes count even while disabled. An attribute the column already has, but whose
        // box is disabled for its type, is still handed to ModifyColumnSQL instead of being
        // dropped.
        column.Nullable = !chkNotNull->isChecked();
        column.AutoIncrement = chkAutoincrement->isChecked();
        column.Unsigned = chkUnsigned->isChecked();
        column.Zerofill = chkZerofill->isChecked();
        column.Binary = chkBinary->isChecked();
        return QString::fromStdString(m_fields.ModifyColumnSQL(*m_field, column));
    }
    // For a new column there is nothing to keep, so only enabled boxes count. Ticking unsigned for
    // int and then choosing varchar gives Unsigned false.
    column.Nullable = !on(chkNotNull);
    column.AutoIncrement = on(chkAutoincrement);
    column.Unsigned = on(chkUnsigned);
    column.Zerofill = on(chkZerofill);
    column.Binary = on(chkBinary);
    if (chkSetKey->isChecked() && cbxKeyType->currentIndex() >= 0)
        column.Key =
            cbxKeyType->currentIndex() == 0 ? TColumnKeyKind::Unique : TColumnKeyKind::Primary;
    return QString::fromStdString(m_fields.AddColumnSQL(column));
}
