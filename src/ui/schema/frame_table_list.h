#pragma once

#include "core/cache/query_log.h"
#include "ui/common/frame_base.h"

#include <QString>
#include <functional>
#include <string>

class QAction;
class QDialog;
class QToolBar;
class QTreeWidget;
class TAddonElTree;
class TCacheTable;

// What the Fields, Indexes, Foreign keys and Triggers tabs of a table share: a toolbar with Drop,
// a Refresh command bound to no control, and the list (rows matched by their exact first column;
// the focus stays where it was). GUI thread only.
class TFrameTableList : public TFrameBase {
    Q_OBJECT
public:
    // `group`: the translation section; `columns`: the list's column count.
    TFrameTableList(const char* group, int columns, QWidget* parent);

    // The table or view whose list the tab shows (owned by the schema cache), or null. Another
    // table clears the rows.
    void Bind(TCacheTable* table);
    TCacheTable* Table() const { return m_table; }
    // Reads the tab's list of the bound table when needed (through Read) and then refills the
    // rows; a row named by focusAfterFill gets the focus.
    void FillList();
    virtual void Translate();

    // How the tab reads the server: `work` runs where it may use the session (a worker thread),
    // then `show` on the GUI thread, unless a newer read superseded it. Set by the table browser;
    // when empty, both run at once on the GUI thread under a busy cursor.
    std::function<void(std::function<void()> work, std::function<void()> show)> Read;

    // The text of the focused row's first column, or empty.
    QString FocusedName() const;

    QToolBar* tbList;
    QTreeWidget* tree;
    // Create and Modify, before Drop on the toolbar and in the list's menu; null on a tab without
    // a dialog (see addEditCommands).
    QAction* actCreate = nullptr;
    QAction* actModify = nullptr;
    QAction* actDrop;
    QAction* actRefresh;
    // Runs the tab's dialog modally; tests replace it to answer the dialog.
    std::function<int(QDialog& dialog)> RunDialog;

protected:
    // Makes actCreate and actModify, which call `run` with false and true (inside RunGuarded); a
    // double click on a row runs Modify when it is enabled.
    void addEditCommands(std::function<void(bool modify)> run);
    // Asks `messageKey` with `name`, then `run`s the drop; shows an error, or unfocuses the row
    // and runs Refresh, so the first remaining row gets the focus.
    void confirmAndDrop(const char* messageKey, const std::string& name,
                        const std::function<TQueryLogItem()>& run);
    // Runs `sql` through the table's session (busy cursor, continue on error).
    TQueryLogItem execute(const std::string& sql) const;
    // Loads the tab's list of `table` into the schema cache. Runs where Read runs its work: it
    // touches nothing but `table` and the cache under it.
    virtual void loadList(TCacheTable& table) const = 0;
    // Refills the rows from the cache; reads nothing from the server.
    virtual void fillRows() = 0;
    // Runs `work`, then `show`, through Read.
    void runRead(std::function<void()> work, std::function<void()> show);
    // Enables the commands for the bound table and the focused row.
    virtual void updateActions();
    virtual void actRefreshExecute() = 0;
    virtual void actDropExecute() = 0;

    TCacheTable* m_table = nullptr;
    TAddonElTree* m_addon;
    // The row the next fill focuses (a column just created), or empty.
    QString m_focusAfterFill;
    // constant after construction
    std::string m_group;
};
