#pragma once

#include <string>

class TCacheConnection;

// What tells a server apart, whatever host name and port a connection used to reach it (two
// servers behind SSH jumps are both "127.0.0.1"): the server's own host name and port, and its
// server uuid (MySQL 5.6 on) or else its server id.
struct TServerIdentity {
    std::string Hostname;         // @@hostname
    unsigned Port = 0;            // @@port
    std::string Uuid;             // @@server_uuid; empty where the server has none
    std::string ServerId;         // @@server_id; empty when Uuid is set
    std::string DataDir;          // @@datadir
    bool IgnoresNameCase = false; // lower_case_table_names is not 0

    // Whether it was read: a host name and a port, and a uuid or a server id.
    bool Known() const
    {
        return !Hostname.empty() && Port != 0 && (!Uuid.empty() || !ServerId.empty());
    }
    // The same server: both known, the same host name (any case), port, uuid and server id.
    bool SameServer(const TServerIdentity& other) const;
};

// Reads the identity of the server `session` is connected to (one statement). An identity that is
// not Known() when it cannot be read.
TServerIdentity ReadServerIdentity(TCacheConnection& session);
