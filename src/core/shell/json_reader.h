#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct TJsonMember;

// A JSON value as read from a text. Numbers keep their text as written; strings are decoded
// (escapes resolved, \u escapes as UTF-8). Objects keep their members in text order.
struct TJsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;                 // String: the decoded text; Number: the number as written
    std::vector<TJsonValue> items;    // Array
    std::vector<TJsonMember> members; // Object
    // Byte range of the value in the text it was read from.
    size_t begin = 0;
    size_t end = 0;

    bool isObject() const { return kind == Kind::Object; }
    bool isArray() const { return kind == Kind::Array; }
    // The first member named `name` of an object, or null (also for any other kind).
    const TJsonValue* member(std::string_view name) const;
    // A scalar as display text: the string, the number as written, "true"/"false", "null";
    // empty for arrays and objects.
    std::string scalarText() const;
};

// A member of an object: its name (decoded) and value.
struct TJsonMember {
    std::string name;
    TJsonValue value;
};

// Reads one JSON value that fills `text` (blanks around it allowed). On failure returns false and
// sets `error` to a message with the byte offset. Nesting deeper than 512 levels is an error.
bool readJson(std::string_view text, TJsonValue& value, std::string& error);
