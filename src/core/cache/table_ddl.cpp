/*
 * Builds the SQL text that creates, alters, renames and drops tables and views, without running
 * any of it. Most statements are collected as a list of lines and joined at the end. Creating a
 * table writes the options that are set, while altering one compares the wanted options with the
 * cached table and writes the differences, so the cached fields decide what appears in the text.
 * Both share the small clause functions at the top, which format an option but leave it to the
 * caller whether it is needed.
 */
#include "core/cache/table_ddl.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/catalog_rows.h"
#include "core/cache/sql_names.h"
#include "core/cache/table_rename_edit.h"
#include "core/cache/trigger_routine_ddl.h"
#include "core/shell/text_format.h"

#include <charconv>
#include <vector>

namespace {

// For DropTableSQL, whose single line does not go through joinCrLf.
constexpr std::string_view kLineEnd = "\r\n";

// The engine `options` chooses: a code with a name, or an engine without a code by its text.
struct TChosenEngine {
    TEngineKind Code = TEngineKind::Default;
    std::string Name; // empty: no engine chosen
};

TChosenEngine chosenEngine(const TTableOptions& options)
{
    TChosenEngine chosen;
    // An Unknown code gets a second chance through its text. If ParseEngine does not know the text
    // either, the code stays Unknown and the text itself becomes the name, so engines without a
    // code can still be chosen.
    chosen.Code = options.Engine;
    if (chosen.Code == TEngineKind::Unknown)
        chosen.Code = ParseEngine(options.EngineText);
    if (chosen.Code == TEngineKind::Default)
        return chosen;
    chosen.Name = chosen.Code == TEngineKind::Unknown ? options.EngineText
                                                      : std::string(EngineName(chosen.Code));
    return chosen;
}

// Whether `chosen` names another engine than the one `table` has.
bool engineDiffers(const TChosenEngine& chosen, const TCacheTable& table)
{
    // Known engines compare by code, whatever spelling the server used.
    if (chosen.Code != TEngineKind::Unknown)
        return chosen.Code != table.Engine;
    // The chosen engine has no code here: it differs from any engine that has one, and from
    // another without a code when the texts differ beyond case and surrounding blanks.
    return table.Engine != TEngineKind::Unknown ||
           !equalsNoCase(chosen.Name, trimBlanks(table.EngineServerText));
}

// "engine = X", or "type = X" on servers that only know that word.
std::string engineClause(const TCacheConnection& session, std::string_view name)
{
    const char* word = session.CompareVersion("5.0.0") < 0 ? "type = " : "engine = ";
    return word + std::string(name);
}

std::string characterSetClause(const TTableOptions& options)
{
    std::string clause = "character set " + options.CharacterSet;
    if (!options.Collation.empty())
        clause += " collate " + options.Collation;
    return clause;
}

std::string rowFormatClause(TRowFormat format)
{
    return "row_format = " + std::string(RowFormatName(format));
}

std::string packKeysClause(uint8_t packKeys)
{
    // Any value other than off and on is written as default, which is how an alter takes a table
    // back from 0 or 1.
    if (packKeys == kPackKeysOff)
        return "pack_keys = 0";
    if (packKeys == kPackKeysOn)
        return "pack_keys = 1";
    return "pack_keys = default";
}

std::string flagClause(std::string_view option, bool on)
{
    // Off is written out as well, because an alter that merely left the option out would keep it
    // on.
    return std::string(option) + (on ? " = 1" : " = 0");
}

// The definition lines of a view, each indented by two blanks.
void appendDefinition(std::vector<std::string>& lines, std::string_view definition)
{
    for (const std::string_view line : splitLines(definition))
        lines.push_back("  " + std::string(line));
}

// "algorithm = X ", "definer=`user`@`host` " and "sql security X " of a cached view: the
// algorithm and security when they are not the server's defaults, the definer whenever the
// server reported one (an alter without it makes whoever runs it the definer).
std::string viewCharacteristics(const TCacheTable& view)
{
    // The grammar fixes this order: algorithm, definer, security. Each piece ends with a blank, so
    // the result can stand directly before "view", also when it is empty.
    std::string out;
    if (!view.ViewAlgorithm.empty() && !equalsNoCase(view.ViewAlgorithm, "UNDEFINED"))
        out += "algorithm = " + lowerAscii(view.ViewAlgorithm) + " ";
    out += DefinerClause(view.ViewDefiner);
    if (view.ViewSecurity == TViewSecurity::Invoker)
        out += "sql security invoker ";
    return out;
}

} // namespace

std::optional<int64_t> parseAutoIncrement(std::string_view text)
{
    text = trimBlanks(text);
    // std::from_chars accepts a minus sign but no plus, so a plus is removed by hand.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing characters: "12a" parses as 12 but stops before the "a". A
    // number beyond the range of int64_t comes back as an error and gives nullopt too.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string TCacheTables::CreateTableSQL(std::string_view name, const TTableOptions& options) const
{
    const TCacheConnection& session = Session();
    // The server refuses a table without columns, so a new table starts with the single column id.
    // The options follow the closing bracket.
    std::vector<std::string> lines{"create table " + quoteName(Database().Name, name) + "(",
                                   "  id int", ")"};
    if (const TChosenEngine engine = chosenEngine(options); !engine.Name.empty())
        lines.push_back(engineClause(session, engine.Name));
    if (!options.CharacterSet.empty())
        lines.push_back(characterSetClause(options));
    if (options.RowFormat != TRowFormat::Unknown && options.RowFormat != TRowFormat::Default)
        lines.push_back(rowFormatClause(options.RowFormat));
    // Text that is not a whole number adds no clause, and the rest of the statement is built as
    // usual.
    if (options.AutoIncrement) {
        if (const auto value = parseAutoIncrement(*options.AutoIncrement))
            lines.push_back("auto_increment = " + std::to_string(*value));
    }
    if (!options.Comment.empty())
        lines.push_back("comment = " + quoteValue(session, options.Comment));
    if (options.OptionFlags & kTableOptionChecksum)
        lines.emplace_back("checksum = 1");
    // A new table has the default anyway, so only an explicit off or on is written.
    if (options.PackKeys == kPackKeysOff || options.PackKeys == kPackKeysOn)
        lines.push_back(packKeysClause(options.PackKeys));
    if (options.OptionFlags & kTableOptionDelayKeyWrite)
        lines.emplace_back("delay_key_write = 1");
    return joinCrLf(lines);
}

TDropCreateEdit TableRenameEdit(std::string_view database, std::string_view oldName,
                                std::string_view newName)
{
    if (newName.empty())
        return {};
    // The first statement renames, the second takes the old name back.
    return {"rename table " + quoteName(database, oldName) + " to " + quoteName(database, newName),
            "rename table " + quoteName(database, newName) + " to " + quoteName(database, oldName)};
}

std::string TCacheTables::AlterTableSQL(const TCacheTable& table, std::string_view newName,
                                        const TTableOptions& options) const
{
    const TCacheConnection& session = Session();
    const std::string& database = Database().Name;
    std::vector<std::string> lines;
    // The rename runs first, so the alter after it must address the table by its new name: for t
    // renamed to u, the second statement alters u.
    if (!newName.empty())
        lines.push_back(TableRenameEdit(database, table.Name, newName).Drop + ";");
    lines.push_back("alter table " +
                    quoteName(database, newName.empty() ? std::string_view(table.Name) : newName));

    std::vector<std::string> clauses;
    if (const TChosenEngine engine = chosenEngine(options);
        !engine.Name.empty() && engineDiffers(engine, table))
        clauses.push_back(engineClause(session, engine.Name));
    // The collation stands for the character set in this comparison. Without a chosen collation
    // there is nothing to compare, so the clause is written even if the set is the one the table
    // has.
    if (!options.CharacterSet.empty() &&
        (options.Collation.empty() || options.Collation != table.Collation))
        clauses.push_back(characterSetClause(options));
    // Unlike in CreateTableSQL, Default is written here, since it is the way back from an explicit
    // format.
    if (options.RowFormat != TRowFormat::Unknown && options.RowFormat != table.RowFormat)
        clauses.push_back(rowFormatClause(options.RowFormat));
    if (options.AutoIncrement) {
        const auto value = parseAutoIncrement(*options.AutoIncrement);
        // Compared as numbers, so "+10" is no change for a table at 10.
        if (value && *value != table.AutoIncrement)
            clauses.push_back("auto_increment = " + std::to_string(*value));
    }
    // A comment that was emptied counts as a difference and is written as an empty string, which
    // removes it.
    if (options.Comment != table.Comment)
        clauses.push_back("comment = " + quoteValue(session, options.Comment));
    // Exclusive or leaves the bits that differ. If only checksum is wanted and the table has only
    // delay_key_write, both bits are set, which gives "checksum = 1" and "delay_key_write = 0".
    const uint8_t changed = options.OptionFlags ^ table.Options;
    if (changed & kTableOptionChecksum)
        clauses.push_back(flagClause("checksum", options.OptionFlags & kTableOptionChecksum));
    if (options.PackKeys != table.PackKeys)
        clauses.push_back(packKeysClause(options.PackKeys));
    if (changed & kTableOptionDelayKeyWrite) {
        clauses.push_back(
            flagClause("delay_key_write", options.OptionFlags & kTableOptionDelayKeyWrite));
    }
    // MySQL takes table options one after another without commas, so each clause can simply be a
    // line of its own.
    for (const std::string& clause : clauses)
        lines.push_back("  " + clause);
    return joinCrLf(lines);
}

std::string TCacheTables::DropTableSQL(const TCacheTable& table) const
{
    // The server does not drop a view through "drop table", so the kind decides the statement.
    const char* what =
        table.Kind == TTableKind::View ? "drop view if exists " : "drop table if exists ";
    return what + quoteName(Database().Name, table.Name) + std::string(kLineEnd);
}

std::string TCacheTables::CreateViewSQL(std::string_view name, std::string_view definition,
                                        TViewCheckOption checkOption) const
{
    // There is no "or replace", so the server refuses a name that is already in use.
    std::vector<std::string> lines{"create view " + quoteName(Database().Name, name) + " as"};
    appendDefinition(lines, definition);
    if (checkOption != TViewCheckOption::None) {
        lines.emplace_back("with");
        lines.emplace_back(checkOption == TViewCheckOption::Local ? "  local check option"
                                                                  : "  cascaded check option");
    }
    return joinCrLf(lines);
}

std::string TCacheTables::AlterViewSQL(const TCacheTable& view, std::string_view definition,
                                       TViewCheckOption checkOption) const
{
    // Altering a view replaces it as a whole, so the characteristics are repeated from the cached
    // view while definition and check option come from the caller. An invoker view v gives "alter
    // sql security invoker view" and its quoted name when no definer or algorithm is known.
    std::vector<std::string> lines{"alter " + viewCharacteristics(view) + "view " +
                                   quoteName(Database().Name, view.Name) + " as"};
    appendDefinition(lines, definition);
    // With None the clause is left out, which also removes a check option the view had.
    if (checkOption != TViewCheckOption::None) {
        lines.emplace_back(checkOption == TViewCheckOption::Local ? "with local check option"
                                                                  : "with cascaded check option");
    }
    return joinCrLf(lines);
}
