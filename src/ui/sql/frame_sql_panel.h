#pragma once

#include "ui/common/frame_base.h"

#include <QString>
#include <QTreeWidget>
#include <string>

class QAction;
class QLineEdit;
class QMenu;
class QMimeData;

// The tree of a side panel: dragging an item hands over its text (kTextRole) as plain text, so
// that the SQL editor inserts it at the drop point; an item without text starts no drag.
class TPanelTree : public QTreeWidget {
    Q_OBJECT
public:
    using QTreeWidget::QTreeWidget;

    // Plain text of the first item's text; null when it has none.
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
};

// What the side panels of the SQL view share: a tree whose items may carry a text to insert
// into the editor, an optional filter box over it, a popup menu, the Paste and Refresh commands
// and the paste signal. GUI thread only.
class TFrameSQLPanel : public TFrameBase {
    Q_OBJECT
public:
    // The text an item inserts (trimmed when pasted); none when empty.
    static constexpr int kTextRole = Qt::UserRole + 1;

    // `className` names the frame, `group` is the translation section. `withFilter`: a filter
    // box above the tree.
    TFrameSQLPanel(const char* className, const char* group, bool withFilter, QWidget* parent);

    // Rebuilds or updates the tree from its source.
    virtual void RefreshPanel() = 0;
    // Sets the captions of the panel's controls in the current language.
    virtual void Translate();
    // True while the session belongs to a run of the SQL view on another thread: a panel that
    // reads through the session leaves it alone and reads when it is given back.
    virtual void SetSessionBusy(bool busy) { m_sessionBusy = busy; }

    // The text the item inserts, or empty.
    static QString ItemText(const QTreeWidgetItem* item);

    QLineEdit* edFilter = nullptr;
    TPanelTree* tree;
    QMenu* popPanel;
    QAction* actPaste;
    QAction* actRefresh;

signals:
    // The user pasted `text` (trimmed, never empty) from the panel.
    void pasteText(const QString& text);

protected:
    // Emits pasteText with the focused item's text, when it has one.
    void pasteFocused();
    // Enables Paste when the focused item has a text; descendants add their own rules.
    virtual void updateActions();
    // The popup menu for the focused item.
    virtual QMenu* focusedMenu() { return popPanel; }
    // Narrows the tree by the filter text, compared without regard to case with the captions of
    // the top items and of the items at `matchLevel` (0 the top): an item at `matchLevel` is shown
    // when its caption holds the text; a top item whose caption holds it is shown with everything
    // below it; any other item above `matchLevel` is shown while something below it is; items
    // below `matchLevel` follow their ancestor. Nothing is hidden while the filter is empty.
    void applyFilter(int matchLevel);
    virtual void actRefreshExecute() = 0;

    // constant after construction
    std::string m_group;
    bool m_sessionBusy = false;
};
