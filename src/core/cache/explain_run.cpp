/*
 * Asks explainCommand for the statement that fits the server, sends it, and hands the answer to
 * the parser for its format. A failure on the way fills `error` and returns early, leaving `plan`
 * as it was constructed.
 */
#include "core/cache/explain_run.h"

#include "core/cache/cache_connection.h"
#include "core/db/my_query.h"

TExplainOutcome RunExplain(TCacheConnection& session, std::string_view statement, bool analyze)
{
    TExplainOutcome outcome;
    const auto command =
        explainCommand(statement, session.IsMariaDB(), session.ServerVersion(), analyze);
    if (!command) {
        // The number stays 0 for errors raised here, so the message alone marks the failure; this
        // is why ok() tests both.
        ClearError(0,
                   "This server cannot analyze a statement (MariaDB 10.1 or MySQL 8.0.18 and "
                   "later can)",
                   outcome.error);
        return outcome;
    }
    // Stored before sending, so that a failed statement can still be shown with its error.
    outcome.sql = command->sql;
    TQueryResult result;
    session.OpenQuery(command->sql, result, TRunOptions{.continueOnError = false});
    if (result.LogItem.Error.Number != 0 || !result.LogItem.Error.Message.empty()) {
        outcome.error = result.LogItem.Error;
        return outcome;
    }
    TMyQuery* data = result.DataSet.get();
    if (!data || !data->active() || data->recordCount() == 0) {
        ClearError(0, "The server returned no plan", outcome.error);
        return outcome;
    }
    if (command->format == TPlanFormat::Table) {
        std::vector<std::string> columns;
        for (const auto& field : data->fields())
            columns.push_back(field.name);
        // A table plan is copied cell by cell in column order, with NULL kept as nullopt so that
        // the parser can tell it from an empty text.
        std::vector<std::vector<std::optional<std::string>>> rows;
        for (size_t r = 0; r < data->recordCount(); ++r) {
            auto& row = rows.emplace_back();
            for (size_t c = 0; c < columns.size(); ++c) {
                if (data->rows().isNull(r, c))
                    row.emplace_back(std::nullopt);
                else
                    row.emplace_back(std::string(data->rows().cell(r, c)));
            }
        }
        outcome.plan = parseTablePlan(columns, rows);
        return outcome;
    }
    // JSON and tree plans are one cell: the first column of the first row.
    const std::string text(data->rows().cell(0, 0));
    outcome.plan = command->format == TPlanFormat::Json ? parseJsonPlan(text) : parseTreePlan(text);
    return outcome;
}
