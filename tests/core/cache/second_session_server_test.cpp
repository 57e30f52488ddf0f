/*
 * Checks against a real test server that OpenSecondSession builds a separate connection from the
 * first one's settings, and that it returns null with an error when there is no server connection
 * to start from. The scratch database has to exist before the first session connects to it and is
 * dropped at the end.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/second_session.h"
#include "core/db/my_query.h"
#include "tests/core/support/scripted_session.h"
#include "tests/core/support/test_server.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// A missing result, an empty one and a NULL all come back as "\N", which keeps them apart from an
// empty string. A query error fails the test but does not stop it.
std::string firstValue(TCacheConnection& session, const std::string& sql)
{
    TQueryResult result;
    session.OpenQuery(sql, result);
    EXPECT_EQ(result.LogItem.Error.Number, 0) << result.LogItem.Error.Message;
    return result.DataSet && result.DataSet->recordCount() > 0 && !result.DataSet->isNull(0)
               ? std::string(result.DataSet->value(0))
               : "\\N";
}

} // namespace

// The second session is a connection of its own with the first one's database, character set
// and start-up script.
TEST(SecondSession, OpensWithTheSameParameters)
{
    recreateTestDatabase("tessaly_second_session");
    TConnectParams params = testServerParams();
    params.database = "tessaly_second_session";
    params.charset = "latin1";
    TCacheConnection first;
    TMySQLError error;
    first.Connect(params, false, "set @tessaly_started = 42", error);
    ASSERT_EQ(error.Number, 0) << error.Message;

    const auto second = OpenSecondSession(first, error);
    ASSERT_TRUE(second) << error.Message;
    EXPECT_EQ(error.Number, 0);
    EXPECT_NE(second->Connection->threadId(), first.Connection->threadId());
    EXPECT_EQ(firstValue(*second, "select database()"), "tessaly_second_session");
    // User variables belong to one session, so 42 can only be here if the script ran again on the
    // second connection.
    EXPECT_EQ(firstValue(*second, "select @tessaly_started"), "42");
    EXPECT_EQ(firstValue(*second, "select @@character_set_client"), "latin1");
    EXPECT_EQ(second->StartupScript(), "set @tessaly_started = 42");
    adminExecute("drop database tessaly_second_session");
}

TEST(SecondSession, NeedsAServerConnection)
{
    TScriptedSession scripted("10.11.6-MariaDB");
    TMySQLError error;
    EXPECT_EQ(OpenSecondSession(scripted.session, error), nullptr);
    EXPECT_NE(error.Number, 0);
    TCacheConnection closed;
    EXPECT_EQ(OpenSecondSession(closed, error), nullptr);
    EXPECT_NE(error.Number, 0);
}
