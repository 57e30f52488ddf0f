#pragma once

#include <string>
#include <string_view>

// Escapes a string value for use between single quotes: NUL, backspace, tab, line feed,
// carriage return, Ctrl-Z, both quotes and the backslash get a backslash form; every other byte
// (bytes 128 to 255 too) is copied. Adds no quotes. Correct for ASCII-compatible character sets
// whose multi-byte characters never hold a backslash byte (utf8mb4, latin1, ...); a connection
// knows when it needs more (TMyConnection::escapeString).
std::string EscapeSQLString(std::string_view text);
// Appends the escaped form of `text` to `out` (no temporary string).
void appendEscapedSQLString(std::string& out, std::string_view text);
// Appends "0x" and two upper-case hexadecimal digits per byte.
void appendHex(std::string& out, std::string_view bytes);
