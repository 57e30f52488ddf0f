// TDumper's statement texts: create scripts of objects, dump header and footer, session setup.

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/routines.h"
#include "core/cache/sql_names.h"
#include "core/cache/trigger_routine_ddl.h"
#include "core/cache/triggers.h"
#include "core/db/my_query.h"
#include "core/dump/dumper.h"
#include "core/dump/dumper_shared.h"
#include "core/shell/ascii.h"
#include "core/sql/sql_lexer.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Removes the qualifier `database`. (any case) in front of names of `sql`: only a quoted-name
// token equal to the quoted database name and followed by a "." is removed, never text inside a
// string literal or a comment.
std::string removeQualifier(std::string_view sql, std::string_view database)
{
    const std::string quoted = quoteName(database);
    const std::vector<TSqlToken> tokens = lexSql(sql);
    std::string out;
    out.reserve(sql.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string_view text = sql.substr(tokens[i].offset, tokens[i].length);
        if (tokens[i].kind == TSqlTokenKind::QuotedName && i + 1 < tokens.size() &&
            tokens[i + 1].kind == TSqlTokenKind::Symbol &&
            sql.substr(tokens[i + 1].offset, tokens[i + 1].length) == "." &&
            equalsNoCase(text, quoted)) {
            ++i; // the dot
            continue;
        }
        out.append(text);
    }
    return out;
}

// Errors after which the rest of a result or statement is lost: the client's own (a lost
// connection), a killed connection or query, a server shutdown.
bool isLostError(int number)
{
    return (number >= 2000 && number < 3000) || number == 1053 || number == 1317 || number == 1927;
}

// The SQL mode and character settings an object was created under, as the server reports them.
// An empty character setting is not written; an empty SQL mode is the empty mode, written on
// every server that has routines and triggers.
struct TObjectSettings {
    std::string SqlMode;
    std::string CharacterSetClient;
    std::string CollationConnection;
    std::string DatabaseCollation;
};

bool isUtf8Family(std::string_view charset)
{
    return equalsNoCase(charset, "utf8") || equalsNoCase(charset, "utf8mb3") ||
           equalsNoCase(charset, "utf8mb4");
}

// Whether `text`, given in the character set `written`, reads the same when the server takes it
// in `client`: plain ASCII, the same character set, or UTF-8 without four-byte characters.
bool readsTheSame(std::string_view text, std::string_view written, std::string_view client)
{
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || equalsNoCase(written, client))
        return true;
    return isUtf8Family(written) && isUtf8Family(client) &&
           std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) >= 0xF0; });
}

// `script` (the drop and create of a trigger or routine, whose text is in `charset`) between
// statements that save the session's SQL mode and character settings, switch to the object's,
// and put the saved ones back, so the object is created under the settings it was made under
// and keeps them. The client character set is the object's only where the text reads the same
// in it; otherwise the text would change on its way in, and the run's character set stays.
std::string withObjectSettings(const TCacheConnection& session, const TObjectSettings& settings,
                               std::string_view charset, std::string_view script)
{
    std::string save;
    std::string use;
    std::string restore;
    const auto add = [&](const char* variable, const std::string& value) {
        if (value.empty())
            return;
        const std::string saved = std::string("@prev_object_") + variable;
        save += (save.empty() ? "" : ", ") + saved + " = @@" + variable;
        use += std::string(", ") + variable + " = " + quoteValue(session, value);
        restore += (restore.empty() ? "" : ", ") + std::string(variable) + " = " + saved;
    };
    if (readsTheSame(script, charset, settings.CharacterSetClient))
        add("character_set_client", settings.CharacterSetClient);
    add("collation_connection", settings.CollationConnection);
    add("collation_database", settings.DatabaseCollation);
    std::string text;
    if (!save.empty())
        text += lines({"/*!50003 set " + save + use + " */;"});
    // The SQL mode comes last and goes first: it may change how the statements around it read.
    const bool mode = !settings.SqlMode.empty() || session.CompareVersion("5.0.0") >= 0;
    if (mode) {
        text += lines({"/*!50003 set @prev_object_sql_mode = @@sql_mode, sql_mode = " +
                       quoteValue(session, settings.SqlMode) + " */;"});
    }
    text += script;
    if (mode)
        text += lines({"/*!50003 set sql_mode = @prev_object_sql_mode */;"});
    if (!restore.empty())
        text += lines({"/*!50003 set " + restore + " */;"});
    return text;
}

} // namespace

bool TDumper::GetCreateScript(TCacheTable& table, std::string& script, std::string* error)
{
    script.clear();
    m_readLost = false;
    const char* kind = table.IsView() ? "view" : "table";
    TQueryResult result;
    m_session.OpenQuery(std::string("show create ") + kind + " " + quoteName(table.Name), result);
    const TMyQuery* data = result.DataSet.get();
    if (result.LogItem.Error.Number != 0 || !data || data->recordCount() == 0 ||
        data->fieldCount() < 2 || data->isNull(1)) {
        m_readLost = isLostError(result.LogItem.Error.Number);
        if (error) {
            *error = result.LogItem.Error.Number != 0
                         ? result.LogItem.Error.Message
                         : "the server gave no create statement (missing privilege?)";
        }
        return false;
    }
    std::string create(data->value(1));
    if (table.IsView())
        create = removeQualifier(create, table.Database().Name);
    if (table.IsView()) {
        // A view whose tables or columns are gone still shows its text, with warning 1356; its
        // create statement fails on replay (and stops a client that runs the file), so it is
        // reported instead of written.
        TQueryResult warnings;
        m_session.OpenQuery("show warnings", warnings);
        if (const TMyQuery* rows = warnings.DataSet.get(); rows && rows->fieldCount() >= 3) {
            for (size_t i = 0; i < rows->recordCount(); ++i) {
                if (rows->rows().cell(i, 1) == "1356") {
                    if (error)
                        *error = std::string(rows->rows().cell(i, 2));
                    return false;
                }
            }
        }
    }
    script = lines({std::string("drop ") + kind + " if exists " + quoteName(table.Name) + ";", "",
                    create + ";", ""});
    return true;
}

bool TDumper::GetRoutineScript(const TRoutine& routine, std::string& script, std::string* error)
{
    script.clear();
    m_readLost = false;
    const std::string kind = routineKind(routine);
    TQueryResult result;
    m_session.OpenQuery("show create " + kind + " " + quoteName(routine.Name), result);
    const TMyQuery* data = result.DataSet.get();
    const int column = data ? data->fieldIndex("create " + kind) : -1;
    if (result.LogItem.Error.Number != 0 || !data || data->recordCount() == 0 || column < 0 ||
        data->isNull(static_cast<size_t>(column))) {
        m_readLost = isLostError(result.LogItem.Error.Number);
        if (error) {
            *error = result.LogItem.Error.Number != 0
                         ? result.LogItem.Error.Message
                         : "the server gave no create statement (missing privilege?)";
        }
        return false;
    }
    std::string create(data->value(static_cast<size_t>(column)));
    // A body the server cut short in its result is written whole from the cache.
    if (routine.Body.size() > 1024) {
        const size_t at = findNoCase(create, std::string_view(routine.Body).substr(0, 1024));
        if (at != std::string::npos)
            create = create.substr(0, at) + routine.Body;
    }
    // The delimiter is one the create text does not hold, so the body never ends it early.
    const std::string delimiter(ScriptDelimiter(create));
    const TObjectSettings settings{
        data->asString("sql_mode"), data->asString("character_set_client"),
        data->asString("collation_connection"), data->asString("Database Collation")};
    script = withObjectSettings(
        m_session, settings, runCharset(),
        lines({"drop " + kind + " if exists " + quoteName(routine.Name) + ";", "",
               "delimiter " + delimiter, "", create + delimiter, "", "delimiter ;"}));
    return true;
}

std::string TDumper::GetTriggerScript(const TCacheTable& table, const TTrigger& trigger) const
{
    // The create text carries the trigger's definer, as "show create trigger" would.
    const TObjectSettings settings{trigger.SqlMode, trigger.CharacterSetClient,
                                   trigger.CollationConnection, trigger.DatabaseCollation};
    return withObjectSettings(m_session, settings, runCharset(),
                              table.Triggers.CreateTriggerSQL(trigger.Name, trigger.Timing,
                                                              trigger.Event, trigger.Statement,
                                                              false, trigger.Definer));
}

std::string TDumper::GetHeader(std::string_view charset)
{
    const std::string cs(charset);
    return lines({"/*!40014",
                  "  set",
                  "    @prev_unique_checks = @@unique_checks,",
                  "    @prev_foreign_key_checks = @@foreign_key_checks,",
                  "    unique_checks = 0,",
                  "    foreign_key_checks = 0",
                  "*/;",
                  "/*!40101",
                  "  set",
                  "    @prev_character_set_client = @@character_set_client,",
                  "    @prev_character_set_connection = @@character_set_connection,",
                  "    @prev_character_set_results = @@character_set_results,",
                  "    @prev_sql_mode = @@sql_mode,",
                  "    character_set_client = " + cs + ",",
                  "    character_set_connection = " + cs + ",",
                  "    character_set_results = " + cs + ",",
                  "    sql_mode = 'no_auto_value_on_zero'",
                  "*/;",
                  "/*!40111",
                  "  set",
                  "    @prev_sql_notes = @@sql_notes,",
                  "    sql_notes = 0",
                  "*/;",
                  "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;",
                  "/*!40103 SET TIME_ZONE='+00:00' */;"});
}

std::string TDumper::GetFooter()
{
    return lines({"/*!40014", "  set", "    unique_checks = @prev_unique_checks,",
                  "    foreign_key_checks = @prev_foreign_key_checks", "*/;", "/*!40101", "  set",
                  "    character_set_client = @prev_character_set_client,",
                  "    character_set_connection = @prev_character_set_connection,",
                  "    character_set_results = @prev_character_set_results,",
                  "    sql_mode = @prev_sql_mode", "*/;", "/*!40111", "  set",
                  "    sql_notes = @prev_sql_notes", "*/;",
                  "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;"});
}

std::string TDumper::GetSessionSetup(std::string_view charset, bool compatible) const
{
    if (m_session.CompareVersion("4.1.0") < 0)
        return {};
    const std::string cs(charset);
    const char* mode = compatible && SupportsMySQL40Mode() ? "mysql40" : "no_auto_value_on_zero";
    return lines({"set", "  @curr_character_set_client = @@character_set_client,",
                  "  @curr_character_set_connection = @@character_set_connection,",
                  "  @curr_character_set_results = @@character_set_results,",
                  "  @curr_sql_mode = @@sql_mode,", "  character_set_client = " + cs + ",",
                  "  character_set_connection = " + cs + ",",
                  "  character_set_results = " + cs + ",",
                  std::string("  sql_mode = '") + mode + "';"});
}

std::string TDumper::GetSessionRestore() const
{
    if (m_session.CompareVersion("4.1.0") < 0)
        return {};
    return lines({"set", "  character_set_client = @curr_character_set_client,",
                  "  character_set_connection = @curr_character_set_connection,",
                  "  character_set_results = @curr_character_set_results,",
                  "  sql_mode = @curr_sql_mode;"});
}
