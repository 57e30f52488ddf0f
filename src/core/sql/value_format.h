#pragma once

#include "core/db/my_query.h"
#include "core/db/sql_escape.h"

#include <optional>
#include <string>
#include <string_view>

class TMyConnection;

// Whether `text` is a number by the grammar that is written bare into SQL: an optional sign,
// digits with at most one point among or after them (at least one digit), and an optional
// exponent (e or E, an optional sign, digits): "1", "-2.5", ".5", "5.", "1e10", "-1.5E-3". No
// blanks, no hex, no "inf" or "nan". The server's own numbers always match.
bool isNumberText(std::string_view text);

// The SQL literal of one value of a result column.
//   value: the server's text form, or nullopt for NULL.
//   quoted: single quotes around strings, dates and escaped large objects.
//   hex: large objects (binary and text) as 0x... (never quoted); empty ones stay ''.
//   connection: when given, strings are escaped for its character set and SQL mode, and binary
//   values are written in hex where its character set makes escaping unsafe.
// Numbers are written from the server's text (decimals keep every digit, floating-point values
// keep the server's round-trip form, "," becomes "."); a value of a numeric column that is no
// number by isNumberText (text a user typed) is written as a quoted string, which the server
// converts or refuses by its SQL mode; dates and times keep the server's text
// (fractional seconds, zero dates, hours beyond 24); bit values and geometries are written in hex.
std::string FieldToSQL(const TFieldInfo& field, std::optional<std::string_view> value, bool quoted,
                       bool hex, const TMyConnection* connection = nullptr);

// How strings are escaped for one connection, worked out once for many values: the escaping
// table, unless the connection's SQL mode has no backslash escapes or its character set can hide
// a backslash inside a multi-byte character (then the connection escapes, and binary values go
// in hex).
struct TSQLEscaping {
    const TMyConnection* connection = nullptr; // set when the connection must escape
    bool unsafeCharset = false;
    bool noBackslashEscapes = false;
    static TSQLEscaping For(const TMyConnection* connection);
};
// Appends FieldToSQL of the value to `out` (no temporary string).
void appendFieldSQL(std::string& out, const TFieldInfo& field,
                    std::optional<std::string_view> value, bool quoted, bool hex,
                    const TSQLEscaping& escaping);
// The same with NULL as a flag, for loops over many cells: the text and the flag travel in
// registers, where an optional goes through memory on every call.
void appendValueSQL(std::string& out, const TFieldInfo& field, bool isNull, std::string_view text,
                    bool quoted, bool hex, const TSQLEscaping& escaping);

// Summary of a large object: "BLOB: (null)", "TEXT: 2.0 KB" ("BLOB" for binary large objects,
// "TEXT" otherwise).
std::string BlobSummary(const TFieldInfo& field, std::optional<uint64_t> byteSize);
