#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

// Brings a tree list up to date from data without losing the user's place in it: rows are
// matched by key columns and updated in place, rows that were not delivered again disappear, the
// focused row and the scroll position stay, odd rows get a light background.
//
// Usage: BeginUpdate, AddOrUpdate for every row of the data, EndUpdate. Rows are top-level items;
// the row's data lives in Qt::UserRole of column 0 and its image index in Qt::UserRole + 1.
// GUI thread only.
class TAddonElTree : public QObject {
    Q_OBJECT
public:
    // Background of the second, fourth, ... row.
    static const QColor kOddRowColour;

    // `columnMap`: for each value position, the column it fills. `keyPositions`: the value
    // positions that identify a row. `keyCase`: how key values compare; Qt::CaseSensitive where
    // letter case tells two objects apart.
    TAddonElTree(QTreeWidget* tree, std::vector<int> columnMap, std::vector<int> keyPositions,
                 Qt::CaseSensitivity keyCase = Qt::CaseInsensitive);

    QTreeWidget* Tree() const { return m_tree; }

    // The list's focus-changed handler: called when the current row changes, except between
    // BeginUpdate and EndUpdate, and once at every EndUpdate.
    void SetFocusHandler(std::function<void()> handler) { m_focusHandler = std::move(handler); }
    // The compare handler (less-than on two rows); EndUpdate sorts by it when it is set.
    void SetCompare(std::function<bool(const QTreeWidgetItem&, const QTreeWidgetItem&)> lessThan)
    {
        m_lessThan = std::move(lessThan);
    }

    // Detaches the focus handler, suspends drawing and clears every row's visited mark.
    void BeginUpdate();
    // Updates the first row (in row order) whose key columns equal the values' keys, or appends a
    // row. Writes every value into its column, sets data and image index, marks the row visited.
    QTreeWidgetItem* AddOrUpdate(const QStringList& values, int imageIndex, const QVariant& data);
    // Deletes the rows not visited, sorts (with a compare handler), colours odd rows, resumes
    // drawing with the scroll position of BeginUpdate, focuses the first row when rows exist and
    // none is focused, attaches the focus handler again and calls it once.
    void EndUpdate();

    // The first row whose given columns equal `values` (with this list's letter-case rule), or
    // null.
    QTreeWidgetItem* FindRow(const std::vector<int>& columns, const QStringList& values) const;
    // FindRow, then focuses that row. False when there is none.
    bool FocusRow(const std::vector<int>& columns, const QStringList& values);
    // When a row is remembered, none is focused and rows exist: focuses the remembered row;
    // otherwise remembers the focused row. Returns whether a row is focused.
    bool KeepFocus();
    // Makes every header section as wide as its caption's text plus 12 pixels.
    void FitHeader();

    static QVariant Data(const QTreeWidgetItem* item);

private:
    QString keyOf(const QStringList& columnTexts) const;
    QString keyOfItem(const QTreeWidgetItem* item) const;
    void currentChanged();
    void colourRows();

    // constant after construction
    QTreeWidget* m_tree;
    std::vector<int> m_columnMap;
    std::vector<int> m_keyPositions;
    Qt::CaseSensitivity m_keyCase;

    std::function<void()> m_focusHandler;
    std::function<bool(const QTreeWidgetItem&, const QTreeWidgetItem&)> m_lessThan;
    bool m_attached = true;
    QTreeWidgetItem* m_remembered = nullptr;
    // During an update: every row by key (first in row order), and the rows visited.
    QHash<QString, QTreeWidgetItem*> m_byKey;
    QHash<QTreeWidgetItem*, bool> m_visited;
    int m_scrollV = 0;
    int m_scrollH = 0;
};
