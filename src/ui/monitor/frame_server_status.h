#pragma once

#include "ui/monitor/frame_server_list.h"

class TCacheConnection;

// The Server Status view: every status counter of the server with its value and, for transfer
// counters, sizes, the uptime and the command counters, a comment (sizes and rates, each command's
// share of all commands). Global or session counters; the scope list is enabled from server 5.0.2
// on. GUI thread only; the workspace shows it only while no other view uses the session.
class TFrameServerStatus : public TFrameServerList {
    Q_OBJECT
public:
    enum Column { kColName, kColValue, kColComment, kColumns };

    // `session` outlives the view.
    explicit TFrameServerStatus(TCacheConnection& session, QWidget* parent = nullptr);

    // Reads the counters of the selected scope (from the cache when loaded) into the list. Rates
    // are per second of Uptime (global scope) or of the time since the session connected
    // (session scope).
    void RefreshPanel() override;
    void Translate() override;

protected:
    void resetList() override;

private:
    TCacheConnection& m_session;
};
