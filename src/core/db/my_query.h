#pragma once

#include "core/db/my_connection.h"
#include "core/db/mysql_error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct st_mysql_res;

// What kind of value a column holds, as far as SQL literals and display care.
enum class TFieldKind {
    Integer, // tinyint .. bigint, year
    Float,   // float, double
    Decimal, // decimal / numeric
    Date,
    Time,
    DateTime, // datetime and timestamp
    Bit,
    Blob,   // binary large object (tinyblob .. longblob)
    Text,   // text large object (tinytext .. longtext), json
    Binary, // binary / varbinary
    String, // char / varchar / enum / set and everything else
    Geometry,
    Null, // the NULL type of a literal null column
};

// Column description of a result set.
struct TFieldInfo {
    std::string name;
    std::string orgName;
    std::string table;
    std::string orgTable;
    std::string database;
    int type = 0;           // the protocol's column type number
    unsigned flags = 0;     // the protocol's column flags
    unsigned charsetNr = 0; // 63 = binary
    uint64_t length = 0;
    unsigned decimals = 0;
    TFieldKind kind = TFieldKind::String;

    bool isLargeObject() const { return kind == TFieldKind::Blob || kind == TFieldKind::Text; }
    bool isBinary() const { return charsetNr == 63; }
    bool isNotNull() const;
    bool isPrimaryKey() const;
    bool isAutoIncrement() const;
};

// A parsed date-time text of the server ("2008-03-01 14:05:09.5", "-838:59:59", "0000-00-00").
struct TDateTimeValue {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0; // hour may exceed 23 for TIME
    int microsecond = 0;
    bool negative = false;
};
bool parseDateTime(std::string_view text, TFieldKind kind, TDateTimeValue& out);

// Rows of a result set, held compactly: rows live in large blocks, each row as its cell end
// offsets, a null bitmap and the cell bytes. No allocation per cell.
class TRowStore {
public:
    void reset(size_t columnCount);
    void append(const char* const* cells, const unsigned long* lengths);
    size_t rowCount() const { return m_rows.size(); }
    size_t columnCount() const { return m_columns; }
    bool isNull(size_t row, size_t col) const;
    std::string_view cell(size_t row, size_t col) const;
    // Moves the rows of `other` (same column count) behind the rows held here without copying
    // their bytes; `other` is left empty with its column count.
    void appendStore(TRowStore&& other);
    // Bytes held in blocks (for memory reports and benchmarks).
    uint64_t bytesAllocated() const { return m_allocated; }

private:
    char* allocate(size_t bytes);

    size_t m_columns = 0;
    struct TBlockFree {
        void operator()(char* block) const;
    };
    std::vector<std::unique_ptr<char[], TBlockFree>> m_blocks;
    size_t m_blockUsed = 0;
    size_t m_blockSize = 0;
    uint64_t m_allocated = 0;
    std::vector<const char*> m_rows;
};

// The rows of one statement, as a dataset: runs a statement on a connection, keeps the rows of the
// last result that returned any, and offers navigation and field access by name (any case).
class TMyQuery {
public:
    explicit TMyQuery(TMyConnection* connection = nullptr);
    ~TMyQuery();
    TMyQuery(const TMyQuery&) = delete;
    TMyQuery& operator=(const TMyQuery&) = delete;

    void setConnection(TMyConnection* connection) { m_connection = connection; }
    TMyConnection* connection() const { return m_connection; }

    // Read all rows at execute (true), or leave the result open and read rows with fetchMore.
    bool FetchAll = true;
    // Edits are held until applied (used by the grids); kept for the editing layer.
    bool CachedUpdates = false;

    // Runs one statement and drains every result it returns. The dataset then holds the last
    // result that had columns (a CALL returns its rows and a status). With FetchAll false, the
    // first result with columns stays open for fetchMore, and the connection is busy until it
    // has been read to the end. Errors raised while rows are read are returned too.
    // With `keepPreviousWhenNoRows`, a statement that returns no result set leaves the rows of
    // the previous one in place.
    TMySQLError execute(std::string_view sql, uint64_t* affectedRows = nullptr,
                        bool keepPreviousWhenNoRows = false);

    // Streams the rows of `sql` to `onRow` without keeping them. `onRow` returns false to stop
    // (the rest of the result is drained). Fields are available from the first call on.
    TMySQLError stream(
        std::string_view sql,
        const std::function<bool(const char* const* cells, const unsigned long* lengths)>& onRow);

    // Reads up to `maxRows` more rows of an open result (FetchAll false). Returns the number of
    // rows added; `finished` is set when the statement has no more rows. When a later result of
    // the same statement has columns, it replaces the current one (`replaced` set).
    size_t fetchMore(size_t maxRows, bool& finished, bool& replaced, TMySQLError& error);
    bool isFetching() const { return m_open != nullptr; }

    // Frees the rows and fields and drains an open result.
    void close();
    bool active() const { return !m_fields.empty(); }

    const std::vector<TFieldInfo>& fields() const { return m_fields; }
    size_t fieldCount() const { return m_fields.size(); }
    // Index of the column named `name` without regard to letter case, or -1.
    int fieldIndex(std::string_view name) const;

    size_t recordCount() const { return m_rows.rowCount(); }
    const TRowStore& rows() const { return m_rows; }

    // Rows cross threads in chunks: a worker reads a chunk with fetchMore and hands it over with
    // takeRows (this dataset keeps its fields and is left without rows); the receiving dataset,
    // given the same fields once with setFields, adds each chunk with appendRows.
    TRowStore takeRows();
    void setFields(std::vector<TFieldInfo> fields);
    void appendRows(TRowStore&& rows);

    // Navigation over the held rows.
    void first()
    {
        m_recNo = 0;
        m_pastEnd = false;
    }
    void last()
    {
        m_recNo = recordCount() == 0 ? 0 : recordCount() - 1;
        m_pastEnd = false;
    }
    void next();
    void prior();
    bool eof() const { return m_recNo >= recordCount() || m_pastEnd; }
    size_t recNo() const { return m_recNo; }
    bool moveTo(size_t row);
    // Moves to the first row whose `field` equals `value` exactly; false when none.
    bool locate(std::string_view field, std::string_view value);

    // Current row access. Columns by index (no range check beyond an assert) or by name.
    bool isNull(size_t col) const { return m_rows.isNull(m_recNo, col); }
    std::string_view value(size_t col) const { return m_rows.cell(m_recNo, col); }
    std::optional<std::string_view> valueOf(size_t col) const;
    std::string asString(std::string_view name) const;
    int64_t asInteger(std::string_view name, int64_t fallback = 0) const;
    bool isNull(std::string_view name) const;

private:
    void takeFields(st_mysql_res* result);
    void readAll(st_mysql_res* result);
    TMySQLError streamScripted(
        std::string_view sql,
        const std::function<bool(const char* const* cells, const unsigned long* lengths)>& onRow);
    TMySQLError executeScripted(std::string_view sql, uint64_t* affectedRows);
    TMySQLError finishStatement(uint64_t* affectedRows, bool* tookResult = nullptr);

    TMyConnection* m_connection = nullptr;
    std::vector<TFieldInfo> m_fields;
    TRowStore m_rows;
    st_mysql_res* m_open = nullptr;
    size_t m_recNo = 0;
    bool m_pastEnd = false;
};
