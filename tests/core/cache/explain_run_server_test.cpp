/*
 * Explains a two-table join on a live test server, first plain and then analyzed, and looks for
 * both tables in the parsed plan. A query on a missing table must come back as an error outcome.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/explain_run.h"
#include "tests/core/support/test_server.h"

#include <gtest/gtest.h>

namespace {

// Searches depth first, because where a table sits in the plan is up to the server's optimizer.
// With measured set, a node that has the name but no actualRows does not count, and its children
// are still searched.
bool holdsTable(const TPlanNode& node, std::string_view table, bool measured)
{
    if (node.table == table && (!measured || !node.actualRows.empty()))
        return true;
    for (const auto& child : node.children) {
        if (holdsTable(child, table, measured))
            return true;
    }
    return false;
}

} // namespace

// The plan of a join as the test server gives it, explained and analyzed.
TEST(ExplainRunServer, ExplainsAndAnalyzesAJoin)
{
    // The database must exist before Connect, since the parameters name it.
    recreateTestDatabase("tessaly_explain");
    TConnectParams params = testServerParams();
    params.database = "tessaly_explain";
    TCacheConnection session;
    TMySQLError error;
    session.Connect(params, false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    session.Execute("create table c (id int primary key, name varchar(20));"
                    "create table o (id int primary key, cust int, key k_cust (cust));"
                    "insert into c values (1, 'a'), (2, 'b'); insert into o values (1, 1), (2, 2)");
    const std::string sql = "select c.name from c join o on o.cust = c.id order by c.name";
    for (const bool analyze : {false, true}) {
        const TExplainOutcome outcome = RunExplain(session, sql, analyze);
        ASSERT_TRUE(outcome.ok()) << outcome.error.Message;
        EXPECT_EQ(outcome.plan.error, "");
        EXPECT_TRUE(holdsTable(outcome.plan.root, "c", analyze)) << outcome.plan.text;
        EXPECT_TRUE(holdsTable(outcome.plan.root, "o", analyze)) << outcome.plan.text;
    }
    const TExplainOutcome failed = RunExplain(session, "select * from missing_table", false);
    EXPECT_FALSE(failed.ok());
    EXPECT_NE(failed.error.Number, 0);
}
