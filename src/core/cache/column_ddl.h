#pragma once

#include "core/cache/cache_fields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TCacheConnection;

// The column-level key an add statement gives the new column.
enum class TColumnKeyKind : uint8_t { None = 0, Primary = 1, Unique = 2 };

// Where an add or change statement puts the column.
enum class TColumnPosition : uint8_t { Keep = 0, First = 1, After = 2 };

// A column as TCacheFields::AddColumnSQL and ModifyColumnSQL write it. The definition is always
// written in full, in one fixed clause order.
//
// The members from CharacterSet on are the properties a column has beyond what the column dialog
// edits. nullopt means "not set by the caller": a modify statement then keeps the old column's
// value, an add statement writes none. A value given (an empty text, TGeneratedKind::None,
// false) replaces the old one.
struct TColumnDefinition {
    // The column's name; for a change the new name (empty or equal keeps the old one).
    std::string Name;
    // The full type as the user wrote it: int(11), enum('a','b'), datetime(3). In a modify
    // statement a time type (datetime, timestamp, time) without an argument list keeps the
    // fractional-second precision of an old time column; datetime(0) drops it.
    std::string TypeText;
    bool Unsigned = false;
    bool Zerofill = false;
    bool Binary = false;
    bool Nullable = true;
    // Whether a default clause may be written at all.
    bool HasDefault = false;
    // The default value; nullopt for a NULL default. In a modify statement a value equal to the
    // old column's default is written as that default was: an expression bare, a literal quoted.
    // Any other value is written bare when IsExpressionDefault, else quoted.
    std::optional<std::string> Default;
    bool AutoIncrement = false;
    // Add only.
    TColumnKeyKind Key = TColumnKeyKind::None;
    std::string Comment;
    TColumnPosition Position = TColumnPosition::Keep;
    // The column named by TColumnPosition::After.
    std::string AfterColumn;

    // Written for character types only (char, varchar, the text types, enum and set), from server
    // 4.1.1 on. An empty character set with a collation takes the collation's leading word.
    std::optional<std::string> CharacterSet;
    std::optional<std::string> Collation;
    // The expression of "on update" ("current_timestamp(3)"), written for timestamp and datetime
    // columns; empty for none.
    std::optional<std::string> OnUpdate;
    // Written with a non-empty GenerationExpression only: "as (expression) virtual" or
    // "stored" ("persistent" on MariaDB below 10.2.1). Such a column gets no default, on update
    // or auto-increment clause, and on MariaDB no null clause.
    std::optional<TGeneratedKind> Generated;
    std::optional<std::string> GenerationExpression;
    // Written from MySQL 8.0.23 and MariaDB 10.3.3 on.
    std::optional<bool> Invisible;
    // MariaDB's compressed column, written right after the type on MariaDB only.
    std::optional<bool> Compressed;
    // The column's own check constraint, "check (clause)"; written on MariaDB only, empty for
    // none.
    std::optional<std::string> Check;
};

// The column types the field dialog offers on `session`'s server, lower case, in the dialog's
// order: the classic types, then json (MySQL 5.7.8, MariaDB 10.2.7), and on MariaDB inet6
// (10.5.0), uuid (10.7.0) and inet4 (10.10.0).
std::vector<std::string> ColumnTypeChoices(const TCacheConnection& session);
// Whether a type name takes a fractional-second precision of 0 to 6: time, datetime, timestamp.
bool TakesFractionalPrecision(std::string_view typeName);

// Whether a default as typed is an expression the statements write bare: current_timestamp
// (also with a precision or "()"), or any text between an opening and its matching closing
// parenthesis ("(1 + 2)", "(uuid())"). Anything else is a literal and written as a quoted value.
bool IsExpressionDefault(std::string_view value);

// A default of information_schema.columns as MariaDB 10.2.7 and later writes it, read back.
struct TSchemaDefault {
    // nullopt for NULL (no default, or a NULL default).
    std::optional<std::string> Value;
    // The value is an expression (current_timestamp(3), (1 + 2), b'101'), not a literal.
    bool IsExpression = false;
};
// "NULL" gives no value; a text between single quotes gives the literal with its escapes ('',
// \', \\, \n, \r, \t, \0, \Z) undone; a number gives the literal number; anything else is an
// expression kept as written.
TSchemaDefault ReadSchemaDefault(std::string_view text);
