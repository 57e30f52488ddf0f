#include "core/cache/cache_connection.h"
#include "core/cache/second_session.h"
#include "core/db/my_connection.h"
#include "tests/core/support/test_server.h"

#include <gtest/gtest.h>

// A connection with a network timeout stops waiting for an answer that does not come: the
// statement fails as a lost connection instead of holding its thread until the server answers.
TEST(NetworkTimeoutTest, AReadThatWaitsTooLongFailsAsALostConnection)
{
    TConnectParams params = testServerParams();
    params.readWriteTimeoutSeconds = 1;
    TMyConnection connection;
    ASSERT_FALSE(IsError(connection.open(params)));
    const TMySQLError error = connection.execute("select sleep(60)");
    EXPECT_EQ(error.Number, 2013) << error.Message; // CR_SERVER_LOST
}

// A background session takes the timeout it is opened with; the workspace's parameters keep
// waiting as long as a statement takes.
TEST(NetworkTimeoutTest, ABackgroundSessionTakesItsOwnTimeout)
{
    TCacheConnection session;
    TMySQLError error;
    session.Connect(testServerParams(), false, "", error);
    ASSERT_FALSE(IsError(error)) << error.Message;
    EXPECT_EQ(session.Connection->params().readWriteTimeoutSeconds, 0u);

    const auto background = OpenSecondSession(session, error, kBackgroundReadWriteTimeoutSeconds);
    ASSERT_TRUE(background) << error.Message;
    EXPECT_EQ(background->Connection->params().readWriteTimeoutSeconds,
              kBackgroundReadWriteTimeoutSeconds);
    EXPECT_EQ(OpenSecondSession(session, error)->Connection->params().readWriteTimeoutSeconds, 0u);
}
