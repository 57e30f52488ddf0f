#pragma once

#include "core/db/mysql_error.h"

#include <memory>

class TCacheConnection;

// Opens a new session with the connection parameters of `session` (host, port, user, password,
// TLS, character set, database) and runs its start-up script, so long work (a dump, a backup,
// a monitor, a kill) never borrows a session someone else is using. The new session caches
// nothing yet. Null, with the reason in `error`, when the connect fails or `session` is scripted
// or not connected.
std::unique_ptr<TCacheConnection> OpenSecondSession(const TCacheConnection& session,
                                                    TMySQLError& error);
