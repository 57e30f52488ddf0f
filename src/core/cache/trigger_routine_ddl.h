#pragma once

#include <string>
#include <string_view>

// Helpers of the trigger and routine statements of TTriggerList and TRoutines, which are defined
// in trigger_routine_ddl.cpp.

// The delimiter a create script switches to around `text` (the body and any other text written
// unquoted): "|", or the first of "$$", "//", ";;" that `text` does not hold, so that the body
// never ends the statement early. Falls back to "$$|$$" should it hold all of them.
std::string_view ScriptDelimiter(std::string_view text);

// "definer=`user`@`host` " for an account in the server's form user@host (split at the last
// "@"); an account without "@" (a role) is written alone. Empty for an empty account.
std::string DefinerClause(std::string_view account);
