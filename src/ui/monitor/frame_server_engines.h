#pragma once

#include "ui/monitor/frame_server_list.h"

class TCacheConnection;

// The Engines view: the server's storage engines with their support (translated yes, no, default;
// any other value as the server writes it) and comment. GUI thread only; the workspace shows it
// only while no other view uses the session.
class TFrameServerEngines : public TFrameServerList {
    Q_OBJECT
public:
    enum Column { kColEngine, kColSupport, kColComment, kColumns };

    // `session` outlives the view.
    explicit TFrameServerEngines(TCacheConnection& session, QWidget* parent = nullptr);

    void RefreshPanel() override;
    void Translate() override;

protected:
    void resetList() override;

private:
    QString supportText(const QString& support) const;

    TCacheConnection& m_session;
};
