#include "cache/result_editing.h"

#include "cache/cache_connection.h"
#include "cache/cache_databases.h"
#include "cache/cache_tables.h"
#include "cache/row_data.h"
#include "cache/sql_names.h"
#include "shell/ascii.h"

#include <algorithm>

namespace {

// The item named exactly `name`, else the only one named so without regard to case (servers
// that store names in lower case report them as written in the statement).
template <typename List> auto* findName(const List& list, std::string_view name)
{
    if (auto* item = list.Find(name))
        return item;
    decltype(list.Find(name)) found = nullptr;
    for (const auto& item : list) {
        if (equalsNoCase(item->Name, name)) {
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
        for (size_t j = 0; j < i; ++j) {
            if (equalsNoCase(fields[j].orgName, field.orgName))
                return "The table column " + quoteName(field.orgName) + " appears twice.";
        }
    }
    return {};
}

TResultSource FindResultSource(TCacheConnection& session, const std::vector<TFieldInfo>& fields)
{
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
    explicit TBorrow(const TResultEditor& editor)
        : m_editor(editor)
    {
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
        TBorrow borrow(*this);
        result = m_updates->SetValue(row, m_source.Columns[column], std::move(value));
    }
    if (result.ok()) {
        if (m_touched.size() <= row)
            m_touched.resize(row + 1, false);
        m_touched[row] = true;
    }
    return result;
}

std::optional<std::string_view> TResultEditor::Value(size_t row, size_t column) const
{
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

TApplyResult TResultEditor::ApplyUpdates()
{
    TBorrow borrow(*this);
    return m_updates->ApplyUpdates();
}

void TResultEditor::CancelUpdates()
{
    m_updates->CancelUpdates();
}
