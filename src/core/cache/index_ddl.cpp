/*
 * Builds the texts that create, drop and replace indexes and foreign keys; nothing here runs them.
 * The member functions write the head of a statement from m_table and the helpers append the
 * clauses, so creating and altering share one spelling of a definition. Overloads with loose
 * arguments pack them into parts or a TForeignKey first and pass on to the overload that does the
 * work. An index is replaced in one statement, a foreign key in one or two, depending on the
 * server version and on whether its name changes.
 */
#include "core/cache/index_ddl.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_indexes.h"
#include "core/cache/cache_tables.h"
#include "core/cache/catalog_rows.h"
#include "core/cache/sql_names.h"
#include "core/shell/text_format.h"

#include <utility>

namespace {

constexpr std::string_view kLineEnd = "\r\n";
// The passing name of a replaced foreign key: its own name with the suffix while that stays
// within the 64 characters of a name, else a fixed name.
constexpr std::string_view kPassingSuffix = "_tmp";
// Comes to 60, the longest name that still takes the four characters of the suffix. It is compared
// with size(), which counts bytes, so multi-byte names reach the limit earlier.
constexpr size_t kMaxPassingBase = 64 - kPassingSuffix.size();
constexpr std::string_view kPassingName = "tessaly_replaced_fk";

// Naming the database keeps the statement independent of the connection's default database.
std::string tableName(const TCacheTable& table)
{
    return quoteName(table.Database().Name, table.Name);
}

// Only B-tree and hash are written, and only where the kind allows a choice of method.
std::string_view usingClause(const TCacheConnection& session, TIndexKind kind, TIndexType method)
{
    if (!session.SupportsIndexType() || kind == TIndexKind::FullText || kind == TIndexKind::Spatial)
        return {};
    // The word ends in a blank because addIndexLines puts the parenthesis straight after it.
    if (method == TIndexType::BTree)
        return "using btree ";
    if (method == TIndexType::Hash)
        return "using hash ";
    return {};
}

// An expression wins over the name and any prefix length of its part, and is written unquoted in
// parentheses of its own. A column `a` with length 10 followed by the descending expression b + 1
// gives "`a`(10), (b + 1) desc".
std::string indexPartList(const std::vector<TCacheIndexField>& parts)
{
    std::string list;
    for (const TCacheIndexField& part : parts) {
        if (!list.empty())
            list += ", ";
        if (!part.Expression.empty()) {
            list += '(';
            list += part.Expression;
            list += ')';
        } else {
            list += quoteName(part.Name);
            if (part.SubPart)
                list += "(" + std::to_string(*part.SubPart) + ")";
        }
        if (part.Descending)
            list += " desc";
    }
    return list;
}

// Pairs columns and prefix lengths by position; `subParts` may be shorter. Columns {a, b} with
// lengths {10} index ten characters of a and the whole of b. Expressions and descending order
// cannot be told this way and need the overloads that take parts.
std::vector<TCacheIndexField> columnParts(const std::vector<std::string>& columns,
                                          const std::vector<std::optional<int64_t>>& subParts)
{
    std::vector<TCacheIndexField> parts(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        parts[i].Name = columns[i];
        if (i < subParts.size())
            parts[i].SubPart = subParts[i];
    }
    return parts;
}

// What an index carries besides its kind, name, method and parts.
struct TIndexOptions {
    // A view only: the text must outlive the call, as old.Comment does in AlterIndexSQL.
    std::string_view comment;
    bool invisible = false;
};

// The options after the part list, each with a leading blank: the comment, and the word that
// hides the index from the optimizer ("ignored" on MariaDB, "invisible" on MySQL). A primary key
// cannot be hidden, so it is never written there.
std::string indexOptionText(const TCacheConnection& session, TIndexKind kind,
                            const TIndexOptions& options)
{
    std::string text;
    if (!options.comment.empty())
        text += " comment " + quoteValue(session, options.comment);
    if (options.invisible && kind != TIndexKind::Primary)
        text += session.IsMariaDB() ? " ignored" : " invisible";
    return text;
}

// The add clause without "alter table": "add ... index" and the line with name, method, parts
// and options.
std::string addIndexLines(const TCacheConnection& session, std::string_view name, TIndexKind kind,
                          TIndexType method, const std::vector<TCacheIndexField>& parts,
                          const TIndexOptions& options = {})
{
    std::string second = "  ";
    // The server always calls a primary key PRIMARY, so a name is left out there. For other kinds
    // an empty name lets the server choose one.
    if (kind != TIndexKind::Primary && !name.empty())
        second += quoteName(name) + " ";
    second += usingClause(session, kind, method);
    second += "(" + indexPartList(parts) + ")";
    second += indexOptionText(session, kind, options);
    return joinCrLf({"add " + std::string(IndexKindClause(kind)), second});
}

// The add-constraint lines without "alter table", each indented by two blanks.
std::string addForeignKeyLines(const TCacheTable& table, const TForeignKey& key)
{
    std::vector<std::string> lines{"  add"};
    // A name of blanks counts as none; the server then makes one up.
    if (!trimBlanks(key.Name).empty())
        lines.back() += " constraint " + quoteName(key.Name);
    lines.back() += " foreign key (" + KeyList(key.Columns) + ")";
    const std::string& refDatabase =
        key.RefDatabase.empty() ? table.Database().Name : key.RefDatabase;
    lines.push_back("  references " + quoteName(refDatabase, key.RefTable) + " (" +
                    KeyList(key.RefColumns) + ")");
    // Restrict has to be skipped here: its empty text from ReferenceActionName would leave a bare
    // "on delete" behind.
    if (key.OnDelete != TReferenceAction::Restrict)
        lines.push_back("  on delete " + std::string(ReferenceActionName(key.OnDelete)));
    if (key.OnUpdate != TReferenceAction::Restrict)
        lines.push_back("  on update " + std::string(ReferenceActionName(key.OnUpdate)));
    return joinCrLf(lines);
}

// Leaves RefDatabase unset, so addForeignKeyLines takes the table's own database. A key into
// another database needs the overloads that take a TForeignKey.
TForeignKey foreignKey(std::string_view name, const TArrKeyFields& columns,
                       std::string_view refTable, const TArrKeyFields& refColumns,
                       TReferenceAction onDelete, TReferenceAction onUpdate)
{
    TForeignKey key;
    key.Name = name;
    key.Columns = columns;
    key.RefTable = refTable;
    key.RefColumns = refColumns;
    key.OnDelete = onDelete;
    key.OnUpdate = onUpdate;
    return key;
}

} // namespace

std::string KeyList(const TArrKeyFields& names)
{
    std::string list;
    // The order is kept because the two column lists of a foreign key pair up by position.
    for (const std::string& name : names) {
        if (!list.empty())
            list += ", ";
        list += quoteName(name);
    }
    return list;
}

std::string_view ReferenceActionName(TReferenceAction action)
{
    // Without a default case the compiler can warn when an action is added but not handled here.
    switch (action) {
    case TReferenceAction::Cascade:
        return "cascade";
    case TReferenceAction::SetNull:
        return "set null";
    case TReferenceAction::NoAction:
        return "no action";
    case TReferenceAction::SetDefault:
        return "set default";
    case TReferenceAction::Restrict:
        break;
    }
    return {};
}

// ---- TCacheIndexes ----

std::string TCacheIndexes::CreateIndexSQL(std::string_view name, TIndexKind kind, TIndexType method,
                                          const std::vector<std::string>& columns,
                                          const std::vector<std::optional<int64_t>>& subParts) const
{
    return CreateIndexSQL(name, kind, method, columnParts(columns, subParts));
}

// Passes no options, so the new index gets neither a comment nor the hiding word.
std::string TCacheIndexes::CreateIndexSQL(std::string_view name, TIndexKind kind, TIndexType method,
                                          const std::vector<TCacheIndexField>& parts) const
{
    return joinCrLf({"alter table", "  " + tableName(*m_table)}) +
           addIndexLines(m_table->Session(), name, kind, method, parts);
}

std::string TCacheIndexes::DropIndexSQL(const TCacheIndex& index) const
{
    return "drop index " + quoteName(index.Name) + " on " + tableName(*m_table);
}

std::string TCacheIndexes::AlterIndexSQL(const TCacheIndex& old, std::string_view name,
                                         TIndexKind kind, TIndexType method,
                                         const std::vector<std::string>& columns,
                                         const std::vector<std::optional<int64_t>>& subParts) const
{
    return AlterIndexSQL(old, name, kind, method, columnParts(columns, subParts));
}

std::string TCacheIndexes::AlterIndexSQL(const TCacheIndex& old, std::string_view name,
                                         TIndexKind kind, TIndexType method,
                                         const std::vector<TCacheIndexField>& parts) const
{
    // Drop and add share one statement, so a refused definition leaves the old index in place.
    // Comment and visibility come from `old` because the parameters cannot carry them; without
    // this they would be lost.
    return joinCrLf({"alter table", "  " + tableName(*m_table),
                     "drop index " + quoteName(old.Name) + ","}) +
           addIndexLines(m_table->Session(), name, kind, method, parts,
                         {.comment = old.Comment, .invisible = old.Invisible});
}

// ---- TForeignKeys ----

std::string TForeignKeys::CreateForeignKeySQL(const TForeignKey& key) const
{
    return joinCrLf({"alter table " + tableName(*m_table)}) + addForeignKeyLines(*m_table, key);
}

std::string TForeignKeys::CreateForeignKeySQL(std::string_view name, const TArrKeyFields& columns,
                                              std::string_view refTable,
                                              const TArrKeyFields& refColumns,
                                              TReferenceAction onDelete,
                                              TReferenceAction onUpdate) const
{
    return CreateForeignKeySQL(foreignKey(name, columns, refTable, refColumns, onDelete, onUpdate));
}

std::string TForeignKeys::DropForeignKeySQL(const TForeignKey& key) const
{
    return "alter table " + tableName(*m_table) + " drop foreign key " + quoteName(key.Name);
}

std::string TForeignKeys::AlterForeignKeySQL(const TForeignKey& old,
                                             const TForeignKey& replacement) const
{
    // Below these versions the drop and the add are separate statements, and the table has no
    // constraint between them.
    if (!serverHas(m_table->Session(), "5.6.6", "10.0.0")) {
        std::string text = AlterForeignKeyEdit(old).Drop + ";";
        text += kLineEnd;
        text += kLineEnd;
        return text + CreateForeignKeySQL(replacement);
    }
    const auto swap = [this](std::string_view dropName, const TForeignKey& add) {
        return joinCrLf({"alter table " + tableName(*m_table),
                         "  drop foreign key " + quoteName(dropName) + ","}) +
               addForeignKeyLines(*m_table, add);
    };
    // Constraint names ignore case on the server, so changing FK_A to fk_a counts as keeping the
    // name and takes the two steps below.
    if (!equalsNoCase(replacement.Name, old.Name))
        return swap(old.Name, replacement);
    // The server refuses to drop and add a constraint of one name in one statement: the new
    // definition first takes a passing name, then its own.
    TForeignKey passing = replacement;
    // "fk_a" passes as "fk_a_tmp"; a name of 61 bytes or more takes the fixed one.
    passing.Name = old.Name.size() <= kMaxPassingBase ? old.Name + std::string(kPassingSuffix)
                                                      : std::string(kPassingName);
    // The first statement already carries the full new definition, so if the server refuses it the
    // old key remains. The second merely exchanges the names; should it fail, the new key stays
    // under the passing name.
    std::string text = swap(old.Name, passing) + ";";
    text += kLineEnd;
    text += kLineEnd;
    return text + swap(passing.Name, replacement);
}

TDropCreateEdit TForeignKeys::AlterForeignKeyEdit(const TForeignKey& old) const
{
    // Both texts come from `old`: the second recreates the key unchanged.
    return {DropForeignKeySQL(old), CreateForeignKeySQL(old)};
}

std::string TForeignKeys::AlterForeignKeySQL(const TForeignKey& old, std::string_view name,
                                             const TArrKeyFields& columns,
                                             std::string_view refTable,
                                             const TArrKeyFields& refColumns,
                                             TReferenceAction onDelete,
                                             TReferenceAction onUpdate) const
{
    return AlterForeignKeySQL(old,
                              foreignKey(name, columns, refTable, refColumns, onDelete, onUpdate));
}
