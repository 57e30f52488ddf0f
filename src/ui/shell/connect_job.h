#pragma once

#include "core/connections/connections.h"
#include "core/db/mysql_error.h"
#include "ui/common/job_runner.h"

#include <QObject>
#include <memory>
#include <string>

class TCacheConnection;

// One connect attempt, run off the GUI thread by a job runner. The worker creates the session,
// connects it (character set and start-up script included) and reads what the new workspace asks
// first (the character-set list, the user-table probe, the current character set), so that the
// GUI thread waits on no network round trip. `finished` arrives on the GUI thread once the worker
// is done; then the session (on success) belongs to whoever takes it.
//
// Abandon lets the attempt run out in the background: its session is closed and freed when the
// worker gets to the next step, and TakeSession gives null. Destroying the job waits for the
// worker (at most the connect timeout).
class TConnectJob : public QObject {
    Q_OBJECT
public:
    explicit TConnectJob(TConnectionRec profile, QObject* parent = nullptr);
    ~TConnectJob() override;

    void Start();
    // GUI thread. The attempt's result is dropped; `finished` still arrives.
    void Abandon();
    bool IsAbandoned() const { return m_abandoned; }
    bool IsRunning() const { return m_runner.IsRunning(); }

    const TConnectionRec& Profile() const { return m_profile; }

    // After `finished`: the error of the attempt (Number 0 on success).
    const TMySQLError& Error() const { return m_error; }
    // After `finished`: the connected session, or null after a failure or Abandon.
    std::unique_ptr<TCacheConnection> TakeSession();
    // After `finished`: the session's result character set at the end of the connect.
    const std::string& Charset() const { return m_charset; }

signals:
    void finished();

private:
    // constant after construction
    TConnectionRec m_profile;

    // GUI thread, set when the attempt ends.
    std::unique_ptr<TCacheConnection> m_session;
    TMySQLError m_error;
    std::string m_charset;
    bool m_abandoned = false;

    // Last member: destroyed first, waiting for the worker.
    TJobRunner m_runner;
};
