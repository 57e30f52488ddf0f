#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The small fixed vocabularies of MySQL as one-byte codes, stored in cache objects and passed
// between dialogs and statement builders. Every parser compares the whole text without regard
// to ASCII letter case and gives code 0 for a text that matches no entry. Every name function
// writes the text of its table; a code without an entry (0 included) is written "(unknown)",
// except for index types, whose unknown name is empty.

// Kind of a table, read from the "table_type" column of information_schema.tables.
enum class TTableKind : uint8_t {
    BaseTable = 0, // any text but the three below (the server writes BASE TABLE)
    Temporary = 1, // "temporary"
    View = 2,      // "view"
    SystemView = 3 // "system view"
};
TTableKind ParseTableKind(std::string_view text);

// Storage engine of a table. Engines without a code of their own (Aria, RocksDB, S3, Spider,
// SEQUENCE, PERFORMANCE_SCHEMA, ...) read as Unknown; whoever stores a code keeps the server's
// engine text beside it and writes it through EngineText.
enum class TEngineKind : uint8_t {
    Unknown = 0,
    Default = 1, // no engine chosen: the server default. Never produced by ParseEngine.
    MyISAM = 2,
    Memory = 3, // also read from "Heap"
    Merge = 4,  // also read from "Mrg_MyISAM"
    ISAM = 5,
    InnoDB = 6,     // also read from "InnoBase"
    BDB = 7,        // also read from "BerkeleyDB"
    NDBCluster = 8, // also read from "NDB"
    Example = 9,
    Archive = 10,
    CSV = 11,
    Federated = 12,
    Blackhole = 13,
};
TEngineKind ParseEngine(std::string_view text);
std::string_view EngineName(TEngineKind code);
// Whether a rollback undoes the changes of tables of this engine (InnoDB, BDB, NDB).
bool EngineCanRollBack(TEngineKind code);
// Whether `text` reads back as `code`: while it does, the text a table kept from the server still
// describes its engine, even when the code is Unknown.
bool EngineMatchesText(TEngineKind code, std::string_view text);
// The engine name to show and write for `code`, given the engine text kept from the server:
// the kept text when the code is Unknown and the text reads back as Unknown (an engine without a
// code of its own, such as Aria), otherwise EngineName(code). An empty kept text gives
// EngineName(code).
std::string EngineText(TEngineKind code, std::string_view keptText);

// Only base and temporary InnoDB tables have foreign keys.
bool SupportsForeignKeys(TTableKind kind, TEngineKind engine);
// "insert delayed" is written only for MyISAM, Memory and Archive tables.
bool SupportsDelayedInsert(TEngineKind engine);

// Row format of a table. Statements treat Unknown as not set and Default as the server default.
enum class TRowFormat : uint8_t {
    Unknown = 0, // any other text, the empty one included
    Default = 1,
    Fixed = 2,
    Dynamic = 3,
    Compressed = 4,
    Redundant = 5,
    Compact = 6,
};
TRowFormat ParseRowFormat(std::string_view text);
std::string_view RowFormatName(TRowFormat code);

// Type of a column. Names are written in lower case; the parser also reads the synonyms noted.
enum class TColumnType : uint8_t {
    Unknown = 0,
    TinyInt = 1,
    Bool = 2, // also "boolean"
    SmallInt = 3,
    MediumInt = 4,
    Int = 5, // also "integer"
    BigInt = 6,
    Float = 7,
    Double = 8,  // also "real"
    Decimal = 9, // also "dec", "numeric", "fixed"
    Date = 10,
    DateTime = 11,
    Timestamp = 12,
    Time = 13,
    Year = 14,
    Char = 15,
    VarChar = 16,
    TinyBlob = 17,
    TinyText = 18,
    Blob = 19,
    Text = 20,
    MediumBlob = 21,
    MediumText = 22,
    LongBlob = 23,
    LongText = 24,
    Enum = 25,
    Set = 26,
    Bit = 27,
};
TColumnType ParseColumnType(std::string_view text);
std::string_view ColumnTypeName(TColumnType code);
// Binary large objects: tinyblob, blob, mediumblob, longblob.
bool IsBlobType(TColumnType code);
// Text large objects: tinytext, text, mediumtext, longtext.
bool IsTextType(TColumnType code);

// "name" alone when `params` is empty, else "name(params)": int and 11 give int(11).
std::string FormatColumnType(std::string_view name, std::string_view params);

// A column type text of "show full columns" taken apart.
struct TColumnTypeParts {
    std::string Name;   // the leading word, in lower case
    std::string Params; // between the first "(" and the last ")", untrimmed; empty without them
    bool Unsigned = false;
    bool Zerofill = false;
    // MariaDB's compressed column ("/*M!100301 COMPRESSED*/" after the type).
    bool Compressed = false;
    // What follows the type word and its argument list, without blanks at either end:
    // "unsigned zerofill", "CHARSET latin1 COLLATE latin1_german1_ci".
    std::string Attributes;
};
// Splits a type text such as int(10) unsigned zerofill or enum('x','y'). The flags are set when
// the words unsigned, zerofill and compressed (any case) occur after the type word and its
// argument list, so the values of an enum or a set never set them.
TColumnTypeParts SplitColumnType(std::string_view text);

// Kind of an index.
enum class TIndexKind : uint8_t {
    Primary = 0,  // unique and named exactly "PRIMARY"
    Unique = 1,   // unique, any other name
    Plain = 2,    // not unique, neither full-text nor spatial
    FullText = 3, // not unique, method FULLTEXT
    Spatial = 4,  // not unique, method SPATIAL
};
// The kind of an index as "show index" reports it (server 4.0.2 and later): `nonUnique` from
// "non_unique", `name` from "key_name", `indexType` from "index_type" (compared without regard to
// case).
TIndexKind ReadIndexKind(bool nonUnique, std::string_view name, std::string_view indexType);
// What follows "add " in a statement that adds an index of this kind: "primary key",
// "unique index", "index", "fulltext index" or "spatial index". An unlisted code is a plain index.
std::string_view IndexKindClause(TIndexKind kind);

// Method of an index ("index_type" of "show index"). Unknown is also the method of every index
// read from a server older than 4.0.2; its name is the empty text, so no "using" clause follows.
enum class TIndexType : uint8_t {
    Unknown = 0,
    BTree = 1,
    FullText = 2,
    Hash = 3,
    RTree = 4,
};
TIndexType ParseIndexType(std::string_view text);
std::string_view IndexTypeName(TIndexType code);
