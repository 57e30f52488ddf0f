/*
 * Answers a session's statements from a callback instead of a server, and builds row results for
 * it.
 */
#include "tests/core/support/scripted_session.h"

TScriptedSession::TScriptedSession(const std::string& version)
{
    // The callback keeps this pointer, so the object must stay at its address while the session is
    // in use.
    session.ConnectScripted(version, [this](std::string_view sql) {
        statements.emplace_back(sql);
        // An exact text in answers wins over the answer function.
        if (const auto it = answers.find(std::string(sql)); it != answers.end())
            return it->second;
        if (answer) {
            if (auto r = answer(sql))
                return *r;
        }
        return TScriptedResult{};
    });
}

TScriptedResult scriptedRows(std::vector<std::string> columns,
                             std::vector<std::vector<std::optional<std::string>>> rows)
{
    TScriptedResult r;
    r.columns = std::move(columns);
    r.rows = std::move(rows);
    return r;
}
