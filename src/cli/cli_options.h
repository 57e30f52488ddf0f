#pragma once

#include "db/my_connection.h"

#include <string>
#include <vector>

// Options shared by every command that talks to a server.
struct TCliConnection {
    TConnectParams params;
    std::string startupScript;
    std::string profile; // --profile NAME, applied before the explicit options
};

// Reads the connection options out of `args` (removing them) into `conn`: --host, --port, --user,
// --password-file, --database, --charset, --ssl-mode, --ssl-ca, --compress, --profile. The
// password comes from --password-file or the environment variable TESSALY_PASSWORD, never from
// the command line. Returns an error text, or empty.
std::string takeConnectionOptions(std::vector<std::string>& args, const std::string& home,
                                  TCliConnection& conn);

// Help text of the connection options.
const char* connectionOptionsHelp();
