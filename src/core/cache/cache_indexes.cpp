/*
 * Reads the indexes of a table from "show index", which returns one row for each index part, and
 * gathers the rows into one cached index per key name. The first row of a name creates the index
 * and sets its kind, type, comment and visibility; every row, the first included, then adds one
 * part. Views are skipped, and a failed read leaves an empty list that the next load tries again.
 */
#include "core/cache/cache_indexes.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/catalog_rows.h"
#include "core/cache/sql_names.h"

#include <utility>

TCacheIndex* TCacheIndexes::Add(std::string name)
{
    auto index = std::make_unique<TCacheIndex>();
    index->Name = std::move(name);
    index->m_owner = this;
    return append(std::move(index));
}

TCacheIndex* TCacheIndexes::PrimaryKey() const
{
    for (const auto& index : m_items) {
        if (index->Kind == TIndexKind::Primary)
            return index.get();
    }
    return nullptr;
}

void TCacheIndexes::Load()
{
    if (m_loaded || m_table->IsView())
        return;
    TCacheConnection& session = m_table->Session();
    TQueryResult result;
    session.OpenQuery("show index from " + quoteName(m_table->Database().Name, m_table->Name),
                      result);
    // Runs before the error check so that a failed read drops the old indexes too. Index pointers
    // from before the call are invalid afterwards.
    Clear();
    if (IsError(result.LogItem.Error) || !result.DataSet) {
        FreeResult(result);
        return;
    }
    const bool hasIndexType = session.CompareVersion("4.0.2") >= 0;
    TMyQuery& q = *result.DataSet;
    for (q.first(); !q.eof(); q.next()) {
        const std::string name = q.asString("key_name");
        // A primary key over (a, b) comes as two rows named PRIMARY: the first finds nothing and
        // adds the index, the second finds it and only appends b.
        TCacheIndex* index = Find(name);
        if (!index) {
            index = Add(name);
            const bool nonUnique = q.asInteger("non_unique", 0) != 0;
            if (hasIndexType) {
                index->IndexTypeText = q.asString("index_type");
                index->Kind = ReadIndexKind(nonUnique, name, index->IndexTypeText);
                index->IndexType = ParseIndexType(index->IndexTypeText);
            } else if (nonUnique) {
                // Servers below 4.0.2 have no index_type column and mark a full-text index in the
                // comment instead.
                index->Kind = containsNoCase(q.asString("comment"), "FULLTEXT")
                                  ? TIndexKind::FullText
                                  : TIndexKind::Plain;
            } else {
                // A primary key is itself unique, so only its reserved name tells it from other
                // unique indexes.
                index->Kind = name == "PRIMARY" ? TIndexKind::Primary : TIndexKind::Unique;
            }
            index->Cardinality = q.asInteger("cardinality", 0);
            index->Comment = q.asString("index_comment");
            // MySQL reports hidden indexes as visible "NO", MariaDB as ignored "YES"; either one
            // sets the flag.
            index->Invisible = equalsNoCase(q.asString("visible"), "NO") ||
                               equalsNoCase(q.asString("ignored"), "YES");
        }
        TCacheIndexField part;
        part.Name = q.asString("column_name");
        // A null means that the whole column is indexed and leaves SubPart unset, while an index
        // on name(10) gives 10.
        if (!q.isNull(std::string_view("sub_part")))
            part.SubPart = q.asInteger("sub_part", 0);
        part.Descending = q.asString("collation") == "D";
        part.Expression = q.asString("expression");
        // Parts are appended as the rows arrive, so the order of Columns is the order of the
        // server's rows.
        index->Columns.push_back(std::move(part));
    }
    FreeResult(result);
    if (cacheKeepsLists(session))
        m_loaded = true;
}
