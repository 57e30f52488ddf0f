#pragma once

#include "core/cache/cached_updates.h"
#include "core/db/my_query.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TCacheConnection;
class TCacheTable;

// Why a result set cannot be edited, judged from its column descriptions alone (no statement
// runs): empty when every column is a plain column of one and the same table, each table column
// at most once. Results of a join, with an expression, an aggregate or a literal are read-only.
std::string ResultColumnsRefusal(const std::vector<TFieldInfo>& fields);

// The base table whose rows a result set shows, found in the session's schema cache.
struct TResultSource {
    // The table the edits go to; null when the result is read-only.
    TCacheTable* Table = nullptr;
    // Per result column: the table column it shows.
    std::vector<std::string> Columns;
    // Per result column: whether a new value may be written (generated columns may not).
    std::vector<bool> Writable;
    // Why the result is read-only; empty when Table is set.
    std::string Refusal;

    bool editable() const { return Table != nullptr; }
};

// Finds the table of a result set with these columns: ResultColumnsRefusal, then the database
// and table in the session's cache (loading the table list, columns and indexes when they are not
// loaded, so statements may run on the session), which must be a base table that holds every
// column and whose rows the result can name (a primary key, a not-null unique key, or else every
// column of the table, see BuildRowCondition). Texts of refusals are in English.
TResultSource FindResultSource(TCacheConnection& session, const std::vector<TFieldInfo>& fields);

// Cached-update editing of a result set shown in a grid: TCachedUpdates on the result's rows,
// with the result's columns named as the table names them (a result column may carry an alias).
// Rows and columns are numbered as in the result. The result may still grow (appendRows) while
// edits are held; it must outlive this object and keep its columns.
class TResultEditor {
public:
    // `source` must be editable and found for the columns of `data`.
    TResultEditor(TResultSource source, TMyQuery& data);
    ~TResultEditor();
    TResultEditor(const TResultEditor&) = delete;
    TResultEditor& operator=(const TResultEditor&) = delete;

    TCacheTable& Table() const { return *m_source.Table; }
    bool IsWritable(size_t column) const;

    // Holds `value` (the server's text form, nullopt for NULL) for a cell. Refused (Failure set,
    // nothing held) for a generated column, or when the row cannot be named.
    TRowWriteResult SetValue(size_t row, size_t column, std::optional<std::string> value);
    // The cell as it stands with the changes: held, else written by an apply, else as read.
    // The view stays valid until the next call of a non-const member.
    std::optional<std::string_view> Value(size_t row, size_t column) const;
    bool IsModified(size_t row) const;
    bool HasUpdates() const;

    // Holds the delete of a row of the result, dropping its held edits. Refused (Failure set,
    // nothing held) when the row cannot be named. Like every change, the statement must delete
    // exactly one row when it is applied; otherwise the apply fails and the delete stays held.
    TRowWriteResult DeleteRow(size_t row);
    bool IsDeleted(size_t row) const;

    // New rows, held behind the rows of the result and numbered from 0 in their order. A
    // column given no value takes its default.
    size_t InsertCount() const { return m_inserts.size(); }
    // Holds a new row and returns its number.
    size_t AppendRow();
    // Refused (Failure set, nothing held) for a generated column.
    TRowWriteResult SetInsertValue(size_t insert, size_t column, std::optional<std::string> value);
    // The value given to a new row's column: nullopt for NULL or for none (see HasInsertValue).
    std::optional<std::string_view> InsertValue(size_t insert, size_t column) const;
    bool HasInsertValue(size_t insert, size_t column) const;
    // Drops a new row; the rows behind it move up by one.
    void DeleteInsert(size_t insert);

    // Writes the held changes in the order they were made; stops at the first failure, which
    // stays held with every change after it (see TCachedUpdates::ApplyUpdates). New rows that
    // were written become rows of the result, behind its other rows, with the values they were
    // given (a column left to its default reads NULL there until the statement runs again).
    TApplyResult ApplyUpdates();
    void CancelUpdates();

private:
    // While it lives, the rows of the result are held by the renamed dataset (aliased results
    // only): moving them is a swap of block pointers, no copy.
    class TBorrow;

    TResultSource m_source;
    TMyQuery* m_data;
    // Rows that ever had a value set: only their cells can differ from the result's own.
    std::vector<bool> m_touched;
    // The result's columns under the table's names, when an alias differs; else null and the
    // changes are kept on the result itself.
    std::unique_ptr<TMyQuery> m_named;
    std::unique_ptr<TCachedUpdates> m_updates;
    // The new rows held, as numbers of the inserts of m_updates.
    std::vector<size_t> m_inserts;
};
