#pragma once

#include "connections/connections.h"
#include "db/mysql_error.h"

#include <QObject>
#include <atomic>
#include <memory>
#include <string>

class QThread;
class TCacheConnection;

// One connect attempt, run off the GUI thread. The worker creates the session, connects it
// (character set and start-up script included) and reads what the new workspace asks first (the
// character-set list, the user-table probe, the current character set), so that the GUI thread
// waits on no network round trip. `finished` arrives on the GUI thread once the worker is done;
// then the session (on success) belongs to whoever takes it.
//
// Abandon lets the attempt run out in the background: its session is closed and freed when the
// worker finishes, and TakeSession gives null. Destroying the job waits for the worker (at most the
// connect timeout).
class TConnectJob : public QObject {
    Q_OBJECT
public:
    explicit TConnectJob(TConnectionRec profile, QObject* parent = nullptr);
    ~TConnectJob() override;

    void Start();
    // GUI thread. The attempt's result is dropped; `finished` still arrives.
    void Abandon();
    bool IsAbandoned() const { return m_abandoned; }
    bool IsRunning() const;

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
    void run();
    void workerDone();

    // constant after construction
    TConnectionRec m_profile;

    // Written by the worker before it ends, read on the GUI thread after `finished`.
    std::unique_ptr<TCacheConnection> m_session;
    TMySQLError m_error;
    std::string m_charset;

    std::atomic<bool> m_abandoned{false};
    QThread* m_thread = nullptr;
};
