#pragma once

class TCacheConnection;

// The accounts of the server with their global, database, table and routine privileges.
// Owned by the session.
class TGrantsUserList {
public:
    explicit TGrantsUserList(TCacheConnection& session);
    ~TGrantsUserList();
    TGrantsUserList(const TGrantsUserList&) = delete;
    TGrantsUserList& operator=(const TGrantsUserList&) = delete;

    // Empties the list; it reloads on its next use.
    void Reset();

private:
    TCacheConnection& m_session;
};
