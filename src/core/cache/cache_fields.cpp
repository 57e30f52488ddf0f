/*
 * Reads the columns of a table or view into cached fields, in up to three passes over the catalog.
 * "show full columns" creates the fields and most of their properties; the later
 * information_schema queries only add to fields found by name, and run only on servers that have
 * the data. A failure of the first query leaves an empty list to be read again, while a failure of
 * a later one just leaves out its details. The helpers before the loader take apart the "key" and
 * "extra" texts.
 */
#include "core/cache/cache_fields.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/catalog_rows.h"
#include "core/cache/column_ddl.h"
#include "core/cache/sql_names.h"

#include <utility>

namespace {

// Ignores case; an empty or unknown text means the column takes part in no key.
TFieldKey parseKey(std::string_view text)
{
    if (equalsNoCase(text, "pri"))
        return TFieldKey::Primary;
    if (equalsNoCase(text, "uni"))
        return TFieldKey::Unique;
    if (equalsNoCase(text, "mul"))
        return TFieldKey::Multiple;
    return TFieldKey::None;
}

// The expression after "on update " in an extra text, up to the next blank outside parentheses:
// "on update CURRENT_TIMESTAMP(3)" gives "CURRENT_TIMESTAMP(3)".
std::string onUpdateExpression(std::string_view extra)
{
    constexpr std::string_view kOnUpdate = "on update ";
    const size_t at = findNoCase(extra, kOnUpdate);
    if (at == std::string_view::npos)
        return {};
    const size_t begin = at + kOnUpdate.size();
    size_t end = begin;
    // Blanks inside parentheses belong to the expression, so only a blank at depth 0 ends it. From
    // "DEFAULT_GENERATED on update CURRENT_TIMESTAMP(3) INVISIBLE" the result is
    // "CURRENT_TIMESTAMP(3)"; without a closing blank the rest of the text is taken.
    int depth = 0;
    for (; end < extra.size(); ++end) {
        if (extra[end] == '(')
            ++depth;
        else if (extra[end] == ')')
            --depth;
        else if (extra[end] == ' ' && depth <= 0)
            break;
    }
    return std::string(extra.substr(begin, end - begin));
}

TGeneratedKind generatedKind(std::string_view extra)
{
    // Looks for the kind of storage and not for "generated", because MySQL also writes
    // DEFAULT_GENERATED for plain columns with an expression default.
    if (containsNoCase(extra, "virtual"))
        return TGeneratedKind::Virtual;
    if (containsNoCase(extra, "stored") || containsNoCase(extra, "persistent"))
        return TGeneratedKind::Stored;
    return TGeneratedKind::None;
}

// Whether the words of `extra` include `word` as a whole blank-delimited word (any case).
bool hasExtraWord(std::string_view extra, std::string_view word)
{
    // A hit inside a longer word does not end the search, which goes on one character further. In
    // "xinvisible invisible" the hit at 1 follows an "x" and is refused, while the one at 11
    // follows a blank, reaches the end and counts.
    for (size_t at = findNoCase(extra, word); at != std::string_view::npos;
         at = findNoCase(extra, word, at + 1)) {
        const bool starts = at == 0 || extra[at - 1] == ' ';
        const bool ends = at + word.size() == extra.size() || extra[at + word.size()] == ' ';
        if (starts && ends)
            return true;
    }
    return false;
}

// Fills what information_schema.columns adds to "show full columns".
void readSchemaColumn(TCacheField& field, const TMyQuery& q, bool quotedDefaults)
{
    field.GenerationExpression = q.asString("generation_expression");
    // A null here keeps the character set that Load took from the collation.
    if (const auto charset = fieldValue(q, "character_set_name"))
        field.CharacterSet = *charset;
    // MariaDB 10.2.7 and later quote literal defaults here and leave expressions bare; this is
    // the one source that tells them apart ("show full columns" even quotes text defaults of
    // text columns), so the default is taken from here.
    if (quotedDefaults && hasField(q, "column_default")) {
        // Replaces the default and the expression mark set from "show full columns". A null
        // column_default is not parsed and gives an empty TSchemaDefault.
        const auto schemaDefault = fieldValue(q, "column_default");
        const TSchemaDefault read =
            schemaDefault ? ReadSchemaDefault(*schemaDefault) : TSchemaDefault{};
        field.Default = read.Value;
        field.DefaultIsExpression = read.IsExpression;
    }
}

} // namespace

bool TCacheField::InForeignKey() const
{
    // Goes through the owning list to the table's foreign keys, so it needs a field made by
    // TCacheFields::Add, which sets the owner, and foreign keys that are already loaded. Each
    // column of a key over several columns counts.
    for (const auto& key : m_owner->Table().ForeignKeys) {
        for (const std::string& column : key->Columns) {
            if (equalsNoCase(column, Name))
                return true;
        }
    }
    return false;
}

TCacheField* TCacheFields::Add(std::string name)
{
    auto field = std::make_unique<TCacheField>();
    field->Name = std::move(name);
    // InForeignKey follows this pointer to the table, so a field must not be used without it.
    field->m_owner = this;
    return append(std::move(field));
}

void TCacheFields::Load()
{
    if (m_loaded)
        return;
    TCacheConnection& session = m_table->Session();
    const std::string& database = m_table->Database().Name;
    TQueryResult result;
    session.OpenQuery("show full columns from " + quoteName(database, m_table->Name), result);
    // The old fields are freed only once the query has returned, and before its result is checked,
    // so a failed read does not leave outdated columns behind. Field pointers from before the call
    // are invalid from here on.
    Clear();
    if (IsError(result.LogItem.Error) || !result.DataSet) {
        // The loaded flag stays clear, so the next Load tries again.
        FreeResult(result);
        return;
    }
    const bool collations = session.SupportsColumnCollation();
    const bool comments = session.SupportsColumnComments();
    TMyQuery& q = *result.DataSet;
    for (q.first(); !q.eof(); q.next()) {
        TCacheField* field = Add(q.asString("field"));
        field->TypeText = q.asString("type");
        // The type text is split once, and the parts supply the name, arguments and attributes:
        // "int(10) unsigned zerofill" has the name "int", the arguments "10" and both flags.
        const TColumnTypeParts parts = SplitColumnType(field->TypeText);
        field->TypeName = parts.Name;
        field->DataType = ParseColumnType(parts.Name);
        field->Params = parts.Params;
        field->Unsigned = parts.Unsigned;
        field->Zerofill = parts.Zerofill;
        field->Compressed = parts.Compressed;
        if (comments)
            field->Comment = q.asString("comment");
        if (collations) {
            field->Collation = q.asString("collation");
            // Collation names begin with their character set: "latin1_swedish_ci" gives "latin1".
            // Without an underscore, as in "binary", find returns npos and the whole name is
            // taken.
            field->CharacterSet = field->Collation.substr(0, field->Collation.find('_'));
        }
        field->Key = parseKey(q.asString("key"));
        // Kept as an optional so that a default of empty text stays distinct from no default.
        field->Default = fieldValue(q, "default");
        field->Nullable = q.asString("null") == "YES";
        field->Extra = q.asString("extra");
        field->AutoIncrement = containsNoCase(field->Extra, "auto_increment");
        field->Binary = collations && containsNoCase(field->Collation, "_bin");
        field->OnUpdate = onUpdateExpression(field->Extra);
        field->Generated = generatedKind(field->Extra);
        field->Invisible = hasExtraWord(field->Extra, "invisible");
        // Servers without the DEFAULT_GENERATED mark show the expression as bare text. Only on
        // timestamp and datetime columns is "current_timestamp" taken for one; on a varchar column
        // the same text is a literal.
        const bool timeColumn =
            field->DataType == TColumnType::Timestamp || field->DataType == TColumnType::DateTime;
        field->DefaultIsExpression = hasExtraWord(field->Extra, "DEFAULT_GENERATED") ||
                                     (timeColumn && field->Default &&
                                      startsWithNoCase(*field->Default, "current_timestamp"));
    }
    // The same result object is filled again by the queries below, so it is released first.
    FreeResult(result);

    // Generation expressions (and MariaDB's way of telling expression defaults) are only in
    // information_schema.columns.
    if (serverHas(session, "5.7.6", "10.2.5")) {
        session.OpenQuery("select * from information_schema.columns where table_schema = " +
                              quoteValue(session, database) +
                              " and table_name = " + quoteValue(session, m_table->Name),
                          result);
        if (!IsError(result.LogItem.Error) && result.DataSet) {
            // MySQL does not quote literal defaults in this column, so there the default from the
            // first pass is kept.
            const bool quotedDefaults =
                session.IsMariaDB() && session.CompareVersion("10.2.7") >= 0;
            TMyQuery& s = *result.DataSet;
            for (s.first(); !s.eof(); s.next()) {
                // The list keeps the columns and order of the first pass; a row whose name is not
                // in it is passed over.
                if (TCacheField* field = Find(s.asString("column_name")))
                    readSchemaColumn(*field, s, quotedDefaults);
            }
        }
        FreeResult(result);
    }
    // MariaDB keeps a check written on a column (json's json_valid among them) with the column:
    // a modify statement without it drops it.
    if (session.IsMariaDB() && session.CompareVersion("10.2.22") >= 0) {
        session.OpenQuery("select * from information_schema.check_constraints where "
                          "constraint_schema = " +
                              quoteValue(session, database) +
                              " and table_name = " + quoteValue(session, m_table->Name),
                          result);
        // Without the "level" column a check of the table could not be told from one of a column,
        // so no clauses are read.
        if (!IsError(result.LogItem.Error) && result.DataSet &&
            hasField(*result.DataSet, "level")) {
            TMyQuery& c = *result.DataSet;
            for (c.first(); !c.eof(); c.next()) {
                // Checks of the table have names of their own, and one could match a column by
                // chance.
                if (!equalsNoCase(c.asString("level"), "Column"))
                    continue;
                // MariaDB names a check written on a column after that column, so the constraint
                // name finds the field.
                if (TCacheField* field = Find(c.asString("constraint_name")))
                    field->CheckClause = c.asString("check_clause");
            }
        }
        FreeResult(result);
    }
    // Reached also when one of the information_schema queries failed; only a failure of the first
    // query returns earlier.
    if (cacheKeepsLists(session))
        m_loaded = true;
}
