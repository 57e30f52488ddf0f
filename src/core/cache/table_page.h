#pragma once

#include "core/cache/row_data.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

class TCacheTable;
class TMyQuery;

// A move of the row page of a table.
enum class TPageMove : uint8_t { pmReload, pmFirst, pmLast, pmPrior, pmNext, pmAll };

// Rows of a table page, 100 a page.
constexpr int64_t kRowPageSize = 100;

// The row page one view of a table reads: which page it shows, the rows read and the statements on
// their current row. Whoever pages (a table data view, the BLOB editor in table mode) owns its own
// page, so two views of one table never move each other's page. Refers to its table, which must
// outlive it; the table's fields, indexes and row count are shared by all its pages.
class TTablePage {
public:
    explicit TTablePage(TCacheTable& table);
    ~TTablePage();
    TTablePage(const TTablePage&) = delete;
    TTablePage& operator=(const TTablePage&) = delete;

    TCacheTable& table() const { return *m_table; }

    // The rows read, or null: before the first read, after a failed one, after close, and once
    // the table was invalidated since the read (its columns may have changed).
    TMyQuery* PageDataSet() const;
    // Frees the rows read; the page number and mode stay.
    void close();

    // Reads the page the move asks for (ordered by the primary key, else by a not-null unique
    // key) and sets the paging state; keeps the open page when the move does not change it and
    // the table's Rows is unchanged. Loads the table's fields and indexes. A failed read leaves
    // no rows; the error is in the query log.
    void LoadPage(TPageMove move);
    // The last page number: the one a short read or an exact count found while the table's Rows
    // kept its value, else Rows / kRowPageSize (an estimate for some engines).
    int64_t LastPageNo() const;

    int64_t PageNo() const { return m_pageNo; }
    TPageMove PageMode() const { return m_pageMode; }
    // The table's Rows when the page was read.
    int64_t RowsAtOpen() const { return m_rowsAtOpen; }
    bool IsFirstPage() const { return m_isFirstPage; }
    bool IsLastPage() const { return m_isLastPage; }
    // Table row numbers (from 0) of the first and last row read.
    int64_t FirstRowNo() const { return m_firstRowNo; }
    int64_t LastRowNo() const { return m_lastRowNo; }
    // The page a short read or a count found to be the last; -1 when unknown. Valid while the
    // table's Rows equals RowsAtOpen and the page is open.
    int64_t KnownLastPage() const { return m_knownLastPage; }

    // Statements on the current row of PageDataSet; they need the table's fields and indexes
    // loaded (LoadPage does so). The condition that names the row (see TRowStatement).
    TRowStatement RowKeyCondition(std::string_view leftOut = {}) const;
    // Reads `column` of the current row: "select ... limit 1".
    TRowStatement SelectCellSQL(std::string_view column) const;
    // Writes `value` (the server's text form, nullopt for NULL) into `column` of the current row:
    // "update ... limit 1", the row named by its values as read, the edited column included.
    TRowStatement UpdateCellSQL(std::string_view column,
                                std::optional<std::string_view> value) const;

private:
    bool isOpen() const;

    TCacheTable* m_table;
    std::unique_ptr<TMyQuery> m_data;
    // The table's invalidation count when m_data was read.
    uint64_t m_readAt = 0;
    int64_t m_pageNo = 0;
    TPageMove m_pageMode = TPageMove::pmFirst;
    int64_t m_rowsAtOpen = 0;
    bool m_isFirstPage = false;
    bool m_isLastPage = false;
    int64_t m_firstRowNo = 0;
    int64_t m_lastRowNo = 0;
    int64_t m_knownLastPage = -1;
};
