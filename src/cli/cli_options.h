#pragma once

#include "core/connections/ssh_tunnel.h"
#include "core/db/my_connection.h"

#include <string>
#include <vector>

class TCacheConnection;

// Options shared by every command that talks to a server.
struct TCliConnection {
    TConnectParams params;
    std::string startupScript;
    std::string profile; // --profile NAME, applied before the explicit options
    TSshJump ssh;        // --ssh, else the profile's jump; empty host: none
    TSshOptions sshOptions;
};

// Reads the connection options out of `args` (removing them) into `conn`: --host, --port, --user,
// --password-file, --database, --charset, --ssl-mode, --ssl-ca, --compress, --profile, --ssh,
// --ssh-identity, --ssh-config. The
// password comes from --password-file or the environment variable TESSALY_PASSWORD, never from
// the command line. Returns an error text, or empty.
std::string takeConnectionOptions(std::vector<std::string>& args, const std::string& home,
                                  TCliConnection& conn);

// When `conn` names an SSH jump and its parameters have no route yet, starts the tunnel and
// routes conn.params through it (it then lives as long as they do). Returns an error text (ssh's
// own message when the tunnel fails), or empty.
std::string openSshTunnel(TCliConnection& conn);

// Opens the SSH jump of `conn` when it names one, then connects `session` with its parameters and
// start-up script. On failure prints why (ssh's message, or the server's error as
// "NAME (number): message") and returns false.
bool connectSession(TCacheConnection& session, TCliConnection& conn);

// Help text of the connection options.
const char* connectionOptionsHelp();
