/*
 * Tests the way from a statement to a readable plan: which explain command a server gets, whether
 * a statement may change data, and how the JSON, tree and table outputs are parsed. All three
 * parsers fill the same TExplainPlan, whose root only holds the real nodes as children. The
 * helpers walk that tree depth first, so a test can compare its shape as one string or pick out a
 * node by table name. Measures are kept as text, exactly as the server printed them.
 */
#include "core/sql/explain_plan.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// A file that cannot be opened gives an empty string, so callers have to check for that before
// they parse. TESSALY_SOURCE_DIR must be defined as a string when the tests are built.
std::string readPlanFile(const std::string& name)
{
    std::ifstream in(std::string(TESSALY_SOURCE_DIR) + "/tests/core/sql/data/explain/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every node below the root, depth first.
void flatten(const TPlanNode& node, std::vector<const TPlanNode*>& out)
{
    // A node is stored before its own children, so index 0 is the root's first child. The pointers
    // lead into the `children` vectors and hold only while the plan lives and is not changed.
    for (const auto& child : node.children) {
        out.push_back(&child);
        flatten(child, out);
    }
}
std::vector<const TPlanNode*> nodesOf(const TExplainPlan& plan)
{
    std::vector<const TPlanNode*> out;
    flatten(plan.root, out);
    return out;
}
const TPlanNode* findTable(const TExplainPlan& plan, std::string_view table)
{
    // With a table that occurs more than once, the first node in depth-first order is returned.
    for (const auto* node : nodesOf(plan)) {
        if (node->table == table)
            return node;
    }
    return nullptr;
}
// Takes a pointer to a bool member, so the same search serves `filesort`, `temporary` and
// `fullScan`.
bool anyNode(const TExplainPlan& plan, bool TPlanNode::*flag)
{
    const auto nodes = nodesOf(plan);
    return std::any_of(nodes.begin(), nodes.end(), [flag](const TPlanNode* n) { return n->*flag; });
}
std::string operations(const TExplainPlan& plan)
{
    std::string out;
    // Ends each name with a semicolon, so a fragment such as "Subquery;Query block #3" matches
    // only two nodes that follow each other directly.
    for (const auto* node : nodesOf(plan))
        out += node->operation + ";";
    return out;
}

} // namespace

struct ExplainCommandCase {
    bool mariadb;
    std::string version;
    bool analyze;
    // Empty when the server has no statement for the request.
    std::optional<std::string> sql;
    TPlanFormat format;
};
class ExplainCommandTest : public testing::TestWithParam<ExplainCommandCase> {};
TEST_P(ExplainCommandTest, ChoosesTheStatementByServer)
{
    const auto& c = GetParam();
    const auto command = explainCommand("select 1", c.mariadb, c.version, c.analyze);
    // Stops the test when only one side has a value, as `*c.sql` below must not be read from an
    // empty optional.
    ASSERT_EQ(command.has_value(), c.sql.has_value());
    // Without a command there is no format to compare, so the format given in such a case has no
    // effect.
    if (command) {
        EXPECT_EQ(command->sql, *c.sql);
        EXPECT_EQ(command->format, c.format);
    }
}
// The pairs sit on both sides of a change in the servers. MySQL 8.0.18 can analyze and answers
// with a tree, while 8.0.17 gets no command. MariaDB 10.11 analyzes as JSON, while 10.0 has only
// the plain table and cannot analyze. Suffixes such as "-log" and "-MariaDB" must not disturb the
// reading of the version.
INSTANTIATE_TEST_SUITE_P(
    Servers, ExplainCommandTest,
    testing::Values(
        ExplainCommandCase{true, "10.11.6-MariaDB", false, "explain format=json select 1",
                           TPlanFormat::Json},
        ExplainCommandCase{true, "10.11.6-MariaDB", true, "analyze format=json select 1",
                           TPlanFormat::Json},
        ExplainCommandCase{true, "10.0.38-MariaDB", false, "explain select 1", TPlanFormat::Table},
        ExplainCommandCase{true, "10.0.38-MariaDB", true, std::nullopt, TPlanFormat::Table},
        ExplainCommandCase{false, "8.0.18", false, "explain format=json select 1",
                           TPlanFormat::Json},
        ExplainCommandCase{false, "8.0.18", true, "explain analyze select 1", TPlanFormat::Tree},
        ExplainCommandCase{false, "8.0.17", true, std::nullopt, TPlanFormat::Table},
        ExplainCommandCase{false, "5.7.44-log", false, "explain format=json select 1",
                           TPlanFormat::Json},
        ExplainCommandCase{false, "5.6.4", false, "explain select 1", TPlanFormat::Table}));

struct ChangeCase {
    std::string sql;
    bool mayChange;
};
class MayChangeDataTest : public testing::TestWithParam<ChangeCase> {};
TEST_P(MayChangeDataTest, OnlyReadingStatementsAreSafe)
{
    EXPECT_EQ(statementMayChangeData(GetParam().sql), GetParam().mayChange) << GetParam().sql;
}
// Comments and opening brackets before the first keyword are skipped. `with` does not settle the
// matter by itself: the same prefix gives false before `select` and true before `delete`. Whatever
// is not known to read only counts as changing data, which includes a procedure call, an empty
// text and a lone comment.
INSTANTIATE_TEST_SUITE_P(Statements, MayChangeDataTest,
                         testing::Values(ChangeCase{"select * from t", false},
                                         ChangeCase{"  /* c */ (SELECT 1) union (select 2)", false},
                                         ChangeCase{"with x as (select 1) select * from x", false},
                                         ChangeCase{"table t", false},
                                         ChangeCase{"values (1), (2)", false},
                                         ChangeCase{"delete from t where id = 1", true},
                                         ChangeCase{"update t set a = 1", true},
                                         ChangeCase{"insert into t values (1)", true},
                                         ChangeCase{"with x as (select 1) delete from t", true},
                                         ChangeCase{"call p()", true}, ChangeCase{"", true},
                                         ChangeCase{"-- only a comment", true}));

// Plans captured from a MariaDB server: explain and analyze of the same statements.
struct StoredPlanCase {
    // The name also tells the test whether to expect measured values.
    std::string file;
    std::vector<std::string> tables;
    bool filesort;
    bool temporary;
    bool fullScan;
    std::string operation; // an operation the plan must hold
};
class StoredMariaDbPlanTest : public testing::TestWithParam<StoredPlanCase> {};
TEST_P(StoredMariaDbPlanTest, ReadsTablesFlagsAndMeasures)
{
    const auto& c = GetParam();
    const std::string text = readPlanFile(c.file);
    // A missing file ends the test here with its name, not later with a parse error.
    ASSERT_FALSE(text.empty()) << c.file;
    const TExplainPlan plan = parseJsonPlan(text);
    EXPECT_EQ(plan.error, "");
    EXPECT_EQ(anyNode(plan, &TPlanNode::filesort), c.filesort);
    EXPECT_EQ(anyNode(plan, &TPlanNode::temporary), c.temporary);
    EXPECT_EQ(anyNode(plan, &TPlanNode::fullScan), c.fullScan);
    EXPECT_NE(operations(plan).find(c.operation), std::string::npos) << operations(plan);
    // Taken from the file name, so a new capture with measured values needs "analyze" in its name,
    // and one without them must not have it.
    const bool analyze = c.file.find("analyze") != std::string::npos;
    for (const auto& table : c.tables) {
        const TPlanNode* node = findTable(plan, table);
        ASSERT_NE(node, nullptr) << table;
        EXPECT_FALSE(node->access.empty());
        EXPECT_FALSE(node->rows.empty());
        EXPECT_FALSE(node->unknown);
        // The raw text of a node still holds the JSON it was read from.
        EXPECT_NE(node->raw.find("\"table_name\""), std::string::npos);
        // Checked both ways: an analyze plan must have these values, and a plain explain must
        // leave them empty.
        EXPECT_EQ(!node->actualRows.empty(), analyze) << table;
        EXPECT_EQ(!node->loops.empty(), analyze) << table;
        EXPECT_EQ(!node->actualTimeMs.empty(), analyze) << table;
    }
}
// `<subquery2>` is the server's name for the stored result of a subquery and is looked up like any
// other table. The flags hold for the plan as a whole, so one node with a filesort is enough to
// make the flag true.
INSTANTIATE_TEST_SUITE_P(
    Captured, StoredMariaDbPlanTest,
    testing::Values(
        StoredPlanCase{"mariadb_explain_join.json", {"c", "o"}, true, true, true, "Filesort"},
        StoredPlanCase{"mariadb_analyze_join.json", {"c", "o"}, true, true, true, "Nested loop"},
        StoredPlanCase{"mariadb_explain_subquery.json",
                       {"c", "o", "<subquery2>"},
                       false,
                       false,
                       true,
                       "Subquery;Query block #3"},
        StoredPlanCase{
            "mariadb_analyze_subquery.json", {"c", "o"}, false, false, true, "Materialized"},
        StoredPlanCase{"mariadb_explain_union.json", {"c", "o"}, false, true, true, "Union"},
        StoredPlanCase{"mariadb_analyze_union.json", {"c", "o"}, false, true, true, "Union"}));

TEST(ExplainPlanTest, ReadsAMySqlJsonPlan)
{
    // The sorting flags stand on two levels with different values, and each table lists several
    // costs, so a value taken from the wrong place shows up in the checks below.
    const std::string text = R"({
  "query_block": {
    "select_id": 1,
    "cost_info": { "query_cost": "3.40" },
    "ordering_operation": {
      "using_temporary_table": true,
      "using_filesort": true,
      "cost_info": { "sort_cost": "2.00" },
      "grouping_operation": {
        "using_filesort": false,
        "nested_loop": [
          { "table": { "table_name": "t1", "access_type": "ALL", "rows_examined_per_scan": 3,
              "rows_produced_per_join": 3, "filtered": "100.00",
              "cost_info": { "read_cost": "0.25", "eval_cost": "0.30", "prefix_cost": "0.55",
                             "data_read_per_join": "48" },
              "used_columns": [ "a", "b" ] } },
          { "table": { "table_name": "t2", "access_type": "ref", "possible_keys": [ "a" ],
              "key": "a", "used_key_parts": [ "a" ], "key_length": "5", "ref": [ "test.t1.a" ],
              "rows_examined_per_scan": 1, "rows_produced_per_join": 3, "filtered": "100.00",
              "using_index": true,
              "cost_info": { "read_cost": "0.75", "eval_cost": "0.30", "prefix_cost": "1.60",
                             "data_read_per_join": "48" },
              "used_columns": [ "a" ] } }
        ]
      }
    }
  }
})";
    const TExplainPlan plan = parseJsonPlan(text);
    EXPECT_EQ(plan.error, "");
    // Each nested object becomes a child of the one around it, and the two tables are siblings
    // under the nested loop. The name of a table node comes from its access type: "ALL" gives a
    // full table scan, "ref" an index lookup.
    EXPECT_EQ(operations(plan),
              "Query block #1;Ordering;Grouping;Nested loop;Full table scan;Index lookup;");
    const auto nodes = nodesOf(plan);
    EXPECT_EQ(nodes[0]->cost, "3.40");
    EXPECT_TRUE(nodes[1]->filesort);
    EXPECT_TRUE(nodes[1]->temporary);
    // The key is present but false, and the value of the level above must not leak down.
    EXPECT_FALSE(nodes[2]->filesort);
    const TPlanNode* t1 = findTable(plan, "t1");
    ASSERT_NE(t1, nullptr);
    EXPECT_TRUE(t1->fullScan);
    EXPECT_EQ(t1->rows, "3");
    EXPECT_EQ(t1->filtered, "100.00");
    // This is `prefix_cost`, the running total up to this table: 0.25 to read plus 0.30 to
    // evaluate.
    EXPECT_EQ(t1->cost, "0.55");
    const TPlanNode* t2 = findTable(plan, "t2");
    ASSERT_NE(t2, nullptr);
    EXPECT_FALSE(t2->fullScan);
    EXPECT_EQ(t2->key, "a");
    EXPECT_EQ(t2->access, "ref");
    // Again the running total: 0.55 from `t1` plus 0.75 and 0.30 for this table.
    EXPECT_EQ(t2->cost, "1.60");
}

TEST(ExplainPlanTest, ReadsAMySqlJsonUnion)
{
    const std::string text = R"({ "query_block": { "union_result": {
      "using_temporary_table": true, "table_name": "<union1,2>", "access_type": "ALL",
      "query_specifications": [
        { "dependent": false, "cacheable": true, "query_block": { "select_id": 1,
            "cost_info": { "query_cost": "0.35" },
            "table": { "table_name": "t1", "access_type": "ALL", "rows_examined_per_scan": 1,
                       "filtered": "100.00" } } },
        { "dependent": false, "cacheable": true, "query_block": { "select_id": 2,
            "cost_info": { "query_cost": "0.35" },
            "table": { "table_name": "t2", "access_type": "const", "key": "PRIMARY",
                       "rows_examined_per_scan": 1, "filtered": "100.00" } } } ] } } })";
    const TExplainPlan plan = parseJsonPlan(text);
    // The outer block has no `select_id`, so its name carries no number. The entries of
    // `query_specifications` add no level of their own; their query blocks hang directly below the
    // union. Access by "const" counts as an index lookup too.
    EXPECT_EQ(operations(plan),
              "Query block;Union;Query block #1;Full table scan;Query block #2;Index lookup;");
    EXPECT_TRUE(nodesOf(plan)[1]->temporary);
}

TEST(ExplainPlanTest, KeepsUnknownObjectsAndKeysAsRawText)
{
    // Mixes names the parser cannot know into a valid plan, at three places: as a plain value, as
    // an object around a table, and as an element of a nested loop.
    const std::string text = R"({"query_block": {"select_id": 1, "brand_new_key": 5,
        "stats": {"pages": 3},
        "quantum_join": {"strategy": "x", "inner": {"table": {"table_name": "t",
            "access_type": "ALL", "rows": 10}}},
        "nested_loop": [{"mystery": {"a": [1, {"b": 2}]}}]}})";
    const TExplainPlan plan = parseJsonPlan(text);
    EXPECT_EQ(plan.error, "");
    const auto nodes = nodesOf(plan);
    const TPlanNode& block = *nodes[0];
    EXPECT_NE(std::find(block.details.begin(), block.details.end(),
                        std::pair<std::string, std::string>("brand_new_key", "5")),
              block.details.end());
    // The object ends up among the details with its JSON text as the value, including the space
    // after the colon.
    EXPECT_NE(std::find(block.details.begin(), block.details.end(),
                        std::pair<std::string, std::string>("stats", R"({"pages": 3})")),
              block.details.end());
    const TPlanNode& quantum = *nodes[1];
    EXPECT_EQ(quantum.operation, "quantum_join");
    EXPECT_TRUE(quantum.unknown);
    // The raw text begins with the object's own opening brace, not with its key; these are its
    // first 15 characters.
    EXPECT_EQ(quantum.raw.substr(0, 15), R"({"strategy": "x)");
    // Reading goes on inside unknown objects, so a table below `quantum_join` and `inner` is still
    // found.
    const TPlanNode* t = findTable(plan, "t");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->fullScan);
    EXPECT_EQ(operations(plan),
              "Query block #1;quantum_join;inner;Full table scan;Nested loop;mystery;");
    // `mystery` comes last in depth-first order, and its nested array is kept exactly as written.
    EXPECT_EQ(nodes.back()->raw, R"({"a": [1, {"b": 2}]})");
}

class MalformedPlanTest : public testing::TestWithParam<std::string> {};
TEST_P(MalformedPlanTest, GivesOneRawNode)
{
    // Texts with a brace and the empty one go to the JSON parser. "[1, 2]", the error message and
    // the three spaces have no brace, so they test the tree parser.
    const bool json = GetParam().find('{') != std::string::npos || GetParam().empty();
    const TExplainPlan plan = json ? parseJsonPlan(GetParam()) : parseTreePlan(GetParam());
    EXPECT_FALSE(plan.error.empty());
    ASSERT_EQ(plan.root.children.size(), 1u);
    EXPECT_TRUE(plan.root.children[0].unknown);
    // The input is kept whole, so the user's text is not lost when it cannot be read as a plan.
    EXPECT_EQ(plan.root.children[0].raw, GetParam());
}
// The JSON texts fail in different ways: one breaks off, one holds a misspelled literal, and one
// holds an escape that JSON does not have.
INSTANTIATE_TEST_SUITE_P(Texts, MalformedPlanTest,
                         testing::Values(R"({"query_block": {"select_id": 1,)", "", R"({"a": tru})",
                                         R"({"a": "\q"})", R"([1, 2])", "Error: not a plan",
                                         "   "));

TEST(ExplainPlanTest, ReadsAnExplainAnalyzeTree)
{
    // Single lines as the server sends them, and the wrapped form the manual prints.
    const std::string text =
        "-> Nested loop inner join  (cost=4.95 rows=9) (actual time=0.153..0.200 rows=9 loops=1)\n"
        "    -> Filter: (t1.c1 is not null)  (cost=1.15 rows=9) (actual time=0.058..0.068 rows=9 "
        "loops=1)\n"
        "        -> Table scan on t1  (cost=1.15 rows=9)\n"
        "(actual time=0.057..0.064 rows=9 loops=1)\n"
        "    -> Index lookup on t2 using idx_c1 (c1=t1.c1)  (cost=0.26 rows=1) (actual "
        "time=0.011..0.013 rows=1 loops=9)\n"
        "-> Sort: t3.a  (cost=2.5 rows=3) (never executed)\n"
        "    -> Aggregate using temporary table  (never executed)\n";
    const TExplainPlan plan = parseTreePlan(text);
    EXPECT_EQ(plan.error, "");
    // Depth comes from the indentation before the arrow, four spaces for each level. The sort
    // starts at column 0 like the join, so the plan has two top nodes.
    ASSERT_EQ(plan.root.children.size(), 2u);
    const TPlanNode& join = plan.root.children[0];
    EXPECT_EQ(join.operation, "Nested loop inner join");
    EXPECT_EQ(join.cost, "4.95");
    EXPECT_EQ(join.rows, "9");
    // The server prints a range, here 0.153..0.200: the time to the first row and the time to all
    // rows. The second number is kept.
    EXPECT_EQ(join.actualTimeMs, "0.200");
    ASSERT_EQ(join.children.size(), 2u);
    const TPlanNode& filter = join.children[0];
    // The condition stays in the name although it is in brackets like the cost and the measures,
    // which are cut off.
    EXPECT_EQ(filter.operation, "Filter: (t1.c1 is not null)");
    ASSERT_EQ(filter.children.size(), 1u);
    const TPlanNode& scan = filter.children[0];
    EXPECT_EQ(scan.operation, "Table scan on t1");
    EXPECT_EQ(scan.table, "t1");
    EXPECT_TRUE(scan.fullScan);
    // These values stand on a line of their own without an arrow, which continues the node above
    // it.
    EXPECT_EQ(scan.actualRows, "9");
    EXPECT_EQ(scan.loops, "1");
    EXPECT_EQ(scan.actualTimeMs, "0.064");
    const TPlanNode& lookup = join.children[1];
    EXPECT_EQ(lookup.table, "t2");
    EXPECT_EQ(lookup.key, "idx_c1");
    // The tree names no access type. It is derived from "Index lookup", and the key from the word
    // after "using".
    EXPECT_EQ(lookup.access, "ref");
    EXPECT_FALSE(lookup.fullScan);
    EXPECT_EQ(lookup.loops, "9");
    const TPlanNode& sort = plan.root.children[1];
    EXPECT_TRUE(sort.filesort);
    // "(never executed)" gives zero rows, which tells it apart from a plan without measured
    // values, where the field is empty.
    EXPECT_EQ(sort.actualRows, "0");
    ASSERT_EQ(sort.children.size(), 1u);
    // The flag comes from the words "using temporary table" in the name of the operation.
    EXPECT_TRUE(sort.children[0].temporary);
}

TEST(ExplainPlanTest, ReadsAClassicTable)
{
    // Values are matched to the header by position, and columns that some servers send, such as
    // `key_len` or `ref`, can be absent. An empty optional stands for NULL.
    const TExplainPlan plan = parseTablePlan(
        {"id", "select_type", "table", "type", "possible_keys", "key", "rows", "Extra"},
        {{"1", "SIMPLE", "c", "ALL", std::nullopt, std::nullopt, "50",
          "Using temporary; Using filesort"},
         {"1", "SIMPLE", "o", "ref", "k_cust", "k_cust", "4", "Using where"}});
    // The classic output has no nesting, so its rows become siblings below the root, in the order
    // they came.
    ASSERT_EQ(plan.root.children.size(), 2u);
    const TPlanNode& c = plan.root.children[0];
    // Made from `select_type` and `id`.
    EXPECT_EQ(c.operation, "SIMPLE #1");
    EXPECT_TRUE(c.fullScan);
    // Both flags come from the one `Extra` text, where the notes are separated by semicolons.
    EXPECT_TRUE(c.filesort);
    EXPECT_TRUE(c.temporary);
    const TPlanNode& o = plan.root.children[1];
    EXPECT_EQ(o.key, "k_cust");
    // "Using where" sets none of the flags, and "ref" is not a full scan.
    EXPECT_FALSE(o.fullScan || o.filesort || o.temporary);
}
