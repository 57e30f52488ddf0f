#pragma once

#include "common/frame_base.h"

#include <QString>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QLineEdit;
class QModelIndex;
class QTableView;
class QToolBar;
class TCacheTable;
class TQueryDataModel;
class TResultEditor;
class TTablePage;

// The Data tab of the table browser: the rows of one table or view, 100 a page, with the numbers
// of the first and last row shown, page moves, Show All and Refresh. The frame owns its row page
// (TTablePage), so its paging never moves another view's page. Cells of an editable table are
// edited in place, rows appended and deleted, all held until Apply writes them or Cancel drops
// them; while changes are held the page does not move. GUI thread only.
class TFrameTableData : public TFrameBase {
    Q_OBJECT
public:
    explicit TFrameTableData(QWidget* parent = nullptr);
    ~TFrameTableData() override;

    // The table (owned by the schema cache; null for none). Another table (by object or name)
    // gets a new page that starts on its first page; the grid is emptied until ShowPage.
    void SetTable(TCacheTable* table);
    TCacheTable* Table() const { return m_table; }
    // Whether the table's rows could take changes: base and temporary tables, and views whose
    // status says they are updatable.
    bool IsEditable() const { return m_editable; }
    // Reads the page `move` asks for (through Read) and shows it; pmReload shows the page that was
    // open (all rows after Show All). The grid stays empty while the read runs.
    void ShowPage(int move);
    // Whether edits, appended or deleted rows are held, not yet applied.
    bool HasHeldChanges() const;
    // Before the frame leaves its table (another table, a close): with held changes asks whether
    // to apply them, discard them or stay. True when the frame may leave: nothing was held, the
    // changes were applied without a failure, or discarded.
    bool QueryLeave();
    // Switches the frame's shortcuts on while its tab is shown.
    void SetActive(bool active);
    void Translate();

    // How the frame reads its pages: `work` runs where it may use the session (a worker thread),
    // then `show` on the GUI thread, unless a newer read superseded it. Set by the table browser;
    // when empty, both run at once on the GUI thread under a busy cursor.
    std::function<void(std::function<void()> work, std::function<void()> show)> Read;

    QToolBar* tbData;
    QLineEdit* edBegin;
    QLineEdit* edEnd;
    QTableView* dbg;
    QAction* actAppend;
    QAction* actDelete;
    // Opens the BLOB editor in table mode on the current large-object cell; what it applies goes
    // to the server at once, then the page is read again.
    QAction* actEditBlob;
    QAction* actApply;
    QAction* actCancel;
    QAction* actFirstPage;
    QAction* actPrevPage;
    QAction* actNextPage;
    QAction* actLastPage;
    QAction* actAll;
    QAction* actRefresh;
    // The export and import dialogs on the table, each with a session of its own.
    QAction* actExport;
    QAction* actImport;

private:
    void updateActions();
    void actRefreshExecute();
    void actApplyExecute();
    void editBlob(const QModelIndex& at);
    // Whether the page's column `column` shows a summary of a BLOB or TEXT column.
    bool isLargeObjectColumn(int column) const;
    // Whether the cell `at` may open the BLOB editor: a large object of a stored row.
    bool canEditBlob(const QModelIndex& at) const;
    // The editor of the shown page, made on the first edit; null when the rows cannot be edited.
    TResultEditor* editorForEdit();
    // Forgets the shown rows and their editor (held changes are dropped).
    void dropRows();
    // Reads the page `move` asks for, the table's status first when `status`, then shows it.
    void readPage(int move, bool status);
    bool hasUpdates() const;

    TCacheTable* m_table = nullptr;
    std::string m_tableKey;
    bool m_editable = false;
    // Shared with a read that runs on it, which may outlive the frame's interest in it.
    std::shared_ptr<TTablePage> m_page;
    TQueryDataModel* m_model;
    // Destroyed before the page whose rows it edits.
    std::unique_ptr<TResultEditor> m_editor;
};
