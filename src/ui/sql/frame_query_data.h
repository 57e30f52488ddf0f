#pragma once

#include "ui/common/frame_base.h"

#include <functional>
#include <string>

class QAction;
class QLineEdit;
class QMenu;
class QModelIndex;
class QTableView;
class TCacheConnection;
class TMyQuery;
class TQueryDataModel;
class TResultEditor;
class TRowStore;

// The result grid of a script tab: a table view over a model of our own on the tab's dataset,
// with cached-update editing (Apply Updates / Cancel Updates, new and deleted rows), the BLOB
// editor on large-object cells, copying, a find bar and the text report. GUI thread only.
class TFrameQueryData : public TFrameBase {
    Q_OBJECT
public:
    explicit TFrameQueryData(QWidget* parent);
    ~TFrameQueryData() override;

    // Shows `dataset` (not owned; nullptr empties the grid). `session` is used to apply edits.
    // The dataset may still be growing: call RowsAppended after each chunk was added to it.
    void ShowDataSet(TMyQuery* dataset, TCacheConnection* session);
    // The dataset shown (nullptr when none).
    TMyQuery* DataSet() const;
    // Rows were added to the shown dataset (TMyQuery::appendRows): the grid shows them.
    void RowsAppended();

    void FocusMain() override;
    // The owner's popup menu: the grid shows it as its context menu, with the grid's commands
    // that it does not hold added behind its items (FillContextMenu).
    void SetPopupMenu(QMenu* menu);
    // Adds the grid's commands that `menu` does not hold yet (the same action, or one of the same
    // object name) behind its items, in groups between separators.
    void FillContextMenu(QMenu* menu);
    // The script text and the message line the text report shows with the result; by default
    // none.
    void SetReportTexts(std::function<std::string()> script, std::function<std::string()> message);

    // Moves the current cell to the next cell (row by row; the previous one when `backward`)
    // whose shown text holds `text` without regard to case, starting beside the current cell and
    // wrapping around. False, the current cell unchanged, when no cell does.
    bool FindText(const QString& text, bool backward);
    QLineEdit* FindEdit() const;
    // The text the copy commands put on the clipboard: the selected cells (or the current one),
    // tab between cells and a line per row; with `wholeRows` every cell of the rows touched by
    // the selection; with `headers` a first line of column names. NULL and default cells are
    // empty.
    QString SelectionText(bool wholeRows, bool headers) const;
    QTableView* Grid() const;
    TQueryDataModel* Model() const;
    void Translate();

    // While the session runs statements for someone else (a run of the SQL view holds it), the
    // grid sends it nothing: finding out whether the result can be edited waits, and Apply
    // Updates stays disabled.
    void SetSessionBusy(bool busy);
    // Whether the grid holds edits not yet applied.
    bool HasUpdates() const;

    QAction* actApplyUpdates;
    QAction* actCancelUpdates;
    // The current cell becomes NULL (a held change).
    QAction* actSetNull;
    // Opens the BLOB editor on the current large-object cell.
    QAction* actEditBlob;
    // A new row behind the others, written with Apply Updates.
    QAction* actAppendRow;
    // Deletes the current row after asking: a new row at once, a row of the result held until
    // Apply Updates (which refuses a delete that does not hit exactly one row; it stays held).
    QAction* actDeleteRow;
    // Copy the selection (see SelectionText): cells, whole rows, whole rows with column names.
    QAction* actCopy;
    QAction* actCopyRow;
    QAction* actCopyWithHeaders;
    // The find bar: actFind shows it; next and previous search from the current cell.
    QAction* actFind;
    QAction* actFindNext;
    QAction* actFindPrevious;
    // Shows the text report of the result (ShowQueryReport) with the texts of SetReportTexts.
    QAction* actTextResult;
    // Asks the owner to run the result's statement again (refreshRequested); in the context menu
    // only while someone listens.
    QAction* actRefresh;

signals:
    // The held changes changed (the owner refreshes its menus).
    void updatesChanged();
    void refreshRequested();

private:
    // Sizes the columns from the rows not sampled yet (the first few hundred only).
    void sizeColumns();
    // The editor of the shown result, made on the first edit; null (and the user told why) when
    // the result cannot be edited now.
    TResultEditor* editorForEdit();
    void apply();
    void editBlob(const QModelIndex& at);
    void updateActions();
    void updateCellActions();
    void deleteRow();
    void showFindBar();
    void findFromBar(bool backward);
    void showWarning(const QString& caption, const QString& text);

    struct TPrivate;
    TPrivate* d;
};
