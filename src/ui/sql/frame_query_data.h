#pragma once

#include "frame_base.h"

class QAction;
class QMenu;
class QTableView;
class TCacheConnection;
class TMyQuery;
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
    void Translate();

    QAction* actApplyUpdates;
    QAction* actCancelUpdates;

signals:
    // The held changes changed (the owner refreshes its menus).
    void updatesChanged();

private:
    struct TPrivate;
    TPrivate* d;
};
