/*
 * Reads a table's rows page by page and builds the statements that name, read or change the
 * current row. LoadPage turns a move into a page number, reads that page, then derives the flags
 * and row numbers the getters return. The statement builders take their values from the open data
 * set, so they follow its cursor and refuse when no page is open or the cursor is past the end.
 * Once the table's invalidation count differs from m_readAt, the rows count as closed and the next
 * LoadPage reads afresh.
 */
#include "core/cache/table_page.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/sql_names.h"
#include "core/shell/text_format.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string joinedNames(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty())
            text += ", ";
        text += quoteName(name);
    }
    return text;
}

} // namespace

TTablePage::TTablePage(TCacheTable& table)
    : m_table(&table)
{
}

TTablePage::~TTablePage() = default;

bool TTablePage::isOpen() const
{
    return m_data && m_readAt == m_table->invalidationCount();
}

TMyQuery* TTablePage::PageDataSet() const
{
    return isOpen() ? m_data.get() : nullptr;
}

void TTablePage::close()
{
    m_data.reset();
}

// The estimate is one too high at exact multiples: Rows 250 gives page 2, but Rows 200 also gives
// 2, although the rows end on page 1. LoadPage corrects this for pmLast by counting. A negative
// Rows is taken as 0.
int64_t TTablePage::LastPageNo() const
{
    return m_knownLastPage >= 0 ? m_knownLastPage
                                : std::max<int64_t>(m_table->Rows, 0) / kRowPageSize;
}

void TTablePage::LoadPage(TPageMove move)
{
    TCacheTable& table = *m_table;
    table.LoadFields();
    table.LoadIndexes();
    TCacheConnection& session = table.Session();
    if (!isOpen())
        m_data.reset();
    // A known last page holds only for the Rows value it was found under; with no open page or a
    // changed Rows the estimate applies again.
    if (!m_data || table.Rows != m_rowsAtOpen)
        m_knownLastPage = -1;

    const int64_t before = m_pageNo;
    // In pmAll mode the data set holds the whole table, so its size says nothing about a full
    // page.
    const bool openPageFull = m_data && m_pageMode != TPageMove::pmAll &&
                              m_data->recordCount() >= static_cast<size_t>(kRowPageSize);
    bool all = false;
    bool changed = false;
    switch (move) {
    case TPageMove::pmReload:
        all = m_pageMode == TPageMove::pmAll;
        break;
    case TPageMove::pmAll:
        all = true;
        changed = m_pageMode != TPageMove::pmAll;
        break;
    case TPageMove::pmFirst:
        m_pageNo = 0;
        break;
    case TPageMove::pmLast:
        m_pageNo = LastPageNo();
        break;
    case TPageMove::pmPrior:
        if (m_pageNo > 0)
            --m_pageNo;
        break;
    case TPageMove::pmNext:
        // A full page may be followed by rows the estimate does not count.
        if (m_pageNo < std::max(LastPageNo(), openPageFull ? m_pageNo + 1 : int64_t(0)))
            ++m_pageNo;
        break;
    }
    // Leaving pmAll reads again even when the page number stays the same, because the open data
    // set holds all rows instead of one page.
    if (!all && move != TPageMove::pmReload)
        changed = m_pageNo != before || m_pageMode == TPageMove::pmAll;
    if (!session.IsCaching())
        changed = true;
    if (!changed && m_data && m_rowsAtOpen == table.Rows)
        return;

    // Pages follow the row key so that paging neither skips nor repeats rows.
    const std::vector<std::string> key = rowKeyColumns(table);
    const std::string order = key.empty() ? "" : " order by " + joinedNames(key);
    const std::string from = "from " + quoteName(table.Database().Name, table.Name) + order;
    auto read = [&]() {
        std::string sql = table.RowSelectList() + from;
        if (!all)
            sql += " limit " + std::to_string(m_pageNo * kRowPageSize) + ", " +
                   std::to_string(kRowPageSize);
        // The old rows go before the query runs, so that a failed read cannot leave them looking
        // current.
        m_data.reset();
        TQueryResult result;
        session.OpenQuery(sql, result, {.cachedUpdates = session.CachedUpdates});
        if (IsError(result.LogItem.Error))
            return false;
        m_data = std::move(result.DataSet);
        m_readAt = table.invalidationCount();
        return true;
    };
    if (!read())
        return;

    if (!all) {
        const auto count = static_cast<int64_t>(m_data->recordCount());
        // A short page marks the end: 40 rows on page 3 make 3 the last page. A full page beyond
        // the known last one shows that number to be outdated.
        if (count < kRowPageSize)
            m_knownLastPage = m_pageNo;
        else if (m_knownLastPage >= 0 && m_knownLastPage < m_pageNo)
            m_knownLastPage = -1;
        // The estimate missed the end: count the rows and read the true last page.
        if (move == TPageMove::pmLast && (count == kRowPageSize || (count == 0 && m_pageNo > 0))) {
            TMySQLError error;
            const auto rows = queryInteger(
                session, "select count(*) " + from.substr(0, from.size() - order.size()), error);
            if (rows) {
                // 200 rows give 199 / 100 = 1, and 201 rows give 2. If the count fails, the page
                // stays as first read.
                const int64_t last = *rows == 0 ? 0 : (*rows - 1) / kRowPageSize;
                m_knownLastPage = last;
                if (last != m_pageNo) {
                    m_pageNo = last;
                    if (!read())
                        return;
                }
            }
        }
    }

    if (move != TPageMove::pmReload)
        m_pageMode = move;
    m_rowsAtOpen = table.Rows;
    m_isFirstPage = all || m_pageNo == 0;
    m_isLastPage = all || (m_knownLastPage >= 0 && m_pageNo >= m_knownLastPage);
    m_firstRowNo = all ? 0 : m_pageNo * kRowPageSize;
    // Page 2 with 50 rows spans 200 to 249. An empty first page gives 0 instead of -1, the same as
    // a single row, so only the record count tells the two apart.
    m_lastRowNo =
        std::max<int64_t>(0, m_firstRowNo + static_cast<int64_t>(m_data->recordCount()) - 1);
}

TRowStatement TTablePage::RowKeyCondition(std::string_view leftOut) const
{
    const TMyQuery* data = PageDataSet();
    if (!data || data->eof()) {
        TRowStatement none;
        none.Refusal = "No row is selected.";
        return none;
    }
    return BuildRowCondition(
        *m_table, *data, [&](size_t column) { return data->valueOf(column); }, leftOut);
}

TRowStatement TTablePage::SelectCellSQL(std::string_view column) const
{
    // The column itself takes part in the condition with its value as read: only BLOB and TEXT
    // columns hold a summary instead of their value, and those never take part.
    TRowStatement statement = RowKeyCondition();
    if (!statement.ok())
        return statement;
    statement.Text = joinCrLf({"select", "  " + quoteName(column), "from",
                               "  " + quoteName(m_table->Database().Name, m_table->Name), "where",
                               statement.Text, "limit 1"});
    return statement;
}

TRowStatement TTablePage::UpdateCellSQL(std::string_view column,
                                        std::optional<std::string_view> value) const
{
    // The row is named by its values as read, the edited column included: leaving it out could
    // name another row that differs only there.
    TRowStatement statement = RowKeyCondition();
    if (!statement.ok())
        return statement;
    const TMyQuery& data = *m_data;
    const int edited = data.fieldIndex(column);
    // Describes the row as it will be after the update: the edited column has the new value, the
    // others keep theirs. Recheck counts the rows matching this, while the update itself names the
    // row by its old values.
    const TRowStatement after = BuildRowCondition(*m_table, data, [&](size_t index) {
        return static_cast<int>(index) == edited ? value : data.valueOf(index);
    });
    const std::string target = quoteName(m_table->Database().Name, m_table->Name);
    statement.Text =
        joinCrLf({"update", "  " + target, "set",
                  quoteName(column) + " = " + RowValueToSQL(*m_table, data, column, value), "where",
                  statement.Text, "limit 1"});
    statement.Recheck = "select count(*) from " + target + " where " + after.Text;
    return statement;
}
