/*
 * Turns three kinds of EXPLAIN output into one tree of plan nodes, and chooses the statement that
 * asks for a plan. explainCommand returns the format along with the command text, and that format
 * tells which of parseJsonPlan, parseTreePlan and parseTablePlan fits the answer. JSON is walked
 * recursively by TJsonPlanBuilder, the indented tree is rebuilt with a stack of open nodes, and
 * table rows become a flat list under the root. The JSON and tree parsers answer unreadable input
 * with a plan that holds the whole text and an error.
 */
#include "core/sql/explain_plan.h"

#include "core/shell/json_reader.h"
#include "core/shell/server_version.h"
#include "core/sql/sql_lexer.h"

#include <algorithm>
#include <cctype>
#include <span>

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string trim(std::string_view text)
{
    size_t b = 0;
    size_t e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])))
        --e;
    return std::string(text.substr(b, e - b));
}

// The plan of a text that could not be read: one unknown node holding the whole text.
TExplainPlan unreadablePlan(std::string_view text, std::string error)
{
    TExplainPlan plan;
    plan.text = std::string(text);
    plan.error = std::move(error);
    plan.root.operation = "Plan";
    TPlanNode node;
    node.operation = "Plan text";
    node.unknown = true;
    node.raw = plan.text;
    plan.root.children.push_back(std::move(node));
    return plan;
}

// ---- JSON plans --------------------------------------------------------------------------------

// Object members that are operations of their own, and the name the plan shows for them.
struct TOperationKey {
    std::string_view key;
    std::string_view operation;
};
constexpr TOperationKey kObjectOperations[] = {
    {"query_block", "Query block"},
    {"table", "Table access"},
    {"filesort", "Filesort"},
    {"temporary_table", "Temporary table"},
    {"ordering_operation", "Ordering"},
    {"grouping_operation", "Grouping"},
    {"duplicates_removal", "Duplicates removal"},
    {"windowing", "Window"},
    {"window_functions_computation", "Window functions"},
    {"union_result", "Union"},
    {"except_result", "Except"},
    {"intersect_result", "Intersect"},
    {"read_sorted_file", "Read sorted file"},
    {"block-nl-join", "Block nested loop join"},
    {"materialized", "Materialized"},
    {"materialized_from_subquery", "Materialized subquery"},
    {"range-checked-for-each-record", "Range checked for each record"},
    {"rowid_filter", "Rowid filter"},
    {"buffer_result", "Buffer result"},
    {"query_optimization", "Query optimization"},
};

// Array members whose items are operations: each item becomes a node of this name (empty: the
// items' members are walked into one node of the array's own, see walkArray).
constexpr TOperationKey kArrayOperations[] = {
    {"nested_loop", ""},
    {"query_specifications", ""},
    {"subqueries", "Subquery"},
    {"attached_subqueries", "Subquery"},
    {"optimized_away_subqueries", "Subquery (optimized away)"},
    {"order_by_subqueries", "Subquery (order by)"},
    {"group_by_subqueries", "Subquery (group by)"},
    {"having_subqueries", "Subquery (having)"},
    {"select_list_subqueries", "Subquery (select list)"},
    {"update_value_subqueries", "Subquery (update value)"},
    {"windows", "Window definition"},
};

const TOperationKey* findKey(std::span<const TOperationKey> keys, std::string_view key)
{
    for (const auto& entry : keys) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

// Walks parsed JSON into plan nodes by mutual recursion: walkObject visits members, walkMember
// sorts them into fields, details and children, and walkArray handles lists. Recursion depth
// follows the nesting of the JSON. The text view must be the text that was parsed and must outlive
// the builder, because values carry offsets into it; nodes receive copies.
class TJsonPlanBuilder {
public:
    explicit TJsonPlanBuilder(std::string_view text)
        : m_text(text)
    {
    }

    // Fills `node` from the members of `object`.
    void walkObject(const TJsonValue& object, TPlanNode& node)
    {
        node.raw = rawOf(object);
        for (const auto& [key, value] : object.members)
            walkMember(key, value, node);
        // Judged after the members, since table and access may arrive in either order. A name such
        // as "<derived2>" or "<union1,2>" stands for an internal result, so reading all of it is
        // not marked as a full scan.
        if (node.access == "ALL" && !node.table.empty() && node.table.front() != '<')
            node.fullScan = true;
        // Refines only the generic name: access "ref" on t1 gives "Index lookup". "ALL" on an
        // internal result matches no branch and stays "Table access".
        if (node.operation == "Table access") {
            if (node.fullScan)
                node.operation = "Full table scan";
            else if (node.access == "index")
                node.operation = "Full index scan";
            else if (node.access == "range")
                node.operation = "Index range scan";
            else if (!node.access.empty() && node.access != "ALL")
                node.operation = "Index lookup";
        }
    }

private:
    std::string_view m_text;

    std::string rawOf(const TJsonValue& value) const
    {
        return std::string(m_text.substr(value.begin, value.end - value.begin));
    }

    static bool isScalar(const TJsonValue& value) { return !value.isArray() && !value.isObject(); }

    // A field of the node when `key` is one the plan columns show; false otherwise.
    static bool takeField(std::string_view key, const TJsonValue& value, TPlanNode& node)
    {
        // Several keys feed one field because servers and versions name the same figure
        // differently. When more than one occurs in a node, the later one wins, except for the
        // table time below.
        const std::string text = value.scalarText();
        if (key == "table_name")
            node.table = text;
        else if (key == "access_type")
            node.access = text;
        else if (key == "key")
            node.key = text;
        else if (key == "rows" || key == "rows_examined_per_scan")
            node.rows = text;
        else if (key == "filtered")
            node.filtered = text;
        else if (key == "cost" || key == "query_cost" || key == "prefix_cost")
            node.cost = text;
        else if (key == "r_rows")
            node.actualRows = text;
        else if (key == "r_loops")
            node.loops = text;
        else if (key == "r_total_time_ms")
            node.actualTimeMs = text;
        else if (key == "r_table_time_ms") {
            // The total time wins whichever comes first: it overwrites a table time already
            // stored, and a table time arriving later finds the field taken.
            if (node.actualTimeMs.empty())
                node.actualTimeMs = text;
        } else if (key == "using_filesort")
            node.filesort = value.boolean;
        else if (key == "using_temporary_table")
            node.temporary = value.boolean;
        else
            return false;
        return true;
    }

    // Scalars become fields or details. Objects become child nodes, except cost figures and
    // unknown objects of plain facts, which stay with this node. Arrays go to walkArray.
    void walkMember(const std::string& key, const TJsonValue& value, TPlanNode& node)
    {
        if (isScalar(value)) {
            if (!takeField(key, value, node))
                node.details.emplace_back(key, value.scalarText());
            return;
        }
        if (value.isObject()) {
            if (key == "cost_info") {
                // MySQL's costs: the node shows its prefix or query cost, the rest are details.
                for (const auto& [name, item] : value.members) {
                    if (!isScalar(item) || !takeField(name, item, node))
                        node.details.emplace_back(name,
                                                  isScalar(item) ? item.scalarText() : rawOf(item));
                }
                return;
            }
            // Known operations are looked up first, so a table object holding nothing but scalars
            // still becomes a node. An unknown empty object also passes the all-scalars test and
            // ends as a detail.
            const auto* op = findKey(kObjectOperations, key);
            if (!op && std::all_of(value.members.begin(), value.members.end(),
                                   [](const auto& m) { return isScalar(m.value); })) {
                // An object of plain facts (engine statistics, ...): one detail in JSON.
                node.details.emplace_back(key, rawOf(value));
                return;
            }
            TPlanNode child;
            if (op) {
                child.operation = std::string(op->operation);
                if (key == "filesort")
                    child.filesort = true;
                // A union reads its rows back from a temporary table (unless the plan says
                // otherwise: MySQL's using_temporary_table).
                if (key == "temporary_table" || key.ends_with("_result"))
                    child.temporary = true;
                if (key == "query_block") {
                    if (const auto* id = value.member("select_id"))
                        child.operation += " #" + id->scalarText();
                }
            } else {
                child.operation = key;
                child.unknown = true;
            }
            // Runs after the defaults above, because using_filesort and using_temporary_table
            // members overwrite the flags. The child is complete before it is moved into the list.
            walkObject(value, child);
            node.children.push_back(std::move(child));
            return;
        }
        walkArray(key, value, node);
    }

    void walkArray(const std::string& key, const TJsonValue& array, TPlanNode& node)
    {
        // The emptiness check matters, because all_of is true for an empty list; such a list
        // becomes a detail with an empty value.
        const bool objects =
            !array.items.empty() && std::all_of(array.items.begin(), array.items.end(),
                                                [](const TJsonValue& v) { return v.isObject(); });
        if (!objects) {
            // A list of names (possible keys, used columns, ...): one detail.
            std::string joined;
            for (const auto& item : array.items) {
                if (!joined.empty())
                    joined += ", ";
                joined += isScalar(item) ? item.scalarText() : rawOf(item);
            }
            node.details.emplace_back(key, joined);
            return;
        }
        const auto* op = findKey(kArrayOperations, key);
        if (op && op->operation.empty()) {
            // The items are the steps of one operation: a nested loop over its tables, the
            // selects of a union (walked into the union's own node).
            if (key == "query_specifications") {
                for (const auto& item : array.items) {
                    for (const auto& [name, value] : item.members) {
                        // Only the nested parts are taken: scalar members of a select, such as
                        // `dependent`, would otherwise land in the fields or details of the union.
                        if (!isScalar(value))
                            walkMember(name, value, node);
                    }
                }
                return;
            }
            // All items share one node: two items that each hold a table object give one nested
            // loop with two children, in list order.
            TPlanNode loop;
            loop.operation = "Nested loop";
            loop.raw = rawOf(array);
            for (const auto& item : array.items) {
                for (const auto& [name, value] : item.members)
                    walkMember(name, value, loop);
            }
            node.children.push_back(std::move(loop));
            return;
        }
        for (const auto& item : array.items) {
            TPlanNode child;
            child.operation = op ? std::string(op->operation) : key;
            child.unknown = op == nullptr;
            walkObject(item, child);
            node.children.push_back(std::move(child));
        }
    }
};

// ---- tree plans --------------------------------------------------------------------------------

// The value of `name=` inside `group` ("cost=1.15 rows=9"), up to the next blank or ')'.
std::string groupValue(std::string_view group, std::string_view name)
{
    size_t at = 0;
    // A match counts only at the start or after a blank or parenthesis, so "rows=" is not found
    // inside a longer name. In "(cost=1.15 rows=9" it is found at 11 and the value runs from 16 to
    // the end: "9". A missing name gives an empty string.
    while ((at = group.find(name, at)) != std::string_view::npos) {
        if (at == 0 || group[at - 1] == ' ' || group[at - 1] == '(')
            break;
        ++at;
    }
    if (at == std::string_view::npos)
        return {};
    const size_t b = at + name.size();
    size_t e = b;
    while (e < group.size() && group[e] != ' ' && group[e] != ')')
        ++e;
    return std::string(group.substr(b, e - b));
}

// The word after `marker` in `text` (a table or index name), or empty.
std::string wordAfter(std::string_view text, std::string_view marker)
{
    const size_t at = text.find(marker);
    if (at == std::string_view::npos)
        return {};
    const size_t b = at + marker.size();
    size_t e = b;
    while (e < text.size() && text[e] != ' ')
        ++e;
    return std::string(text.substr(b, e - b));
}

// Also called again with a joined line for a node that was read before: figures found now are
// overwritten, the others keep their value, and the children are not touched.
void readTreeLine(std::string_view line, TPlanNode& node)
{
    node.raw = std::string(line);
    // The operation ends at the earliest figure group, whichever it is. "Table scan on t1
    // (cost=1.15 rows=9)" leaves "Table scan on t1" after trimming.
    size_t cut = line.size();
    for (std::string_view group : {"(cost=", "(actual time=", "(never executed)", "(rows="}) {
        if (const size_t at = line.find(group); at != std::string_view::npos)
            cut = std::min(cut, at);
    }
    node.operation = trim(line.substr(0, cut));
    if (const size_t at = line.find("(cost="); at != std::string_view::npos) {
        // Without a closing parenthesis the count is npos minus `at`, which substr cuts to the
        // rest of the line. Estimated rows are read from this group alone, since the actual group
        // has its own "rows=".
        const std::string_view group = line.substr(at, line.find(')', at) - at);
        node.cost = groupValue(group, "cost=");
        node.rows = groupValue(group, "rows=");
    }
    if (const size_t at = line.find("(actual time="); at != std::string_view::npos) {
        const std::string_view group = line.substr(at, line.find(')', at) - at);
        const std::string time = groupValue(group, "time=");
        // "0.05..0.21" holds the time to the first row and to the last; dots is 4, so the part
        // from 6 on, "0.21", is kept.
        const size_t dots = time.find("..");
        node.actualTimeMs = dots == std::string::npos ? time : time.substr(dots + 2);
        node.actualRows = groupValue(group, "rows=");
        node.loops = groupValue(group, "loops=");
    } else if (line.find("(never executed)") != std::string_view::npos) {
        node.actualRows = "0";
        node.loops = "0";
    }

    const std::string_view op = node.operation;
    struct TAccessPrefix {
        std::string_view prefix;
        std::string_view access;
    };
    constexpr TAccessPrefix kAccess[] = {
        {"Table scan on ", "ALL"},
        {"Index scan on ", "index"},
        {"Covering index scan on ", "index"},
        {"Index range scan on ", "range"},
        {"Covering index range scan on ", "range"},
        {"Single-row index lookup on ", "eq_ref"},
        {"Single-row covering index lookup on ", "eq_ref"},
        {"Index lookup on ", "ref"},
        {"Covering index lookup on ", "ref"},
        {"Full-text index search on ", "fulltext"},
        {"Constant row from ", "const"},
    };
    // No prefix is the start of another, so the order of the table does not matter. "Index lookup
    // on t1 using idx_a (a=5)" gives access "ref", table "t1" and key "idx_a".
    for (const auto& entry : kAccess) {
        if (op.starts_with(entry.prefix)) {
            node.access = std::string(entry.access);
            node.table = wordAfter(op, entry.prefix);
            node.key = wordAfter(op, " using ");
            break;
        }
    }
    node.fullScan = node.access == "ALL";
    node.filesort = op.starts_with("Sort");
    const std::string lowered = lower(op);
    node.temporary =
        lowered.find("temporary") != std::string::npos || op.starts_with("Materialize");
}

} // namespace

// Compares the version with the lowest one accepted for each form. The analyze forms execute the
// statement to measure it. An empty result means that no analyze form is offered for this server;
// a plain explain always gets a command, with the table form as the last resort.
std::optional<TExplainCommand> explainCommand(std::string_view statement, bool isMariaDB,
                                              std::string_view version, bool analyze)
{
    const int64_t number = VersionNumber(version);
    const std::string text(statement);
    if (isMariaDB) {
        if (number >= VersionNumber("10.1.0"))
            return TExplainCommand{(analyze ? "analyze format=json " : "explain format=json ") +
                                       text,
                                   TPlanFormat::Json};
        if (analyze)
            return std::nullopt;
        return TExplainCommand{"explain " + text, TPlanFormat::Table};
    }
    if (analyze) {
        if (number >= VersionNumber("8.0.18"))
            return TExplainCommand{"explain analyze " + text, TPlanFormat::Tree};
        return std::nullopt;
    }
    if (number >= VersionNumber("5.6.5"))
        return TExplainCommand{"explain format=json " + text, TPlanFormat::Json};
    return TExplainCommand{"explain " + text, TPlanFormat::Table};
}

// Decides by the leading keyword and answers true in doubt: for empty input, for a first token
// that is not a word and for verbs it does not list. Opening parentheses are skipped, so "(select
// 1)" is judged by its select.
bool statementMayChangeData(std::string_view statement)
{
    std::vector<std::string> words;
    bool first = true;
    for (const TSqlToken& token : lexSql(statement)) {
        const std::string_view text = statement.substr(token.offset, token.length);
        if (first) {
            if (token.kind == TSqlTokenKind::Blank || token.kind == TSqlTokenKind::Comment ||
                token.kind == TSqlTokenKind::Conditional ||
                (token.kind == TSqlTokenKind::Symbol && text == "("))
                continue;
            if (token.kind != TSqlTokenKind::Word)
                return true;
            first = false;
        }
        if (token.kind == TSqlTokenKind::Word)
            words.push_back(lower(text));
    }
    if (words.empty())
        return true;
    const std::string& verb = words.front();
    if (verb == "select" || verb == "table" || verb == "values")
        return false;
    // The verb alone says nothing here, since a WITH clause can precede a change. Any of the four
    // words counts wherever it stands, so a query that merely calls replace() also gives true.
    if (verb == "with") {
        return std::any_of(words.begin(), words.end(), [](const std::string& w) {
            return w == "insert" || w == "update" || w == "delete" || w == "replace";
        });
    }
    return true;
}

TExplainPlan parseJsonPlan(std::string_view text)
{
    TJsonValue value;
    std::string error;
    if (!readJson(text, value, error))
        return unreadablePlan(text, "The plan is not valid JSON: " + error);
    if (!value.isObject())
        return unreadablePlan(text, "The plan is not a JSON object");
    TExplainPlan plan;
    plan.text = std::string(text);
    plan.root.operation = "Plan";
    // Must get the very text passed to readJson, as the offsets in `value` refer to it.
    TJsonPlanBuilder(text).walkObject(value, plan.root);
    return plan;
}

// Places each line by the column of its arrow: deeper than the last open node makes a child, the
// same column a sibling. The pointers in `open` stay valid because a node's list of children grows
// only after its earlier children have been popped; keep the popping before push_back.
TExplainPlan parseTreePlan(std::string_view text)
{
    TExplainPlan plan;
    plan.text = std::string(text);
    plan.root.operation = "Plan";
    plan.root.raw = plan.text;
    // Open nodes from the root down, each with the column of its "->".
    std::vector<std::pair<size_t, TPlanNode*>> open{{0, &plan.root}};
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        pos = end + 1;
        const size_t indent = line.find_first_not_of(' ');
        if (indent == std::string_view::npos)
            continue;
        if (line.substr(indent, 2) != "->") {
            // A continuation of the line before (a long condition written over several lines).
            if (open.size() == 1)
                return unreadablePlan(text, "The plan is not an explain analyze tree");
            // Read again as one line, so that a wrapped "(actual time=...)" group is found.
            TPlanNode& last = *open.back().second;
            // Built as a separate string, because readTreeLine assigns last.raw while still
            // reading from the line it was given.
            const std::string joined = last.raw + " " + trim(line);
            readTreeLine(joined, last);
            continue;
        }
        // With nodes open at columns 0, 4 and 8, a line at 4 closes 8 and 4 and goes under the
        // node at 0. The root is never popped, so `open.back()` exists and a line at column 0
        // lands under the root.
        while (open.size() > 1 && open.back().first >= indent)
            open.pop_back();
        TPlanNode node;
        readTreeLine(line.substr(indent + 2), node);
        TPlanNode& parent = *open.back().second;
        parent.children.push_back(std::move(node));
        open.emplace_back(indent, &parent.children.back());
    }
    if (plan.root.children.empty())
        return unreadablePlan(text, "The plan is not an explain analyze tree");
    return plan;
}

// Columns are matched by name in any letter case, not by position, and a short row is read as far
// as it goes. The nodes are all direct children of the root, in row order; no rows give a root
// without children and no error.
TExplainPlan parseTablePlan(const std::vector<std::string>& columns,
                            const std::vector<std::vector<std::optional<std::string>>>& rows)
{
    TExplainPlan plan;
    plan.root.operation = "Plan";
    for (const auto& row : rows) {
        TPlanNode node;
        std::string id;
        std::string selectType;
        for (size_t i = 0; i < columns.size() && i < row.size(); ++i) {
            const std::string name = lower(columns[i]);
            const std::string value = row[i].value_or("NULL");
            if (!node.raw.empty())
                node.raw += "\t";
            node.raw += columns[i] + ": " + value;
            // A NULL is shown in the raw text but leaves its field empty, so a NULL key does not
            // look like an index of that name.
            if (!row[i])
                continue;
            if (name == "id")
                id = value;
            else if (name == "select_type")
                selectType = value;
            else if (name == "table")
                node.table = value;
            else if (name == "type")
                node.access = value;
            else if (name == "key")
                node.key = value;
            else if (name == "rows")
                node.rows = value;
            else if (name == "filtered")
                node.filtered = value;
            else {
                if (name == "extra") {
                    node.filesort = value.find("Using filesort") != std::string::npos;
                    node.temporary = value.find("Using temporary") != std::string::npos;
                }
                node.details.emplace_back(columns[i], value);
            }
        }
        // An id of 1 with SIMPLE gives "SIMPLE #1"; a NULL id leaves out the number, and a missing
        // select type gives "Select".
        node.operation = (selectType.empty() ? std::string("Select") : selectType) +
                         (id.empty() ? "" : " #" + id);
        node.fullScan = node.access == "ALL";
        if (!plan.text.empty())
            plan.text += "\n";
        plan.text += node.raw;
        plan.root.children.push_back(std::move(node));
    }
    return plan;
}
