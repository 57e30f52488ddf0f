#pragma once

#include "cache/cache_list.h"
#include "cache/schema_vocabulary.h"

#include <cstdint>
#include <optional>
#include <string>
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

private:
    TCacheTable* m_table;
};
