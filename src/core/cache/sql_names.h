#pragma once

#include <string>
#include <string_view>

class TCacheConnection;

// Returns `name` between back-ticks, every back-tick inside doubled. Safe for any byte sequence.
std::string quoteName(std::string_view name);
// `database`.`name`, each quoted by quoteName.
std::string quoteName(std::string_view database, std::string_view name);

// Returns `text` fit to stand in one line of an SQL comment: every control character (a line
// break among them) is written as "\n", "\r", "\t" or "\xHH", so the comment line cannot end
// inside it. Other bytes stay as they are.
std::string commentLineText(std::string_view text);

// Returns `name` with a backslash before every "\", "_" and "%", so that a like pattern made of it
// matches that one name. The result is a pattern, not yet a value: it still goes through
// quoteValue (or the connection's escapeString) before it is put between single quotes.
std::string escapeLikePattern(std::string_view name);

// Returns `text` between single quotes, escaped by the session's connection for its character set
// and SQL mode.
std::string quoteValue(const TCacheConnection& session, std::string_view text);

// Reads the name that starts at `pos`, after any blanks: between back-ticks or double quotes
// (ANSI_QUOTES) with the quote character doubled inside, or a bare word that ends at a blank,
// ",", "(", ")", ".", ";" or a quote. Moves `pos` past it. False, with `pos` unchanged, when no
// name starts there or a quoted name is not closed.
bool readName(std::string_view text, size_t& pos, std::string& name);
