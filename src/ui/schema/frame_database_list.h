#pragma once

#include "ui/common/frame_base.h"

#include <QString>
#include <functional>
#include <string>
#include <string_view>

class QAction;
class QLabel;
class QLineEdit;
class QSplitter;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TAddonElTree;
class TFrameTable;
class TCacheConnection;
class TCacheDatabase;
class TCacheTable;

// What the Tables, Views and Routines tabs of a database share: a toolbar, a filter box that
// narrows the list by name, the list (rows matched by exact, case-sensitive names, so `T` and `t`
// are two rows), the Drop and Refresh commands and a status bar. A derived tab fills the rows
// and may put a detail frame into panDetail. GUI thread only.
class TFrameDatabaseList : public TFrameBase {
    Q_OBJECT
public:
    // `group`: the translation section. `columns`: the list's column count; `keyColumns` identify
    // a row. `withDetail`: a detail panel right of the list.
    TFrameDatabaseList(const char* group, TCacheConnection& session, int columns,
                       std::vector<int> keyColumns, bool withDetail, QWidget* parent);

    // The database whose objects the tab lists (owned by the schema cache), or null. Rebinding
    // to another database clears the rows; the same database found anew after a cache reset
    // keeps them (and the focus).
    virtual void Bind(TCacheDatabase* database);
    TCacheDatabase* Database() const { return m_database; }
    // Refills the list from the cache (loading it when needed) and focuses the row named
    // `select` when given, else keeps the focus.
    virtual void FillList(const QString& select = {}) = 0;
    virtual void Translate();

    // Set by the host: reloads the database page after the cache lists were reset.
    std::function<void()> ShowDatabase;
    // Set by the host: before the table list is freed (a reload, a dialog that changes it, a
    // drop) asks about the held changes of every table browser of the database; false when the
    // user stays.
    std::function<bool()> LeaveTables;
    // Set by the host: the table browsers of the database let go of their tables; runs right
    // before the table list is freed.
    std::function<void()> ReleaseTables;
    // Forgets the bound database before the cache frees it, keeping the rows and the focus for
    // the same database found anew.
    void ReleaseDatabase();

    // The text of the focused row's first column, or empty.
    QString FocusedName() const;

    QToolBar* tbList;
    QLineEdit* edFilter;
    QTreeWidget* tree;
    QSplitter* splitter;
    QWidget* panDetail = nullptr;
    QWidget* panStatus;
    QAction* actDrop;
    QAction* actRefresh;

protected:
    // Makes the Create, Alter and Structure commands of a tab of tables or views: Create, Alter,
    // Drop and Structure on the toolbar; Create and Alter before Drop in the list's menu,
    // Structure after it.
    void addObjectCommands(QAction*& create, QAction*& alter, QAction*& structure);
    // Sorts the rows by the text of `column` without regard to case; exact texts break ties.
    void sortByName(int column);
    // The table or view that the focused row names (its first column, matched exactly in the
    // database's table list), or null.
    TCacheTable* focusedTableRow() const;
    // LeaveTables: false when the user stays on held changes.
    bool leaveTables();
    // Asks about held changes (LeaveTables), lets the table browsers go of their tables, drops
    // the database's table list and shows the page again, which reads it anew. Nothing happens
    // when the user stays.
    void reloadTables();
    // Whether the list shows the row of `table`: it passes the filter box, or it is the table
    // `frame` shows with held changes (the list always marks the table the browser shows).
    bool listsTable(const TCacheTable& table, const TFrameTable& frame) const;
    // Whether a row named `name` passes the filter box (its text, without regard to case).
    bool passesFilter(std::string_view name) const;
    // A status bar label named `name`, with its hint from the tab's section.
    QLabel* addStatusPanel(const char* name);
    // Calls FillList, keeping the focus.
    void filterChanged();
    // Asks about held changes first (false when the user stays), then runs `sql` (busy cursor,
    // continue on error); shows an error and returns false, or returns true.
    bool executeDrop(const std::string& sql);
    // After a successful drop: unfocuses the dropped row and runs Refresh, so the first remaining
    // row gets the focus.
    void refreshAfterDrop();
    // Before the focus leaves the table `frame` shows for `next`: false when the user keeps the
    // table because its Data tab holds changes, or keeps it without asking while a read uses the
    // session (the focus then goes back to its row).
    bool mayLeaveTable(TFrameTable& frame, const TCacheTable* next);
    // The focused row changed.
    virtual void focusChanged() = 0;
    virtual void actDropExecute() = 0;
    virtual void actRefreshExecute() = 0;

    TCacheConnection& m_session;
    TCacheDatabase* m_database = nullptr;
    TAddonElTree* m_addon;
    // The name of the bound database (the object may have been freed by a reset).
    std::string m_databaseName;
    // constant after construction
    std::string m_group;

private:
    // Set while the focus goes back to a table that keeps its held changes.
    bool m_refocusing = false;
};
