#pragma once

#include <map>
#include <string>

// The extended checksum of every base table of `database` on the test server, by table name
// ("checksum table ... extended").
std::map<std::string, std::string> tableChecksums(const std::string& database);

// Replays the SQL file `path` into `database` of the test server with the script runner; the
// number of statements that failed.
int replayFile(const std::string& path, const std::string& database);
