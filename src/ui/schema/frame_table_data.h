#pragma once

#include "ui/common/frame_base.h"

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
struct TApplyResult;
class TTablePage;

// The Data tab of the table browser: the rows of one table or view, 100 a page, with the numbers
// of the first and last row shown, page moves, Show All and Refresh. The frame owns its row page
// (TTablePage), so its paging never moves another view's page. Cells of an editable table are
// edited in place, rows appended and deleted, all held until Apply writes them or Cancel drops
// them; while changes are held the page does not move. While Apply writes through Write, the grid
// is read-only and every command is disabled. GUI thread only.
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
    // open (all rows after Show All). The grid stays empty while the read runs; the row numbers
    // stay those of the last page shown until a read shows others (a failed read keeps them). The
    // table's status (Refresh) is read on the worker and stored on the GUI thread.
    void ShowPage(int move);
    // Whether edits, appended or deleted rows are held, not yet applied (true while they are
    // being written).
    bool HasHeldChanges() const;
    // Whether an Apply runs through Write and has not ended yet.
    bool IsWriting() const { return m_writing; }
    // Before the frame leaves its table (another table, a close): with held changes asks whether
    // to apply them, discard them or stay. True when the frame may leave: nothing was held, the
    // changes were applied without a failure, or discarded. The apply runs at once on the GUI
    // thread; while an Apply is being written, false without asking.
    bool QueryLeave();
    // Switches the frame's shortcuts on while its tab is shown.
    void SetActive(bool active);
    void Translate();

    // How the frame reads its pages: `work` runs where it may use the session (a worker thread),
    // then `show` on the GUI thread, unless a newer read superseded it. Set by the table browser;
    // when empty, both run at once on the GUI thread under a busy cursor.
    std::function<void(std::function<void()> work, std::function<void()> show)> Read;
    // How Apply (the command, and the one after the BLOB editor) writes the held changes: `work`
    // runs where it may use the session (a worker thread), then `done` on the GUI thread; a write
    // is never dropped. Set by the table browser; when empty, the apply runs at once on the GUI
    // thread.
    std::function<void(std::function<void()> work, std::function<void()> done)> Write;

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
    // Writes the held changes (through Write when `queued` and Write is set), then shows the
    // values, updates the actions, shows a failure, and runs `whenWritten` when nothing stays
    // held (at once when nothing was held).
    void applyUpdates(bool queued, std::function<void()> whenWritten = {});
    void finishApply(const TApplyResult& result, const std::function<void()>& whenWritten);
    // Makes the grid read-only and unpainted (the worker changes its rows) and disables every
    // command while a write runs; undoes it after.
    void setWriting(bool writing);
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
    // Destroyed before the page whose rows it edits; shared with a write that runs on it.
    std::shared_ptr<TResultEditor> m_editor;
    bool m_writing = false;
};
