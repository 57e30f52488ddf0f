/*
 * Opens an independent server session from an existing one's parameters and start-up script, or
 * from copies of them. The first overload checks the source session and delegates to the second,
 * which connects and reports failure through `error`.
 */
#include "core/cache/second_session.h"

#include "core/cache/cache_connection.h"

std::unique_ptr<TCacheConnection> OpenSecondSession(const TCacheConnection& session,
                                                    TMySQLError& error,
                                                    unsigned readWriteTimeoutSeconds)
{
    error = {};
    // The pointer must be tested first, since the next test dereferences it.
    if (!session.Connection || session.Connection->isScripted() || !session.IsConnected()) {
        error = MakeError(2006, "the session is not connected to a server");
        return nullptr;
    }
    return OpenSecondSession(session.Connection->params(), session.StartupScript(), error,
                             readWriteTimeoutSeconds);
}

std::unique_ptr<TCacheConnection> OpenSecondSession(TConnectParams params,
                                                    const std::string& startupScript,
                                                    TMySQLError& error,
                                                    unsigned readWriteTimeoutSeconds)
{
    // Cleared because the outcome is judged by `error` after Connect.
    error = {};
    // `params` is a by-value copy, so the caller's timeout stays unchanged.
    if (readWriteTimeoutSeconds > 0)
        params.readWriteTimeoutSeconds = readWriteTimeoutSeconds;
    auto second = std::make_unique<TCacheConnection>();
    second->Connect(params, false, startupScript, error);
    if (IsError(error))
        return nullptr;
    return second;
}
