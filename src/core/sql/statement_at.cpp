/*
 * Finds the statement of a script that a caret belongs to, and the line where a given statement of
 * a file begins. The caret lookup first splits the whole script into byte ranges in script order,
 * then walks them for the range or gap that holds the caret.
 */
#include "core/sql/statement_at.h"

#include "core/sql/script_splitter.h"

#include <algorithm>
#include <vector>

std::string TStatementAt::Script() const
{
    if (delimiter == ";")
        return text;
    return "delimiter " + delimiter + "\n" + text + delimiter;
}

std::optional<TStatementAt> StatementAt(std::string_view script, size_t caret)
{
    std::vector<TStatementAt> statements;
    TScriptSplitter splitter;
    splitter.feed(script);
    splitter.finish();
    TScriptStatement statement;
    while (splitter.next(statement)) {
        TStatementAt at;
        // Clamped so that the substr from this offset further down cannot throw.
        at.end = std::min<size_t>(static_cast<size_t>(statement.endOffset), script.size());
        // The text is the script's own bytes from its start, up to blanks and the delimiter
        // before `end`: its last occurrence that starts early enough is the statement itself.
        const size_t latest = at.end >= statement.text.size() ? at.end - statement.text.size() : 0;
        const size_t found = script.rfind(statement.text, latest);
        at.begin = found == std::string_view::npos ? latest : found;
        at.text = std::move(statement.text);
        at.delimiter = splitter.delimiter();
        statements.push_back(std::move(at));
    }
    if (statements.empty())
        return std::nullopt;
    caret = std::min(caret, script.size());
    for (size_t i = 0; i < statements.size(); ++i) {
        const TStatementAt& current = statements[i];
        if (caret < current.begin) {
            if (i == 0)
                return current;
            // In the gap after the previous statement.
            const TStatementAt& previous = statements[i - 1];
            // The previous round did not return, so the caret is past previous.end and the
            // subtraction cannot wrap. With "a; \nb;" a caret at 3 sees only a blank and yields a;
            // at 4 the gap holds the newline and yields b.
            const std::string_view gap = script.substr(previous.end, caret - previous.end);
            return gap.find('\n') == std::string_view::npos ? previous : current;
        }
        if (caret <= current.end)
            return current;
    }
    return statements.back();
}

int64_t StatementLineInFile(const std::string& path, int index)
{
    TScriptFileReader reader(path);
    TScriptStatement statement;
    for (int i = 0; reader.ok() && reader.next(statement); ++i) {
        if (i == index)
            return statement.line;
    }
    return 0;
}
