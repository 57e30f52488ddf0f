#pragma once

#include "core/cache/cache_fields.h"
#include "core/cache/cache_indexes.h"
#include "core/cache/cache_list.h"
#include "core/cache/foreign_keys.h"
#include "core/cache/schema_vocabulary.h"
#include "core/cache/triggers.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

class TCacheConnection;
class TCacheDatabase;
class TCacheTables;
struct TTableOptions;

// Check option of a view.
enum class TViewCheckOption : uint8_t { Cascaded = 0, Local = 1, None = 2 };
// SQL security of a view.
enum class TViewSecurity : uint8_t { NotReported = 0, Definer = 1, Invoker = 2 };

// Bits of TCacheTable::Options.
constexpr uint8_t kTableOptionChecksum = 1;      // live checksum on
constexpr uint8_t kTableOptionDelayKeyWrite = 2; // delay_key_write on

// pack_keys of a table: 0 default, 1 off (pack_keys=0), 2 on (pack_keys=1).
constexpr uint8_t kPackKeysDefault = 0;
constexpr uint8_t kPackKeysOff = 1;
constexpr uint8_t kPackKeysOn = 2;

// The status values of a table as one read of its status row gave them, apart from the table:
// a read on a worker hands them over by value and the owner of the cache stores them.
struct TTableStatus {
    TEngineKind Engine = TEngineKind::Unknown;
    // The engine as the server wrote it ("Aria", "ROCKSDB", "InnoDB"), kept even when Engine is
    // Unknown; TCacheTable::EngineDisplayName gives the text to show and write.
    std::string EngineServerText;
    TRowFormat RowFormat = TRowFormat::Unknown;
    // The row format as the server wrote it ("Page" of Aria has no code).
    std::string RowFormatServerText;
    int64_t Checksum = 0;
    int64_t IndexLength = 0;
    // The next auto-increment value; 0 when the table has none.
    int64_t AutoIncrement = 0;
    int64_t MaxDataLength = 0;
    int64_t DataLength = 0;
    int64_t DataFree = 0;
    // Row count as the server reports it (an estimate for some engines).
    int64_t Rows = 0;
    int64_t AvgRowLength = 0;
    std::string Collation;
    std::string CreateOptions;
    std::string Version;
    std::string Comment;
    // Date-times as the server wrote them ("2024-05-01 10:00:00"); empty when NULL.
    std::string UpdateTime;
    std::string CheckTime;
    std::string CreateTime;
    // kTableOption* bits, from CreateOptions.
    uint8_t Options = 0;
    // kPackKeys*, from CreateOptions.
    uint8_t PackKeys = kPackKeysDefault;
};

// One table or view of a database, with its status values, view details and the four lists it
// owns. Status values are those of the last table-list load or RefreshStatus.
class TCacheTable : public TTableStatus {
public:
    TCacheTable(TCacheTables& owner, std::string name, TTableKind kind);
    ~TCacheTable();
    TCacheTable(const TCacheTable&) = delete;
    TCacheTable& operator=(const TCacheTable&) = delete;

    std::string Name;

    TCacheTables& Owner() const { return *m_owner; }
    TCacheDatabase& Database() const;
    TCacheConnection& Session() const;

    TTableKind Kind = TTableKind::BaseTable;

    TCacheFields Fields;
    TCacheIndexes Indexes;
    TForeignKeys ForeignKeys;
    TTriggerList Triggers;

    std::string ViewDefinition;
    TViewCheckOption CheckOption = TViewCheckOption::Cascaded;
    // The last text LoadCreateStatement read.
    std::string CreateStatement;
    bool IsUpdatable = false;
    std::string ViewDefiner; // server 5.0.14 on
    TViewSecurity ViewSecurity = TViewSecurity::NotReported;
    // "algorithm" of information_schema.views where the server reports it (MariaDB), upper case
    // as given (UNDEFINED, MERGE, TEMPTABLE); empty otherwise.
    std::string ViewAlgorithm;

    // The engine name to show and write: the kept server text for engines without a code.
    std::string EngineDisplayName() const;
    bool IsView() const { return Kind == TTableKind::View || Kind == TTableKind::SystemView; }

    // Reads the columns unless loaded, then calls LoadForeignKeys.
    void LoadFields();
    // Reads the indexes unless loaded; nothing for views.
    void LoadIndexes();
    // Reads the foreign keys unless loaded; nothing unless SupportsForeignKeys.
    void LoadForeignKeys();
    // Reads "show create table" (or view) into CreateStatement; on failure it keeps its value.
    // True when it was read.
    bool LoadCreateStatement();
    // The text of a structure file: the comment line "-- Structure for table `name`" (or view),
    // an empty line and CreateStatement, lines ended by "\r\n". The name is quoted and passed
    // through commentLineText, so no name ends the comment line early.
    std::string StructureText() const;
    // Reads this table's status row again; nothing changes when the read fails.
    void RefreshStatus();
    // Reads this table's status row and returns it, or nullopt when the read fails. Changes
    // nothing of the cache: it may run on the thread that holds the session while the cache is
    // read on another one.
    std::optional<TTableStatus> ReadStatus() const;
    // Takes the status values of `status`.
    void SetStatus(const TTableStatus& status);

    void ResetFields() { Fields.ResetLoaded(); }
    void ResetIndexes() { Indexes.ResetLoaded(); }
    void ResetForeignKeys() { ForeignKeys.ResetLoaded(); }
    // Clears the three loaded flags; the row pages read before (TTablePage) count as closed.
    void Invalidate();
    // How many times Invalidate ran: a row page read at another count is closed.
    uint64_t invalidationCount() const { return m_invalidations; }

    bool SupportsForeignKeys() const { return ::SupportsForeignKeys(Kind, Engine); }
    bool SupportsDelayedInsert() const { return ::SupportsDelayedInsert(Engine); }

    // "select * " or, with BLOB or TEXT columns, a list in which the server sums them up
    // ("BLOB: 2.0 KB") under their own names (row_data.cpp). The paging of the rows is TTablePage.
    std::string RowSelectList() const;

private:
    TCacheTables* m_owner;
    uint64_t m_invalidations = 0;
};

// The tables and views of one database, in the order the server listed them.
class TCacheTables : public TCacheList<TCacheTable> {
public:
    explicit TCacheTables(TCacheDatabase& database)
        : m_database(&database)
    {
    }

    TCacheDatabase& Database() const { return *m_database; }
    TCacheConnection& Session() const;

    // Reads the table list with the status of every table unless loaded (marked loaded also
    // after a failed read). With `withViewDetails` (server 5.0.2 on) also the details of its
    // views, once, also when the list itself was loaded earlier without them.
    void Load(bool withViewDetails);
    bool ViewDetailsLoaded() const { return m_viewDetailsLoaded; }
    // Clears the loaded flags and frees all tables.
    void Reset();

    TCacheTable* Add(std::string name, TTableKind kind);
    void Clear() { clearItems(); }
    // Number of tables whose kind is one of `kinds`.
    size_t CountOfKinds(std::initializer_list<TTableKind> kinds) const;

    // Table and view statements (TTableOptions in table_ddl.h). Each returns the text of the
    // statement, every line ended by CR LF, and changes neither the cache nor the server. Create
    // statement with the one placeholder column "id int" and the clauses of `options`.
    std::string CreateTableSQL(std::string_view name, const TTableOptions& options) const;
    // A rename statement when `newName` is not empty, then an alter statement with a clause for
    // each option that differs from `table`'s cached value (none: a bare alter statement).
    std::string AlterTableSQL(const TCacheTable& table, std::string_view newName,
                              const TTableOptions& options) const;
    // "drop view if exists" for views, else "drop table if exists".
    std::string DropTableSQL(const TCacheTable& table) const;
    std::string CreateViewSQL(std::string_view name, std::string_view definition,
                              TViewCheckOption checkOption) const;
    // "alter view", which replaces the view in one statement: keeps the view's algorithm,
    // definer and SQL security as cached.
    std::string AlterViewSQL(const TCacheTable& view, std::string_view definition,
                             TViewCheckOption checkOption) const;

private:
    void loadViewDetails();

    TCacheDatabase* m_database;
    bool m_viewDetailsLoaded = false;
};
