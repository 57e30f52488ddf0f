#pragma once

class TCacheConnection;

// What the server reports about itself: variables, status, engines, character sets, collations,
// threads and the InnoDB monitor text. Owned by the session.
class TCacheServer {
public:
    explicit TCacheServer(TCacheConnection& session);
    ~TCacheServer();
    TCacheServer(const TCacheServer&) = delete;
    TCacheServer& operator=(const TCacheServer&) = delete;

    // Drops every list; each reloads on its next use.
    void Reset();

private:
    TCacheConnection& m_session;
};
