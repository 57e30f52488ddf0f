#include "ui/schema/form_foreign_key.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/foreign_keys.h"
#include "core/shell/busy_cursor.h"
#include "ui/common/translate.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

bool containsName(const TArrKeyFields& names, const QString& name, Qt::CaseSensitivity cs)
{
    for (const std::string& entry : names) {
        if (QString::fromStdString(entry).compare(name, cs) == 0)
            return true;
    }
    return false;
}

TArrKeyFields checkedNames(const QListWidget* list)
{
    TArrKeyFields names;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            names.push_back(list->item(i)->text().toStdString());
    }
    return names;
}

} // namespace

TFormForeignKey::TFormForeignKey(TMode mode, TForeignKeys& keys, TForeignKey* key, QWidget* parent)
    : TFormQueryDialog(mode, keys.Table().Session(), parent)
    , m_keys(keys)
    , m_key(mode == TMode::Alter ? key : nullptr)
{
    setObjectName(QStringLiteral("FormForeignKey"));
    resize(480, 420);
    auto* layout = new QVBoxLayout(pageDialog);
    auto* top = new QFormLayout;
    const auto label = [](const char* name, QWidget* parentWidget) {
        auto* caption = new QLabel(parentWidget);
        caption->setObjectName(QString::fromLatin1(name));
        return caption;
    };
    const auto named = [](auto* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    labName = label("labName", pageDialog);
    edName = named(new QLineEdit(pageDialog), "edName");
    labOnDelete = label("labOnDelete", pageDialog);
    cbxOnDelete = named(new QComboBox(pageDialog), "cbxOnDelete");
    labOnUpdate = label("labOnUpdate", pageDialog);
    cbxOnUpdate = named(new QComboBox(pageDialog), "cbxOnUpdate");
    top->addRow(labName, edName);
    top->addRow(labOnDelete, cbxOnDelete);
    top->addRow(labOnUpdate, cbxOnUpdate);
    layout->addLayout(top);
    pcMain = named(new QTabWidget(pageDialog), "pcMain");
    layout->addWidget(pcMain, 1);
    tshKeyFields = named(new QWidget(pcMain), "tshKeyFields");
    tshReferences = named(new QWidget(pcMain), "tshReferences");
    pcMain->addTab(tshKeyFields, QString());
    pcMain->addTab(tshReferences, QString());
    auto* keyLayout = new QVBoxLayout(tshKeyFields);
    lvKeyFields = named(new QListWidget(tshKeyFields), "lvKeyFields");
    keyLayout->addWidget(lvKeyFields);
    auto* refLayout = new QFormLayout(tshReferences);
    labTable = label("labTable", tshReferences);
    cbxReferences = named(new QComboBox(tshReferences), "cbxReferences");
    lvForeignKeyFields = named(new QListWidget(tshReferences), "lvForeignKeyFields");
    refLayout->addRow(labTable, cbxReferences);
    refLayout->addRow(lvForeignKeyFields);

    TranslateControls("form_foreign_key", {labName, labOnDelete, labOnUpdate, labTable});
    AppendColon({labName, labOnDelete, labOnUpdate, labTable});
    TranslateTab("form_foreign_key", pcMain, tshKeyFields);
    TranslateTab("form_foreign_key", pcMain, tshReferences);
    for (QComboBox* box : {cbxOnDelete, cbxOnUpdate}) {
        for (const char* word : {"roRestrict", "roCascade", "roSetNull", "roNoAction"})
            box->addItem(GroupText("strings", word));
    }

    TCacheTable& table = keys.Table();
    {
        TBusyScope busy;
        table.LoadFields();
    }
    for (const auto& field : table.Fields) {
        auto* item = new QListWidgetItem(QString::fromStdString(field->Name), lvKeyFields);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(m_key && containsName(m_key->Columns, item->text(), Qt::CaseInsensitive)
                                ? Qt::Checked
                                : Qt::Unchecked);
    }
    for (const auto& other : table.Owner()) {
        if (other->Kind == TTableKind::BaseTable && other.get() != &table)
            cbxReferences->addItem(QString::fromStdString(other->Name));
    }

    if (m_key) {
        setWindowTitle(FormatKey("form_foreign_key.capAlter", QString::fromStdString(m_key->Name)));
        edName->setText(QString::fromStdString(m_key->Name));
        cbxOnDelete->setCurrentIndex(std::min(3, static_cast<int>(m_key->OnDelete)));
        cbxOnUpdate->setCurrentIndex(std::min(3, static_cast<int>(m_key->OnUpdate)));
        cbxReferences->setCurrentIndex(
            cbxReferences->findText(QString::fromStdString(m_key->RefTable), Qt::MatchExactly));
    } else {
        setWindowTitle(GroupText("form_foreign_key", "capCreate"));
        cbxOnDelete->setCurrentIndex(1);
        cbxOnUpdate->setCurrentIndex(1);
        cbxReferences->setCurrentIndex(-1);
    }
    fillReferencedColumns();
    if (!m_key)
        edName->setText(QStringLiteral("fk_%1_%2")
                            .arg(QString::fromStdString(table.Name), cbxReferences->currentText())
                            .trimmed());

    connect(cbxReferences, &QComboBox::currentIndexChanged, this, [this] {
        fillReferencedColumns();
        if (!m_key)
            edName->setText(
                QStringLiteral("fk_%1_%2")
                    .arg(QString::fromStdString(m_keys.Table().Name), cbxReferences->currentText())
                    .trimmed());
        UpdateControls();
    });
    connect(edName, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    connect(lvKeyFields, &QListWidget::itemChanged, this, [this] { UpdateControls(); });
    connect(lvForeignKeyFields, &QListWidget::itemChanged, this, [this] { UpdateControls(); });
    lvKeyFields->setFocus();
    TFormForeignKey::UpdateControls();
}

void TFormForeignKey::fillReferencedColumns()
{
    TCacheTable* referenced =
        m_keys.Table().Owner().Find(cbxReferences->currentText().toStdString());
    if (!referenced)
        return;
    {
        TBusyScope busy;
        referenced->LoadFields();
    }
    const QSignalBlocker block(lvForeignKeyFields);
    lvForeignKeyFields->clear();
    const bool sameTable =
        m_key && QString::fromStdString(m_key->RefTable)
                         .compare(cbxReferences->currentText(), Qt::CaseInsensitive) == 0;
    for (const auto& field : referenced->Fields) {
        if (field->Key == TFieldKey::None)
            continue;
        auto* item = new QListWidgetItem(QString::fromStdString(field->Name), lvForeignKeyFields);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(sameTable &&
                                    containsName(m_key->RefColumns, item->text(), Qt::CaseSensitive)
                                ? Qt::Checked
                                : Qt::Unchecked);
    }
    if (!m_key && lvForeignKeyFields->count() > 0)
        lvForeignKeyFields->item(0)->setCheckState(Qt::Checked);
}

void TFormForeignKey::UpdateControls()
{
    TFormQueryDialog::UpdateControls();
    if (!IsSQLPageShown())
        butOk->setEnabled(!edName->text().trimmed().isEmpty() &&
                          !checkedNames(lvKeyFields).empty() &&
                          !checkedNames(lvForeignKeyFields).empty());
}

QString TFormForeignKey::BuildSQL()
{
    const auto onDelete = static_cast<TReferenceAction>(std::max(0, cbxOnDelete->currentIndex()));
    const auto onUpdate = static_cast<TReferenceAction>(std::max(0, cbxOnUpdate->currentIndex()));
    const std::string name = edName->text().trimmed().toStdString();
    const std::string refTable = cbxReferences->currentText().toStdString();
    const TArrKeyFields columns = checkedNames(lvKeyFields);
    const TArrKeyFields refColumns = checkedNames(lvForeignKeyFields);
    if (m_key)
        return QString::fromStdString(m_keys.AlterForeignKeySQL(*m_key, name, columns, refTable,
                                                                refColumns, onDelete, onUpdate));
    return QString::fromStdString(
        m_keys.CreateForeignKeySQL(name, columns, refTable, refColumns, onDelete, onUpdate));
}
