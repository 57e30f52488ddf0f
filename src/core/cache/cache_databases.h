#pragma once

class TCacheConnection;

// The databases of the server, with their tables and routines. Owned by the session.
class TCacheDatabases {
public:
    explicit TCacheDatabases(TCacheConnection& session);
    ~TCacheDatabases();
    TCacheDatabases(const TCacheDatabases&) = delete;
    TCacheDatabases& operator=(const TCacheDatabases&) = delete;

    // Empties the list with its tables and routines; everything reloads on its next use.
    void ResetAll();

private:
    TCacheConnection& m_session;
};
