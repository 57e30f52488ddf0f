#pragma once

#include "core/db/mysql_error.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TCacheConnection;
class TCacheTable;
class TMyQuery;

// A statement (or condition) on one row of a table, or the reason why the row cannot be named
// safely. A row is named by its primary key; else by a unique key whose columns are all NOT NULL;
// else by all its columns, and then only when every column can be compared exactly (BLOB, TEXT,
// floating-point and spatial columns cannot, and neither can a column the rows do not hold).
struct TRowStatement {
    // The SQL text (or the condition); empty when refused.
    std::string Text;
    // For a key-based update: a count of the rows that hold the written values under the same
    // key, which tells "the value was already there" from "no row matched" (see ExecuteRowWrite).
    std::string Recheck;
    // Why the row cannot be named; empty when Text is usable.
    std::string Refusal;

    bool ok() const { return Refusal.empty(); }
};

// The values of one row, by result column of the row dataset: nullopt is NULL.
using TRowValueOf = std::function<std::optional<std::string_view>(size_t column)>;

// The columns of the best key that names one row of `table`: its primary key, else the first
// unique key whose columns are all NOT NULL; empty when there is none. Fields and indexes of the
// table must be loaded.
std::vector<std::string> rowKeyColumns(const TCacheTable& table);

// The condition that names the row whose values `valueOf` gives, in the columns of `data`
// (the table's row dataset). `leftOut` names a column (any case) to leave out; a row named by all
// its columns is then refused, since the rest may match several rows. Fields and indexes of the
// table must be loaded.
TRowStatement BuildRowCondition(const TCacheTable& table, const TMyQuery& data,
                                const TRowValueOf& valueOf, std::string_view leftOut = {});

// The SQL literal of `value` for the table column `column`, as the row dataset `data` delivers
// that column (large objects by the table's column type, since the dataset holds their summary).
std::string RowValueToSQL(const TCacheTable& table, const TMyQuery& data, std::string_view column,
                          std::optional<std::string_view> value);

// The integer in the first column of the first row of `sql`'s result; nullopt when the statement
// failed (the error in `error`) or gave no integer.
std::optional<int64_t> queryInteger(TCacheConnection& session, const std::string& sql,
                                    TMySQLError& error);

// What a key-based write did.
struct TRowWriteResult {
    // The server error of the statement or of its checks; Number 0 when they ran.
    TMySQLError Error;
    // Rows the statement changed, as the server counts them.
    uint64_t ChangedRows = 0;
    // True when an update changed no row because the row already held the written values.
    bool Unchanged = false;
    // Empty on success; otherwise the text to show: the server error, "no row matched" or
    // "more than one row changed".
    std::string Failure;

    bool ok() const { return Failure.empty(); }
};

// Runs a statement that must change exactly one row (a key-based update, delete or insert) and
// reports the changed-row count read with "select row_count()" right after it. When an update
// changed no row and `statement.Recheck` is set, the recheck count tells whether the row holds
// the written values already (success, Unchanged) or no row matched (failure): the connection
// reports changed, not matched, rows. Any other count than 1 is a failure.
TRowWriteResult ExecuteRowWrite(TCacheConnection& session, const TRowStatement& statement);
