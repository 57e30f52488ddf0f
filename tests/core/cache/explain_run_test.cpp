/*
 * Checks which statement RunExplain sends for a server version and that it reads the answer, with
 * a scripted session in place of a server. The script picks a canned JSON, tree or tabular plan by
 * the text of the statement, and the test then looks for a full scan of t in the parsed tree. A
 * failing server must give an error and no plan.
 */
#include "core/cache/explain_run.h"
#include "tests/core/support/scripted_session.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kJsonPlan =
    R"({"query_block": {"select_id": 1, "table": {"table_name": "t", "access_type": "ALL",
        "rows": 3}}})";
constexpr const char* kTreePlan = "-> Table scan on t  (cost=0.55 rows=3) "
                                  "(actual time=0.01..0.02 rows=3 loops=1)";

} // namespace

struct ExplainRunCase {
    std::string version;
    bool analyze;
    std::string sent; // empty: nothing is sent, the outcome is an error
};
class ExplainRunTest : public testing::TestWithParam<ExplainRunCase> {};
TEST_P(ExplainRunTest, SendsTheServersExplainAndReadsItsAnswer)
{
    const auto& c = GetParam();
    TScriptedSession s(c.version);
    // The tests go from narrow to wide: explain analyze and explain format=json both begin with
    // explain as well, so the plain check has to come last. MariaDB's analyze format=json is
    // caught by the search for format=json.
    s.answer = [](std::string_view sql) -> std::optional<TScriptedResult> {
        if (sql.starts_with("explain analyze "))
            return scriptedRows({"EXPLAIN"}, {{kTreePlan}});
        if (sql.find("format=json") != std::string_view::npos)
            return scriptedRows({"EXPLAIN"}, {{kJsonPlan}});
        if (sql.starts_with("explain "))
            return scriptedRows({"id", "select_type", "table", "type", "rows", "Extra"},
                                {{"1", "SIMPLE", "t", "ALL", "3", std::nullopt}});
        return std::nullopt;
    };
    // Drops what was recorded before RunExplain, so that an empty list below proves nothing was
    // sent.
    s.statements.clear();
    const TExplainOutcome outcome = RunExplain(s.session, "select * from t", c.analyze);
    if (c.sent.empty()) {
        EXPECT_FALSE(outcome.ok());
        EXPECT_TRUE(s.statements.empty());
        return;
    }
    ASSERT_TRUE(outcome.ok()) << outcome.error.Message;
    ASSERT_FALSE(s.statements.empty());
    EXPECT_EQ(s.statements.back(), c.sent);
    EXPECT_EQ(outcome.sql, c.sent);
    ASSERT_FALSE(outcome.plan.root.children.empty());
    // Walks the tree with a stack of pointers into outcome, which is const and outlives the loop.
    std::vector<const TPlanNode*> pending{&outcome.plan.root};
    bool found = false;
    while (!pending.empty()) {
        const TPlanNode* n = pending.back();
        pending.pop_back();
        found = found || (n->table == "t" && n->fullScan);
        for (const auto& child : n->children)
            pending.push_back(&child);
    }
    EXPECT_TRUE(found);
}
// The JSON form is expected from 10.11 and 8.0 but not from 10.0 or 5.5, and analyzing is refused
// on 10.0.38 and 5.7.44.
INSTANTIATE_TEST_SUITE_P(
    Servers, ExplainRunTest,
    testing::Values(ExplainRunCase{"10.11.6-MariaDB", false, "explain format=json select * from t"},
                    ExplainRunCase{"10.11.6-MariaDB", true, "analyze format=json select * from t"},
                    ExplainRunCase{"10.0.38-MariaDB", false, "explain select * from t"},
                    ExplainRunCase{"10.0.38-MariaDB", true, ""},
                    ExplainRunCase{"8.0.36", false, "explain format=json select * from t"},
                    ExplainRunCase{"8.0.36", true, "explain analyze select * from t"},
                    ExplainRunCase{"5.7.44", true, ""},
                    ExplainRunCase{"5.5.62", false, "explain select * from t"}));

TEST(ExplainRunTest, AServerErrorGivesNoPlan)
{
    TScriptedSession s("10.11.6-MariaDB");
    s.answer = [](std::string_view) -> std::optional<TScriptedResult> {
        TScriptedResult r;
        r.error = MakeError(1146, "Table 'x.t' doesn't exist");
        return r;
    };
    const TExplainOutcome outcome = RunExplain(s.session, "select * from t", false);
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error.Number, 1146);
    EXPECT_TRUE(outcome.plan.root.children.empty());
}
