/*
 * Fills the trigger lists of a database's cached tables from one query and fetches a single
 * trigger's original create statement on demand. LoadDatabaseTriggers needs the tables in the
 * cache first, because it hands each row to the table it names through TTriggerList::Add. Add also
 * records the owning list, which LoadCreateStatement later uses to reach the table and its
 * session.
 */
#include "core/cache/triggers.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/catalog_rows.h"
#include "core/cache/sql_names.h"
#include "core/shell/text_format.h"

#include <utility>

namespace {

// Column names of a trigger row in "show triggers" and in information_schema.triggers.
struct TTriggerColumns {
    // Both sources are read by the same loop, so each instance must list its names in this order.
    std::string_view table, name, timing, event, statement;
};
constexpr TTriggerColumns kShowColumns{"table", "trigger", "timing", "event", "statement"};
constexpr TTriggerColumns kSchemaColumns{"event_object_table", "trigger_name", "action_timing",
                                         "event_manipulation", "action_statement"};

// Any text other than delete or update counts as insert.
TTriggerEvent parseEvent(std::string_view text)
{
    if (equalsNoCase(text, "delete"))
        return TTriggerEvent::Delete;
    if (equalsNoCase(text, "update"))
        return TTriggerEvent::Update;
    return TTriggerEvent::Insert;
}

} // namespace

// Trims the first line's leading blanks, and the last line's blanks only when it is a bare "end",
// then joins all lines with CRLF. "  begin\n  set @a = 1;\n  end " becomes "begin", "  set @a =
// 1;" and "end"; the inner indentation stays.
std::string CleanTriggerStatement(std::string_view text)
{
    std::vector<std::string_view> lines = splitLines(text);
    if (lines.empty())
        return {};
    lines.front() = trimLeadingBlanks(lines.front());
    const std::string_view last = trimBlanks(lines.back());
    if (equalsNoCase(last, "end"))
        lines.back() = last;
    return joinCrLf(lines);
}

// Returns false on servers before 5.1.21, on an error, or when the row or its column is absent;
// CreateStatement then keeps its earlier value.
bool TTrigger::LoadCreateStatement()
{
    TCacheTable& table = m_owner->Table();
    TCacheConnection& session = table.Session();
    if (session.CompareVersion("5.1.21") < 0)
        return false;
    TQueryResult result;
    session.OpenQuery("show create trigger " + quoteName(table.Database().Name, Name), result);
    bool read = false;
    if (!IsError(result.LogItem.Error) && result.DataSet) {
        TMyQuery& q = *result.DataSet;
        q.first();
        if (!q.eof() && hasField(q, "SQL Original Statement")) {
            CreateStatement = q.asString("SQL Original Statement");
            read = true;
        }
    }
    FreeResult(result);
    return read;
}

TTrigger* TTriggerList::Add(std::string name)
{
    auto trigger = std::make_unique<TTrigger>();
    trigger->Name = std::move(name);
    trigger->m_owner = this;
    return append(std::move(trigger));
}

void LoadDatabaseTriggers(TCacheDatabase& database)
{
    TCacheConnection& session = database.Session();
    // The lists are emptied before the query, so a failed load leaves the tables without triggers
    // instead of with outdated ones.
    for (const auto& table : database.Tables)
        table->Triggers.Clear();

    // The same version bounds decide in AlterTriggerSQL and AlterTriggerEdit whether an order
    // clause is written, so the three must stay in step.
    const bool ordered = serverHas(session, "5.7.2", "10.2.3");
    const std::string sql =
        ordered
            ? "select * from information_schema.triggers where trigger_schema = " +
                  quoteValue(session, database.Name) + " order by event_object_table, action_order"
            : "show triggers from " + quoteName(database.Name);
    TQueryResult result;
    session.OpenQuery(sql, result);
    if (!IsError(result.LogItem.Error) && result.DataSet) {
        const TTriggerColumns& columns = ordered ? kSchemaColumns : kShowColumns;
        const bool definer = session.SupportsTriggerDefiner();
        TMyQuery& q = *result.DataSet;
        for (q.first(); !q.eof(); q.next()) {
            // Rows of tables that are not in the cache are skipped.
            TCacheTable* table = database.Tables.Find(q.asString(columns.table));
            if (!table)
                continue;
            TTrigger* trigger = table->Triggers.Add(q.asString(columns.name));
            trigger->Timing = equalsNoCase(q.asString(columns.timing), "before")
                                  ? TTriggerTiming::Before
                                  : TTriggerTiming::After;
            trigger->Event = parseEvent(q.asString(columns.event));
            if (definer)
                trigger->Definer = q.asString("definer");
            trigger->Statement = CleanTriggerStatement(q.asString(columns.statement));
            // 0 means that the order is unknown, and placeOf then keeps no place.
            trigger->ActionOrder = ordered ? q.asInteger("action_order", 0) : 0;
            trigger->SqlMode = q.asString("sql_mode");
            trigger->CharacterSetClient = q.asString("character_set_client");
            trigger->CollationConnection = q.asString("collation_connection");
            // The two sources spell this column differently, while the other names read directly
            // here are shared.
            trigger->DatabaseCollation =
                q.asString(ordered ? "database_collation" : "Database Collation");
        }
    }
    FreeResult(result);
}
