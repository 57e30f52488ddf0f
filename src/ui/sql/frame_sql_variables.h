#pragma once

#include "ui/sql/frame_sql_panel.h"

class TCacheConnection;

// The "Variables" panel of the SQL view: one item per system variable of the session, captioned
// with its name; it inserts "@@name". GUI thread only.
class TFrameSQLVariables : public TFrameSQLPanel {
    Q_OBJECT
public:
    // `session` outlives the panel.
    TFrameSQLVariables(TCacheConnection& session, QWidget* parent);

    // Loads the session's variables and adds an item for each one not listed yet, sorted by
    // caption. While the session is busy nothing is read; the panel refreshes when the session is
    // given back.
    void RefreshPanel() override;
    void SetSessionBusy(bool busy) override;

private:
    void actRefreshExecute() override;

    TCacheConnection& m_session;
    bool m_refreshPending = false;
};
