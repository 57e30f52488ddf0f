/*
 * Decides whether a query result shows rows of a single table that can be written back, then holds
 * and applies edits to those rows. FindResultSource does the judging and yields the table and its
 * column names, from which a TResultEditor is built. The editor hands changes to TCachedUpdates,
 * working on the result itself or, when columns carry aliases, on a second dataset with the
 * table's names. Rows live in the result between calls; TBorrow moves them to the second dataset
 * for the calls that need them there.
 */
#include "core/cache/result_editing.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/row_data.h"
#include "core/cache/sql_names.h"
#include "core/shell/ascii.h"

#include <algorithm>

namespace {

// The item named exactly `name`, else the only one named so without regard to case (servers
// that store names in lower case report them as written in the statement).
template <typename List> auto* findName(const List& list, std::string_view name)
{
    // An exact match wins, so a server that keeps both Orders and orders apart is served by the
    // name as written.
    if (auto* item = list.Find(name))
        return item;
    decltype(list.Find(name)) found = nullptr;
    for (const auto& item : list) {
        if (equalsNoCase(item->Name, name)) {
            // With Orders and ORDERS in the list, orders fits both: null is returned rather than
            // an arbitrary one.
            if (found)
                return decltype(found)(nullptr);
            found = item.get();
        }
    }
    return found;
}

TResultSource refused(std::string why)
{
    TResultSource source;
    source.Refusal = std::move(why);
    return source;
}

} // namespace

std::string ResultColumnsRefusal(const std::vector<TFieldInfo>& fields)
{
    if (fields.empty())
        return "The result has no columns.";
    const TFieldInfo& first = fields.front();
    for (size_t i = 0; i < fields.size(); ++i) {
        const TFieldInfo& field = fields[i];
        if (field.orgTable.empty() || field.orgName.empty() || field.database.empty())
            return "The column " + quoteName(field.name) + " is not a column of a table.";
        if (field.database != first.database || field.orgTable != first.orgTable)
            return "The result joins the tables " + quoteName(first.database, first.orgTable) +
                   " and " + quoteName(field.database, field.orgTable) + ".";
        // Compares with the columns before this one. In "select id, id as x" two cells would stand
        // for one table column, and edits to them could disagree.
        for (size_t j = 0; j < i; ++j) {
            if (equalsNoCase(fields[j].orgName, field.orgName))
                return "The table column " + quoteName(field.orgName) + " appears twice.";
        }
    }
    return {};
}

TResultSource FindResultSource(TCacheConnection& session, const std::vector<TFieldInfo>& fields)
{
    // Judged before the cache is touched, so a join or an expression is refused without running a
    // statement.
    if (std::string why = ResultColumnsRefusal(fields); !why.empty())
        return refused(std::move(why));
    const std::string& databaseName = fields.front().database;
    const std::string& tableName = fields.front().orgTable;
    const std::string quotedTable = quoteName(databaseName, tableName);

    session.Databases->Load();
    TCacheDatabase* database = findName(*session.Databases, databaseName);
    if (!database)
        return refused("The database " + quoteName(databaseName) + " is not known.");
    database->Tables.Load(false);
    TCacheTable* table = findName(database->Tables, tableName);
    if (!table)
        return refused("The table " + quotedTable + " is not known.");
    if (table->Kind != TTableKind::BaseTable && table->Kind != TTableKind::Temporary)
        return refused(quotedTable + " is a view.");
    table->LoadFields();
    table->LoadIndexes();

    TResultSource source;
    // BuildRowCondition looks columns up by name, so the probe must carry the table's names
    // instead of the aliases.
    std::vector<TFieldInfo> named = fields;
    for (size_t i = 0; i < fields.size(); ++i) {
        const TCacheField* column = findName(table->Fields, fields[i].orgName);
        if (!column)
            return refused("The table " + quotedTable + " has no column " +
                           quoteName(fields[i].orgName) + ".");
        source.Columns.push_back(column->Name);
        source.Writable.push_back(column->Generated == TGeneratedKind::None);
        named[i].name = column->Name;
    }
    // A condition built for a row of nulls tells whether the columns of the result name a row.
    TMyQuery probe;
    probe.setFields(std::move(named));
    // The choice of columns depends on the keys and column types, not on cell values, so nulls do
    // and the condition's text is discarded.
    const TRowStatement condition =
        BuildRowCondition(*table, probe, [](size_t) { return std::optional<std::string_view>(); });
    if (!condition.ok())
        return refused(condition.Refusal);
    source.Table = table;
    return source;
}

// ---- TResultEditor ----

class TResultEditor::TBorrow {
public:
    // Without aliases there is no m_named and a borrow does nothing. Borrows must not nest: the
    // inner one would return the rows when it ends, while the outer one still needs them in
    // m_named.
    explicit TBorrow(const TResultEditor& editor)
        : m_editor(editor)
    {
        // m_named holds no rows between borrows, so appending keeps row numbers equal to those of
        // the result.
        if (m_editor.m_named)
            m_editor.m_named->appendRows(m_editor.m_data->takeRows());
    }
    ~TBorrow()
    {
        if (m_editor.m_named)
            m_editor.m_data->appendRows(m_editor.m_named->takeRows());
    }
    TBorrow(const TBorrow&) = delete;
    TBorrow& operator=(const TBorrow&) = delete;

private:
    const TResultEditor& m_editor;
};

TResultEditor::TResultEditor(TResultSource source, TMyQuery& data)
    : m_source(std::move(source))
    , m_data(&data)
{
    const std::vector<TFieldInfo>& fields = data.fields();
    bool renamed = false;
    for (size_t i = 0; i < fields.size() && i < m_source.Columns.size(); ++i)
        renamed = renamed || fields[i].name != m_source.Columns[i];
    TMyQuery* target = m_data;
    if (renamed) {
        std::vector<TFieldInfo> named = fields;
        for (size_t i = 0; i < named.size() && i < m_source.Columns.size(); ++i)
            named[i].name = m_source.Columns[i];
        m_named = std::make_unique<TMyQuery>(data.connection());
        m_named->CachedUpdates = true;
        m_named->setFields(std::move(named));
        target = m_named.get();
    }
    // m_updates is declared after m_named and so is destroyed before the dataset it was built on.
    m_updates = std::make_unique<TCachedUpdates>(*m_source.Table, *target);
}

TResultEditor::~TResultEditor() = default;

bool TResultEditor::IsWritable(size_t column) const
{
    return column < m_source.Writable.size() && m_source.Writable[column];
}

TRowWriteResult TResultEditor::SetValue(size_t row, size_t column, std::optional<std::string> value)
{
    if (!IsWritable(column)) {
        TRowWriteResult result;
        result.Failure = column < m_source.Columns.size()
                             ? "The column " + quoteName(m_source.Columns[column]) +
                                   " is generated and cannot be written."
                             : "There is no such column.";
        return result;
    }
    TRowWriteResult result;
    {
        // The inner block ends the borrow, so the rows are back in the result before anything else
        // runs.
        TBorrow borrow(*this);
        result = m_updates->SetValue(row, m_source.Columns[column], std::move(value));
    }
    if (result.ok()) {
        // Grown on demand because the result may gain rows: with 3 flags held, an edit of row 7
        // makes 8.
        if (m_touched.size() <= row)
            m_touched.resize(row + 1, false);
        m_touched[row] = true;
    }
    return result;
}

std::optional<std::string_view> TResultEditor::Value(size_t row, size_t column) const
{
    // Untouched rows are read straight from the result, without moving rows. For the others, the
    // view stays usable after the borrow ends since the cell blocks change owner but are not
    // copied.
    if (row < m_touched.size() && m_touched[row]) {
        TBorrow borrow(*this);
        return m_updates->Value(row, column);
    }
    return m_data->rows().isNull(row, column) ? std::nullopt
                                              : std::optional(m_data->rows().cell(row, column));
}

bool TResultEditor::IsModified(size_t row) const
{
    return m_updates->IsModified(row);
}

bool TResultEditor::HasUpdates() const
{
    return m_updates->HasUpdates();
}

TRowWriteResult TResultEditor::DeleteRow(size_t row)
{
    TRowWriteResult result;
    {
        TBorrow borrow(*this);
        result = m_updates->DeleteRow(row);
    }
    // Edits of the row are dropped: its cells read through the changes (as read, or written).
    if (result.ok()) {
        if (m_touched.size() <= row)
            m_touched.resize(row + 1, false);
        m_touched[row] = true;
    }
    return result;
}

bool TResultEditor::IsDeleted(size_t row) const
{
    return m_updates->IsDeleted(row);
}

size_t TResultEditor::AppendRow()
{
    // Callers count positions in m_inserts, while its values are the numbers m_updates gave. If it
    // holds 4, 5, 6 and position 0 is deleted, position 0 then means 5.
    m_inserts.push_back(m_updates->AppendRow());
    return m_inserts.size() - 1;
}

TRowWriteResult TResultEditor::SetInsertValue(size_t insert, size_t column,
                                              std::optional<std::string> value)
{
    TRowWriteResult result;
    if (insert >= m_inserts.size()) {
        result.Failure = "There is no such new row.";
        return result;
    }
    if (!IsWritable(column)) {
        result.Failure = column < m_source.Columns.size()
                             ? "The column " + quoteName(m_source.Columns[column]) +
                                   " is generated and cannot be written."
                             : "There is no such column.";
        return result;
    }
    m_updates->SetInsertValue(m_inserts[insert], m_source.Columns[column], std::move(value));
    return result;
}

std::optional<std::string_view> TResultEditor::InsertValue(size_t insert, size_t column) const
{
    if (insert >= m_inserts.size())
        return std::nullopt;
    return m_updates->InsertValue(m_inserts[insert], column);
}

bool TResultEditor::HasInsertValue(size_t insert, size_t column) const
{
    return insert < m_inserts.size() && m_updates->HasInsertValue(m_inserts[insert], column);
}

void TResultEditor::DeleteInsert(size_t insert)
{
    if (insert >= m_inserts.size())
        return;
    m_updates->DeleteInsert(m_inserts[insert]);
    m_inserts.erase(m_inserts.begin() + static_cast<std::ptrdiff_t>(insert));
}

TApplyResult TResultEditor::ApplyUpdates()
{
    // The values of the new rows, taken before the apply forgets the ones it writes.
    const size_t columns = m_data->fieldCount();
    std::vector<std::vector<std::optional<std::string>>> given;
    for (size_t insert = 0; insert < m_inserts.size(); ++insert) {
        auto& row = given.emplace_back();
        for (size_t column = 0; column < columns; ++column) {
            const auto value = InsertValue(insert, column);
            // Copied, as the view may point into storage the apply releases. NULL and no value
            // both become nullopt here.
            row.push_back(value ? std::optional<std::string>(*value) : std::nullopt);
        }
    }
    TApplyResult result;
    {
        TBorrow borrow(*this);
        result = m_updates->ApplyUpdates();
    }
    TRowStore written;
    written.reset(columns);
    std::vector<size_t> held;
    for (size_t insert = 0; insert < m_inserts.size(); ++insert) {
        // After a failure, only rows that m_updates no longer holds count as written. If the
        // second of three new rows fails, the first joins the result and the other two become new
        // rows 0 and 1.
        if (result.ok() || !m_updates->IsInsertHeld(m_inserts[insert])) {
            std::vector<const char*> cells;
            std::vector<unsigned long> lengths;
            for (const auto& value : given[insert]) {
                // A null pointer marks NULL; an empty string has a non-null pointer and length 0.
                // The pointers lead into given, which must not change before the append.
                cells.push_back(value ? value->data() : nullptr);
                lengths.push_back(value ? static_cast<unsigned long>(value->size()) : 0);
            }
            written.append(cells.data(), lengths.data());
        } else {
            held.push_back(m_inserts[insert]);
        }
    }
    m_inserts = std::move(held);
    // Done after the borrow has ended: in an aliased result, rows appended during it would end up
    // in front of the returned ones.
    if (written.rowCount() > 0)
        m_data->appendRows(std::move(written));
    return result;
}

void TResultEditor::CancelUpdates()
{
    // m_touched is kept, because values written by an earlier apply are still read through
    // m_updates and not from the result.
    m_updates->CancelUpdates();
    m_inserts.clear();
}
