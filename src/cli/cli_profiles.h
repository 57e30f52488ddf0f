#pragma once

#include "core/connections/ssh_tunnel.h"
#include "core/db/my_connection.h"

#include <string>

// tessaly-cli [--home DIR] profiles: prints the saved profiles of the home, one per line in file
// name order, tab-separated: name (the file base name), host, port, user name, database. Control
// characters inside values are written as "\t", "\n", "\r" or "\xNN" so that every profile stays
// on one line. `argc`/`argv`: the arguments after "profiles" (none are taken). `home`: the
// resolved home folder; empty resolves it from the program's own location. Returns the exit code:
// 0, 1 when the profiles cannot be read, 2 for a usage error.
int runProfilesCommand(const std::string& home, int argc, char** argv);

// Fills every connection option from the profile whose file base name is `name`: host, port,
// user, password (unsealed), database, compression, character set and TLS settings into `params`,
// the start-up script into `startupScript`, the SSH jump into `ssh` (when given). A sealed password
// that does not open for this user is left empty with a warning on stderr. False, with `error` set,
// when there is no such profile or it cannot be used. `home` as for runProfilesCommand.
bool connectParamsFromProfile(const std::string& home, const std::string& name,
                              TConnectParams& params, std::string& startupScript,
                              std::string& error, TSshJump* ssh = nullptr);
