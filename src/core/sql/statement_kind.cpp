/*
 * Sorts a statement into read, session, data change or schema change from its leading words, and
 * picks out of a script the statements that change something. The text is lexed into lower-case
 * words; statements whose first word is ambiguous are settled by their later words, and the rest
 * are looked up in a table by first word. Whatever is not recognised counts as a data change, so
 * doubt falls on the side of refusing or asking.
 */
#include "core/sql/statement_kind.h"

#include "core/shell/ascii.h"
#include "core/sql/script_splitter.h"
#include "core/sql/sql_lexer.h"

#include <algorithm>
#include <array>

namespace {

// The word must be written in lower case: it is compared exactly with words that have already been
// lowered.
struct TFirstWord {
    std::string_view word;
    TStatementKind kind;
};

// Statements whose first word alone decides.
constexpr std::array kFirstWords = {
    TFirstWord{"select", TStatementKind::Read},
    TFirstWord{"show", TStatementKind::Read},
    TFirstWord{"help", TStatementKind::Read},
    TFirstWord{"check", TStatementKind::Read},
    TFirstWord{"checksum", TStatementKind::Read},
    TFirstWord{"values", TStatementKind::Read},
    TFirstWord{"table", TStatementKind::Read},
    TFirstWord{"do", TStatementKind::Read},
    TFirstWord{"handler", TStatementKind::Read},
    TFirstWord{"use", TStatementKind::Session},
    TFirstWord{"begin", TStatementKind::Session},
    TFirstWord{"commit", TStatementKind::Session},
    TFirstWord{"rollback", TStatementKind::Session},
    TFirstWord{"savepoint", TStatementKind::Session},
    TFirstWord{"release", TStatementKind::Session},
    TFirstWord{"xa", TStatementKind::Session},
    TFirstWord{"lock", TStatementKind::Session},
    TFirstWord{"unlock", TStatementKind::Session},
    TFirstWord{"prepare", TStatementKind::Session},
    TFirstWord{"deallocate", TStatementKind::Session},
    TFirstWord{"insert", TStatementKind::DataChange},
    TFirstWord{"update", TStatementKind::DataChange},
    TFirstWord{"delete", TStatementKind::DataChange},
    TFirstWord{"replace", TStatementKind::DataChange},
    TFirstWord{"load", TStatementKind::DataChange},
    TFirstWord{"call", TStatementKind::DataChange},
    TFirstWord{"execute", TStatementKind::DataChange},
    TFirstWord{"create", TStatementKind::SchemaChange},
    TFirstWord{"alter", TStatementKind::SchemaChange},
    TFirstWord{"drop", TStatementKind::SchemaChange},
    TFirstWord{"rename", TStatementKind::SchemaChange},
    TFirstWord{"truncate", TStatementKind::SchemaChange},
    TFirstWord{"grant", TStatementKind::SchemaChange},
    TFirstWord{"revoke", TStatementKind::SchemaChange},
    TFirstWord{"optimize", TStatementKind::SchemaChange},
    TFirstWord{"repair", TStatementKind::SchemaChange},
    TFirstWord{"flush", TStatementKind::SchemaChange},
    TFirstWord{"reset", TStatementKind::SchemaChange},
    TFirstWord{"purge", TStatementKind::SchemaChange},
    TFirstWord{"kill", TStatementKind::SchemaChange},
    TFirstWord{"install", TStatementKind::SchemaChange},
    TFirstWord{"uninstall", TStatementKind::SchemaChange},
    TFirstWord{"change", TStatementKind::SchemaChange},
    TFirstWord{"stop", TStatementKind::SchemaChange},
    TFirstWord{"shutdown", TStatementKind::SchemaChange},
    TFirstWord{"restart", TStatementKind::SchemaChange},
    TFirstWord{"import", TStatementKind::SchemaChange},
    TFirstWord{"binlog", TStatementKind::SchemaChange},
    TFirstWord{"cache", TStatementKind::SchemaChange},
};

// The words of the statement (unquoted identifiers and keywords), in order, lower case; empty
// when the statement does not start with a word. `firstEnd`: the offset just past the first.
std::vector<std::string> wordsOf(std::string_view sql, size_t& firstEnd)
{
    // Symbols, strings, numbers and quoted names are left out, so neighbours in this list need not
    // be neighbours in the text. A column written `update` in backticks adds no word, while words
    // inside a conditional comment are lexed as code and do count.
    std::vector<std::string> words;
    for (const TSqlToken& t : lexSql(sql)) {
        if (t.kind == TSqlTokenKind::Word) {
            if (words.empty())
                firstEnd = t.offset + t.length;
            words.push_back(lowerAscii(sql.substr(t.offset, t.length)));
        } else if (words.empty() && t.kind != TSqlTokenKind::Blank &&
                   t.kind != TSqlTokenKind::Comment &&
                   !(t.kind == TSqlTokenKind::Symbol && sql[t.offset] == '(')) {
            // Anything but a blank, a comment or an opening parenthesis before the first word ends
            // the scan with an empty list. "(select 1)" still gives select, but a statement that
            // opens with a conditional comment gives nothing and is then taken as a data change.
            break;
        }
    }
    return words;
}

bool contains(const std::vector<std::string>& words, std::string_view word)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

} // namespace

// The order of the tests matters: the special cases must come before the table lookup, because the
// table also lists words such as flush with the kind that holds when no special case applies.
TStatementKind statementKind(std::string_view statement)
{
    size_t firstEnd = 0;
    const std::vector<std::string> words = wordsOf(statement, firstEnd);
    if (words.empty())
        return TStatementKind::DataChange;
    const std::string& first = words.front();
    // A view into words, which stays unchanged until the function returns; empty for a statement
    // of one word, so the comparisons below simply fail.
    const std::string_view second = words.size() > 1 ? std::string_view(words[1]) : "";

    if (first == "set") {
        // Variables of the session; the global ones, passwords and default roles change the
        // server.
        const std::string rest = lowerAscii(statement.substr(firstEnd));
        // The raw text is examined because the word list drops symbols such as "@@". For "set
        // @@GLOBAL.x = 1" the rest is " @@global.x = 1", at is 1 and the nine characters from
        // there match. A bare "set" leaves nothing to find, and the npos check keeps compare from
        // throwing.
        const size_t at = rest.find_first_not_of(" \t\r\n");
        const bool globalVariable =
            at != std::string::npos && rest.compare(at, 9, "@@global.") == 0;
        if (globalVariable || second == "global" || second == "persist" ||
            second == "persist_only" || second == "password" || second == "default")
            return TStatementKind::SchemaChange;
        return TStatementKind::Session;
    }
    if (first == "start")
        return second == "transaction" ? TStatementKind::Session : TStatementKind::SchemaChange;
    if (first == "select") {
        // select ... into outfile / dumpfile writes a file on the server.
        for (size_t i = 1; i + 1 < words.size(); ++i) {
            if (words[i] == "into" && (words[i + 1] == "outfile" || words[i + 1] == "dumpfile"))
                return TStatementKind::DataChange;
        }
        return TStatementKind::Read;
    }
    if (first == "with") {
        // The statement proper follows the common table expressions, at no fixed position, so the
        // whole list is searched. Only whole words match: a column named updated_at does not count
        // as update.
        for (const char* change : {"insert", "update", "delete", "replace"}) {
            if (contains(words, change))
                return TStatementKind::DataChange;
        }
        return TStatementKind::Read;
    }
    if (first == "explain" || first == "describe" || first == "desc")
        // EXPLAIN ANALYZE runs the statement it explains.
        return contains(words, "analyze") ? TStatementKind::DataChange : TStatementKind::Read;
    // The locks a consistent dump or backup takes change nothing: they hold writers back.
    if (first == "flush" && (second == "tables" || second == "table") && words.size() >= 5 &&
        words[words.size() - 3] == "with" && words[words.size() - 2] == "read" &&
        words.back() == "lock")
        return TStatementKind::Session;
    if (first == "backup" && (second == "stage" || second == "lock" || second == "unlock"))
        return TStatementKind::Session;
    if (first == "analyze")
        // ANALYZE SELECT runs a select; ANALYZE TABLE writes statistics.
        return second == "select" ? TStatementKind::Read : TStatementKind::SchemaChange;
    // "flush logs" gets this far and is a schema change, while "flush tables t with read lock" has
    // already returned as Session: its six words end in with, read, lock.
    for (const TFirstWord& entry : kFirstWords) {
        if (first == entry.word)
            return entry.kind;
    }
    return TStatementKind::DataChange;
}

std::vector<std::string> statementsThatChange(std::string_view script, bool backslashEscapes)
{
    std::vector<std::string> changing;
    for (const TScriptStatement& statement : splitScript(script, backslashEscapes)) {
        // A statement the splitter reports an error for is left out, so an empty result does not
        // tell that the script was split without errors.
        if (statement.error.empty() && changesDataOrSchema(statementKind(statement.text)))
            changing.push_back(statement.text);
    }
    return changing;
}
