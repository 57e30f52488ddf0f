/*
 * Builds a table's foreign keys from the text of its create statement. Load fetches the statement,
 * splits it into lines and gives each to ParseForeignKeyLine, which walks the line from left to
 * right with one shared position that the small readers move on. Lines that are no foreign key are
 * skipped; the others become entries through Add, which ties them to this list.
 */
#include "core/cache/foreign_keys.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/catalog_rows.h"
#include "core/cache/sql_names.h"

#include <cctype>
#include <utility>

namespace {

void skipBlanks(std::string_view text, size_t& pos)
{
    while (pos < text.size() && static_cast<unsigned char>(text[pos]) <= 32)
        ++pos;
}

// Reads the next word (letters and "_") at `pos` after blanks; empty when none starts there.
std::string_view readWord(std::string_view text, size_t& pos)
{
    skipBlanks(text, pos);
    const size_t begin = pos;
    while (pos < text.size() &&
           (std::isalpha(static_cast<unsigned char>(text[pos])) || text[pos] == '_'))
        ++pos;
    return text.substr(begin, pos - begin);
}

// Reads "(name, name, ...)" at `pos` after blanks. Stops quietly at anything else.
TArrKeyFields readNameList(std::string_view text, size_t& pos)
{
    // For "(`a`, `b`)" the result is a and b, with `pos` behind the closing parenthesis. Without
    // an opening one the list is empty and only blanks are passed.
    TArrKeyFields names;
    skipBlanks(text, pos);
    if (pos >= text.size() || text[pos] != '(')
        return names;
    ++pos;
    for (;;) {
        std::string name;
        if (!readName(text, pos, name))
            break;
        names.push_back(std::move(name));
        skipBlanks(text, pos);
        if (pos < text.size() && text[pos] == ',') {
            ++pos;
            continue;
        }
        break;
    }
    skipBlanks(text, pos);
    if (pos < text.size() && text[pos] == ')')
        ++pos;
    return names;
}

TReferenceAction readAction(std::string_view text, std::string_view clause, size_t from)
{
    // `clause` ends with a blank, so the action word starts right where the match ends: "on delete
    // set null" leaves "set null". A missing clause counts as Restrict.
    const size_t at = findNoCase(text, clause, from);
    if (at == std::string_view::npos)
        return TReferenceAction::Restrict;
    const std::string_view rest = text.substr(at + clause.size());
    if (startsWithNoCase(rest, "cascade"))
        return TReferenceAction::Cascade;
    if (startsWithNoCase(rest, "set null"))
        return TReferenceAction::SetNull;
    if (startsWithNoCase(rest, "no action"))
        return TReferenceAction::NoAction;
    if (startsWithNoCase(rest, "set default"))
        return TReferenceAction::SetDefault;
    return TReferenceAction::Restrict;
}

} // namespace

bool ParseForeignKeyLine(std::string_view line, TForeignKey& key)
{
    line = trimBlanks(line);
    size_t pos = 0;
    if (!equalsNoCase(readWord(line, pos), "constraint"))
        return false;
    std::string name;
    readName(line, pos, name);
    // Everything up to FOREIGN KEY: a CHECK constraint (or anything else) is no foreign key.
    size_t after = pos;
    if (!equalsNoCase(readWord(line, after), "foreign") ||
        !equalsNoCase(readWord(line, after), "key"))
        return false;
    pos = after;
    // Set only once the line is known to be a foreign key, so a false return leaves `key`
    // untouched.
    key.Name = std::move(name);
    // An index name may stand between FOREIGN KEY and the column list.
    skipBlanks(line, pos);
    // The index name is read only to move `pos` to the column list, and then dropped.
    if (pos < line.size() && line[pos] != '(') {
        std::string indexName;
        readName(line, pos, indexName);
    }
    key.Columns = readNameList(line, pos);
    if (!equalsNoCase(readWord(line, pos), "references"))
        return true;
    std::string first;
    if (readName(line, pos, first)) {
        // "`shop`.`orders`" sets both database and table. A table name alone leaves RefDatabase as
        // the caller set it, so the caller has to fill in its default beforehand.
        if (pos < line.size() && line[pos] == '.') {
            ++pos;
            std::string table;
            readName(line, pos, table);
            key.RefDatabase = std::move(first);
            key.RefTable = std::move(table);
        } else {
            key.RefTable = std::move(first);
        }
    }
    key.RefColumns = readNameList(line, pos);
    // Both searches start behind the referenced columns, so the two clauses may come in either
    // order and names earlier in the line cannot match.
    key.OnDelete = readAction(line, "on delete ", pos);
    key.OnUpdate = readAction(line, "on update ", pos);
    return true;
}

TForeignKey* TForeignKeys::Add(std::string name)
{
    auto key = std::make_unique<TForeignKey>();
    key->Name = std::move(name);
    key->m_owner = this;
    return append(std::move(key));
}

void TForeignKeys::Load()
{
    if (m_loaded || !m_table->SupportsForeignKeys())
        return;
    // Cleared before the statement is read, so a failed read leaves an empty list and not the old
    // keys.
    Clear();
    // A statement that could not be read is not parsed again: CreateStatement still holds an
    // older text then.
    const bool read = m_table->LoadCreateStatement();
    for (const std::string_view line :
         read ? splitLines(m_table->CreateStatement) : std::vector<std::string_view>()) {
        TForeignKey key;
        // The default for a reference that names no database: the table's own.
        key.RefDatabase = m_table->Database().Name;
        if (!ParseForeignKeyLine(line, key))
            continue;
        // Add sets the owner of the new entry, so the parsed members are moved over one by one and
        // that link stays.
        TForeignKey* added = Add(std::move(key.Name));
        added->RefTable = std::move(key.RefTable);
        added->RefDatabase = std::move(key.RefDatabase);
        added->OnDelete = key.OnDelete;
        added->OnUpdate = key.OnUpdate;
        added->Columns = std::move(key.Columns);
        added->RefColumns = std::move(key.RefColumns);
    }
    // Where cacheKeepsLists says no, the flag is not set here and the next Load builds the list
    // anew.
    if (cacheKeepsLists(m_table->Session()))
        m_loaded = true;
}
