#pragma once

#include "common/frame_base.h"

class QAction;
class QMenu;
class QModelIndex;
class QTableView;
class TCacheConnection;
class TMyQuery;
class TQueryDataModel;
class TResultEditor;
class TRowStore;

// The result grid of a script tab: a table view over a model of our own on the tab's dataset,
// with cached-update editing (Apply Updates / Cancel Updates) and the BLOB editor on large-object
// cells. GUI thread only.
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
    void SetPopupMenu(QMenu* menu);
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

signals:
    // The held changes changed (the owner refreshes its menus).
    void updatesChanged();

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
    void showWarning(const QString& caption, const QString& text);

    struct TPrivate;
    TPrivate* d;
};
