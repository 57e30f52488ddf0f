/*
 * Merges new data into the top-level rows of a QTreeWidget by key. BeginUpdate indexes the present
 * rows and marks them unvisited, AddOrUpdate reuses or appends a row and marks it, and EndUpdate
 * deletes the unmarked ones before it sorts, colours and restores the view. The two hashes are
 * filled only during an update, so the calls must come in that order. Focus changes in between are
 * held back from the handler, which EndUpdate calls once at the end.
 */
#include "ui/common/addon_eltree.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeWidget>

namespace {

constexpr int kImageRole = Qt::UserRole + 1;
// A control character between the key parts keeps "ab", "c" apart from "a", "bc", which would both
// read "abc" if simply joined.
const QChar kKeySeparator(0x1F);

// A row that sorts by its list's compare handler.
class TSortedItem : public QTreeWidgetItem {
public:
    // Takes the address of the list's handler, not a copy, so a later SetCompare also applies to
    // rows that already exist.
    explicit TSortedItem(
        const std::function<bool(const QTreeWidgetItem&, const QTreeWidgetItem&)>* lessThan)
        : m_lessThan(lessThan)
    {
    }
    bool operator<(const QTreeWidgetItem& other) const override
    {
        // The pointer can be set while the function behind it is empty; calling that would throw,
        // so Qt's own comparison steps in.
        if (m_lessThan && *m_lessThan)
            return (*m_lessThan)(*this, other);
        return QTreeWidgetItem::operator<(other);
    }

private:
    const std::function<bool(const QTreeWidgetItem&, const QTreeWidgetItem&)>* m_lessThan;
};

} // namespace

const QColor TAddonElTree::kOddRowColour(251, 251, 251);

TAddonElTree::TAddonElTree(QTreeWidget* tree, std::vector<int> columnMap,
                           std::vector<int> keyPositions, Qt::CaseSensitivity keyCase)
    : QObject(tree)
    , m_tree(tree)
    , m_columnMap(std::move(columnMap))
    , m_keyPositions(std::move(keyPositions))
    , m_keyCase(keyCase)
{
    // With automatic sorting on, rows would move as texts are written, while the update walks them
    // by position. EndUpdate sorts explicitly.
    m_tree->setSortingEnabled(false);
    // The selection stays visible when the list loses the focus.
    QPalette pal = m_tree->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight,
                 pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    m_tree->setPalette(pal);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &TAddonElTree::currentChanged);
}

QVariant TAddonElTree::Data(const QTreeWidgetItem* item)
{
    return item ? item->data(0, Qt::UserRole) : QVariant();
}

// Without case sensitivity the key is case-folded, so "Users" and "USERS" find the same row.
QString TAddonElTree::keyOf(const QStringList& columnTexts) const
{
    QString key = columnTexts.join(kKeySeparator);
    return m_keyCase == Qt::CaseInsensitive ? key.toCaseFolded() : key;
}

// Must give the same key that AddOrUpdate builds from the values. With the column map {2, 0} and
// key position 1 it reads column 0. A key position without a mapped column makes at() throw.
QString TAddonElTree::keyOfItem(const QTreeWidgetItem* item) const
{
    QStringList texts;
    for (const int position : m_keyPositions)
        texts << item->text(m_columnMap.at(static_cast<size_t>(position)));
    return keyOf(texts);
}

void TAddonElTree::currentChanged()
{
    if (m_attached && m_focusHandler)
        m_focusHandler();
}

void TAddonElTree::BeginUpdate()
{
    m_attached = false;
    m_scrollV = m_tree->verticalScrollBar()->value();
    m_scrollH = m_tree->horizontalScrollBar()->value();
    m_tree->setUpdatesEnabled(false);
    m_byKey.clear();
    m_visited.clear();
    // From the last row to the first: QHash::insert replaces, so the first row of a key wins.
    for (int i = m_tree->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        m_byKey.insert(keyOfItem(item), item);
        m_visited.insert(item, false);
    }
}

// Belongs between BeginUpdate and EndUpdate: outside an update m_byKey is empty, and a key already
// shown would get a second row.
QTreeWidgetItem* TAddonElTree::AddOrUpdate(const QStringList& values, int imageIndex,
                                           const QVariant& data)
{
    QStringList keyTexts;
    // value() gives an empty text for a position the list does not have, so a short list still
    // yields a key.
    for (const int position : m_keyPositions)
        keyTexts << values.value(position);
    const QString key = keyOf(keyTexts);
    QTreeWidgetItem* item = m_byKey.value(key);
    if (!item) {
        item = new TSortedItem(&m_lessThan);
        m_tree->addTopLevelItem(item);
        // Registered at once, so the same key delivered twice in one update rewrites this row
        // instead of adding another.
        m_byKey.insert(key, item);
    }
    for (int position = 0; position < values.size(); ++position) {
        const size_t p = static_cast<size_t>(position);
        // Values beyond the column map are ignored: with three mapped columns, the fourth value
        // goes nowhere.
        if (p < m_columnMap.size() && item->text(m_columnMap[p]) != values[position])
            item->setText(m_columnMap[p], values[position]);
    }
    item->setData(0, Qt::UserRole, data);
    item->setData(0, kImageRole, imageIndex);
    m_visited.insert(item, true);
    return item;
}

void TAddonElTree::colourRows()
{
    const int columns = m_tree->columnCount();
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        // Even rows get an empty brush explicitly, because a row that was odd may have moved after
        // deletions or sorting.
        const QBrush brush = i % 2 == 1 ? QBrush(kOddRowColour) : QBrush();
        for (int c = 0; c < columns; ++c) {
            if (item->background(c) != brush)
                item->setBackground(c, brush);
        }
    }
}

void TAddonElTree::EndUpdate()
{
    // Runs backwards because taking row i shifts only the rows after it, which are already done.
    for (int i = m_tree->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        if (m_visited.value(item, false))
            continue;
        // KeepFocus would otherwise focus a deleted row later.
        if (item == m_remembered)
            m_remembered = nullptr;
        // takeTopLevelItem only detaches the row and passes ownership to the caller, hence the
        // delete.
        delete m_tree->takeTopLevelItem(i);
    }
    m_byKey.clear();
    m_visited.clear();
    // Sorting precedes colourRows, since the stripes depend on the final positions.
    if (m_lessThan)
        m_tree->sortItems(0, Qt::AscendingOrder);
    colourRows();
    m_tree->setUpdatesEnabled(true);
    // The scroll bar limits the value to its range, so a list that became shorter ends up at its
    // last position.
    m_tree->verticalScrollBar()->setValue(m_scrollV);
    m_tree->horizontalScrollBar()->setValue(m_scrollH);
    if (m_tree->topLevelItemCount() > 0 && !m_tree->currentItem()) {
        // Focusing the first row would scroll it into view; the position of BeginUpdate wins.
        m_tree->setCurrentItem(m_tree->topLevelItem(0));
        m_tree->verticalScrollBar()->setValue(m_scrollV);
    }
    // Set only after the focus has settled, so the handler runs once below and not also for
    // setCurrentItem above.
    m_attached = true;
    if (m_focusHandler)
        m_focusHandler();
}

// Takes tree columns, not value positions. A missing value compares as empty text, and with no
// columns at all the first row matches.
QTreeWidgetItem* TAddonElTree::FindRow(const std::vector<int>& columns,
                                       const QStringList& values) const
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        bool match = true;
        for (size_t c = 0; c < columns.size() && match; ++c)
            match =
                item->text(columns[c]).compare(values.value(static_cast<int>(c)), m_keyCase) == 0;
        if (match)
            return item;
    }
    return nullptr;
}

bool TAddonElTree::FocusRow(const std::vector<int>& columns, const QStringList& values)
{
    QTreeWidgetItem* item = FindRow(columns, values);
    if (item)
        m_tree->setCurrentItem(item);
    return item != nullptr;
}

bool TAddonElTree::KeepFocus()
{
    QTreeWidgetItem* current = m_tree->currentItem();
    if (m_remembered && !current && m_tree->topLevelItemCount() > 0) {
        m_tree->setCurrentItem(m_remembered);
        current = m_remembered;
    } else {
        // Also reached with no rows or nothing to restore; a null current row then clears the
        // memory.
        m_remembered = current;
    }
    return current != nullptr;
}

void TAddonElTree::FitHeader()
{
    // Measured with the header's own font, which can differ from that of the rows.
    const QFontMetrics metrics(m_tree->header()->font());
    QTreeWidgetItem* header = m_tree->headerItem();
    for (int c = 0; c < m_tree->columnCount(); ++c)
        m_tree->header()->resizeSection(c, metrics.horizontalAdvance(header->text(c)) + 12);
}
