/*
 * Lists the foreign keys of the bound table and runs the commands that create, modify and drop
 * one. Rows come from m_table->ForeignKeys, which loadList loads and fillRows then turns into text
 * through actionWord and joined. Whether the commands are available depends on
 * SupportsForeignKeys, checked both when the actions are updated and again when a command runs.
 * After a change the cached keys are reset and the list is filled again.
 */
#include "ui/schema/frame_table_foreign_keys.h"

#include "core/cache/cache_tables.h"
#include "core/cache/foreign_keys.h"
#include "ui/common/addon_eltree.h"
#include "ui/common/errors.h"
#include "ui/common/translate.h"
#include "ui/schema/form_foreign_key.h"

#include <QAction>
#include <QToolBar>
#include <QTreeWidget>

namespace {

// Restrict has no case of its own: it and any value not named here take the default word.
QString actionWord(TReferenceAction action)
{
    switch (action) {
    case TReferenceAction::Cascade:
        return GroupText("strings", "roCascade");
    case TReferenceAction::SetNull:
        return GroupText("strings", "roSetNull");
    case TReferenceAction::NoAction:
        return GroupText("strings", "roNoAction");
    default:
        return GroupText("strings", "roRestrict");
    }
}

// Keeps the order of the key's columns: a and b give "a, b", and an empty list gives an empty
// string.
QString joined(const TArrKeyFields& names)
{
    QStringList list;
    for (const std::string& name : names)
        list << QString::fromStdString(name);
    return list.join(QStringLiteral(", "));
}

} // namespace

TFrameTableForeignKeys::TFrameTableForeignKeys(QWidget* parent)
    : TFrameTableList("frame_table_foreign_keys", kColumns, parent)
{
    nameFrame("TFrameTableForeignKeys");
    addEditCommands([this](bool modify) { runKeyDialog(modify); });
    // Names are compared without regard to case first. Names that differ only in case, such as
    // "fk_A" and "fk_a", are then ordered by the exact comparison, so their order stays fixed.
    // Equal names return false, as a less-than comparison must.
    m_addon->SetCompare([](const QTreeWidgetItem& a, const QTreeWidgetItem& b) {
        const int c = a.text(kColForeignKey).compare(b.text(kColForeignKey), Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.text(kColForeignKey) < b.text(kColForeignKey);
    });
    Translate();
    updateActions();
}

void TFrameTableForeignKeys::Translate()
{
    TFrameTableList::Translate();
    TranslateControls(m_group, {actCreate, actModify});
    TranslateHeader(tree, m_group,
                    {{kColForeignKey, "lvcForeignKey"},
                     {kColKeyFields, "lvcKeyFields"},
                     {kColRefTable, "lvcRefTable"},
                     {kColRefKeyFields, "lvcRefKeyFields"},
                     {kColOnDelete, "lvcOnDelete"},
                     {kColOnUpdate, "lvcOnUpdate"}});
    m_addon->FitHeader();
}

void TFrameTableForeignKeys::loadList(TCacheTable& table) const
{
    table.LoadForeignKeys();
}

void TFrameTableForeignKeys::fillRows()
{
    m_addon->BeginUpdate();
    if (m_table) {
        for (const auto& key : m_table->ForeignKeys) {
            m_addon->AddOrUpdate({QString::fromStdString(key->Name), joined(key->Columns),
                                  QString::fromStdString(key->RefTable), joined(key->RefColumns),
                                  actionWord(key->OnDelete), actionWord(key->OnUpdate)},
                                 0, QString::fromStdString(key->Name));
        }
    }
    m_addon->EndUpdate();
}

// Does not call the base version, which tests IsView: here even Refresh depends on foreign key
// support, so the Drop and Refresh states are set in this method too.
void TFrameTableForeignKeys::updateActions()
{
    const bool supported = m_table && m_table->SupportsForeignKeys();
    actDrop->setEnabled(supported && tree->currentItem());
    actRefresh->setEnabled(supported);
    actCreate->setEnabled(supported);
    actModify->setEnabled(supported && tree->currentItem());
}

void TFrameTableForeignKeys::runKeyDialog(bool modify)
{
    if (!m_table || !m_table->SupportsForeignKeys())
        return;
    // A null key means create. When modifying, a focused name that the cache does not hold ends
    // the command before a dialog opens.
    TForeignKey* key = modify ? m_table->ForeignKeys.Find(FocusedName().toStdString()) : nullptr;
    if (modify && !key)
        return;
    TFormForeignKey dialog(modify ? TFormDialog::TMode::Alter : TFormDialog::TMode::Create,
                           m_table->ForeignKeys, key, this);
    if (RunDialog(dialog) == QDialog::Accepted)
        actRefreshExecute();
}

void TFrameTableForeignKeys::actRefreshExecute()
{
    if (!m_table || !m_table->SupportsForeignKeys())
        return;
    // Resets the foreign keys rather than calling Invalidate on the table, as the Fields and
    // Indexes tabs do.
    m_table->ResetForeignKeys();
    FillList();
}

void TFrameTableForeignKeys::actDropExecute()
{
    if (!m_table || !m_table->SupportsForeignKeys())
        return;
    TForeignKey* key = m_table->ForeignKeys.Find(FocusedName().toStdString());
    if (!key)
        return;
    // The statement is built before the question is asked and copied into the callback, so the
    // drop itself no longer needs the key pointer.
    const std::string sql = m_table->ForeignKeys.DropForeignKeySQL(*key);
    confirmAndDrop("messages.drop_foreign_key", key->Name, [this, sql] { return execute(sql); });
}
