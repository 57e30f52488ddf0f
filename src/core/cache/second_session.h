#pragma once

#include "core/db/my_connection.h"
#include "core/db/mysql_error.h"

#include <memory>
#include <string>

class TCacheConnection;

// How long a read or write of a background session that only reads briefly (the monitor's views,
// the query killer) may wait on the network before it fails: a dead network ends its work with an
// error instead of holding a worker for ever.
inline constexpr unsigned kBackgroundReadWriteTimeoutSeconds = 30;

// Opens a new session with the connection parameters of `session` (host, port, user, password,
// TLS, character set, database) and runs its start-up script, so long work (a dump, a backup,
// a monitor, a kill) never borrows a session someone else is using. The new session caches
// nothing yet. `readWriteTimeoutSeconds` above 0 replaces the parameters' network timeout (see
// TConnectParams::readWriteTimeoutSeconds). Null, with the reason in `error`, when the connect
// fails or `session` is scripted or not connected.
std::unique_ptr<TCacheConnection> OpenSecondSession(const TCacheConnection& session,
                                                    TMySQLError& error,
                                                    unsigned readWriteTimeoutSeconds = 0);

// As above, from a copy of a session's connection parameters and start-up script taken
// beforehand, so that the connect can run on a worker without touching the session.
std::unique_ptr<TCacheConnection> OpenSecondSession(TConnectParams params,
                                                    const std::string& startupScript,
                                                    TMySQLError& error,
                                                    unsigned readWriteTimeoutSeconds = 0);
