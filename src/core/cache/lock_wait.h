#pragma once

#include "core/db/mysql_error.h"

#include <cstdint>
#include <string>
#include <vector>

class TCacheConnection;

// A connection that holds a lock another statement waits for.
struct TLockHolder {
    uint64_t id = 0;
    std::string user;
    std::string host;
    std::string command;
    std::string info; // its statement, empty when it runs none (an open transaction at rest)
};

// What a running statement of a connection waits for, as the server tells it.
struct TLockWait {
    // The connection's state in the process list ("Waiting for table metadata lock"); empty when
    // it runs no statement.
    std::string state;
    // The state is a wait for a metadata lock: an ALTER, DROP or RENAME behind another
    // connection's open transaction on the table.
    bool metadataLock = false;
    // The connections holding the lock, where the server tells them: MySQL 8 through
    // performance_schema.metadata_locks, MariaDB through information_schema.metadata_lock_info
    // (a plugin; without it, no one is named).
    std::vector<TLockHolder> holders;
};

// Reads over `probe` what connection `waiting` (a server thread id; another connection than
// `probe`) waits for. Only reads; a read the account may not do leaves the answer unnamed rather
// than failing. `error` is set only when the process list itself cannot be read.
TLockWait ReadLockWait(TCacheConnection& probe, uint64_t waiting, TMySQLError& error);
