#include "core/cache/cache_connection.h"
#include "tests/core/support/test_server.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string firstValue(TCacheConnection& session, const std::string& sql)
{
    TQueryResult result;
    session.OpenQuery(sql, result);
    EXPECT_EQ(result.LogItem.Error.Number, 0) << result.LogItem.Error.Message;
    return result.DataSet && result.DataSet->recordCount() > 0
               ? std::string(result.DataSet->value(0))
               : "";
}

// Runs scripts/server with `args`; true when it exits with 0.
bool serverScript(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {TESSALY_SOURCE_DIR "/scripts/server"};
    all.insert(all.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// The server drops a session idle for longer than wait_timeout; the keep-alive's pings count as
// use, so the session (its connection id and user variables) outlives it.
TEST(SessionKeepAlive, KeepsAnIdleSessionAcrossWaitTimeout)
{
    TCacheConnection session;
    TMySQLError error;
    session.Connect(testServerParams(), false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    ASSERT_EQ(session.SetSessionVariable("wait_timeout", "2").Error.Number, 0);
    session.Execute("set @kept = 7");
    const uint64_t id = session.Connection->threadId();
    int losses = 0;
    {
        TSessionKeepAlive keepAlive(session, std::chrono::milliseconds(400),
                                    [&](const TMySQLError&) { ++losses; });
        // Longer than wait_timeout: the server's own clock decides here.
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        EXPECT_GE(keepAlive.Pings(), 3u);
    }
    EXPECT_EQ(losses, 0);
    EXPECT_EQ(firstValue(session, "select @kept"), "7");
    EXPECT_EQ(session.Connection->threadId(), id);
}

// A ping finds the loss and says so once; the next statement opens the connection again and
// runs, and the listeners hear of the reconnect.
TEST(SessionKeepAlive, ServerRestartIsReportedAndTheNextStatementRuns)
{
    const char* dir = std::getenv("TESSALY_TEST_SERVER_DIR");
    const char* port = std::getenv("TESSALY_TEST_PORT");
    if (!dir || !port)
        GTEST_SKIP() << "TESSALY_TEST_SERVER_DIR is not set: the test server cannot be restarted";
    TCacheConnection session;
    TMySQLError error;
    session.Connect(testServerParams(), false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    ASSERT_EQ(session.SetSessionVariable("sql_mode", "'ANSI_QUOTES'").Error.Number, 0);
    EXPECT_EQ(firstValue(session, "select 1"), "1");
    int reconnects = 0;
    TSessionSubscription subscription =
        session.Subscribe({.onReconnect = [&reconnects] { ++reconnects; }});

    ASSERT_TRUE(serverScript({"stop", dir}));
    ASSERT_TRUE(serverScript({"start", dir, port}));

    TMySQLError lost;
    ASSERT_TRUE(session.PingIfIdle(lost));
    EXPECT_TRUE(isConnectionLost(lost.Number)) << lost.Number << " " << lost.Message;
    EXPECT_EQ(firstValue(session, "select concat('after ', 'restart')"), "after restart");
    EXPECT_EQ(reconnects, 1);
    EXPECT_EQ(firstValue(session, "select @@session.sql_mode"), "ANSI_QUOTES");
}
