#pragma once

#include "core/cache/cache_list.h"
#include "core/cache/drop_create_edit.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TCacheTable;
class TForeignKeys;

// Column names of a constraint, in constraint order.
using TArrKeyFields = std::vector<std::string>;

// What a constraint does when the referenced row is deleted or updated.
enum class TReferenceAction : uint8_t {
    Restrict = 0, // restrict, or no clause
    Cascade = 1,
    SetNull = 2,
    NoAction = 3,
    SetDefault = 4,
};

class TForeignKey {
public:
    TForeignKeys* Owner() const { return m_owner; }

    // The referenced table.
    std::string RefTable;
    // The constraint name.
    std::string Name;
    TReferenceAction OnDelete = TReferenceAction::Restrict;
    TReferenceAction OnUpdate = TReferenceAction::Restrict;
    TArrKeyFields Columns;
    TArrKeyFields RefColumns;
    // The database of the referenced table: the one the constraint names, or the table's own
    // database when it names none. Never empty for a constraint read from the server.
    std::string RefDatabase;

private:
    friend class TForeignKeys;
    TForeignKeys* m_owner = nullptr;
};

// Parses one line of a create statement that starts with CONSTRAINT (any case) as a foreign key:
// CONSTRAINT `fk` FOREIGN KEY (`a`, `b`) REFERENCES `db`.`t` (`x`, `y`) ON DELETE CASCADE ...
// Names may be back-quoted, double-quoted (ANSI_QUOTES) or bare; quotes doubled inside a name are
// read as one. A database-qualified reference sets `RefDatabase`, else it stays as it was. False
// for any other constraint (a CHECK constraint); a damaged line gives empty parts, never an error.
bool ParseForeignKeyLine(std::string_view line, TForeignKey& key);

// The foreign keys of one table, in create-statement order.
class TForeignKeys : public TCacheList<TForeignKey> {
public:
    explicit TForeignKeys(TCacheTable& table)
        : m_table(&table)
    {
    }

    TCacheTable& Table() const { return *m_table; }

    // Unless loaded, and only for tables that support foreign keys: reads the create statement
    // (TCacheTable::LoadCreateStatement) and parses its constraint lines. Marked loaded also when
    // the create statement could not be read.
    void Load();
    void ResetLoaded() { m_loaded = false; }

    TForeignKey* Add(std::string name);
    void Clear() { clearItems(); }

    // Statements that add, replace and drop foreign keys of this table (index_ddl.cpp). They only
    // build text.
    //
    // One alter statement that adds the constraint `key` describes (its owner is not used): the
    // name when it is not blank, the columns, the referenced table in `RefDatabase` (this table's
    // database when empty) and an "on delete" / "on update" line for every action but restrict.
    std::string CreateForeignKeySQL(const TForeignKey& key) const;
    // As above, referencing `refTable` in this table's database.
    std::string CreateForeignKeySQL(std::string_view name, const TArrKeyFields& columns,
                                    std::string_view refTable, const TArrKeyFields& refColumns,
                                    TReferenceAction onDelete, TReferenceAction onUpdate) const;
    // "alter table `db`.`table` drop foreign key `name`".
    std::string DropForeignKeySQL(const TForeignKey& key) const;
    // Drops `old` and adds `replacement` so that a failed add keeps the old constraint (server
    // 5.6.6 and MariaDB 10.0 on): one alter statement that drops and adds; when both have the
    // same name (any case), two such statements, the first adding `replacement` under a passing
    // name ("<name>_tmp"), the second giving it its name. Older servers get the drop statement,
    // ";", an empty line and the add statement.
    std::string AlterForeignKeySQL(const TForeignKey& old, const TForeignKey& replacement) const;
    // The drop that opens AlterForeignKeySQL's script on older servers, and the statement that
    // adds `old` again as the schema cache read it.
    TDropCreateEdit AlterForeignKeyEdit(const TForeignKey& old) const;
    std::string AlterForeignKeySQL(const TForeignKey& old, std::string_view name,
                                   const TArrKeyFields& columns, std::string_view refTable,
                                   const TArrKeyFields& refColumns, TReferenceAction onDelete,
                                   TReferenceAction onUpdate) const;

private:
    TCacheTable* m_table;
};
