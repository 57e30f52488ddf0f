#include "core/cache/cache_connection.h"
#include "core/cache/second_session.h"
#include "core/db/my_query.h"
#include "tests/core/support/test_server.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kDb = "tessaly_protected_second";

// A change a second session may be asked to run, and what shows it did not run.
struct ChangeCase {
    const char* name;
    bool readOnly; // else production, whose question is answered No
    std::string change;
};

class ProtectedSecondSessionTest : public testing::TestWithParam<ChangeCase> {};

std::string firstValue(TCacheConnection& session, const std::string& sql)
{
    TQueryResult result;
    session.OpenQuery(sql, result);
    EXPECT_EQ(result.LogItem.Error.Number, 0) << result.LogItem.Error.Message;
    return result.DataSet && result.DataSet->recordCount() > 0
               ? std::string(result.DataSet->value(0))
               : std::string();
}

// A session opened from a protected profile's parameters (a second session, as the monitor,
// the Threads view and the engines open them) refuses or asks exactly as the first: a read-only
// one refuses without sending, a production one asks the profile's question and sends nothing
// on No.
TEST_P(ProtectedSecondSessionTest, RefusesOrAsksLikeTheFirstSession)
{
    const ChangeCase& c = GetParam();
    recreateTestDatabase(kDb);
    adminExecute(std::string("create table `") + kDb + "`.t (id int)");
    TMyConnection victim;
    ASSERT_EQ(victim.open(testServerParams()).Number, 0);

    TConnectParams params = testServerParams();
    params.database = kDb;
    params.readOnly = c.readOnly;
    params.production = !c.readOnly;
    std::vector<std::string> asked;
    params.confirmation->set([&asked](const std::vector<std::string>& statements) {
        asked.insert(asked.end(), statements.begin(), statements.end());
        return false;
    });
    TCacheConnection first;
    TMySQLError error;
    first.Connect(params, false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    const std::unique_ptr<TCacheConnection> second = OpenSecondSession(first, error);
    ASSERT_TRUE(second) << error.Message;
    const std::string before = firstValue(*second, "select @@global.max_connections");

    std::string change = c.change;
    if (const size_t at = change.find("{victim}"); at != std::string::npos)
        change.replace(at, 8, std::to_string(victim.threadId()));
    const TQueryLogItem item = second->Execute(change);
    EXPECT_NE(item.Error.Number, 0) << change;
    if (c.readOnly) {
        EXPECT_NE(item.Error.Message.find("read only"), std::string::npos) << item.Error.Message;
        EXPECT_TRUE(asked.empty());
    } else {
        EXPECT_EQ(asked, std::vector<std::string>{change});
    }
    // Nothing reached the server.
    EXPECT_EQ(victim.execute("select 1").Number, 0);
    EXPECT_EQ(firstValue(*second, "select @@global.max_connections"), before);
    EXPECT_EQ(firstValue(*second, std::string("select count(*) from information_schema.tables "
                                              "where table_schema = '") +
                                      kDb + "' and table_name = 't'"),
              "1");
    adminExecute(std::string("drop database `") + kDb + "`");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ProtectedSecondSessionTest,
    testing::Values(ChangeCase{"ReadOnlyKill", true, "kill {victim}"},
                    ChangeCase{"ReadOnlyGlobalVariable", true, "set global max_connections = 77"},
                    ChangeCase{"ReadOnlyDrop", true, "drop table t"},
                    ChangeCase{"ProductionKill", false, "kill {victim}"},
                    ChangeCase{"ProductionGlobalVariable", false,
                               "set global max_connections = 77"},
                    ChangeCase{"ProductionDrop", false, "drop table t"}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

} // namespace
