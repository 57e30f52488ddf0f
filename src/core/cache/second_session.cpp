#include "core/cache/second_session.h"

#include "core/cache/cache_connection.h"

std::unique_ptr<TCacheConnection> OpenSecondSession(const TCacheConnection& session,
                                                    TMySQLError& error)
{
    error = {};
    if (!session.Connection || session.Connection->isScripted() || !session.IsConnected()) {
        error = MakeError(2006, "the session is not connected to a server");
        return nullptr;
    }
    auto second = std::make_unique<TCacheConnection>();
    second->Connect(session.Connection->params(), false, session.StartupScript(), error);
    if (IsError(error))
        return nullptr;
    return second;
}
