#pragma once

#include "core/shell/ascii.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TCacheConnection;
class TMyQuery;

// Text rules shared by the readers of the schema cache. Letter case is ASCII only (shell/ascii.h);
// "blank" means a blank or a control character (bytes 0 to 32).

// `text` without blanks at either end.
std::string_view trimBlanks(std::string_view text);
std::string_view trimLeadingBlanks(std::string_view text);
// The lines of `text`, split at CR LF, LF or CR; a text ending in a line break gives no empty
// last line. An empty text gives no lines.
std::vector<std::string_view> splitLines(std::string_view text);

// The value of the column `name` (any case) in the current row: nullopt for NULL and for a
// column the result does not have.
std::optional<std::string> fieldValue(const TMyQuery& query, std::string_view name);
bool hasField(const TMyQuery& query, std::string_view name);

// Whether a list that was read may be marked loaded and served from memory from then on: the
// session caches, which every connected session does.
bool cacheKeepsLists(const TCacheConnection& session);

// Whether the server has a feature that MySQL has from `mysqlFrom` on and MariaDB from
// `mariadbFrom` on; an empty threshold means that flavour never has it.
bool serverHas(const TCacheConnection& session, std::string_view mysqlFrom,
               std::string_view mariadbFrom);
// MySQL 8.0 and later (not MariaDB): no mysql.proc, cached table statistics.
bool isMySQL8(const TCacheConnection& session);
