#pragma once

#include "core/db/my_connection.h"
#include "core/db/mysql_error.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// Stops the statement that runs on one connection by sending "kill query" for it over a second
// connection with the same parameters. The thread that runs the statements names the connection
// id of each statement just before sending it (SetTarget) and clears it afterwards; Kill may run
// on any other thread.
class TQueryKiller {
public:
    explicit TQueryKiller(TConnectParams params);
    ~TQueryKiller();
    TQueryKiller(const TQueryKiller&) = delete;
    TQueryKiller& operator=(const TQueryKiller&) = delete;

    // The server connection id of the statement being sent now (0 = none). Any thread.
    void SetTarget(uint64_t threadId) { m_target = threadId; }
    void ClearTarget() { m_target = 0; }
    uint64_t Target() const { return m_target; }

    // Sends "kill query" for the current target over the second connection, opening it on first
    // use (and again after it was lost). Does nothing, successfully, while there is no target.
    // Calls are serialised; any thread.
    TMySQLError Kill();

    // The statement that stops the statements of connection `threadId`.
    static std::string KillQuerySQL(uint64_t threadId);

    // Stops the statement running on `connection` from a plain connection with its parameters,
    // opened for this call; errors are ignored. A plain connection, not a session: stopping the
    // program's own statement is no change a read-only or production profile asks about. Does
    // nothing on a scripted or closed connection.
    static void Interrupt(const TMyConnection& connection);

private:
    // constant after construction
    TConnectParams m_params;

    std::atomic<uint64_t> m_target{0};
    std::mutex m_mutex; // guards m_connection
    std::unique_ptr<TMyConnection> m_connection;
};
