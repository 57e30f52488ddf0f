#pragma once

#include "ui/common/workspace_view.h"

class QAction;
class QFrame;
class QLabel;
class QToolBar;
class QTreeWidget;
class TAddonElTree;
class TCacheConnection;

// The Log view of a workspace: one row per entry of the session's query log, and the error
// message of the focused row below the list. Filled by RefreshLog; it does not follow statements
// that run while it is shown. GUI thread only.
class TFrameLog : public TWorkspaceView {
    Q_OBJECT
public:
    // Columns of treeLog; kColKey is hidden and identifies the entry.
    enum Column { kColTime, kColExecute, kColStatus, kColQuery, kColComment, kColKey, kColumns };

    // Text colours of the cells.
    static const QColor kColourNavy;   // status of a succeeded entry, every query
    static const QColor kColourMaroon; // status and comment of a failed entry
    static const QColor kColourGreen;  // comment of a succeeded entry

    // `session` outlives the view (the workspace frees the view first).
    TFrameLog(TCacheConnection& session, QWidget* parent = nullptr);
    ~TFrameLog() override;

    // Rebuilds the rows from the log: entries with an empty text are left out; rows keep the
    // focus; actClear is enabled while rows exist.
    void RefreshLog();
    // RefreshLog.
    void RefreshView() override { RefreshLog(); }
    void Translate() override;

    QAction* actClear;

private:
    void showFocusedMessage();

    TCacheConnection& m_session;
    QToolBar* m_toolbar;
    QFrame* panBorder;
    QTreeWidget* treeLog;
    QLabel* panErrorMessage;
    TAddonElTree* m_addon;
    QString m_ok;
    QString m_error;
};
