/*
 * Finds what a connection waits for and, when that is a metadata lock, which connections hold it.
 * ReadLockWait works in stages over the probe connection: the state of the waiting connection, the
 * ids of the holders from whatever source the server has, then the process list rows of those ids.
 * An empty answer ends the search with what is known so far. Only the first read hands its error
 * to the caller; a later failure just leaves holders out.
 */
#include "core/cache/lock_wait.h"

#include "core/cache/cache_connection.h"
#include "core/db/my_query.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <set>
#include <string_view>

namespace {

// The rows of `sql` as texts (NULL as empty), in server order; an error leaves none.
std::vector<std::vector<std::string>> readRows(TCacheConnection& session, const std::string& sql,
                                               TMySQLError* error = nullptr)
{
    TQueryResult result;
    session.OpenQuery(sql, result, {.showBusyCursor = false});
    // Handed out before the early return, so the caller can tell a failed read from an empty one.
    if (error)
        *error = result.LogItem.Error;
    std::vector<std::vector<std::string>> rows;
    TMyQuery* data = result.DataSet.get();
    if (IsError(result.LogItem.Error) || !data || !data->active())
        return rows;
    for (data->first(); !data->eof(); data->next()) {
        std::vector<std::string> row;
        for (size_t column = 0; column < data->fieldCount(); ++column) {
            const std::optional<std::string_view> cell = data->valueOf(column);
            row.emplace_back(cell ? std::string(*cell) : std::string());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// A process list id, or nullopt for anything else.
std::optional<uint64_t> parseId(const std::string& text)
{
    uint64_t id = 0;
    // The whole text must be a number that fits: "12a" stops before the end, while an empty text,
    // "-1" or a value beyond 64 bits sets an error code.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return id;
}

bool containsNoCase(std::string_view text, std::string_view part)
{
    if (part.size() > text.size())
        return false;
    for (size_t at = 0; at + part.size() <= text.size(); ++at) {
        size_t i = 0;
        // The casts are needed because tolower is undefined for negative char values.
        while (i < part.size() && std::tolower(static_cast<unsigned char>(text[at + i])) ==
                                      std::tolower(static_cast<unsigned char>(part[i])))
            ++i;
        if (i == part.size())
            return true;
    }
    return false;
}

// The ids of the connections holding the metadata lock `waiting` waits for.
std::set<uint64_t> metadataLockHolders(TCacheConnection& probe, const std::string& waiting)
{
    // `waiting` goes into the SQL as it is and must be plain digits; ReadLockWait makes it from a
    // number.
    std::set<uint64_t> ids;
    std::string sql;
    // Lock tables use performance_schema thread ids, not process list ids, hence the two joins to
    // threads. The operator <=> also matches names that are NULL on both sides, as for locks on a
    // whole schema.
    if (!probe.IsMariaDB() && probe.CompareVersion("8.0.0") >= 0) {
        // The waiting connection's pending lock names the object; whoever holds a granted lock on
        // the same object blocks it.
        sql =
            "select distinct holder.processlist_id"
            " from performance_schema.metadata_locks pending"
            " join performance_schema.threads waiter on waiter.thread_id = pending.owner_thread_id"
            " join performance_schema.metadata_locks granted"
            "   on granted.object_type = pending.object_type"
            "  and granted.object_schema <=> pending.object_schema"
            "  and granted.object_name <=> pending.object_name"
            "  and granted.owner_thread_id <> pending.owner_thread_id"
            " join performance_schema.threads holder on holder.thread_id = granted.owner_thread_id"
            " where pending.lock_status = 'PENDING' and granted.lock_status = 'GRANTED'"
            "   and waiter.processlist_id = " +
            waiting;
    } else if (probe.IsMariaDB() && probe.CompareVersion("10.0.7") >= 0) {
        // Asked first because the table metadata_lock_info exists only with the plugin; a failed
        // read counts as no plugin.
        const auto plugin = readRows(probe, "select 1 from information_schema.plugins"
                                            " where plugin_name = 'METADATA_LOCK_INFO'"
                                            " and plugin_status = 'ACTIVE'");
        if (plugin.empty())
            return ids;
        // The plugin lists granted locks only: a holder is a connection with a lock on a table
        // the waiting statement names.
        sql = "select distinct lock_info.thread_id"
              " from information_schema.metadata_lock_info lock_info"
              " join information_schema.processlist waiter on waiter.id = " +
              waiting +
              " where lock_info.thread_id <> waiter.id and lock_info.table_name <> ''"
              "   and (lock_info.table_schema = waiter.db"
              "        or locate(lock_info.table_schema, waiter.info) > 0)"
              "   and locate(lock_info.table_name, waiter.info) > 0";
    } else {
        return ids;
    }
    for (const auto& row : readRows(probe, sql)) {
        // A NULL id, as background threads have, arrives as an empty text and is skipped.
        if (const std::optional<uint64_t> holder = row.empty() ? std::nullopt : parseId(row[0]))
            ids.insert(*holder);
    }
    return ids;
}

} // namespace

TLockWait ReadLockWait(TCacheConnection& probe, uint64_t waiting, TMySQLError& error)
{
    // Clears what an earlier call may have left in the caller's variable.
    error = {};
    TLockWait wait;
    const std::string id = std::to_string(waiting);
    const auto state = readRows(
        probe, "select state from information_schema.processlist where id = " + id, &error);
    // No row means that the connection has ended or that the account may not see it.
    if (IsError(error) || state.empty() || state[0].empty())
        return wait;
    wait.state = state[0][0];
    // Matching a part of the text covers the states for tables, schemas and other objects alike.
    wait.metadataLock = containsNoCase(wait.state, "metadata lock");
    if (!wait.metadataLock)
        return wait;
    const std::set<uint64_t> holders = metadataLockHolders(probe, id);
    // An empty list would make the next query end in "in ()", a syntax error.
    if (holders.empty())
        return wait;
    std::string list;
    for (uint64_t holder : holders)
        list += (list.empty() ? "" : ", ") + std::to_string(holder);
    for (const auto& row :
         readRows(probe, "select id, user, host, command, info from information_schema.processlist"
                         " where id in (" +
                             list + ") order by id")) {
        // The column order of the query must match the members of TLockHolder. A holder that ended
        // since the previous read has no row and is not listed.
        const std::optional<uint64_t> holder = row.size() < 5 ? std::nullopt : parseId(row[0]);
        if (holder)
            wait.holders.push_back({*holder, row[1], row[2], row[3], row[4]});
    }
    return wait;
}
