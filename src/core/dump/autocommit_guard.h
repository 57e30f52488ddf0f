#pragma once

class TCacheConnection;

// Keeps a session's autocommit mode across a replay: the rows of transactional tables switch it
// off ("set autocommit = 0;" ... "commit;"), and a session that goes on being used afterwards
// must not be left in an open transaction. Reads the mode on construction and, when it was on,
// commits and switches it on again on destruction.
class TAutocommitGuard {
public:
    explicit TAutocommitGuard(TCacheConnection& session);
    ~TAutocommitGuard();
    TAutocommitGuard(const TAutocommitGuard&) = delete;
    TAutocommitGuard& operator=(const TAutocommitGuard&) = delete;

private:
    TCacheConnection& m_session;
    bool m_wasOn = false;
};
