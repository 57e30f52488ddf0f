#pragma once

#include <string>

class TCacheConnection;

// Switches a session's time zone for the lifetime of the guard and puts the previous one back
// afterwards, so TIMESTAMP values of a run are read and written in one fixed zone whatever the
// server's or the session's zone is. An empty zone keeps the current one and only puts it back
// (for scripts that set the zone themselves). Servers before 4.1.3 have no session time zone:
// nothing happens there. Failures are logged by the session and otherwise ignored.
class TSessionTimeZone {
public:
    TSessionTimeZone(TCacheConnection& session, const std::string& zone);
    ~TSessionTimeZone();
    TSessionTimeZone(const TSessionTimeZone&) = delete;
    TSessionTimeZone& operator=(const TSessionTimeZone&) = delete;

    // The zone the session had before, empty when it was not read.
    const std::string& Previous() const { return m_previous; }

private:
    TCacheConnection& m_session;
    std::string m_previous;
};
