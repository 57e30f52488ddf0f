#include "core/cache/cache_connection.h"
#include "tests/core/support/test_server.h"

#include <gtest/gtest.h>
#include <string>

// A read-only session refuses what changes data or schema without sending it, runs reads, and
// the server itself holds the session's transactions read only (also after a reconnect).
TEST(ReadOnlySession, RefusesDeleteAndAlterAndRunsSelect)
{
    recreateTestDatabase("tessaly_read_only");
    adminExecute("create table tessaly_read_only.t (id int primary key)");
    adminExecute("insert into tessaly_read_only.t values (1), (2)");
    TConnectParams params = testServerParams();
    params.database = "tessaly_read_only";
    TCacheConnection session;
    TMySQLError error;
    session.Connect(params, false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    session.SetReadOnly(true);

    for (const char* change : {"delete from t", "alter table t add b int"}) {
        const TQueryLogItem item = session.Execute(change);
        EXPECT_NE(item.Error.Number, 0) << change;
        EXPECT_NE(item.Error.Message.find("read only"), std::string::npos) << item.Error.Message;
    }
    TQueryResult result;
    session.OpenQuery("select count(*) from t", result);
    ASSERT_EQ(result.LogItem.Error.Number, 0) << result.LogItem.Error.Message;
    EXPECT_EQ(result.DataSet->value(0), "2");
    FreeResult(result);

    // What the words do not tell (a function that writes) the server refuses.
    ASSERT_EQ(session.Reconnect().Number, 0);
    session.OpenQuery("select @@session.transaction_read_only", result);
    if (IsError(result.LogItem.Error))
        session.OpenQuery("select @@session.tx_read_only", result);
    ASSERT_EQ(result.LogItem.Error.Number, 0) << result.LogItem.Error.Message;
    EXPECT_EQ(result.DataSet->value(0), "1");
    FreeResult(result);
    adminExecute("drop database tessaly_read_only");
}
