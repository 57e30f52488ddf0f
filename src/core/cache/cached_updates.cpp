/*
 * Holds edits, deletes and inserts beside a dataset that stays as it was read, and later turns
 * them into SQL statements. The list m_changes gives the order of writing and points, by row or
 * insert number, into the containers that hold the values. SetValue and DeleteRow first check that
 * the row can be named, and write builds its statement from the same base values. Once a statement
 * is saved, settle moves its values to m_written or its row to m_gone, so that later statements
 * look for what the table now holds.
 */
#include "core/cache/cached_updates.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/sql_names.h"
#include "core/db/my_connection.h"

#include <algorithm>

namespace {

constexpr const char* kCrLf = "\r\n";

// Used for changes turned down before any statement is sent: Failure carries the text, and the
// other members keep their defaults because the server reported nothing.
TRowWriteResult refused(std::string why)
{
    TRowWriteResult result;
    result.Failure = std::move(why);
    return result;
}

} // namespace

TCachedUpdates::TCachedUpdates(TCacheTable& table, TMyQuery& data)
    : m_table(&table)
    , m_data(&data)
{
}

// A column the dataset lacks gives a negative number, so the result must be tested before it is
// cast to size_t.
int TCachedUpdates::columnIndex(std::string_view column) const
{
    return m_data->fieldIndex(column);
}

std::optional<std::string_view> TCachedUpdates::baseValue(size_t row, size_t column) const
{
    // A value written by an earlier apply wins over the dataset, which still shows the row as
    // read. An entry holding nullopt means that NULL was written, so it ends the lookup here
    // instead of falling through to the old value.
    if (const auto w = m_written.find(row); w != m_written.end()) {
        if (const auto v = w->second.find(column); v != w->second.end())
            return v->second ? std::optional<std::string_view>(*v->second) : std::nullopt;
    }
    if (m_data->rows().isNull(row, column))
        return std::nullopt;
    return m_data->rows().cell(row, column);
}

TRowStatement TCachedUpdates::condition(size_t row, const TValues* replaced) const
{
    // With `replaced` set, the row is named as it will be once those values are written. If a
    // column was read as 5 and is edited to 7, a null `replaced` yields 5 and the edits yield 7.
    // Columns missing from `replaced` give their base value either way.
    return BuildRowCondition(*m_table, *m_data, [&](size_t column) {
        if (replaced) {
            if (const auto v = replaced->find(column); v != replaced->end())
                return v->second ? std::optional<std::string_view>(*v->second) : std::nullopt;
        }
        return baseValue(row, column);
    });
}

TRowWriteResult TCachedUpdates::SetValue(size_t row, std::string_view column,
                                         std::optional<std::string> value)
{
    const int index = columnIndex(column);
    if (index < 0 || row >= m_data->recordCount())
        return refused("There is no column " + quoteName(column) + " in this row.");
    if (IsDeleted(row))
        return refused("The row is deleted.");
    // The condition is built only to learn whether the row can be named; its text is not used.
    // This comes before anything is recorded, so a refusal leaves no half-made edit behind.
    const TRowStatement named = condition(row, nullptr);
    if (!named.ok())
        return refused(named.Refusal);
    // Only the first edit of a row adds an entry to m_changes. Edits of columns 1 and 2 of row 4
    // share one update, placed where the first was made, and a second edit of column 1 replaces
    // the first.
    auto [edit, added] = m_edits.try_emplace(row);
    if (added)
        m_changes.push_back({TKind::Update, row});
    edit->second[static_cast<size_t>(index)] = std::move(value);
    return {};
}

TRowWriteResult TCachedUpdates::DeleteRow(size_t row)
{
    if (row >= m_data->recordCount())
        return refused("There is no such row.");
    // Deleting a row again counts as success and queues no second delete.
    if (IsDeleted(row))
        return {};
    const TRowStatement named = condition(row, nullptr);
    if (!named.ok())
        return refused(named.Refusal);
    // The held edits and their Update entry must go together: write fetches the edits with at(),
    // which throws for an entry whose edits are gone.
    m_edits.erase(row);
    std::erase_if(m_changes,
                  [&](const TChange& c) { return c.kind == TKind::Update && c.row == row; });
    m_deletes.insert(row);
    m_changes.push_back({TKind::Delete, row});
    return {};
}

// The returned number indexes both m_inserts and m_insertDropped, which must grow in step. It
// stays valid until an apply succeeds in full or the changes are cancelled; both empty the
// vectors, and numbering starts at 0 again.
size_t TCachedUpdates::AppendRow()
{
    m_inserts.emplace_back();
    m_insertDropped.push_back(false);
    m_changes.push_back({TKind::Insert, m_inserts.size() - 1});
    return m_inserts.size() - 1;
}

void TCachedUpdates::SetInsertValue(size_t insert, std::string_view column,
                                    std::optional<std::string> value)
{
    // An unknown column or insert number is ignored without a report to the caller.
    const int index = columnIndex(column);
    if (insert < m_inserts.size() && index >= 0)
        m_inserts[insert][static_cast<size_t>(index)] = std::move(value);
}

void TCachedUpdates::DeleteInsert(size_t insert)
{
    if (insert >= m_inserts.size() || m_insertDropped[insert])
        return;
    // The slot is marked, not erased, because queued inserts refer to slots by number: with
    // inserts 0, 1 and 2, dropping 1 must leave the last one at index 2.
    m_insertDropped[insert] = true;
    std::erase_if(m_changes,
                  [&](const TChange& c) { return c.kind == TKind::Insert && c.row == insert; });
}

std::optional<std::string_view> TCachedUpdates::Value(size_t row, size_t column) const
{
    // The returned view points into the stored string, so it must not be kept once that value is
    // edited again, applied or cancelled.
    if (const auto e = m_edits.find(row); e != m_edits.end()) {
        if (const auto v = e->second.find(column); v != e->second.end())
            return v->second ? std::optional<std::string_view>(*v->second) : std::nullopt;
    }
    return baseValue(row, column);
}

std::optional<std::string_view> TCachedUpdates::InsertValue(size_t insert, size_t column) const
{
    if (insert >= m_inserts.size())
        return std::nullopt;
    const auto v = m_inserts[insert].find(column);
    if (v == m_inserts[insert].end() || !v->second)
        return std::nullopt;
    return *v->second;
}

bool TCachedUpdates::IsDeleted(size_t row) const
{
    // m_gone covers rows deleted by an earlier apply: the dataset still lists them, but the table
    // no longer has them.
    return m_deletes.contains(row) || m_gone.contains(row);
}

bool TCachedUpdates::IsModified(size_t row) const
{
    return m_edits.contains(row);
}

bool TCachedUpdates::HasUpdates() const
{
    return !m_changes.empty();
}

TRowWriteResult TCachedUpdates::write(const TChange& change)
{
    const TCacheTable& table = *m_table;
    const std::string target = quoteName(table.Database().Name, table.Name);
    TRowStatement statement;
    if (change.kind == TKind::Insert) {
        std::string columns;
        std::string values;
        // Columns and values are built in the same pass, so their lists always match. An insert
        // given no values produces two empty lists, which MySQL accepts as a row made of defaults
        // only.
        for (const auto& [index, value] : m_inserts[change.row]) {
            const std::string& name = m_data->fields()[index].name;
            if (!columns.empty()) {
                columns += ", ";
                values += ", ";
            }
            columns += quoteName(name);
            values += RowValueToSQL(table, *m_data, name, value);
        }
        statement.Text =
            "insert into " + target + " (" + columns + ")" + kCrLf + "values (" + values + ")";
        return ExecuteRowWrite(table.Session(), statement);
    }
    // The row is named by its base values, not its held edits, because the table does not have the
    // edits yet.
    statement = condition(change.row, nullptr);
    if (!statement.ok())
        return refused(statement.Refusal);
    const std::string where = statement.Text;
    if (change.kind == TKind::Delete) {
        statement.Text = "delete from " + target + kCrLf + "where " + where + kCrLf + "limit 1";
        return ExecuteRowWrite(table.Session(), statement);
    }
    const TValues& edits = m_edits.at(change.row);
    std::string assignments;
    for (const auto& [index, value] : edits) {
        const std::string& name = m_data->fields()[index].name;
        if (!assignments.empty())
            assignments += ", ";
        assignments += quoteName(name) + " = " + RowValueToSQL(table, *m_data, name, value);
    }
    statement.Text = "update " + target + kCrLf + "set " + assignments + kCrLf + "where " + where +
                     kCrLf + "limit 1";
    // After the update the old values may no longer find the row, so the recheck counts rows by
    // the edited values.
    statement.Recheck =
        "select count(*) from " + target + " where " + condition(change.row, &edits).Text;
    return ExecuteRowWrite(table.Session(), statement);
}

TApplyResult TCachedUpdates::Post()
{
    // With CachedUpdates on, the empty result reads as success and the changes wait for
    // ApplyUpdates.
    if (m_data->CachedUpdates)
        return {};
    return ApplyUpdates();
}

// Call this only once the change is known to be saved. It does not touch m_changes, so the caller
// removes the entry itself.
void TCachedUpdates::settle(const TChange& change)
{
    switch (change.kind) {
    case TKind::Update:
        // Values are merged column by column, which keeps what earlier applies wrote to other
        // columns of the row.
        for (auto& [index, value] : m_edits[change.row])
            m_written[change.row][index] = std::move(value);
        m_edits.erase(change.row);
        break;
    case TKind::Delete:
        m_deletes.erase(change.row);
        m_gone.insert(change.row);
        break;
    case TKind::Insert:
        // An insert has no dataset row to attach written values to; the mark only makes
        // IsInsertHeld answer false.
        m_insertDropped[change.row] = true;
        break;
    }
}

namespace {

// One fixed name is enough, since MySQL replaces an earlier savepoint of the same name.
constexpr const char* kSavepoint = "tessaly_apply";

} // namespace

// Nothing is settled until the commit or release has succeeded, so after any failure the held
// changes are exactly as before and the apply can be repeated.
TApplyResult TCachedUpdates::applyAtomically()
{
    TCacheConnection& session = m_table->Session();
    TApplyResult result;
    result.StillHeld = m_changes.size();
    // Inside the session's own transaction a savepoint keeps that transaction open and in the
    // user's hands; otherwise the apply is a transaction of its own.
    const bool nested = session.Connection && session.Connection->inTransaction();
    // Starting a transaction would implicitly commit one that is already open, hence the savepoint
    // in that case.
    const std::string begin =
        nested ? std::string("savepoint ") + kSavepoint : std::string("start transaction");
    // Nothing has been written at this point, so there is nothing to undo and RolledBack stays
    // false.
    if (const TMySQLError error = session.Execute(begin).Error; IsError(error)) {
        result.Failed.Error = error;
        result.Failed.Failure = error.Message;
        return result;
    }
    const auto undo = [&] {
        session.Execute(nested ? std::string("rollback to savepoint ") + kSavepoint
                               : std::string("rollback"));
        result.RolledBack = true;
    };
    for (const TChange& change : m_changes) {
        result.Failed = write(change);
        if (!result.Failed.ok()) {
            // A lost connection has ended the transaction on the server already; the rollback
            // then runs on the new session and undoes nothing, which is what it must do.
            undo();
            return result;
        }
    }
    const std::string end =
        nested ? std::string("release savepoint ") + kSavepoint : std::string("commit");
    const TMySQLError ended = session.Execute(end).Error;
    if (IsError(ended)) {
        result.Failed.Error = ended;
        result.Failed.Failure = ended.Message;
        // A commit whose answer was lost may have been saved or not: the changes stay held, and
        // the text says that nobody can tell.
        if (!nested && isConnectionLost(ended.Number))
            result.CommitUnknown = true;
        else
            undo();
        return result;
    }
    // settle indexes m_insertDropped by insert number, so the vectors may be cleared only after
    // this loop.
    for (const TChange& change : m_changes)
        settle(change);
    result.Applied = m_changes.size();
    result.StillHeld = 0;
    m_changes.clear();
    m_inserts.clear();
    m_insertDropped.clear();
    return result;
}

TApplyResult TCachedUpdates::ApplyUpdates()
{
    // One change is one statement, atomic on any engine.
    if (m_changes.size() > 1 && EngineCanRollBack(m_table->Engine))
        return applyAtomically();
    TApplyResult result;
    while (!m_changes.empty()) {
        // This is a copy because the erase below invalidates a reference to the front element, and
        // settle still needs the change.
        const TChange change = m_changes.front();
        result.Failed = write(change);
        if (!result.Failed.ok()) {
            // If the second of three changes fails, Applied is 1 and StillHeld is 2. The insert
            // vectors are not cleared on this path, because the inserts still queued index into
            // them.
            result.StillHeld = m_changes.size();
            return result;
        }
        ++result.Applied;
        m_changes.erase(m_changes.begin());
        settle(change);
    }
    m_inserts.clear();
    m_insertDropped.clear();
    return result;
}

std::string ApplyOutcomeText(const TApplyResult& result)
{
    if (result.ok())
        return {};
    const auto changes = [](size_t n) {
        return std::to_string(n) + (n == 1 ? " change" : " changes");
    };
    // The unknown commit and the rollback come first because Applied is 0 for both, and the plain
    // "Nothing was saved" text below would otherwise answer for them.
    if (result.CommitUnknown)
        return "The connection was lost while the " + changes(result.StillHeld) +
               " were committed: they may or may not be saved. They stay held; read the table "
               "again to see what it holds.";
    if (result.RolledBack)
        return "Nothing of this apply was saved: it was undone, and all " +
               changes(result.StillHeld) + " stay held.";
    if (result.Applied == 0)
        return "Nothing was saved: the " + changes(result.StillHeld) + " stay held.";
    return changes(result.Applied) + (result.Applied == 1 ? " was" : " were") +
           " saved (the table cannot undo them); the failed change and every one after it (" +
           changes(result.StillHeld) + ") stay held.";
}

void TCachedUpdates::CancelUpdates()
{
    // m_written and m_gone stay, because they describe what earlier applies left in the table.
    // Without them, later statements would look for outdated values.
    m_changes.clear();
    m_edits.clear();
    m_deletes.clear();
    m_inserts.clear();
    m_insertDropped.clear();
}
