/*
 * Lists the columns of the bound table or view in a tree and runs the commands that create, modify
 * and drop a column. The base class drives the flow: FillList calls loadList, which may run on a
 * worker, then fillRows copies the cached fields into rows. An accepted dialog or a successful
 * drop ends in actRefreshExecute, which invalidates the cached table and fills the list again. The
 * tab, its commands and its dialogs share m_table, and a command finds its column by the name in
 * the focused row.
 */
#include "ui/schema/frame_table_fields.h"

#include "core/cache/cache_fields.h"
#include "core/cache/cache_tables.h"
#include "ui/common/addon_eltree.h"
#include "ui/common/errors.h"
#include "ui/common/translate.h"
#include "ui/schema/form_field.h"

#include <QAction>
#include <QToolBar>
#include <QTreeWidget>

TFrameTableFields::TFrameTableFields(QWidget* parent)
    : TFrameTableList("frame_table_fields", kColumns, parent)
{
    nameFrame("TFrameTableFields");
    // This must run before Translate and updateActions below, since both use actCreate and
    // actModify, which are created here.
    addEditCommands([this](bool modify) { runFieldDialog(modify); });
    tree->setColumnHidden(kColPosition, true);
    // The hidden position column holds the field's place in the table. It is compared as a number,
    // because as text "10" would sort before "2".
    m_addon->SetCompare([](const QTreeWidgetItem& a, const QTreeWidgetItem& b) {
        return a.text(kColPosition).toInt() < b.text(kColPosition).toInt();
    });
    Translate();
    updateActions();
}

void TFrameTableFields::Translate()
{
    TFrameTableList::Translate();
    TranslateControls(m_group, {actCreate, actModify});
    TranslateHeader(tree, m_group,
                    {{kColField, "lvcField"},
                     {kColType, "lvcType"},
                     {kColKey, "lvcKey"},
                     {kColForeign, "lvcForeign"},
                     {kColNull, "lvcNull"},
                     {kColAutoInc, "lvcAutoInc"},
                     {kColUnsigned, "lvcUnsigned"},
                     {kColZerofill, "lvcZerofill"},
                     {kColBinary, "lvcBinary"},
                     {kColDefault, "lvcDefault"},
                     {kColCollation, "lvcCollation"}});
    m_addon->FitHeader();
}

void TFrameTableFields::loadList(TCacheTable& table) const
{
    table.LoadFields();
}

void TFrameTableFields::fillRows()
{
    const bool view = m_table && m_table->IsView();
    tree->setColumnHidden(kColKey, view);
    tree->setColumnHidden(kColForeign, view);
    const QString yes = GroupText("strings", "Yes");
    const auto flag = [&yes](bool set) { return set ? yes : QString(); };
    // With no table the update runs without adding a row.
    m_addon->BeginUpdate();
    if (m_table) {
        int position = 0;
        for (const auto& field : m_table->Fields) {
            const QString type =
                QString::fromUtf8(ColumnTypeName(field->DataType).data(),
                                  static_cast<qsizetype>(ColumnTypeName(field->DataType).size()));
            QString key;
            switch (field->Key) {
            case TFieldKey::Primary:
                key = GroupText("strings", "fiPrimary");
                break;
            case TFieldKey::Unique:
                key = GroupText("strings", "fiUnique");
                break;
            case TFieldKey::Multiple:
                key = GroupText("strings", "fiMultiple");
                break;
            case TFieldKey::None:
                break;
            }
            // With params "10,2" a type named decimal reads "decimal(10,2)". Both parts go into
            // one arg call, so a "%1" inside the params is not taken for a place marker. A column
            // without a default shows "(null)", while an empty default shows an empty cell.
            m_addon->AddOrUpdate(
                {QString::fromStdString(field->Name),
                 field->Params.empty()
                     ? type
                     : QStringLiteral("%1(%2)").arg(type, QString::fromStdString(field->Params)),
                 key, flag(field->InForeignKey()), flag(field->Nullable),
                 flag(field->AutoIncrement), flag(field->Unsigned), flag(field->Zerofill),
                 flag(field->Binary),
                 field->Default ? QString::fromStdString(*field->Default)
                                : QStringLiteral("(null)"),
                 QString::fromStdString(field->Collation), QString::number(position++)},
                0, QString::fromStdString(field->Name));
        }
    }
    m_addon->EndUpdate();
}

void TFrameTableFields::updateActions()
{
    TFrameTableList::updateActions();
    const bool table = m_table && !m_table->IsView();
    actCreate->setEnabled(table);
    actModify->setEnabled(table && tree->currentItem());
}

void TFrameTableFields::runFieldDialog(bool modify)
{
    if (!m_table || m_table->IsView())
        return;
    TCacheField* field = modify ? m_table->Fields.Find(FocusedName().toStdString()) : nullptr;
    if (modify && !field)
        return;
    TFormField dialog(modify ? TFormDialog::TMode::Alter : TFormDialog::TMode::Create,
                      m_table->Fields, field, this);
    if (RunDialog(dialog) != QDialog::Accepted)
        return;
    // The focused row takes the column's (new) name before the list is read again.
    if (modify && tree->currentItem())
        tree->currentItem()->setText(kColField, dialog.ResultName());
    // The new column has no row yet, so its name is kept until FillList has filled the rows and
    // can focus it.
    if (!modify)
        m_focusAfterFill = dialog.ResultName();
    actRefreshExecute();
}

// Invalidates first, because FillList loads through the same cache object.
void TFrameTableFields::actRefreshExecute()
{
    if (!m_table)
        return;
    m_table->Invalidate();
    FillList();
}

void TFrameTableFields::actDropExecute()
{
    if (!m_table || m_table->IsView())
        return;
    TCacheField* field = m_table->Fields.Find(FocusedName().toStdString());
    if (!field)
        return;
    // The drop runs inside confirmAndDrop, before this method returns and only after a yes. The
    // name is passed by reference and is not read again once the drop has run.
    confirmAndDrop("messages.drop_field", field->Name,
                   [this, field] { return m_table->Fields.DropColumn(*field); });
}
