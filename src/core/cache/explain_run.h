#pragma once

#include "core/db/mysql_error.h"
#include "core/sql/explain_plan.h"

#include <string>
#include <string_view>

class TCacheConnection;

// What explaining one statement gave: the statement sent, and the plan or the error.
struct TExplainOutcome {
    std::string sql; // the explain statement sent (empty when none could be built)
    TExplainPlan plan;
    TMySQLError error; // Number != 0 or a message: no plan
    bool ok() const { return error.Number == 0 && error.Message.empty(); }
};

// Explains `statement` on `session` with the explain statement its server has (explainCommand)
// and parses the answer. `analyze` runs the statement: the caller asks first when it may change
// data (statementMayChangeData). A server without analyze, or a failed statement, gives an
// error and no plan. Runs on the calling thread, which owns the session until it returns.
TExplainOutcome RunExplain(TCacheConnection& session, std::string_view statement, bool analyze);
