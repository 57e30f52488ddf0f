#pragma once

#include "ui/sql/frame_sql_panel.h"

class TCacheConnection;

// The "Users" panel of the SQL view: one item per server account, captioned with its display
// name (user@host, or the user alone for the host "%" or none); it inserts the account as
// 'user'@'host', both parts escaped as string values. GUI thread only.
class TFrameSQLUsers : public TFrameSQLPanel {
    Q_OBJECT
public:
    // `session` outlives the panel.
    TFrameSQLUsers(TCacheConnection& session, QWidget* parent);

    // Loads the account list and adds an item for each account not listed yet, sorted by
    // caption; items of accounts that are gone are removed. While the session is busy nothing is
    // read; the panel refreshes when the session is given back.
    void RefreshPanel() override;
    void SetSessionBusy(bool busy) override;

    // 'user'@'host' with both parts escaped by EscapeSQLString.
    static QString AccountText(const std::string& userName, const std::string& host);

private:
    void actRefreshExecute() override;

    TCacheConnection& m_session;
    // A refresh asked for while the session was busy.
    bool m_refreshPending = false;
};
