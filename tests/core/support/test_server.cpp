/*
 * Gives tests their connection to the test server, whose address comes from the environment, and
 * prepares databases on it. Each administrative statement opens a connection of its own, so no
 * session state carries over.
 */
#include "tests/core/support/test_server.h"

#include <cstdlib>
#include <gtest/gtest.h>

TConnectParams testServerParams()
{
    TConnectParams p;
    const char* host = std::getenv("TESSALY_TEST_HOST");
    const char* port = std::getenv("TESSALY_TEST_PORT");
    const char* user = std::getenv("TESSALY_TEST_USER");
    // Host and port are required, while a missing user falls back to root. The failure does not
    // stop the caller, which receives default parameters.
    if (!host || !port) {
        ADD_FAILURE() << "TESSALY_TEST_HOST and TESSALY_TEST_PORT are not set: run these tests "
                         "through ./test, which starts the test server";
        return p;
    }
    p.host = host;
    p.port = static_cast<unsigned>(std::atoi(port));
    p.user = user ? user : "root";
    p.sslMode = TSslMode::Disabled;
    return p;
}

void adminExecute(const std::string& sql)
{
    TMyConnection c;
    const TMySQLError open = c.open(testServerParams());
    ASSERT_EQ(open.Number, 0) << open.Message;
    const TMySQLError e = c.execute(sql);
    ASSERT_EQ(e.Number, 0) << e.Message << " in " << sql;
}

void recreateTestDatabase(const std::string& name)
{
    // Dropped first, so tables left by an earlier run cannot leak into this test.
    adminExecute("drop database if exists `" + name + "`");
    adminExecute("create database `" + name + "` character set utf8mb4");
}
