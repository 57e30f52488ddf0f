#pragma once

#include "core/cache/row_data.h"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class TCacheTable;
class TMyQuery;

// What ApplyUpdates did: how many held changes it saved, and the first that failed.
struct TApplyResult {
    // Changes saved by this apply and no longer held.
    size_t Applied = 0;
    // Changes still held after it: the failed one and every one after it (all of them when
    // RolledBack).
    size_t StillHeld = 0;
    // The changes were written in one transaction, and the failure undid it: nothing of this apply
    // was saved.
    bool RolledBack = false;
    // The connection was lost while the transaction was committed: whether it was saved is
    // unknown. The changes stay held.
    bool CommitUnknown = false;
    // The result of the change that failed (ok when every change was written).
    TRowWriteResult Failed;

    bool ok() const { return Failed.ok(); }
};

// What a failed apply saved and what stays held, in a sentence to show after its failure text
// ("Nothing was saved: ..." / "2 changes were saved; ..."). Empty when the apply succeeded.
std::string ApplyOutcomeText(const TApplyResult& result);

// The edits, inserts and deletes made on the rows of a table's row dataset, held until they are
// applied or cancelled. The dataset keeps the rows as read; this object keeps the changes beside
// them, so a row is always named by the values it has in the table: as read, or as written by an
// earlier apply. Changes are written in the order they were first made, one key-based statement
// each (edits of one row are merged into one update), and every statement must change exactly one
// row. Rows that cannot be named safely (see TRowStatement) refuse edits and deletes when they are
// made. After an apply, reload the page to see generated values (auto-increment, defaults).
class TCachedUpdates {
public:
    // `data` is a row dataset of `table` (a TTablePage's PageDataSet); both must outlive this
    // object.
    TCachedUpdates(TCacheTable& table, TMyQuery& data);

    // Holds `value` (the server's text form, nullopt for NULL) for `column` of dataset row `row`.
    // Refused (Failure set, nothing held) when the row is deleted or cannot be named.
    TRowWriteResult SetValue(size_t row, std::string_view column, std::optional<std::string> value);
    // Holds the delete of dataset row `row`, dropping its held edits. Refused as SetValue.
    TRowWriteResult DeleteRow(size_t row);

    // Holds a new row and returns its number among the held inserts; columns it is given no value
    // for take their defaults.
    size_t AppendRow();
    void SetInsertValue(size_t insert, std::string_view column, std::optional<std::string> value);
    // Drops a held insert that was not written yet.
    void DeleteInsert(size_t insert);
    size_t InsertCount() const { return m_inserts.size(); }
    // Whether the insert is still held: appended and neither dropped nor written.
    bool IsInsertHeld(size_t insert) const
    {
        return insert < m_inserts.size() && !m_insertDropped[insert];
    }

    // The value of a dataset row as it stands with the changes: held, else written, else as read.
    std::optional<std::string_view> Value(size_t row, size_t column) const;
    // The value of a held insert, nullopt when it has none (default) or NULL.
    std::optional<std::string_view> InsertValue(size_t insert, size_t column) const;
    // Whether the insert was given a value (NULL included) for the column; else it takes the
    // column's default.
    bool HasInsertValue(size_t insert, size_t column) const
    {
        return insert < m_inserts.size() && m_inserts[insert].contains(column);
    }
    bool IsDeleted(size_t row) const;
    bool IsModified(size_t row) const;
    bool HasUpdates() const;

    // Writes the held changes when the dataset does not cache its updates (CachedUpdates off):
    // the grid calls it when it posts a row. Does nothing otherwise.
    TApplyResult Post();
    // Writes every held change in order and stops at the first failure. On a table whose engine
    // can roll back, several changes are written in one transaction (a savepoint when the session
    // is inside a transaction of its own already): a failure, a lost connection included, undoes
    // them all and every change stays held. On other tables each change is saved as it is
    // written: changes written before the failure are no longer held, it and the ones after it
    // stay held, and the result says how many of each.
    TApplyResult ApplyUpdates();
    // Drops every held change; the rows show their values as read (or as written by an apply).
    void CancelUpdates();

private:
    enum class TKind { Update, Delete, Insert };
    struct TChange {
        TKind kind;
        size_t row; // dataset row (update, delete) or insert number
    };
    using TValues = std::map<size_t, std::optional<std::string>>;

    // The row's values in the table: written by an earlier apply, else as read.
    std::optional<std::string_view> baseValue(size_t row, size_t column) const;
    TRowStatement condition(size_t row, const TValues* replaced) const;
    TRowWriteResult write(const TChange& change);
    // Forgets a change that was saved: its values become the row's written values.
    void settle(const TChange& change);
    // Writes every held change in one transaction or savepoint; see ApplyUpdates.
    TApplyResult applyAtomically();
    int columnIndex(std::string_view column) const;

    TCacheTable* m_table;
    TMyQuery* m_data;
    std::vector<TChange> m_changes;
    std::map<size_t, TValues> m_edits;   // held edits by dataset row
    std::set<size_t> m_deletes;          // held deletes by dataset row
    std::vector<TValues> m_inserts;      // held inserts
    std::vector<bool> m_insertDropped;   // inserts no longer held (dropped or written)
    std::map<size_t, TValues> m_written; // values written by an apply, by dataset row
    std::set<size_t> m_gone;             // rows deleted by an apply
};
