#pragma once

#include "core/cache/schema_vocabulary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The table options that TCacheTables::CreateTableSQL writes and AlterTableSQL compares with a
// cached table. A default member writes no clause in a create statement. An alter statement
// leaves the engine, row format, auto-increment and character set as they are while they keep
// their defaults, but always compares PackKeys, OptionFlags and Comment: pass the table's values
// to keep those.
struct TTableOptions {
    // Default and Unknown without EngineText write no engine clause.
    TEngineKind Engine = TEngineKind::Default;
    // The name of an engine without a code of its own ("Aria", "ROCKSDB"), used when Engine is
    // Unknown; written as given. Ignored for engines with a code.
    std::string EngineText;
    // Unknown writes no clause; Default writes the word default.
    TRowFormat RowFormat = TRowFormat::Unknown;
    // kPackKeysDefault, kPackKeysOff or kPackKeysOn.
    uint8_t PackKeys = 0;
    // kTableOptionChecksum and kTableOptionDelayKeyWrite bits.
    uint8_t OptionFlags = 0;
    // The next auto-increment value as text or number; nullopt, or a text that is not a whole
    // number (blanks at either end allowed), writes no clause.
    std::optional<std::string> AutoIncrement;
    // Written bare, as chosen from the server's lists; empty for none.
    std::string CharacterSet;
    std::string Collation;
    std::string Comment;
};

// The whole number in `text` (blanks at both ends and one leading sign allowed), or nullopt.
std::optional<int64_t> parseAutoIncrement(std::string_view text);
