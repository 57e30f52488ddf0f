/*
 * Builds the alter table text for adding, changing and dropping columns, and tells literal
 * defaults from expressions. Adding and modifying share columnDefinition, which has resolveColumn
 * fill in unset properties from the old column and then appends the clauses one by one in a fixed
 * order, skipping those that the server or the column type does not take. Throughout, a null old
 * column means an add. IsExpressionDefault judges default text about to be written, while
 * ReadSchemaDefault decodes default text that was read.
 */
#include "core/cache/column_ddl.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/catalog_rows.h"
#include "core/cache/sql_names.h"
#include "core/shell/text_format.h"
#include "core/sql/value_format.h"

#include <string_view>

namespace {

// Decides whether character set and collation clauses are written. Enum and set belong here
// because their members are text in a character set.
bool isCharacterType(TColumnType type)
{
    switch (type) {
    case TColumnType::Char:
    case TColumnType::VarChar:
    case TColumnType::TinyText:
    case TColumnType::Text:
    case TColumnType::MediumText:
    case TColumnType::LongText:
    case TColumnType::Enum:
    case TColumnType::Set:
        return true;
    default:
        return false;
    }
}

bool isFractionalTimeType(TColumnType type)
{
    return type == TColumnType::DateTime || type == TColumnType::Timestamp ||
           type == TColumnType::Time;
}

// CURRENT_TIMESTAMP, also with a parenthesised precision ("current_timestamp(3)"), any case.
bool isCurrentTimestamp(std::string_view value)
{
    constexpr std::string_view kWord = "current_timestamp";
    if (!startsWithNoCase(value, kWord))
        return false;
    // What follows the word must be nothing or one pair of parentheses holding digits only. Empty
    // parentheses pass, so "current_timestamp()" counts too, while "current_timestamp + 1" does
    // not.
    std::string_view rest = value.substr(kWord.size());
    if (rest.empty())
        return true;
    if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')')
        return false;
    for (const char c : rest.substr(1, rest.size() - 2)) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// `typeText` with `precision` put after its leading word when it has no argument list:
// datetime and 3 give datetime(3).
std::string withPrecision(std::string_view typeText, std::string_view precision)
{
    // An existing argument list wins over the given precision, and an empty precision leaves the
    // text unchanged.
    if (precision.empty() || typeText.find('(') != std::string_view::npos)
        return std::string(typeText);
    // The precision belongs directly after the type word, so any text behind that word is moved
    // after the closing parenthesis.
    size_t end = 0;
    while (end < typeText.size() && static_cast<unsigned char>(typeText[end]) > 32)
        ++end;
    return std::string(typeText.substr(0, end)) + "(" + std::string(precision) + ")" +
           std::string(typeText.substr(end));
}

// The column as it will be written: the caller's definition with the unset properties taken
// from the old column (modify) or left empty (add).
struct TResolvedColumn {
    std::string TypeText;
    TColumnType Type = TColumnType::Unknown;
    std::string CharacterSet;
    std::string Collation;
    std::string OnUpdate;
    TGeneratedKind Generated = TGeneratedKind::None;
    std::string GenerationExpression;
    bool Invisible = false;
    bool Compressed = false;
    std::string Check;

    // Both parts are needed: a kind without an expression is written as an ordinary column, with
    // its default and null clauses.
    bool IsGenerated() const
    {
        return Generated != TGeneratedKind::None && !GenerationExpression.empty();
    }
};

// An unset optional and an empty one differ here. On a modify, an unset OnUpdate inherits the old
// column's clause, while an empty string removes it. On an add, both end up empty.
TResolvedColumn resolveColumn(const TColumnDefinition& column, const TCacheField* old)
{
    TResolvedColumn out;
    out.TypeText = column.TypeText;
    const TColumnTypeParts parts = SplitColumnType(column.TypeText);
    out.Type = ParseColumnType(parts.Name);
    out.CharacterSet = column.CharacterSet.value_or("");
    out.Collation = column.Collation.value_or("");
    out.OnUpdate = column.OnUpdate.value_or("");
    out.Generated = column.Generated.value_or(TGeneratedKind::None);
    out.GenerationExpression = column.GenerationExpression.value_or("");
    out.Invisible = column.Invisible.value_or(false);
    out.Check = column.Check.value_or("");
    out.Compressed = column.Compressed.value_or(false);
    if (!old)
        return out;
    // From here on, each property the caller left unset takes the old value; a property that was
    // set is kept even when it is empty or false.
    if (!column.Check)
        out.Check = old->CheckClause;

    // A time type written without precision keeps the fractional seconds of an old time column.
    if (isFractionalTimeType(old->DataType) && isFractionalTimeType(out.Type) &&
        parts.Params.empty())
        out.TypeText = withPrecision(column.TypeText, old->Params);
    // The character set has to be settled before the comparison below, which decides whether the
    // old collation still fits. An inherited set always compares equal.
    if (!column.CharacterSet)
        out.CharacterSet = old->CharacterSet;
    // The old collation stays while the character set stays and the binary attribute is not
    // switched: switching it chooses the binary or the default collation of the set.
    const bool sameSet = equalsNoCase(out.CharacterSet, old->CharacterSet);
    if (!column.Collation && sameSet && column.Binary == old->Binary)
        out.Collation = old->Collation;
    if (!column.OnUpdate)
        out.OnUpdate = old->OnUpdate;
    if (!column.Generated)
        out.Generated = old->Generated;
    if (!column.GenerationExpression)
        out.GenerationExpression = old->GenerationExpression;
    if (!column.Invisible)
        out.Invisible = old->Invisible;
    if (!column.Compressed)
        out.Compressed = old->Compressed;
    return out;
}

std::string generationWord(const TCacheConnection& session, TGeneratedKind kind)
{
    if (kind == TGeneratedKind::Virtual)
        return "virtual";
    // MariaDB knows only "persistent" before 10.2.1.
    if (session.IsMariaDB() && session.CompareVersion("10.2.1") < 0)
        return "persistent";
    return "stored";
}

// Whether a change statement writes the default clause (an add writes it whenever the caller
// allows one). A null default is written only where it keeps the old column's null-ness of the
// default, so that a nullable column losing its value default falls back to NULL by itself.
bool writesDefault(const TColumnDefinition& column, const TCacheField* old)
{
    // HasDefault false leaves the clause out altogether, whatever Default holds.
    if (!column.HasDefault)
        return false;
    if (!old || column.Default)
        return true;
    return column.Nullable ? !old->Default.has_value() : old->Default.has_value();
}

std::string defaultValue(const TCacheConnection& session, const std::string& value,
                         const TCacheField* old)
{
    // The old column's default, untouched, stays what it was: an expression bare, a literal
    // quoted, also one that looks like an expression ('(x)').
    if (old && old->Default == value)
        return old->DefaultIsExpression ? value : quoteValue(session, value);
    // New text is judged by its form: "(uuid())" is written bare, while "uuid()" without outer
    // parentheses is quoted as a literal.
    if (IsExpressionDefault(value))
        return value;
    return quoteValue(session, value);
}

// The column definition after the name; every piece ends in one blank.
std::string columnDefinition(const TCacheConnection& session, const TColumnDefinition& column,
                             const TCacheField* old)
{
    // The clause order below follows the column grammar of the server, so a new clause has to go
    // in its proper place and end in a blank like the others.
    const TResolvedColumn r = resolveColumn(column, old);
    const bool generated = r.IsGenerated();
    std::string out = r.TypeText + " ";
    if (r.Compressed && session.IsMariaDB())
        out += "compressed ";
    if (column.Unsigned)
        out += "unsigned ";
    if (column.Zerofill)
        out += "zerofill ";
    if (column.Binary)
        out += "binary ";
    // The test uses the resolved type, so changing a varchar column to int drops the inherited
    // character set and collation instead of writing them on a number.
    if (session.SupportsColumnCollation() && isCharacterType(r.Type)) {
        std::string set = r.CharacterSet;
        // A collation given alone implies its character set, which is the part before the first
        // underscore: utf8mb4_general_ci gives utf8mb4. The collation "binary" has no underscore,
        // so the whole name is taken, and that is its character set.
        if (set.empty() && !r.Collation.empty())
            set = r.Collation.substr(0, r.Collation.find('_'));
        if (!set.empty())
            out += "character set " + set + " ";
        if (!r.Collation.empty())
            out += "collate " + r.Collation + " ";
    }
    if (generated) {
        out += "as (" + r.GenerationExpression + ") " + generationWord(session, r.Generated) + " ";
    }
    // MariaDB takes no null clause on a generated column.
    if (!generated || !session.IsMariaDB())
        out += column.Nullable ? "null " : "not null ";
    // A generated column gets its value from its expression, so the default, on update and
    // auto_increment clauses are all skipped for it, even when the old column had them.
    if (!generated && writesDefault(column, old)) {
        if (column.Default)
            out += "default " + defaultValue(session, *column.Default, old) + " ";
        else
            out += "default null ";
    }
    // Type time is left out although it takes a precision, because only timestamp and datetime
    // columns can have an on update clause.
    const bool timeOfChange = r.Type == TColumnType::Timestamp || r.Type == TColumnType::DateTime;
    if (!generated && timeOfChange && !r.OnUpdate.empty())
        out += "on update " + r.OnUpdate + " ";
    if (!generated && column.AutoIncrement)
        out += "auto_increment ";
    if (r.Invisible && serverHas(session, "8.0.23", "10.3.3"))
        out += "invisible ";
    // Keys are written only on an add. On a modify the indexes of the column stay as they are, and
    // repeating "unique" would create another index.
    if (!old) {
        if (column.Key == TColumnKeyKind::Primary)
            out += "key ";
        else if (column.Key == TColumnKeyKind::Unique)
            out += "unique ";
    }
    if (!r.Check.empty() && session.IsMariaDB())
        out += "check (" + r.Check + ") ";
    if (session.SupportsColumnComments() && !column.Comment.empty())
        out += "comment " + quoteValue(session, column.Comment) + " ";
    // With any other position neither word is written: an added column goes last and a modified
    // one stays where it is.
    if (column.Position == TColumnPosition::First)
        out += "first ";
    else if (column.Position == TColumnPosition::After)
        out += "after " + quoteName(column.AfterColumn) + " ";
    return out;
}

std::string alterLines(const TCacheTable& table, std::string_view action, std::string_view last)
{
    return joinCrLf(
        {"alter table", "  " + quoteName(table.Database().Name, table.Name), action, last});
}

} // namespace

// Only returns the statement text; nothing is sent to the server.
std::string TCacheFields::AddColumnSQL(const TColumnDefinition& column) const
{
    const std::string definition = columnDefinition(m_table->Session(), column, nullptr);
    return alterLines(*m_table, "add column", "  " + quoteName(column.Name) + " " + definition);
}

std::string TCacheFields::ModifyColumnSQL(const TCacheField& old,
                                          const TColumnDefinition& column) const
{
    const std::string definition = columnDefinition(m_table->Session(), column, &old);
    // A rename needs "change column", which takes the old and the new name. The comparison is
    // case-sensitive, so a change from "id" to "ID" is a rename too. An empty new name keeps the
    // old one.
    if (!column.Name.empty() && column.Name != old.Name) {
        return alterLines(*m_table, "change column",
                          "  " + quoteName(old.Name) + " " + quoteName(column.Name) + " " +
                              definition);
    }
    return alterLines(*m_table, "modify column", "  " + quoteName(old.Name) + " " + definition);
}

// Unlike the add and modify functions, this one runs its statement at once.
TQueryLogItem TCacheFields::DropColumn(const TCacheField& column)
{
    return m_table->Session().Execute("alter table " +
                                          quoteName(m_table->Database().Name, m_table->Name) +
                                          " drop column " + quoteName(column.Name),
                                      {.showBusyCursor = true});
}

std::vector<std::string> ColumnTypeChoices(const TCacheConnection& session)
{
    std::vector<std::string> names{
        "bool",  "tinyint",    "smallint", "mediumint", "int",        "bigint",   "double",
        "float", "decimal",    "date",     "time",      "timestamp",  "datetime", "year",
        "char",  "varchar",    "tinyblob", "blob",      "mediumblob", "longblob", "tinytext",
        "text",  "mediumtext", "longtext", "enum",      "set",        "bit"};
    // The remaining names depend on flavour and version, so that the list does not offer a type
    // the connected server would reject.
    if (serverHas(session, "5.7.8", "10.2.7"))
        names.emplace_back("json");
    if (session.IsMariaDB()) {
        if (session.CompareVersion("10.5.0") >= 0)
            names.emplace_back("inet6");
        if (session.CompareVersion("10.7.0") >= 0)
            names.emplace_back("uuid");
        if (session.CompareVersion("10.10.0") >= 0)
            names.emplace_back("inet4");
    }
    return names;
}

// Expects the bare type name, without an argument list.
bool TakesFractionalPrecision(std::string_view typeName)
{
    return isFractionalTimeType(ParseColumnType(typeName));
}

bool IsExpressionDefault(std::string_view value)
{
    if (isCurrentTimestamp(value))
        return true;
    if (value.size() < 2 || value.front() != '(' || value.back() != ')')
        return false;
    // The opening parenthesis must close at the very end: "(a) + (b)" is no single group.
    int depth = 0;
    // Holds the quote character that is open, or 0 outside quotes. Parentheses inside quotes are
    // text and must not change the depth: in "(concat(')'))" the quoted one is skipped.
    char quote = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quote) {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string. A doubled quote needs no special case, because it closes the string and
            // opens it again at once.
            if (c == '\\' && i + 1 < value.size())
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"' || c == '`')
            quote = c;
        else if (c == '(')
            ++depth;
        else if (c == ')' && --depth == 0 && i + 1 < value.size())
            return false;
    }
    // An unclosed parenthesis or quote means that the text is not a complete expression, so it is
    // treated as a literal.
    return depth == 0 && quote == 0;
}

TSchemaDefault ReadSchemaDefault(std::string_view text)
{
    TSchemaDefault out;
    // Only the bare word means that there is no value. The quoted text 'NULL' goes on to the next
    // branch and yields a string of four letters.
    if (text == "NULL")
        return out;
    // The length test keeps a lone quote character from serving as both the opening and the
    // closing quote.
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        std::string value;
        const std::string_view inner = text.substr(1, text.size() - 2);
        for (size_t i = 0; i < inner.size(); ++i) {
            const char c = inner[i];
            if ((c == '\'' || c == '\\') && i + 1 < inner.size()) {
                const char next = inner[++i];
                // Inside the quotes a single quote is written twice, so the first is dropped and
                // the second kept: 'it''s' becomes it's.
                if (c == '\'') {
                    value += next;
                    continue;
                }
                switch (next) {
                case 'n':
                    value += '\n';
                    break;
                case 'r':
                    value += '\r';
                    break;
                case 't':
                    value += '\t';
                    break;
                case '0':
                    value += '\0';
                    break;
                case 'Z':
                    value += '\x1a';
                    break;
                // For other characters the backslash is simply dropped, which also turns a doubled
                // backslash into one.
                default:
                    value += next;
                }
                continue;
            }
            value += c;
        }
        out.Value = std::move(value);
        return out;
    }
    out.Value = std::string(text);
    // Unquoted text is a literal only when it is a number: 10 is a plain value, while
    // current_timestamp() is marked as an expression.
    out.IsExpression = !isNumberText(text);
    return out;
}
