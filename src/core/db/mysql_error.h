#pragma once

#include <string>
#include <string_view>

// The error record of every server or client-library error. A cleared record is 0, "", "".
struct TMySQLError {
    int Number = 0;
    std::string Name;    // symbolic name of Number, empty when no header names it
    std::string Message; // cleaned message text
};

// Symbolic name of a server or client error number ("ER_PARSE_ERROR" for 1064), or empty.
std::string_view ErrorName(int number);

// Sets the record to `number`, its name and `message` (taken as it is).
void ClearError(int number, std::string_view message, TMySQLError& error);
inline TMySQLError MakeError(int number, std::string_view message)
{
    TMySQLError e;
    ClearError(number, message, e);
    return e;
}

// Fills the record from a client-library error: the message is trimmed, inner runs of blanks
// and control characters become one blank, and a leading "#" with its five-character SQL state
// is removed.
void ErrorFromException(int number, std::string_view message, TMySQLError& error);

// Trims blanks and control characters (codes up to 32) at both ends and collapses inner runs of
// them into one blank.
std::string CollapseBlanks(std::string_view text);

inline bool IsError(const TMySQLError& error) { return error.Number != 0; }

// Client error numbers of our own layer (not from the server), in the client range.
constexpr int kClientInternalError = 2000; // CR_UNKNOWN_ERROR: an exception inside a statement
