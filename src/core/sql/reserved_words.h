#pragma once

#include <string_view>

// Whether `word` (any letter case) is a reserved word of MySQL or MariaDB, which the servers do
// not take as an unquoted name.
bool IsReservedWord(std::string_view word);

// Whether `name` must stand between back-ticks to be read as one name: it is empty, begins with a
// digit, is a reserved word, or holds a character other than an ASCII letter, digit, "_", "$" or
// a byte from 0x80 on (a blank, a back-tick, a dot, a quote, ...).
bool NameNeedsQuotes(std::string_view name);
