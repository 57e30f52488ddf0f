#pragma once

#include "ui/common/workspace_view.h"

class QAction;
class QPlainTextEdit;
class QToolBar;
class TCacheConnection;

// The InnoDB Status view: the InnoDB monitor text of the server, read-only, in a fixed-width font
// with numbers picked out. Refresh reads the text again; showing the view uses the cached text.
// GUI thread only; the workspace shows it only while no other view uses the session.
class TFrameServerInnoDBStatus : public TWorkspaceView {
    Q_OBJECT
public:
    // `session` outlives the view.
    explicit TFrameServerInnoDBStatus(TCacheConnection& session, QWidget* parent = nullptr);

    // Shows the monitor text (read from the server when it is not cached), keeping the scroll
    // position when the text stays the same.
    void RefreshPanel();
    void RefreshView() override { RefreshPanel(); }
    void Translate() override;

    QAction* actRefresh;

private:
    TCacheConnection& m_session;
    QToolBar* m_toolbar;
    QPlainTextEdit* edStatus;
};
