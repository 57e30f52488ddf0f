#pragma once

#include "ui/monitor/frame_server_list.h"

class TCacheConnection;

// The Variables view: every system variable of the server with its value and, for sizes and
// timeouts, the value in words; the global or the session values. GUI thread only; the workspace
// shows it only while no other view uses the session.
class TFrameServerVariables : public TFrameServerList {
    Q_OBJECT
public:
    enum Column { kColName, kColValue, kColComment, kColumns };

    // `session` outlives the view.
    explicit TFrameServerVariables(TCacheConnection& session, QWidget* parent = nullptr);

    // Reads the variables of the selected scope (from the cache when loaded) into the list.
    void RefreshPanel() override;
    void Translate() override;

protected:
    void resetList() override;

private:
    TCacheConnection& m_session;
};
