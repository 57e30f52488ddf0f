#pragma once

#include "core/cache/cache_list.h"
#include "core/cache/query_log.h"
#include "core/cache/schema_vocabulary.h"

#include <cstdint>
#include <optional>
#include <string>

class TCacheConnection;
class TCacheFields;
class TCacheTable;
struct TColumnDefinition;

// How a column takes part in keys, as the "key" column of "show full columns" says.
enum class TFieldKey : uint8_t { None = 0, Multiple = 1, Unique = 2, Primary = 3 };

// Whether a column is computed, and how it is kept.
enum class TGeneratedKind : uint8_t {
    None = 0,
    Virtual = 1, // computed when read
    Stored = 2,  // computed when written and kept (MariaDB's PERSISTENT too)
};

// One column of a table or view. Besides what the column dialog edits, it keeps what a modify
// statement must write again so that changing one property never loses the others.
class TCacheField {
public:
    std::string Name;
    // The type code; Unknown for types outside the vocabulary (binary, varbinary, json,
    // geometry, inet6, ...), whose name TypeName keeps.
    TColumnType DataType = TColumnType::Unknown;
    bool Zerofill = false;
    bool Unsigned = false;
    // A MariaDB compressed column (10.3.1 on).
    bool Compressed = false;
    // The type arguments without the parentheses: length, precision and scale, the fractional
    // second precision of time types ("3" of datetime(3)), or the quoted values of enum and set.
    std::string Params;
    bool Nullable = false;
    // The default value as the server writes it; nullopt when there is no default or it is NULL.
    std::optional<std::string> Default;
    // The default is an expression, not a literal text (current_timestamp(), now(), uuid() ...):
    // MySQL marks it DEFAULT_GENERATED, MariaDB 10.2.7 and later leave it unquoted in
    // information_schema, older servers only have CURRENT_TIMESTAMP on time columns.
    bool DefaultIsExpression = false;
    std::string Comment;   // server 4.1.1 and later
    std::string Collation; // server 4.1.1 and later; empty for columns without characters
    // Character set of the column: information_schema's, else the collation's leading word.
    std::string CharacterSet;
    bool AutoIncrement = false;
    // Server 4.1.1 or later and a collation whose name contains "_bin".
    bool Binary = false;
    TFieldKey Key = TFieldKey::None;

    // The full type text as the server gave it ("int(10) unsigned zerofill", "point").
    std::string TypeText;
    // The type word in lower case, also for types without a code ("varbinary", "json").
    std::string TypeName;
    // The "extra" text as the server gave it.
    std::string Extra;
    // The expression of an "on update" clause ("current_timestamp(3)", kept with its precision),
    // empty when the column has none.
    std::string OnUpdate;
    TGeneratedKind Generated = TGeneratedKind::None;
    // The expression of a generated column (information_schema, MySQL 5.7.6 and MariaDB 10.2.5
    // on); empty for other columns and on older servers.
    std::string GenerationExpression;
    // Left out of "select *" (MySQL 8.0.23 and MariaDB 10.3 on).
    bool Invisible = false;
    // The column's own check constraint on MariaDB ("json_valid(`doc`)" of a json column, or a
    // check written with the column), which a modify statement must write again; read from
    // information_schema.check_constraints where it tells column checks apart (its "level").
    // Empty for none and on other servers.
    std::string CheckClause;

    TCacheFields* Owner() const { return m_owner; }
    bool IsBlob() const { return IsBlobType(DataType); }
    bool IsText() const { return IsTextType(DataType); }
    // Whether a foreign key of the table lists this column (names compared without regard to
    // case). TCacheTable::LoadFields reads the foreign keys with the columns.
    bool InForeignKey() const;

private:
    friend class TCacheFields;
    TCacheFields* m_owner = nullptr;
};

// The columns of one table or view, in table order.
class TCacheFields : public TCacheList<TCacheField> {
public:
    explicit TCacheFields(TCacheTable& table)
        : m_table(&table)
    {
    }

    TCacheTable& Table() const { return *m_table; }

    // Reads the columns unless loaded: "show full columns", and on servers whose
    // information_schema.columns knows generated columns (MySQL 5.7.6, MariaDB 10.2.5 on) also
    // that, for generation expressions, character sets and expression defaults; on MariaDB
    // 10.2.22 and later also information_schema.check_constraints, for column checks. A failed
    // read leaves the list empty and not loaded.
    void Load();
    // Clears the loaded flag; the items stay until the next Load replaces them.
    void ResetLoaded() { m_loaded = false; }

    TCacheField* Add(std::string name);
    void Clear() { clearItems(); }

    // Column statements (TColumnDefinition in column_ddl.h). None of them changes the cache.
    // The add-column statement for `column` (with its key kind); not run.
    std::string AddColumnSQL(const TColumnDefinition& column) const;
    // "change column" when `column` renames `old`, else "modify column"; `column`'s key kind is
    // not written. What `column` leaves unset is kept from `old` (see TColumnDefinition). Not run.
    std::string ModifyColumnSQL(const TCacheField& old, const TColumnDefinition& column) const;
    // Runs the drop-column statement (busy cursor, continue on error) and returns its log entry.
    TQueryLogItem DropColumn(const TCacheField& column);

private:
    TCacheTable* m_table;
};
