/*
 * Finds a condition that names one row of a table, runs row writes and checks that exactly one row
 * changed, and builds the select list for reading rows. BuildRowCondition takes the first key
 * whose columns can all be compared exactly and falls back to every column when the table has no
 * key that names a row. ExecuteRowWrite returns a refused statement unrun and otherwise asks the
 * server for the number of changed rows. RowSelectList shortens large columns to a label, so
 * RowValueToSQL must take their type from the table.
 */
#include "core/cache/row_data.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/sql_names.h"
#include "core/shell/ascii.h"
#include "core/sql/value_format.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace {

constexpr const char* kCrLf = "\r\n";

const TCacheField* fieldNamed(const TCacheTable& table, std::string_view name)
{
    for (const auto& field : table.Fields) {
        if (equalsNoCase(field->Name, name))
            return field.get();
    }
    return nullptr;
}

bool isSpatialType(std::string_view typeName)
{
    // Compared as given, so the type name must be in lower case.
    static constexpr std::string_view kSpatial[] = {
        "geometry",        "point",        "linestring",         "polygon",       "multipoint",
        "multilinestring", "multipolygon", "geometrycollection", "geomcollection"};
    return std::find(std::begin(kSpatial), std::end(kSpatial), typeName) != std::end(kSpatial);
}

// Why `column` cannot be compared exactly in a condition; empty when it can.
std::string whyNotComparable(const TCacheTable& table, const TMyQuery& data,
                             std::string_view column, std::string_view leftOut)
{
    const std::string quoted = quoteName(column);
    if (!leftOut.empty() && equalsNoCase(column, leftOut))
        return "the column " + quoted + " is left out";
    const TCacheField* field = fieldNamed(table, column);
    if (!field)
        return "the column " + quoted + " is not known";
    if (field->IsBlob() || field->IsText() || field->TypeName == "json")
        return "the BLOB/TEXT column " + quoted + " cannot be compared";
    // The text of a float need not convert back to the stored value, so an equality could miss the
    // very row it was read from.
    if (field->DataType == TColumnType::Float || field->DataType == TColumnType::Double)
        return "the floating-point column " + quoted + " cannot be compared exactly";
    if (isSpatialType(field->TypeName))
        return "the spatial column " + quoted + " cannot be compared";
    const int index = data.fieldIndex(column);
    if (index < 0)
        return "the column " + quoted + " is not in the rows read";
    // The kind in the rows read is tested too, since a select expression under the column's name
    // can have a different one.
    const TFieldKind kind = data.fields()[static_cast<size_t>(index)].kind;
    if (kind == TFieldKind::Float || kind == TFieldKind::Geometry || kind == TFieldKind::Blob ||
        kind == TFieldKind::Text)
        return "the column " + quoted + " cannot be compared exactly";
    return {};
}

// Column names of `index`, or empty when a part is an expression.
std::vector<std::string> indexColumns(const TCacheIndex& index)
{
    std::vector<std::string> names;
    for (const TCacheIndexField& part : index.Columns) {
        // One expression discards the whole index, because the remaining columns alone need not be
        // unique.
        if (part.Name.empty())
            return {};
        names.push_back(part.Name);
    }
    return names;
}

bool allNotNull(const TCacheTable& table, const std::vector<std::string>& columns)
{
    // The empty test matters: all_of is true for an empty list, and an index with an expression
    // part arrives here as one.
    return !columns.empty() && std::all_of(columns.begin(), columns.end(), [&](const auto& c) {
        const TCacheField* field = fieldNamed(table, c);
        return field && !field->Nullable;
    });
}

// The keys that name one row, best first: the primary key, then unique keys whose columns are
// all NOT NULL (a NULL value never makes a unique key match once).
std::vector<std::vector<std::string>> rowKeys(const TCacheTable& table)
{
    std::vector<std::vector<std::string>> keys;
    // Not checked for nullable columns, since MySQL makes the columns of a primary key NOT NULL.
    if (const TCacheIndex* primary = table.Indexes.PrimaryKey()) {
        auto columns = indexColumns(*primary);
        if (!columns.empty())
            keys.push_back(std::move(columns));
    }
    for (const auto& index : table.Indexes) {
        if (index->Kind != TIndexKind::Unique)
            continue;
        auto columns = indexColumns(*index);
        if (allNotNull(table, columns))
            keys.push_back(std::move(columns));
    }
    return keys;
}

} // namespace

std::vector<std::string> rowKeyColumns(const TCacheTable& table)
{
    // The best key by rank alone; whether its columns can be compared is tested only in
    // BuildRowCondition.
    auto keys = rowKeys(table);
    return keys.empty() ? std::vector<std::string>() : std::move(keys.front());
}

std::optional<int64_t> queryInteger(TCacheConnection& session, const std::string& sql,
                                    TMySQLError& error)
{
    TQueryResult result;
    session.OpenQuery(sql, result);
    error = result.LogItem.Error;
    std::optional<int64_t> number;
    if (!IsError(error) && result.DataSet && result.DataSet->recordCount() > 0 &&
        result.DataSet->fieldCount() > 0) {
        if (const auto text = result.DataSet->valueOf(0)) {
            int64_t value = 0;
            // The whole text must be a number in range: "12" gives 12, while "1.5" stops at the
            // point and gives nullopt.
            const auto [end, ec] =
                std::from_chars(text->data(), text->data() + text->size(), value);
            if (ec == std::errc() && end == text->data() + text->size())
                number = value;
        }
    }
    FreeResult(result);
    return number;
}

TRowStatement BuildRowCondition(const TCacheTable& table, const TMyQuery& data,
                                const TRowValueOf& valueOf, std::string_view leftOut)
{
    TRowStatement condition;
    std::vector<std::string> columns;
    std::string why;
    // A key is dropped at its first unsuitable column; why then keeps the reason from the last key
    // tried.
    for (const auto& key : rowKeys(table)) {
        why.clear();
        for (const std::string& column : key) {
            why = whyNotComparable(table, data, column, leftOut);
            if (!why.empty())
                break;
        }
        if (why.empty()) {
            columns = key;
            break;
        }
    }
    // A key that failed leaves why set, and the fallback is skipped: it would include the same
    // column and fail for the same reason.
    if (columns.empty()) {
        // No usable key: every column names the row, and each one must take part.
        if (why.empty()) {
            for (const auto& field : table.Fields) {
                why = whyNotComparable(table, data, field->Name, leftOut);
                if (!why.empty())
                    break;
                columns.push_back(field->Name);
            }
        }
        if (!why.empty() || columns.empty()) {
            condition.Refusal = "The row cannot be identified: the table has no usable primary or "
                                "not-null unique key, and " +
                                (why.empty() ? std::string("it has no columns") : why) + ".";
            return condition;
        }
    }
    const TMyConnection* connection = table.Session().Connection.get();
    for (const std::string& column : columns) {
        // Not negative: whyNotComparable has refused columns missing from the rows read.
        const size_t index = static_cast<size_t>(data.fieldIndex(column));
        const std::optional<std::string_view> value = valueOf(index);
        if (!condition.Text.empty())
            condition.Text += " and ";
        // In SQL, "= null" is never true, so NULL needs its own form. For columns a and b with b
        // NULL, the text is an equality for a, then " and ", then "is null" for b.
        if (!value)
            condition.Text += "(" + quoteName(column) + " is null)";
        else
            condition.Text += "(" + quoteName(column) + " = " +
                              FieldToSQL(data.fields()[index], value, true, false, connection) +
                              ")";
    }
    return condition;
}

std::string RowValueToSQL(const TCacheTable& table, const TMyQuery& data, std::string_view column,
                          std::optional<std::string_view> value)
{
    TFieldInfo info;
    info.name = std::string(column);
    const TCacheField* field = fieldNamed(table, column);
    // The table's definition goes first for large columns: after RowSelectList the cell is a
    // concat label, whose field description is not that of the column.
    if (field && field->IsBlob()) {
        info.kind = TFieldKind::Blob;
        info.charsetNr = 63;
    } else if (field && (field->IsText() || field->TypeName == "json")) {
        info.kind = TFieldKind::Text;
    } else if (const int index = data.fieldIndex(column); index >= 0) {
        info = data.fields()[static_cast<size_t>(index)];
    }
    return FieldToSQL(info, value, true, false, table.Session().Connection.get());
}

TRowWriteResult ExecuteRowWrite(TCacheConnection& session, const TRowStatement& statement)
{
    TRowWriteResult result;
    if (!statement.ok()) {
        result.Failure = statement.Refusal;
        return result;
    }
    result.Error = session.Execute(statement.Text).Error;
    if (IsError(result.Error)) {
        result.Failure = result.Error.Message;
        return result;
    }
    // Must directly follow the write on the same session, since row_count() reports on the
    // previous statement. It gives -1 after a select, hence the test for a negative number.
    const auto changed = queryInteger(session, "select row_count()", result.Error);
    if (!changed || *changed < 0) {
        result.Failure = IsError(result.Error) ? result.Error.Message
                                               : "The number of changed rows could not be read.";
        return result;
    }
    result.ChangedRows = static_cast<uint64_t>(*changed);
    if (*changed == 1)
        return result;
    if (*changed > 1) {
        result.Failure =
            "The statement changed " + std::to_string(*changed) + " rows instead of one.";
        return result;
    }
    // MySQL can count 0 for an update that sets the values already there. Writing 'a' over 'a'
    // changes 0 rows; a Recheck that then counts 1 marks the result Unchanged and leaves Failure
    // empty.
    if (!statement.Recheck.empty()) {
        const auto holding = queryInteger(session, statement.Recheck, result.Error);
        if (IsError(result.Error)) {
            result.Failure = result.Error.Message;
            return result;
        }
        if (holding && *holding > 0) {
            result.Unchanged = true;
            return result;
        }
    }
    result.Failure = "No row matched: the row was changed or deleted since it was read.";
    return result;
}

// --- TCacheTable: row data ---

std::string TCacheTable::RowSelectList() const
{
    const bool anyLarge = std::any_of(Fields.begin(), Fields.end(),
                                      [](const auto& f) { return f->IsBlob() || f->IsText(); });
    if (!anyLarge)
        return "select * ";
    std::string list = std::string("select") + kCrLf;
    for (size_t i = 0; i < Fields.Count(); ++i) {
        const TCacheField& field = *Fields.Items(i);
        const std::string name = quoteName(field.Name);
        if (field.IsBlob() || field.IsText()) {
            const std::string label = field.IsBlob() ? "BLOB" : "TEXT";
            // The sizes step by 1024 and the tests are strict: 1536 bytes give "BLOB: 1.5 KB",
            // exactly 1024 give "BLOB: 1024 B", NULL gives "BLOB: (null)". The alias keeps the
            // column's name, so a lookup by name still finds it.
            list += "concat('" + label + ": ', if(" + name + " is null, '(null)', if(length(" +
                    name + ") > 1024*1024, concat(format(length(" + name +
                    ") / (1024*1024), 1), ' MB'), if(length(" + name +
                    ") > 1024, concat(format(length(" + name +
                    ") / 1024, 1), ' KB'), concat(length(" + name + "), ' B'))))) as " + name;
        } else {
            list += name;
        }
        // A space ends the last column in place of the comma, so that a from clause can follow.
        list += i + 1 < Fields.Count() ? "," : " ";
        list += kCrLf;
    }
    list += kCrLf;
    return list;
}
