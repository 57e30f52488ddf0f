#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the server writes the plan the explain statement asks for.
enum class TPlanFormat {
    Json,  // one text cell of JSON (explain format=json, analyze format=json)
    Tree,  // one text cell of "-> ..." lines (MySQL explain analyze)
    Table, // the classic rows: id, select_type, table, type, ..., Extra
};

// The statement that explains `statement` on a server, and how its answer reads.
struct TExplainCommand {
    std::string sql;
    TPlanFormat format = TPlanFormat::Table;
};

// The explain statement for `statement` on a server of `version` (text as the server reports it)
// and flavor. `analyze` runs the statement and reports what it did: MariaDB 10.1 and later
// "analyze format=json", MySQL 8.0.18 and later "explain analyze" (tree). The plan alone: JSON on
// MariaDB 10.1 and MySQL 5.6.5 and later, the classic table before. Nothing when the server has
// no analyze.
std::optional<TExplainCommand> explainCommand(std::string_view statement, bool isMariaDB,
                                              std::string_view version, bool analyze);

// False when `statement` only reads: its first word (after blanks, comments and opening
// parentheses) is select, table or values, or it is a with ... whose words hold none of insert,
// update, delete, replace; true for anything else (a statement that may change data, so running
// it to analyze it must be confirmed).
bool statementMayChangeData(std::string_view statement);

// One operation of a plan. Every text member may be empty (the plan does not say).
struct TPlanNode {
    std::string operation; // "Table access", "Nested loop", "Filesort", "Union", ...
    std::string table;
    std::string access; // access type: ALL, ref, eq_ref, range, index, ...
    std::string key;
    std::string rows;     // rows examined (estimated)
    std::string filtered; // percent
    std::string cost;
    std::string actualRows; // analyze only
    std::string loops;
    std::string actualTimeMs;
    bool fullScan = false;  // reads every row of its table
    bool filesort = false;  // sorts rows outside an index
    bool temporary = false; // writes a temporary table
    // An operation the parser does not know: it is shown by its raw text.
    bool unknown = false;
    // The node's own text in the plan: its JSON object, its tree line, its table row.
    std::string raw;
    // Further facts as name and value (conditions, used key parts, ...), in plan order.
    std::vector<std::pair<std::string, std::string>> details;
    std::vector<TPlanNode> children;
};

// A parsed plan. On a text that does not parse, `error` says why and `root` is a single unknown
// node whose raw text is the whole plan text.
struct TExplainPlan {
    TPlanNode root;
    std::string error;
    std::string text; // the plan text as the server gave it (rows joined by tabs for a table)
};

// Parses a JSON plan (MariaDB explain/analyze format=json, MySQL explain format=json). Objects and
// keys it does not know never fail: they become unknown nodes or details.
TExplainPlan parseJsonPlan(std::string_view text);
// Parses a MySQL explain analyze tree ("-> op  (cost=.. rows=..) (actual time=a..b rows=..
// loops=..)" lines, children indented below their parent).
TExplainPlan parseTreePlan(std::string_view text);
// Builds the plan of a classic explain result: one node per row, under a root.
TExplainPlan parseTablePlan(const std::vector<std::string>& columns,
                            const std::vector<std::vector<std::optional<std::string>>>& rows);
