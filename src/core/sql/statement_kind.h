#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a statement does to the server, as far as its words tell (comments, blanks and opening
// parentheses before the first word are skipped). Decides what a read-only profile refuses and
// what a production profile asks about before it runs.
enum class TStatementKind {
    Read,         // select, show, describe, explain, help, check, checksum, values, table, do
    Session,      // set (session), use, transactions, savepoints, lock and unlock, prepare
    DataChange,   // insert, update, delete, replace, load, call, execute; any unknown statement
    SchemaChange, // create, alter, drop, rename, truncate, grant, revoke, maintenance and server
                  // administration (flush, kill, purge, set global, set password ...)
};

TStatementKind statementKind(std::string_view statement);

// DataChange or SchemaChange.
inline bool changesDataOrSchema(TStatementKind kind)
{
    return kind == TStatementKind::DataChange || kind == TStatementKind::SchemaChange;
}

// The statements of `script`, split as the script runner splits it (delimiter commands
// followed), that change data or schema, in script order, as they would be sent.
std::vector<std::string> statementsThatChange(std::string_view script,
                                              bool backslashEscapes = true);
