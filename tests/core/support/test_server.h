#pragma once

#include "core/db/my_connection.h"

#include <string>

// Connection parameters of the throwaway server that ./test starts (TESSALY_TEST_HOST,
// TESSALY_TEST_PORT, TESSALY_TEST_USER). Fails the calling test when they are not set.
TConnectParams testServerParams();

// Drops and creates a database of this name on the test server, for one test's own use.
void recreateTestDatabase(const std::string& name);

// Runs statements on a fresh root connection to the test server; fails the test on an error.
void adminExecute(const std::string& sql);
