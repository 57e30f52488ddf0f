#include "core/db/my_connection.h"
#include "core/sql/query_killer.h"
#include "tests/core/support/test_server.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(QueryKillerTest, KillsTheRunningStatementOfTheTargetConnection)
{
    TMyConnection connection;
    TMySQLError error = connection.open(testServerParams());
    ASSERT_FALSE(IsError(error)) << error.Message;
    TQueryKiller killer(testServerParams());
    // Without a target nothing is sent and nothing fails.
    EXPECT_FALSE(IsError(killer.Kill()));

    killer.SetTarget(connection.threadId());
    std::thread stopper([&killer] {
        // Kill until the sleep has started and been interrupted (the statement may not have
        // reached the server at the first attempt).
        while (killer.Target() != 0) {
            const TMySQLError e = killer.Kill();
            EXPECT_FALSE(IsError(e)) << e.Message;
            std::this_thread::yield();
        }
    });
    uint64_t rows = 0;
    error = connection.execute("select sleep(600)", &rows);
    killer.ClearTarget();
    stopper.join();
    // MariaDB reports the interrupted statement as an error or as sleep() returning 1; either way
    // the connection stays usable.
    EXPECT_TRUE(connection.isOpen());
    EXPECT_FALSE(IsError(connection.execute("select 1")));
}

TEST(QueryKillerTest, KillStatementNamesTheConnection)
{
    EXPECT_EQ(TQueryKiller::KillQuerySQL(42), "kill query 42");
}

} // namespace
