#include "core/sql/query_killer.h"

#include <utility>

TQueryKiller::TQueryKiller(TConnectParams params)
    : m_params(std::move(params))
{
    // The second connection needs no database of its own and must not wait as long as a
    // connect of the session may.
    m_params.database.clear();
    if (m_params.connectTimeoutSeconds == 0 || m_params.connectTimeoutSeconds > 10)
        m_params.connectTimeoutSeconds = 10;
    // A kill is one short statement: a network that does not answer ends it with an error.
    if (m_params.readWriteTimeoutSeconds == 0 || m_params.readWriteTimeoutSeconds > 10)
        m_params.readWriteTimeoutSeconds = 10;
}

TQueryKiller::~TQueryKiller() = default;

std::string TQueryKiller::KillQuerySQL(uint64_t threadId)
{
    return "kill query " + std::to_string(threadId);
}

void TQueryKiller::Interrupt(const TMyConnection& connection)
{
    const uint64_t id = connection.threadId();
    if (id == 0 || connection.isScripted())
        return;
    TQueryKiller killer(connection.params());
    killer.SetTarget(id);
    killer.Kill();
}

TMySQLError TQueryKiller::Kill()
{
    std::lock_guard lock(m_mutex);
    if (m_target == 0)
        return {};
    if (!m_connection)
        m_connection = std::make_unique<TMyConnection>();
    if (!m_connection->isOpen()) {
        TMySQLError error = m_connection->open(m_params);
        if (IsError(error))
            return error;
    }
    // Read the target only now: the connect above may have taken a while.
    const uint64_t target = m_target;
    if (target == 0)
        return {};
    TMySQLError error = m_connection->execute(KillQuerySQL(target));
    if (isConnectionLost(error.Number)) {
        m_connection->close();
        error = m_connection->open(m_params);
        if (!IsError(error) && m_target != 0)
            error = m_connection->execute(KillQuerySQL(m_target));
    }
    // The statement ended between reading the target and the kill: nothing left to stop.
    if (error.Number == 1094) // ER_NO_SUCH_THREAD
        return {};
    return error;
}
