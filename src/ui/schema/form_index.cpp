/*
 * Shows a table's columns as checkable rows and turns the checked ones, in list order, into the
 * SQL that creates or replaces an index. The constructor puts the parts of an existing index first
 * and tags each row with the part's position in m_index->Columns. Moving a row carries the tag
 * along, and BuildSQL uses it to fetch the original part back. The entries of the type box and
 * kKinds share one order, which is used in both directions. A null m_index stands for create mode.
 */
#include "ui/schema/form_index.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_indexes.h"
#include "core/cache/cache_tables.h"
#include "core/shell/busy_cursor.h"
#include "ui/common/translate.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Type entries in box order, with the index kind each stands for.
constexpr TIndexKind kKinds[] = {TIndexKind::Plain, TIndexKind::Primary, TIndexKind::Unique,
                                 TIndexKind::FullText, TIndexKind::Spatial};

// Columns that show data only.
class TReadOnlyDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Without an editor the view cannot open the cell for editing. This is needed because a tree
    // item's editable flag holds for its whole row, while only the length column is meant to take
    // input.
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return nullptr;
    }
};

// Passes the size along because a string_view need not end in a null character.
QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// An index passed in any mode but Alter is ignored, so later code needs to test only m_index.
TFormIndex::TFormIndex(TMode mode, TCacheIndexes& indexes, TCacheIndex* index, QWidget* parent)
    : TFormQueryDialog(mode, indexes.Table().Session(), parent)
    , m_indexes(indexes)
    , m_index(mode == TMode::Alter ? index : nullptr)
{
    setObjectName(QStringLiteral("FormIndex"));
    resize(480, 420);
    auto* layout = new QVBoxLayout(pageDialog);
    auto* top = new QFormLayout;
    const auto label = [this](const char* name) {
        auto* caption = new QLabel(pageDialog);
        caption->setObjectName(QString::fromLatin1(name));
        return caption;
    };
    labName = label("labName");
    edName = new QLineEdit(pageDialog);
    edName->setObjectName(QStringLiteral("edName"));
    labType = label("labType");
    cbxType = new QComboBox(pageDialog);
    cbxType->setObjectName(QStringLiteral("cbxType"));
    labMethod = label("labMethod");
    cbxMethod = new QComboBox(pageDialog);
    cbxMethod->setObjectName(QStringLiteral("cbxMethod"));
    top->addRow(labName, edName);
    top->addRow(labType, cbxType);
    top->addRow(labMethod, cbxMethod);
    layout->addLayout(top);
    dbg = new QTreeWidget(pageDialog);
    dbg->setObjectName(QStringLiteral("dbg"));
    dbg->setRootIsDecorated(false);
    dbg->setColumnCount(kColumns);
    dbg->setAlternatingRowColors(true);
    // Reaching a cell is enough to open its editor. In practice that concerns the length column,
    // as the other three get the read-only delegate below.
    dbg->setEditTriggers(QAbstractItemView::AllEditTriggers);
    layout->addWidget(dbg, 1);
    // The view does not take ownership of a column delegate, so the tree is made its parent. One
    // instance serves all three columns.
    auto* readOnly = new TReadOnlyDelegate(dbg);
    dbg->setItemDelegateForColumn(kColCheck, readOnly);
    dbg->setItemDelegateForColumn(kColField, readOnly);
    dbg->setItemDelegateForColumn(kColType, readOnly);

    TranslateControls("form_index", {labName, labType, labMethod});
    AppendColon({labName, labType, labMethod});
    TranslateHeader(dbg, "form_index",
                    {{kColField, "lvcField"}, {kColType, "lvcType"}, {kColLength, "lvcLength"}});
    dbg->headerItem()->setText(kColCheck, QStringLiteral(" "));
    dbg->setColumnWidth(kColCheck, 24);
    // The order must match kKinds. UpdateControls also relies on the primary key being entry 1.
    for (const char* key : {"itIndex", "itPrimary", "itUnique", "itFulltext", "itSpatial"})
        cbxType->addItem(GroupText("strings", key));
    // BuildSQL recognises a method by its text, BTREE or HASH; this entry matches neither and so
    // yields TIndexType::Unknown.
    cbxMethod->addItem(GroupText("strings", "liDefault"));
    cbxMethod->addItem(QStringLiteral("BTREE"));
    TCacheTable& table = indexes.Table();
    if (table.Engine == TEngineKind::Memory)
        cbxMethod->addItem(QStringLiteral("HASH"));
    cbxType->setCurrentIndex(0);
    cbxMethod->setCurrentIndex(0);
    cbxMethod->setEnabled(Session().SupportsIndexType());

    {
        TBusyScope busy;
        table.LoadFields();
    }
    // The index's own parts first, in index order, then the table's other columns in table
    // order. A functional part or a descending part keeps what the list cannot show.
    const auto addRow = [this](const QString& name, const QString& type) {
        // Constructing the item with the tree appends it, so the order of the calls is the order
        // of the rows.
        auto* row = new QTreeWidgetItem(dbg);
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                      Qt::ItemIsEditable);
        row->setText(kColField, name);
        row->setText(kColType, type);
        row->setCheckState(kColCheck, Qt::Unchecked);
        return row;
    };
    if (m_index) {
        for (size_t i = 0; i < m_index->Columns.size(); ++i) {
            const TCacheIndexField& part = m_index->Columns[i];
            // A functional part has no column name, so no field is looked up and its type cell
            // stays empty. An expression lower(a) is shown as "(lower(a))".
            const TCacheField* field = part.Name.empty() ? nullptr : table.Fields.Find(part.Name);
            QTreeWidgetItem* row =
                addRow(part.Name.empty() ? QStringLiteral("(%1)").arg(qs(part.Expression))
                                         : QString::fromStdString(part.Name),
                       field ? qs(ColumnTypeName(field->DataType)) : QString());
            // Only rows of existing parts get this tag; its absence tells BuildSQL that the row is
            // a newly added column.
            row->setData(kColField, kPartRole, static_cast<qulonglong>(i));
            row->setCheckState(kColCheck, Qt::Checked);
            // An empty length cell means that the part has no prefix length.
            if (part.SubPart)
                row->setText(kColLength, QString::number(*part.SubPart));
        }
    }
    // Columns that already have a row as a part are skipped. For columns a, b, c and an index on
    // (c, a) the rows are c, a, b, with the first two checked.
    for (const auto& field : table.Fields) {
        bool inIndex = false;
        if (m_index) {
            for (const TCacheIndexField& part : m_index->Columns)
                inIndex = inIndex || part.Name == field->Name;
        }
        if (!inIndex)
            addRow(QString::fromStdString(field->Name), qs(ColumnTypeName(field->DataType)));
    }
    if (dbg->topLevelItemCount() > 0)
        dbg->setCurrentItem(dbg->topLevelItem(0));

    auto* moves = new QHBoxLayout;
    butUp = new QPushButton(GroupText("form_index", "butUp"), pageDialog);
    butUp->setObjectName(QStringLiteral("butUp"));
    butDown = new QPushButton(GroupText("form_index", "butDown"), pageDialog);
    butDown->setObjectName(QStringLiteral("butDown"));
    moves->addWidget(butUp);
    moves->addWidget(butDown);
    moves->addStretch(1);
    layout->addLayout(moves);
    connect(butUp, &QPushButton::clicked, this, [this] { moveCurrent(-1); });
    connect(butDown, &QPushButton::clicked, this, [this] { moveCurrent(1); });
    // Connected only after both buttons exist, since the handler enables and disables them.
    connect(dbg, &QTreeWidget::currentItemChanged, this, [this] { UpdateControls(); });

    if (m_index) {
        setWindowTitle(FormatKey("form_index.capAlter", QString::fromStdString(m_index->Name)));
        edName->setText(QString::fromStdString(m_index->Name));
        // The reverse of the lookup in BuildSQL. A kind that kKinds lacks leaves entry 0, the
        // plain index, selected.
        for (int i = 0; i < static_cast<int>(std::size(kKinds)); ++i) {
            if (kKinds[i] == m_index->Kind)
                cbxType->setCurrentIndex(i);
        }
        // findText gives -1 for a method the box does not offer, such as HASH on a table whose
        // engine is not Memory. Such a method falls back to entry 0, the default.
        const int method = cbxMethod->findText(qs(IndexTypeName(m_index->IndexType)));
        cbxMethod->setCurrentIndex(method > 0 ? method : 0);
    } else {
        setWindowTitle(GroupText("form_index", "capCreate"));
    }
    connect(cbxType, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
    TFormIndex::UpdateControls();
}

// Entry 1 is the primary key, whose name MySQL fixes, so the name box is disabled for it. With
// three rows and the last one current, at is 2: Up is enabled, and Down is not because 2 + 1 is
// not below 3.
void TFormIndex::UpdateControls()
{
    TFormQueryDialog::UpdateControls();
    edName->setEnabled(cbxType->currentIndex() != 1);
    const int at = dbg->currentItem() ? dbg->indexOfTopLevelItem(dbg->currentItem()) : -1;
    // Both buttons are null until the constructor creates them one after the other, so testing the
    // first covers both.
    if (butUp) {
        butUp->setEnabled(at > 0);
        butDown->setEnabled(at >= 0 && at + 1 < dbg->topLevelItemCount());
    }
}

void TFormIndex::moveCurrent(int step)
{
    QTreeWidgetItem* row = dbg->currentItem();
    const int from = row ? dbg->indexOfTopLevelItem(row) : -1;
    const int to = from + step;
    // The start needs a test of its own: without a current row, from is -1, and a step of 1 would
    // give the valid looking target 0.
    if (from < 0 || to < 0 || to >= dbg->topLevelItemCount())
        return;
    // Taking the item out hands it to this method without deleting it, so its check state, length
    // and part tag survive the move. The target needs no correction for the gap: moving row 1 of
    // 0, 1, 2, 3 down leaves 0, 2, 3, and inserting at 2 gives 0, 2, 1, 3. Removal makes another
    // row current, so the moved one is selected again.
    dbg->takeTopLevelItem(from);
    dbg->insertTopLevelItem(to, row);
    dbg->setCurrentItem(row);
    UpdateControls();
}

QString TFormIndex::BuildSQL()
{
    const int type = cbxType->currentIndex();
    const TIndexKind kind =
        type >= 0 && type < static_cast<int>(std::size(kKinds)) ? kKinds[type] : TIndexKind::Plain;
    // The method is read from the text because HASH is not present for every table.
    const QString methodText = cbxMethod->currentText();
    const TIndexType method =
        methodText.compare(QLatin1String("BTREE"), Qt::CaseInsensitive) == 0  ? TIndexType::BTree
        : methodText.compare(QLatin1String("HASH"), Qt::CaseInsensitive) == 0 ? TIndexType::Hash
                                                                              : TIndexType::Unknown;
    // The parts in list order; a row that stands for a part of the old index keeps its
    // expression and direction.
    std::vector<TCacheIndexField> parts;
    for (int i = 0; i < dbg->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = dbg->topLevelItem(i);
        if (row->checkState(kColCheck) != Qt::Checked)
            continue;
        TCacheIndexField part;
        const QVariant old = row->data(kColField, kPartRole);
        // The tag is a position, so it is valid only as long as m_index->Columns has not changed
        // since the constructor ran.
        if (m_index && old.isValid())
            part = m_index->Columns[old.toULongLong()];
        else
            part.Name = row->text(kColField).toStdString();
        bool ok = false;
        // The cell replaces the prefix length of an old part as well, so clearing it removes the
        // prefix. "10" gives 10, while an empty cell, other text, 0 or a negative number gives no
        // prefix length.
        const qlonglong length = row->text(kColLength).trimmed().toLongLong(&ok);
        part.SubPart = ok && length > 0 ? std::optional<int64_t>(length) : std::nullopt;
        parts.push_back(std::move(part));
    }
    const std::string name = edName->text().trimmed().toStdString();
    // The existing index is passed with the new values, as its replacement must also drop it.
    if (m_index)
        return QString::fromStdString(m_indexes.AlterIndexSQL(*m_index, name, kind, method, parts));
    return QString::fromStdString(m_indexes.CreateIndexSQL(name, kind, method, parts));
}
