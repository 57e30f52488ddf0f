/*
 * Lists the indexes of the bound table and runs the commands that create, modify and drop one.
 * FillList in the base class has loadList load them into the cached table, then fillRows builds a
 * row from each. The focused row's name leads a command back to its cached index. An accepted
 * dialog or a successful drop invalidates the cached table and fills the list again, so rows are
 * not patched in place.
 */
#include "ui/schema/frame_table_indexes.h"

#include "core/cache/cache_indexes.h"
#include "core/cache/cache_tables.h"
#include "ui/common/addon_eltree.h"
#include "ui/common/errors.h"
#include "ui/common/translate.h"
#include "ui/schema/form_index.h"

#include <QAction>
#include <QToolBar>
#include <QTreeWidget>

TFrameTableIndexes::TFrameTableIndexes(QWidget* parent)
    : TFrameTableList("frame_table_indexes", kColumns, parent)
{
    nameFrame("TFrameTableIndexes");
    // Creates actCreate and actModify, which Translate and updateActions use further down, so the
    // order matters.
    addEditCommands([this](bool modify) { runIndexDialog(modify); });
    tree->setColumnHidden(kColPosition, true);
    // Rows keep the order of m_table->Indexes through the hidden counter written by fillRows.
    // Reading it as a number puts row 2 before row 10.
    m_addon->SetCompare([](const QTreeWidgetItem& a, const QTreeWidgetItem& b) {
        return a.text(kColPosition).toInt() < b.text(kColPosition).toInt();
    });
    Translate();
    updateActions();
}

void TFrameTableIndexes::Translate()
{
    TFrameTableList::Translate();
    TranslateControls(m_group, {actCreate, actModify});
    TranslateHeader(tree, m_group,
                    {{kColIndex, "lvcIndex"},
                     {kColType, "lvcType"},
                     {kColMethod, "lvcMethod"},
                     {kColCardinality, "lvcCardinality"},
                     {kColFields, "lvcFields"}});
    m_addon->FitHeader();
}

void TFrameTableIndexes::loadList(TCacheTable& table) const
{
    table.LoadIndexes();
}

void TFrameTableIndexes::fillRows()
{
    m_addon->BeginUpdate();
    if (m_table) {
        int position = 0;
        for (const auto& index : m_table->Indexes) {
            // An ordinary index keeps this key, as does any kind the switch does not name. The key
            // is looked up as translated text when the row is added.
            const char* kind = "itIndex";
            switch (index->Kind) {
            case TIndexKind::Primary:
                kind = "itPrimary";
                break;
            case TIndexKind::Unique:
                kind = "itUnique";
                break;
            case TIndexKind::FullText:
                kind = "itFulltext";
                break;
            case TIndexKind::Spatial:
                kind = "itSpatial";
                break;
            default:
                break;
            }
            // Plain column names: a prefix length is not shown here.
            QStringList columns;
            for (const TCacheIndexField& part : index->Columns)
                columns << QString::fromStdString(part.Name);
            const std::string_view method = IndexTypeName(index->IndexType);
            // The cardinality cell ends with a space, so 42 is stored as "42 ". Columns a and b of
            // one index are joined as "a, b" in index order.
            m_addon->AddOrUpdate(
                {QString::fromStdString(index->Name), GroupText("strings", kind),
                 QString::fromUtf8(method.data(), static_cast<qsizetype>(method.size())),
                 QString::number(index->Cardinality) + QLatin1Char(' '),
                 columns.join(QStringLiteral(", ")), QString::number(position++)},
                0, QString::fromStdString(index->Name));
        }
    }
    m_addon->EndUpdate();
}

// The base sets Drop and Refresh. Create needs a table that is not a view, and Modify also needs a
// current row.
void TFrameTableIndexes::updateActions()
{
    TFrameTableList::updateActions();
    const bool table = m_table && !m_table->IsView();
    actCreate->setEnabled(table);
    actModify->setEnabled(table && tree->currentItem());
}

void TFrameTableIndexes::runIndexDialog(bool modify)
{
    if (!m_table || m_table->IsView())
        return;
    // Null stands for a new index. If a modify finds no cached index under the focused name,
    // nothing opens.
    TCacheIndex* index = modify ? m_table->Indexes.Find(FocusedName().toStdString()) : nullptr;
    if (modify && !index)
        return;
    TFormIndex dialog(modify ? TFormDialog::TMode::Alter : TFormDialog::TMode::Create,
                      m_table->Indexes, index, this);
    if (RunDialog(dialog) == QDialog::Accepted)
        actRefreshExecute();
}

void TFrameTableIndexes::actRefreshExecute()
{
    if (!m_table)
        return;
    // The cached table is invalidated before the fill, since LoadIndexes works on that same
    // object.
    m_table->Invalidate();
    FillList();
}

void TFrameTableIndexes::actDropExecute()
{
    if (!m_table || m_table->IsView())
        return;
    TCacheIndex* index = m_table->Indexes.Find(FocusedName().toStdString());
    if (!index)
        return;
    // The callback carries its own copy of the statement and does not use the index pointer after
    // the question is answered.
    const std::string sql = m_table->Indexes.DropIndexSQL(*index);
    confirmAndDrop("messages.drop_index", index->Name, [this, sql] { return execute(sql); });
}
