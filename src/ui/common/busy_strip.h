#pragma once

#include "core/db/my_connection.h"

#include <QElapsedTimer>
#include <QWidget>
#include <cstdint>
#include <memory>

class QLabel;
class QPushButton;
class QTimer;
class TCacheConnection;
class TJobRunner;

// What a window shows while one of its statements runs on a worker: the statement and the time it
// has run (labBusy), what the server says it waits for (labWait: a metadata lock and the
// connection holding it, where the server tells it), Stop (butStop), and, where the window
// connects showThread, a command to show the holding connection in the Threads view
// (butShowThread).
//
// Whatever talks to the server here runs on workers of its own: after a second, a probe
// connection (opened with the running session's parameters) reads the statement's process state
// every second; Stop sends "kill query" for the running connection over a connection of its own.
// The window stays responsive and the running session is never touched. GUI thread only.
class TBusyStrip : public QWidget {
    Q_OBJECT
public:
    explicit TBusyStrip(QWidget* parent = nullptr);
    ~TBusyStrip() override;

    // A statement starts on the connection with these parameters and server thread id: the strip
    // shows it and starts its clock. `statement` is shown on one line, shortened.
    void Start(const QString& statement, const TConnectParams& params, uint64_t threadId);
    // The statement ended: the strip hides; its probe ends.
    void End();
    // Between Start and End.
    bool IsRunning() const { return m_running; }
    // Stop was used since the last Start: the end of the statement is a stop, not a failure.
    bool StopRequested() const { return m_stopRequested; }
    // The text of the wait line (empty while the server reports no lock wait).
    QString WaitText() const;
    void Translate();

    QLabel* labBusy;
    QLabel* labWait;
    QPushButton* butStop;
    QPushButton* butShowThread;

signals:
    // Stop was used: "kill query" is on its way.
    void stopRequested();
    // Show the connection `threadId` (the lock's holder) in the Threads view.
    void showThread(quint64 threadId);

private:
    void tick();
    void probe();
    void stop();

    QString m_statement;
    TConnectParams m_params;
    uint64_t m_threadId = 0;
    uint64_t m_holder = 0;
    bool m_running = false;
    bool m_stopRequested = false;
    QElapsedTimer m_elapsed;
    // Milliseconds since Start at which the next probe may start.
    qint64 m_nextProbeAt = 0;
    QTimer* m_clock;
    // Opened by the first probe, on its worker; shared with the probe under way.
    std::shared_ptr<TCacheConnection> m_probe;
    TJobRunner* m_prober;
    TJobRunner* m_killer;
};
