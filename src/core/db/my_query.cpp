/*
 * Runs statements on a TMyConnection and holds the rows in memory behind a cursor that is read by
 * column index or name. A result is read unbuffered from the client library: its column
 * descriptions are copied first, then each row is packed into a TRowStore, which owns the bytes in
 * large blocks. With FetchAll off the result stays open, and the connection cannot take another
 * statement until fetchMore reaches the end or close drains it. Further results of the same
 * statement are read to the end too, since the protocol requires it. A scripted connection fills
 * the same store from its handler's answer, so the cursor and the readers work alike for both.
 */
#include "core/db/my_query.h"

#include "core/db/round_trip_watch.h"
#include "core/shell/ascii.h"

#include <cassert>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mysql.h>
#include <new>
#include <sys/mman.h>

namespace {

// Bounds for the size of a new block. A single row larger than the maximum still gets a block big
// enough for it.
constexpr size_t kMinBlockSize = 256 * 1024;
constexpr size_t kMaxBlockSize = 8 * 1024 * 1024;
// Blocks of this size and more are aligned to it and backed by huge pages where the system
// offers them: a large result then takes one page fault per 2 MB instead of 512.
constexpr size_t kHugePage = 2 * 1024 * 1024;

TFieldKind kindOf(const MYSQL_FIELD& f)
{
    // Character set 63 is the library's "binary" set. BLOB and TEXT columns arrive with the same
    // type codes, as do BINARY and CHAR, so only this number tells them apart.
    const bool binary = f.charsetnr == 63;
    switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
        return TFieldKind::Integer;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        return TFieldKind::Float;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        return TFieldKind::Decimal;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        return TFieldKind::Date;
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2:
        return TFieldKind::Time;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATETIME2:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIMESTAMP2:
        return TFieldKind::DateTime;
    case MYSQL_TYPE_BIT:
        return TFieldKind::Bit;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
        return binary ? TFieldKind::Blob : TFieldKind::Text;
    case MYSQL_TYPE_JSON:
        return TFieldKind::Text;
    case MYSQL_TYPE_GEOMETRY:
        return TFieldKind::Geometry;
    case MYSQL_TYPE_NULL:
        return TFieldKind::Null;
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VARCHAR:
        // ENUM and SET columns arrive as strings with a flag. They are tested before the character
        // set, so one with a binary set still counts as String.
        if ((f.flags & (ENUM_FLAG | SET_FLAG)) != 0)
            return TFieldKind::String;
        return binary ? TFieldKind::Binary : TFieldKind::String;
    default:
        return TFieldKind::String;
    }
}

// Takes up to `maxDigits` leading digits off `text` and leaves the rest for the next step; `value`
// becomes 0 when there are none. With a limit of 4, "12345" gives 1234 and leaves "5", so the
// separator expected next fails. The callers' limits of 2 and 4 also keep `value` far from
// overflow.
bool readNumber(std::string_view& text, int& value, size_t maxDigits)
{
    size_t n = 0;
    value = 0;
    while (n < text.size() && n < maxDigits && text[n] >= '0' && text[n] <= '9') {
        value = value * 10 + (text[n] - '0');
        ++n;
    }
    text.remove_prefix(n);
    return n > 0;
}

bool expect(std::string_view& text, char c)
{
    if (text.empty() || text.front() != c)
        return false;
    text.remove_prefix(1);
    return true;
}

bool readTime(std::string_view& text, TDateTimeValue& out)
{
    // Hours may take more than two digits because a TIME value is a duration that runs up to 838
    // hours.
    if (!readNumber(text, out.hour, 4) || !expect(text, ':') || !readNumber(text, out.minute, 2) ||
        !expect(text, ':') || !readNumber(text, out.second, 2))
        return false;
    if (!text.empty() && text.front() == '.') {
        text.remove_prefix(1);
        int digits = 0;
        out.microsecond = 0;
        while (!text.empty() && text.front() >= '0' && text.front() <= '9' && digits < 6) {
            out.microsecond = out.microsecond * 10 + (text.front() - '0');
            text.remove_prefix(1);
            ++digits;
        }
        // Scales a short fraction to microseconds: ".25" reads as 25 with two digits, and four
        // more multiplications by 10 make 250000. A seventh digit is left in `text`, so
        // parseDateTime rejects the value.
        for (; digits < 6; ++digits)
            out.microsecond *= 10;
    }
    return true;
}

} // namespace

bool TFieldInfo::isNotNull() const
{
    return (flags & NOT_NULL_FLAG) != 0;
}

bool TFieldInfo::isPrimaryKey() const
{
    return (flags & PRI_KEY_FLAG) != 0;
}

bool TFieldInfo::isAutoIncrement() const
{
    return (flags & AUTO_INCREMENT_FLAG) != 0;
}

// Reads a time for the Time kind, and for any other kind a date with an optional time after a
// space or 'T'. Only the shape is checked, not the ranges: "0000-00-00" succeeds with zeros. On
// failure `out` may hold the parts read so far, so use it only after true.
bool parseDateTime(std::string_view text, TFieldKind kind, TDateTimeValue& out)
{
    out = {};
    if (kind == TFieldKind::Time) {
        if (!text.empty() && text.front() == '-') {
            out.negative = true;
            text.remove_prefix(1);
        }
        return readTime(text, out) && text.empty();
    }
    if (!readNumber(text, out.year, 4) || !expect(text, '-') || !readNumber(text, out.month, 2) ||
        !expect(text, '-') || !readNumber(text, out.day, 2))
        return false;
    if (text.empty())
        return true;
    if (!expect(text, ' ') && !expect(text, 'T'))
        return false;
    return readTime(text, out) && text.empty();
}

// ---- TRowStore ----

void TRowStore::TBlockFree::operator()(char* block) const
{
    // Blocks come from malloc or aligned_alloc, and free is the right release for both; delete[]
    // would not be.
    std::free(block);
}

// Frees every block, so pointers and views into the rows dangle afterwards. The column count must
// be set here before append, because it determines the layout of each row.
void TRowStore::reset(size_t columnCount)
{
    m_columns = columnCount;
    m_blocks.clear();
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_blockUsed = 0;
    m_blockSize = 0;
    m_allocated = 0;
}

// Returns room for one whole row; a row never spans two blocks, so what is left of the current
// block is abandoned when the row does not fit. Throws std::bad_alloc when memory runs out.
char* TRowStore::allocate(size_t bytes)
{
    // Rounds up to a multiple of 8 (13 becomes 16), so the next row starts aligned for its uint32
    // offsets.
    bytes = (bytes + 7) & ~size_t(7);
    // A new block is a quarter of what is already allocated, within the bounds: 256 KB until the
    // total passes 1 MB, and 8 MB from 32 MB on.
    if (m_blocks.empty() || m_blockUsed + bytes > m_blockSize) {
        // Blocks grow with the data so that many small rows cost few allocations.
        size_t size = std::min(kMaxBlockSize, std::max(kMinBlockSize, size_t(m_allocated / 4)));
        size = std::max(size, bytes);
        // Every byte of a block is written before it is read: no zero fill.
        char* block;
        if (size >= kHugePage) {
            // aligned_alloc wants a size that is a multiple of the alignment: 2.5 MB becomes 4 MB.
            // The rounded size is what m_blockSize records, so the extra room gets used by later
            // rows.
            size = (size + kHugePage - 1) & ~(kHugePage - 1);
            block = static_cast<char*>(std::aligned_alloc(kHugePage, size));
            if (block)
                ::madvise(block, size, MADV_HUGEPAGE);
        } else {
            block = static_cast<char*>(std::malloc(size));
        }
        if (!block)
            throw std::bad_alloc();
        m_blocks.emplace_back(block);
        m_blockSize = size;
        m_blockUsed = 0;
        m_allocated += size;
    }
    char* p = m_blocks.back().get() + m_blockUsed;
    m_blockUsed += bytes;
    return p;
}

// Copies one row into the store; a null pointer in `cells` means NULL, and its length is ignored.
// For "ab", NULL, "xyz" the end offsets are 2, 2, 5 and the bitmap byte is 0x02; the header takes
// 3 * 4 + 1 = 13 bytes and the row 18, which allocate rounds to 24. Offsets are 32-bit and count
// from the end of the header, so the cell bytes of one row must stay below 4 GB.
void TRowStore::append(const char* const* cells, const unsigned long* lengths)
{
    // Layout: uint32 end offset per cell, null bitmap, cell bytes.
    const size_t header = m_columns * sizeof(uint32_t) + (m_columns + 7) / 8;
    size_t data = 0;
    for (size_t i = 0; i < m_columns; ++i)
        data += cells[i] ? lengths[i] : 0;
    char* row = allocate(header + data);
    auto* ends = reinterpret_cast<uint32_t*>(row);
    auto* nulls = reinterpret_cast<unsigned char*>(row + m_columns * sizeof(uint32_t));
    // Block memory is not zeroed, and the loop below only sets bits, so the bitmap must be cleared
    // first.
    std::memset(nulls, 0, (m_columns + 7) / 8);
    char* out = row + header;
    uint32_t offset = 0;
    for (size_t i = 0; i < m_columns; ++i) {
        if (!cells[i]) {
            nulls[i / 8] = static_cast<unsigned char>(nulls[i / 8] | (1u << (i % 8)));
        } else if (lengths[i] > 0) {
            std::memcpy(out + offset, cells[i], lengths[i]);
            offset += static_cast<uint32_t>(lengths[i]);
        }
        // Written for NULL and empty cells too, because the next cell takes its start from this
        // offset.
        ends[i] = offset;
    }
    m_rows.push_back(row);
}

bool TRowStore::isNull(size_t row, size_t col) const
{
    assert(row < m_rows.size() && col < m_columns);
    const auto* nulls =
        reinterpret_cast<const unsigned char*>(m_rows[row] + m_columns * sizeof(uint32_t));
    return (nulls[col / 8] & (1u << (col % 8))) != 0;
}

// A cell begins where the one before it ends, or at 0 for the first column. NULL and the empty
// string both give an empty view, so only isNull tells them apart. The view points into a block:
// it survives later appends, which never move blocks, but not a reset.
std::string_view TRowStore::cell(size_t row, size_t col) const
{
    assert(row < m_rows.size() && col < m_columns);
    const char* base = m_rows[row];
    uint32_t end;
    std::memcpy(&end, base + col * sizeof(uint32_t), sizeof end);
    uint32_t begin = 0;
    if (col > 0)
        std::memcpy(&begin, base + (col - 1) * sizeof(uint32_t), sizeof begin);
    const size_t header = m_columns * sizeof(uint32_t) + (m_columns + 7) / 8;
    return {base + header + begin, end - begin};
}

// Takes over the blocks of `other` and its row pointers without copying cell bytes, so views into
// those rows stay valid. `other` ends up empty but keeps its column count and can be filled again.
void TRowStore::appendStore(TRowStore&& other)
{
    // Rows carry no column count of their own; read with a different one, their offsets and bitmap
    // would be looked up in the wrong place.
    assert(other.m_columns == m_columns || other.m_rows.empty());
    if (!other.m_blocks.empty()) {
        // The last block moved in becomes the one new rows are written to.
        for (auto& block : other.m_blocks)
            m_blocks.push_back(std::move(block));
        // The fill state must describe the block now at the back, because allocate writes into
        // m_blocks.back(). Room left in this store's former last block is given up.
        m_blockSize = other.m_blockSize;
        m_blockUsed = other.m_blockUsed;
        m_allocated += other.m_allocated;
    }
    if (m_rows.empty())
        m_rows = std::move(other.m_rows);
    else
        m_rows.insert(m_rows.end(), other.m_rows.begin(), other.m_rows.end());
    other.reset(other.m_columns);
}

// ---- TMyQuery ----

TMyQuery::TMyQuery(TMyConnection* connection)
    : m_connection(connection)
{
}

// A result still open must be drained here, or the connection would refuse its next statement as
// out of sync.
TMyQuery::~TMyQuery()
{
    close();
}

void TMyQuery::close()
{
    if (m_open) {
        // Freeing an unbuffered result reads and discards its remaining rows, so closing early in
        // a large result can take a while.
        mysql_free_result(m_open);
        m_open = nullptr;
        if (m_connection && m_connection->handle()) {
            // Results after the open one are discarded as well. The loop ends on a nonzero answer,
            // which means either no more results or an error; such an error is not reported.
            while (mysql_next_result(m_connection->handle()) == 0) {
                if (MYSQL_RES* r = mysql_use_result(m_connection->handle()))
                    mysql_free_result(r);
            }
        }
    }
    m_fields.clear();
    m_rows.reset(0);
    m_recNo = 0;
    m_pastEnd = false;
}

// Hands the rows over and keeps the fields, so a result that is still open can go on filling the
// store through fetchMore. The cursor goes back to the start.
TRowStore TMyQuery::takeRows()
{
    TRowStore taken;
    taken.reset(m_fields.size());
    taken.appendStore(std::move(m_rows));
    m_recNo = 0;
    m_pastEnd = false;
    return taken;
}

void TMyQuery::setFields(std::vector<TFieldInfo> fields)
{
    // close comes first because it clears the fields and sets the store to zero columns.
    close();
    m_fields = std::move(fields);
    m_rows.reset(m_fields.size());
}

// The rows must have as many columns as the current fields.
void TMyQuery::appendRows(TRowStore&& rows)
{
    m_rows.appendStore(std::move(rows));
}

// Copies the column descriptions, since the library's own belong to `result` and vanish when it is
// freed. Rows held from an earlier result are dropped.
void TMyQuery::takeFields(MYSQL_RES* result)
{
    m_fields.clear();
    const unsigned count = mysql_num_fields(result);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result);
    m_fields.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const MYSQL_FIELD& f = fields[i];
        TFieldInfo info;
        info.name.assign(f.name ? f.name : "", f.name_length);
        info.orgName.assign(f.org_name ? f.org_name : "", f.org_name_length);
        info.table.assign(f.table ? f.table : "", f.table_length);
        info.orgTable.assign(f.org_table ? f.org_table : "", f.org_table_length);
        info.database.assign(f.db ? f.db : "", f.db_length);
        info.type = f.type;
        info.flags = f.flags;
        info.charsetNr = f.charsetnr;
        info.length = f.length;
        info.decimals = f.decimals;
        info.kind = kindOf(f);
        m_fields.push_back(std::move(info));
    }
    m_rows.reset(count);
    m_recNo = 0;
    m_pastEnd = false;
}

// A null row means the end or a read error alike; finishStatement tells them apart afterwards
// through mysql_errno.
void TMyQuery::readAll(MYSQL_RES* result)
{
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        const unsigned long* lengths = mysql_fetch_lengths(result);
        m_rows.append(row, lengths);
    }
}

// Call it once the first result has been read and freed. For a CALL that runs two selects, the
// fields and rows of the second remain, and `affectedRows` comes from the final status without
// columns. `tookResult` turns true when a later result has replaced the fields and rows, and is
// otherwise left as it was.
TMySQLError TMyQuery::finishStatement(uint64_t* affectedRows, bool* tookResult)
{
    MYSQL* h = m_connection->handle();
    // Drain every remaining result; keep the last one with columns.
    for (;;) {
        // Checked before asking for the next result, so an error met while reading rows is still
        // there to report after the loop.
        if (mysql_errno(h) != 0)
            break;
        const int next = mysql_next_result(h);
        if (next != 0)
            break;
        MYSQL_RES* result = mysql_use_result(h);
        if (result) {
            takeFields(result);
            readAll(result);
            mysql_free_result(result);
            if (tookResult)
                *tookResult = true;
        } else if (affectedRows && mysql_field_count(h) == 0) {
            *affectedRows = mysql_affected_rows(h);
        }
    }
    TMySQLError error;
    if (mysql_errno(h) != 0) {
        error = m_connection->lastError();
        if (isConnectionLost(error.Number) && m_connection->onLost)
            m_connection->onLost();
    }
    return error;
}

TMySQLError TMyQuery::execute(std::string_view sql, uint64_t* affectedRows,
                              bool keepPreviousWhenNoRows)
{
    TRoundTripWatch::note(sql);
    // Keeping the previous rows means leaving them until takeFields or the scripted path replaces
    // them, so they also survive a failed statement. An open result is closed regardless, as the
    // connection cannot send while one is pending.
    if (!keepPreviousWhenNoRows || m_open)
        close();
    if (affectedRows)
        *affectedRows = 0;
    if (m_connection && m_connection->isScripted())
        return executeScripted(sql, affectedRows);
    if (!m_connection || !m_connection->handle())
        return MakeError(2006, "MySQL server has gone away");
    MYSQL* h = m_connection->handle();
    if (mysql_real_query(h, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
        TMySQLError error = m_connection->lastError();
        if (isConnectionLost(error.Number) && m_connection->onLost)
            m_connection->onLost();
        return error;
    }
    MYSQL_RES* result = mysql_use_result(h);
    if (result) {
        takeFields(result);
        if (!FetchAll) {
            m_open = result;
            return mysql_errno(h) ? m_connection->lastError() : TMySQLError{};
        }
        readAll(result);
        // No result can mean a statement without rows or a failure to start reading one. A field
        // count of 0 marks the first case; the error of the second is picked up by
        // finishStatement.
        mysql_free_result(result);
    } else if (affectedRows && mysql_field_count(h) == 0) {
        *affectedRows = mysql_affected_rows(h);
    }
    return finishStatement(affectedRows);
}

TMySQLError TMyQuery::executeScripted(std::string_view sql, uint64_t* affectedRows)
{
    TScriptedResult result = m_connection->scriptedHandler()(sql);
    if (affectedRows)
        *affectedRows = result.affectedRows;
    // Returns before touching the fields, so a statement that fails or has no rows leaves what
    // execute decided to keep.
    if (IsError(result.error) || result.columns.empty())
        return result.error;
    m_fields.clear();
    for (const std::string& column : result.columns) {
        TFieldInfo info;
        info.name = column;
        info.orgName = column;
        m_fields.push_back(std::move(info));
    }
    m_rows.reset(m_fields.size());
    std::vector<const char*> cells(m_fields.size());
    std::vector<unsigned long> lengths(m_fields.size());
    for (const auto& row : result.rows) {
        for (size_t i = 0; i < m_fields.size(); ++i) {
            // A scripted row shorter than the column list is filled up with NULL, and surplus
            // values are ignored.
            const bool present = i < row.size() && row[i].has_value();
            cells[i] = present ? row[i]->data() : nullptr;
            lengths[i] = present ? static_cast<unsigned long>(row[i]->size()) : 0;
        }
        m_rows.append(cells.data(), lengths.data());
    }
    m_recNo = 0;
    m_pastEnd = false;
    return {};
}

// Adds up to `maxRows` rows from the open result. The end shows only when a fetch comes up short:
// 200 rows read 100 at a time give 100, 100 and then 0 with `finished` set. When `replaced` is
// true the store holds a later result instead, and the returned count still refers to the earlier
// one.
size_t TMyQuery::fetchMore(size_t maxRows, bool& finished, bool& replaced, TMySQLError& error)
{
    finished = false;
    replaced = false;
    error = {};
    if (!m_open) {
        finished = true;
        return 0;
    }
    size_t added = 0;
    while (added < maxRows) {
        MYSQL_ROW row = mysql_fetch_row(m_open);
        if (!row)
            break;
        m_rows.append(row, mysql_fetch_lengths(m_open));
        ++added;
    }
    if (added < maxRows) {
        mysql_free_result(m_open);
        // Cleared before finishStatement, so that a later close does not free the same result
        // twice.
        m_open = nullptr;
        // A later result with columns (the rows of a CALL's last select) replaces this one.
        error = finishStatement(nullptr, &replaced);
        finished = true;
    }
    return added;
}

// Passes the rows of the first result to `onRow` without storing them; the pointers are good only
// during the call. Afterwards the fields describe that result and the store is empty.
TMySQLError TMyQuery::stream(
    std::string_view sql,
    const std::function<bool(const char* const* cells, const unsigned long* lengths)>& onRow)
{
    TRoundTripWatch::note(sql);
    close();
    if (m_connection && m_connection->isScripted())
        return streamScripted(sql, onRow);
    if (!m_connection || !m_connection->handle())
        return MakeError(2006, "MySQL server has gone away");
    MYSQL* h = m_connection->handle();
    if (mysql_real_query(h, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
        return m_connection->lastError();
    if (MYSQL_RES* result = mysql_use_result(h)) {
        takeFields(result);
        bool wanted = true;
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            // After `onRow` returns false the remaining rows are still fetched, just not passed
            // on, because the connection is unusable until the result is read out.
            if (wanted && !onRow(row, mysql_fetch_lengths(result)))
                wanted = false;
        }
        mysql_free_result(result);
    }
    // finishStatement overwrites m_fields when a later result has columns, so the streamed
    // result's fields are saved and put back, and the later rows are dropped.
    std::vector<TFieldInfo> fields = m_fields;
    TMySQLError error = finishStatement(nullptr);
    m_fields = std::move(fields);
    m_rows.reset(m_fields.size());
    return error;
}

TMySQLError TMyQuery::streamScripted(
    std::string_view sql,
    const std::function<bool(const char* const* cells, const unsigned long* lengths)>& onRow)
{
    const TMySQLError error = executeScripted(sql, nullptr);
    std::vector<const char*> cells(m_fields.size());
    std::vector<unsigned long> lengths(m_fields.size());
    for (size_t row = 0; row < m_rows.rowCount(); ++row) {
        for (size_t col = 0; col < m_fields.size(); ++col) {
            const std::string_view cell = m_rows.cell(row, col);
            // A null pointer stands for NULL alone; an empty value gets a valid pointer with
            // length 0.
            cells[col] = m_rows.isNull(row, col) ? nullptr : cell.empty() ? "" : cell.data();
            lengths[col] = static_cast<unsigned long>(cell.size());
        }
        if (!onRow(cells.data(), lengths.data()))
            break;
    }
    m_rows.reset(m_fields.size());
    return error;
}

// Ignores case; among columns of the same name the first one wins.
int TMyQuery::fieldIndex(std::string_view name) const
{
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (equalsNoCase(m_fields[i].name, name))
            return static_cast<int>(i);
    }
    return -1;
}

// On the last row the position stays put and only m_pastEnd is set, so a prior() after the end of
// three rows goes from index 2 to 1.
void TMyQuery::next()
{
    if (m_recNo + 1 < recordCount())
        ++m_recNo;
    else
        m_pastEnd = true;
}

void TMyQuery::prior()
{
    m_pastEnd = false;
    if (m_recNo > 0)
        --m_recNo;
}

bool TMyQuery::moveTo(size_t row)
{
    if (row >= recordCount())
        return false;
    m_recNo = row;
    m_pastEnd = false;
    return true;
}

// Searches the rows now in the store from the first one, comparing bytes exactly; NULL never
// matches. The cursor moves only when a row is found.
bool TMyQuery::locate(std::string_view field, std::string_view value)
{
    const int col = fieldIndex(field);
    if (col < 0)
        return false;
    for (size_t row = 0; row < recordCount(); ++row) {
        if (!m_rows.isNull(row, col) && m_rows.cell(row, col) == value)
            return moveTo(row);
    }
    return false;
}

// Past the end, a column out of range and NULL all give nullopt. The view lives only as long as
// the stored rows.
std::optional<std::string_view> TMyQuery::valueOf(size_t col) const
{
    if (eof() || col >= m_fields.size() || isNull(col))
        return std::nullopt;
    return value(col);
}

std::string TMyQuery::asString(std::string_view name) const
{
    const int col = fieldIndex(name);
    if (col < 0 || eof())
        return {};
    const auto v = valueOf(static_cast<size_t>(col));
    return v ? std::string(*v) : std::string();
}

// Reads the leading integer and ignores what follows: "12.50" gives 12. Text that does not start
// with a number, or a number too large for 64 bits, gives `fallback`.
int64_t TMyQuery::asInteger(std::string_view name, int64_t fallback) const
{
    const int col = fieldIndex(name);
    if (col < 0 || eof())
        return fallback;
    const auto v = valueOf(static_cast<size_t>(col));
    if (!v)
        return fallback;
    int64_t out = fallback;
    const auto [ptr, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
    return ec == std::errc() ? out : fallback;
}

// An unknown column or a cursor past the end counts as NULL, so a misspelled name shows no error.
bool TMyQuery::isNull(std::string_view name) const
{
    const int col = fieldIndex(name);
    return col < 0 || eof() || isNull(static_cast<size_t>(col));
}
