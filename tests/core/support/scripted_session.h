#pragma once

#include "core/cache/cache_connection.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// A session on a scripted connection: it reports `version`, records every statement it receives
// and answers them from `answers` (exact statement text) or `answer` (any text; a default result
// without rows when it returns nothing). Version switches are tested with it.
class TScriptedSession {
public:
    explicit TScriptedSession(const std::string& version);

    TCacheConnection session;
    std::vector<std::string> statements;
    std::map<std::string, TScriptedResult> answers;
    std::function<std::optional<TScriptedResult>(std::string_view sql)> answer;
};

// A result of one column set and rows of texts (nullopt is NULL).
TScriptedResult scriptedRows(std::vector<std::string> columns,
                             std::vector<std::vector<std::optional<std::string>>> rows);
