#pragma once

#include "ui/common/workspace_view.h"

#include <QColor>
#include <QStringList>
#include <initializer_list>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLineEdit;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TAddonElTree;
class TMyQuery;

// The base of the monitor's list views: a toolbar with Refresh and a filter box, and one tree list
// refilled in place by key (the first column). GUI thread only.
//
// A descendant fills the list in RefreshPanel between beginFill and endFill, and drops its cached
// list in resetList. Refresh runs resetList and then RefreshPanel; showing the view runs
// RefreshPanel alone.
class TFrameServerList : public TWorkspaceView {
    Q_OBJECT
public:
    // Text colours of the cells.
    static const QColor kColourNavy;
    static const QColor kColourGreen;

    // `group`: translation section of the view. `columns`: the column count of treeMain.
    // `filterColumns`: the columns the filter text is searched in (none: no filter box).
    TFrameServerList(std::string group, int columns, std::vector<int> filterColumns,
                     QWidget* parent);
    ~TFrameServerList() override;

    // Fills the list from the cached list of the server information.
    virtual void RefreshPanel() = 0;
    void RefreshView() override { RefreshPanel(); }

    QAction* actRefresh;

protected:
    // Drops the cached list, so that the next RefreshPanel reads it from the server.
    virtual void resetList() = 0;

    // Puts the scope list cbxOption (Global, Session; Global selected) before Refresh; changing
    // the scope runs RefreshPanel.
    void addScopeList();
    // Whether the scope list selects Session.
    bool sessionScope() const;
    // Translates Refresh, the filter box's placeholder and the scope list's items.
    void translateBase();

    void beginFill();
    // Ends the refill and hides the rows the filter text does not match.
    void endFill();
    // Hides each row unless one of the filter columns contains the filter text (any case; an
    // empty filter matches every row) and keepRow accepts it.
    void applyFilter();
    // A descendant's own rule for the rows shown; every row by default.
    virtual bool keepRow(const QTreeWidgetItem& row) const
    {
        (void)row;
        return true;
    }

    // The text of `group` + "." + `name`.
    QString groupText(std::string_view name) const;

    // The cells of the columns named `columns` (any case) for each row of `list`, in row order;
    // empty when the list is null or not active. A column the list does not have, and NULL,
    // give an empty text.
    static std::vector<QStringList> readRows(const TMyQuery* list,
                                             std::initializer_list<const char*> columns);

    // constant after construction
    const std::string m_group;
    std::vector<int> m_filterColumns;

    QToolBar* m_toolbar;
    QLineEdit* edFilter = nullptr;
    QComboBox* cbxOption = nullptr;
    QTreeWidget* treeMain;
    TAddonElTree* m_addon = nullptr;
};
