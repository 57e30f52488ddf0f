#pragma once

#include "core/cache/cache_list.h"
#include "core/cache/schema_vocabulary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TCacheIndexes;
class TCacheTable;

// One part of an index, in index order.
struct TCacheIndexField {
    // The column name; empty for a functional part.
    std::string Name;
    // The prefix length ("sub_part"), or nullopt when the whole column is indexed.
    std::optional<int64_t> SubPart;
    // The part is sorted descending ("collation" D: MySQL 8, MariaDB 10.8 on).
    bool Descending = false;
    // The expression of a functional part (MySQL 8.0.13 on), empty for a column part.
    std::string Expression;
};

class TCacheIndex {
public:
    std::string Name;
    TIndexKind Kind = TIndexKind::Plain;
    TIndexType IndexType = TIndexType::Unknown;
    // The "index_type" text as the server gave it (BTREE, HASH, FULLTEXT, SPATIAL, ...).
    std::string IndexTypeText;
    int64_t Cardinality = 0;
    std::vector<TCacheIndexField> Columns;
    // The index comment ("index_comment", server 5.5 on).
    std::string Comment;
    // Not used by the optimizer: invisible (MySQL 8) or ignored (MariaDB 10.6 on).
    bool Invisible = false;

    TCacheIndexes* Owner() const { return m_owner; }

private:
    friend class TCacheIndexes;
    TCacheIndexes* m_owner = nullptr;
};

// The indexes of one table, in "show index" order.
class TCacheIndexes : public TCacheList<TCacheIndex> {
public:
    explicit TCacheIndexes(TCacheTable& table)
        : m_table(&table)
    {
    }

    TCacheTable& Table() const { return *m_table; }

    // Reads the indexes with "show index" unless loaded; nothing for views and system views.
    // A failed read leaves the list empty and not loaded.
    void Load();
    void ResetLoaded() { m_loaded = false; }

    // The first primary key, or null.
    TCacheIndex* PrimaryKey() const;

    TCacheIndex* Add(std::string name);
    void Clear() { clearItems(); }

    // Statements that add, replace and drop indexes of this table (index_ddl.cpp). They only
    // build text; see index_ddl.h for the shared helpers.
    //
    // One alter statement that adds the index. `columns` and `subParts` run in parallel, in index
    // order; a sub-part is a prefix length, nullopt for the whole column. The name of a primary
    // key is never written; `method` writes "using btree" or "using hash" (server 5.0.0 on) and
    // nothing for any other method or for full-text and spatial kinds.
    std::string CreateIndexSQL(std::string_view name, TIndexKind kind, TIndexType method,
                               const std::vector<std::string>& columns,
                               const std::vector<std::optional<int64_t>>& subParts) const;
    // As above with whole index parts: a part with an expression is written "(expression)", a
    // descending part gets " desc".
    std::string CreateIndexSQL(std::string_view name, TIndexKind kind, TIndexType method,
                               const std::vector<TCacheIndexField>& parts) const;
    // "drop index `name` on `db`.`table`"; a primary key is dropped by its name "PRIMARY".
    std::string DropIndexSQL(const TCacheIndex& index) const;
    // One alter statement that drops `old` and adds the new index, so the table never lacks the
    // old index when the add fails. The new index keeps the comment of `old` and, unless it is a
    // primary key, its being hidden from the optimizer ("ignored" on MariaDB, "invisible" on
    // MySQL): what the caller does not pass is not lost.
    std::string AlterIndexSQL(const TCacheIndex& old, std::string_view name, TIndexKind kind,
                              TIndexType method, const std::vector<std::string>& columns,
                              const std::vector<std::optional<int64_t>>& subParts) const;
    std::string AlterIndexSQL(const TCacheIndex& old, std::string_view name, TIndexKind kind,
                              TIndexType method, const std::vector<TCacheIndexField>& parts) const;

private:
    TCacheTable* m_table;
};
