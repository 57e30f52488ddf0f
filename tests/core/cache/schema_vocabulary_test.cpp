/*
 * Checks the translation between the texts a MySQL server uses for schema properties and the enum
 * codes for table kinds, engines, row formats, column types and index types. Parse cases run from
 * text to code, name cases run from code to text, and loops over code ranges join both directions
 * into round trips. The fallback for an unrecognized text is part of what is checked: BaseTable
 * for table kinds, Unknown for the other enums. Further tests cover functions that weigh several
 * inputs, such as splitting a full column type or choosing an index kind. The tests share no state
 * and can run in any order.
 */
#include "core/cache/schema_vocabulary.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Holds an input text and the code its parser must return. It is a template so that a case for one
// enum cannot be mixed into the list of another.
template <typename Code> struct ParseCase {
    const char* text;
    Code code;
};

// Runs in the opposite direction, so the code is the input and the name is the expected output.
template <typename Code> struct NameCase {
    Code code;
    const char* name;
};

using TableKindCase = ParseCase<TTableKind>;
using EngineCase = ParseCase<TEngineKind>;
using RowFormatCase = ParseCase<TRowFormat>;
using ColumnTypeCase = ParseCase<TColumnType>;
using IndexTypeCase = ParseCase<TIndexType>;

// GoogleTest ties the parameter type and the case lists to the fixture class, so each enum and
// direction needs a class of its own even though the bodies are empty. Cases instantiated on a
// shared class would be fed to every TEST_P of that class.
class TableKindParse : public testing::TestWithParam<TableKindCase> {};
class EngineParse : public testing::TestWithParam<EngineCase> {};
class RowFormatParse : public testing::TestWithParam<RowFormatCase> {};
class ColumnTypeParse : public testing::TestWithParam<ColumnTypeCase> {};
class IndexTypeParse : public testing::TestWithParam<IndexTypeCase> {};

class EngineNames : public testing::TestWithParam<NameCase<TEngineKind>> {};
class RowFormatNames : public testing::TestWithParam<NameCase<TRowFormat>> {};
class IndexTypeNames : public testing::TestWithParam<NameCase<TIndexType>> {};

// The cast checks no range. That lets the loops walk codes by number and lets cases pass values
// beyond the named codes, such as 14 or 255 for engines, to reach the fallback branch of the name
// functions.
template <typename Code> Code code(int value)
{
    return static_cast<Code>(value);
}

} // namespace

TEST_P(TableKindParse, ReadsTheWholeTextInAnyCase)
{
    // The text is streamed into the message because these cases have no name generator, so
    // GoogleTest labels them by index only.
    EXPECT_EQ(ParseTableKind(GetParam().text), GetParam().code) << GetParam().text;
}

// The whole text has to match in any case, without trimming: "view " with its trailing blank is
// not a view. Whatever is not recognized, including the empty text, counts as BaseTable.
INSTANTIATE_TEST_SUITE_P(Texts, TableKindParse,
                         testing::Values(TableKindCase{"BASE TABLE", TTableKind::BaseTable},
                                         TableKindCase{"SYSTEM VIEW", TTableKind::SystemView},
                                         TableKindCase{"VIEW", TTableKind::View},
                                         TableKindCase{"Temporary", TTableKind::Temporary},
                                         TableKindCase{"SEQUENCE", TTableKind::BaseTable},
                                         TableKindCase{"view ", TTableKind::BaseTable},
                                         TableKindCase{"", TTableKind::BaseTable}));

TEST_P(EngineParse, ReadsEveryAlias)
{
    EXPECT_EQ(ParseEngine(GetParam().text), GetParam().code) << GetParam().text;
}

// Several spellings lead to one code, for example HEAP and MEMORY to Memory, or ndb and NDBCLUSTER
// to NDBCluster. Aria and PERFORMANCE_SCHEMA are real engines without a code, so they give
// Unknown, as does "InnoDB " because of its trailing blank.
INSTANTIATE_TEST_SUITE_P(
    Texts, EngineParse,
    testing::Values(
        EngineCase{"MyISAM", TEngineKind::MyISAM}, EngineCase{"HEAP", TEngineKind::Memory},
        EngineCase{"MEMORY", TEngineKind::Memory}, EngineCase{"Merge", TEngineKind::Merge},
        EngineCase{"MRG_MYISAM", TEngineKind::Merge}, EngineCase{"ISAM", TEngineKind::ISAM},
        EngineCase{"innodb", TEngineKind::InnoDB}, EngineCase{"InnoBase", TEngineKind::InnoDB},
        EngineCase{"BDB", TEngineKind::BDB}, EngineCase{"BerkeleyDB", TEngineKind::BDB},
        EngineCase{"ndb", TEngineKind::NDBCluster},
        EngineCase{"NDBCLUSTER", TEngineKind::NDBCluster},
        EngineCase{"EXAMPLE", TEngineKind::Example}, EngineCase{"ARCHIVE", TEngineKind::Archive},
        EngineCase{"csv", TEngineKind::CSV}, EngineCase{"FEDERATED", TEngineKind::Federated},
        EngineCase{"BLACKHOLE", TEngineKind::Blackhole}, EngineCase{"Aria", TEngineKind::Unknown},
        EngineCase{"PERFORMANCE_SCHEMA", TEngineKind::Unknown},
        EngineCase{"InnoDB ", TEngineKind::Unknown}, EngineCase{"", TEngineKind::Unknown}));

TEST_P(EngineNames, WriteTheCanonicalName)
{
    // This compares contents only while one side is a string class; if both sides were const char
    // pointers, EXPECT_EQ would compare addresses.
    EXPECT_EQ(EngineName(GetParam().code), GetParam().name);
}

// Default has no name of its own and is written like Unknown. The codes 14 and 255 lie past the
// last code of the round-trip loop, so a newly added engine code would collide with the 14 case
// first.
INSTANTIATE_TEST_SUITE_P(
    Codes, EngineNames,
    testing::Values(NameCase<TEngineKind>{TEngineKind::Unknown, "(unknown)"},
                    NameCase<TEngineKind>{TEngineKind::Default, "(unknown)"},
                    NameCase<TEngineKind>{TEngineKind::MyISAM, "MyISAM"},
                    NameCase<TEngineKind>{TEngineKind::Memory, "Memory"},
                    NameCase<TEngineKind>{TEngineKind::Merge, "Merge"},
                    NameCase<TEngineKind>{TEngineKind::InnoDB, "InnoDB"},
                    NameCase<TEngineKind>{TEngineKind::BDB, "BDB"},
                    NameCase<TEngineKind>{TEngineKind::NDBCluster, "NDBCluster"},
                    NameCase<TEngineKind>{TEngineKind::Blackhole, "Blackhole"},
                    NameCase<TEngineKind>{code<TEngineKind>(14), "(unknown)"},
                    NameCase<TEngineKind>{code<TEngineKind>(255), "(unknown)"}));

TEST(Engine, EveryNamedCodeRoundTrips)
{
    // Unknown and Default share the name "(unknown)", so one text could not lead back to both. The
    // loop therefore covers only 2 to 13, the twelve engines with a name of their own. A new
    // engine needs a higher bound here and in the delayed insert loop, or it stays unchecked.
    for (int i = 2; i <= 13; ++i) {
        const auto engine = code<TEngineKind>(i);
        EXPECT_EQ(ParseEngine(EngineName(engine)), engine) << i;
    }
}

TEST(Engine, EnginesWithoutCodeAreKeptByName)
{
    // For an engine without a code, the pair of Unknown and the server's text carries the
    // identity: "RocksDB" is given back as "RocksDB", not as "(unknown)".
    for (const char* text : {"Aria", "RocksDB", "S3", "SPIDER", "SEQUENCE", "PERFORMANCE_SCHEMA"}) {
        EXPECT_TRUE(EngineMatchesText(TEngineKind::Unknown, text)) << text;
        EXPECT_EQ(EngineText(TEngineKind::Unknown, text), text);
        // Once another engine is chosen, the kept text no longer describes the table.
        EXPECT_FALSE(EngineMatchesText(TEngineKind::InnoDB, text)) << text;
        EXPECT_EQ(EngineText(TEngineKind::InnoDB, text), "InnoDB");
    }
    // A text that has a code is matched by that code and not by its spelling, so the alias
    // InnoBase fits InnoDB, and the canonical name is what gets written.
    EXPECT_TRUE(EngineMatchesText(TEngineKind::InnoDB, "InnoBase"));
    EXPECT_EQ(EngineText(TEngineKind::InnoDB, "InnoBase"), "InnoDB");
    // There is no text to keep here, so the general name remains.
    EXPECT_EQ(EngineText(TEngineKind::Unknown, ""), "(unknown)");
    // The text is kept only when it has no code. MyISAM has one, so it contradicts Unknown and
    // must not be shown as the engine.
    EXPECT_EQ(EngineText(TEngineKind::Unknown, "MyISAM"), "(unknown)");
    // Default is not resolved to a concrete engine, so it does not match even a server whose
    // default is InnoDB.
    EXPECT_FALSE(EngineMatchesText(TEngineKind::Default, "InnoDB"));
}

TEST(Engine, TablePropertiesFollowKindAndEngine)
{
    // Both conditions must hold: a base or temporary table, and InnoDB. A view fails even when
    // InnoDB is passed along with it.
    EXPECT_TRUE(SupportsForeignKeys(TTableKind::BaseTable, TEngineKind::InnoDB));
    EXPECT_TRUE(SupportsForeignKeys(TTableKind::Temporary, TEngineKind::InnoDB));
    EXPECT_FALSE(SupportsForeignKeys(TTableKind::View, TEngineKind::InnoDB));
    EXPECT_FALSE(SupportsForeignKeys(TTableKind::BaseTable, TEngineKind::MyISAM));
    EXPECT_FALSE(SupportsForeignKeys(TTableKind::BaseTable, TEngineKind::Unknown));

    // Starts at 0, unlike the round trip, because the codes without a name of their own must give
    // an answer too. The expected set is spelled out here, so enabling delayed inserts for another
    // engine requires a change in this condition.
    for (int i = 0; i <= 13; ++i) {
        const auto engine = code<TEngineKind>(i);
        const bool delayed = engine == TEngineKind::MyISAM || engine == TEngineKind::Memory ||
                             engine == TEngineKind::Archive;
        EXPECT_EQ(SupportsDelayedInsert(engine), delayed) << i;
    }
}

TEST_P(RowFormatParse, ReadsTheWholeTextInAnyCase)
{
    EXPECT_EQ(ParseRowFormat(GetParam().text), GetParam().code) << GetParam().text;
}

// DEFAULT is a row format with its own code and differs from Unknown, which stands for an empty or
// unrecognized text such as "Page".
INSTANTIATE_TEST_SUITE_P(Texts, RowFormatParse,
                         testing::Values(RowFormatCase{"Dynamic", TRowFormat::Dynamic},
                                         RowFormatCase{"DEFAULT", TRowFormat::Default},
                                         RowFormatCase{"Fixed", TRowFormat::Fixed},
                                         RowFormatCase{"Compressed", TRowFormat::Compressed},
                                         RowFormatCase{"Redundant", TRowFormat::Redundant},
                                         RowFormatCase{"Compact", TRowFormat::Compact},
                                         RowFormatCase{"Page", TRowFormat::Unknown},
                                         RowFormatCase{"", TRowFormat::Unknown}));

TEST_P(RowFormatNames, WriteLowerCase)
{
    EXPECT_EQ(RowFormatName(GetParam().code), GetParam().name);
}

// Names come out in lower case whatever case the parser accepted. Default is written as "default"
// here, whereas the engine code of that name is written as "(unknown)".
INSTANTIATE_TEST_SUITE_P(Codes, RowFormatNames,
                         testing::Values(NameCase<TRowFormat>{TRowFormat::Unknown, "(unknown)"},
                                         NameCase<TRowFormat>{TRowFormat::Default, "default"},
                                         NameCase<TRowFormat>{TRowFormat::Dynamic, "dynamic"},
                                         NameCase<TRowFormat>{TRowFormat::Compact, "compact"},
                                         NameCase<TRowFormat>{code<TRowFormat>(7), "(unknown)"}));

TEST_P(ColumnTypeParse, ReadsNamesAndSynonyms)
{
    EXPECT_EQ(ParseColumnType(GetParam().text), GetParam().code) << GetParam().text;
}

// The parser takes a bare type name, so "int(11)" is Unknown; the arguments have to be split off
// first, as SplitColumnType does. Synonyms collapse into one code, for example numeric, fixed and
// Dec into Decimal, which means the original spelling cannot be recovered from the code.
INSTANTIATE_TEST_SUITE_P(Texts, ColumnTypeParse,
                         testing::Values(ColumnTypeCase{"INTEGER", TColumnType::Int},
                                         ColumnTypeCase{"int", TColumnType::Int},
                                         ColumnTypeCase{"numeric", TColumnType::Decimal},
                                         ColumnTypeCase{"fixed", TColumnType::Decimal},
                                         ColumnTypeCase{"Dec", TColumnType::Decimal},
                                         ColumnTypeCase{"boolean", TColumnType::Bool},
                                         ColumnTypeCase{"REAL", TColumnType::Double},
                                         ColumnTypeCase{"VarChar", TColumnType::VarChar},
                                         ColumnTypeCase{"longtext", TColumnType::LongText},
                                         ColumnTypeCase{"bit", TColumnType::Bit},
                                         ColumnTypeCase{"json", TColumnType::Unknown},
                                         ColumnTypeCase{"int(11)", TColumnType::Unknown},
                                         ColumnTypeCase{"", TColumnType::Unknown}));

TEST(ColumnType, EveryCodeRoundTripsAndHasOneClass)
{
    EXPECT_EQ(ColumnTypeName(TColumnType::Unknown), "(unknown)");
    // 28 is one past the last code of the loop below, so adding a column type means moving both
    // numbers and perhaps the two counts.
    EXPECT_EQ(ColumnTypeName(code<TColumnType>(28)), "(unknown)");
    EXPECT_EQ(ColumnTypeName(TColumnType::Int), "int");
    int blobs = 0;
    int texts = 0;
    for (int i = 1; i <= 27; ++i) {
        const auto type = code<TColumnType>(i);
        EXPECT_EQ(ParseColumnType(ColumnTypeName(type)), type) << i;
        // A type may be neither blob nor text, but not both. With four of each among 27 codes, 19
        // belong to neither class.
        EXPECT_FALSE(IsBlobType(type) && IsTextType(type)) << i;
        // The bool adds 0 or 1. Without these totals the loop would also pass if both functions
        // returned false for every type.
        blobs += IsBlobType(type);
        texts += IsTextType(type);
    }
    EXPECT_EQ(blobs, 4);
    EXPECT_EQ(texts, 4);
    // The totals alone would not notice the two classes being swapped, so members of each are
    // checked by name.
    EXPECT_TRUE(IsBlobType(TColumnType::TinyBlob) && IsBlobType(TColumnType::LongBlob));
    EXPECT_TRUE(IsTextType(TColumnType::TinyText) && IsTextType(TColumnType::LongText));
}

TEST(ColumnType, FormatJoinsNameAndArguments)
{
    // Arguments are inserted as they stand, quotes included, and empty arguments leave out the
    // parentheses instead of giving "text()".
    EXPECT_EQ(FormatColumnType("int", "11"), "int(11)");
    EXPECT_EQ(FormatColumnType("enum", "'a','b'"), "enum('a','b')");
    EXPECT_EQ(FormatColumnType("text", ""), "text");
}

namespace {

// The params are the text between the outer parentheses, without the parentheses themselves. The
// flags are expected separately and do not appear in the name.
struct SplitCase {
    const char* text;
    const char* name;
    const char* params;
    bool isUnsigned;
    bool isZerofill;
};
class SplitColumnTypeTest : public testing::TestWithParam<SplitCase> {};

} // namespace

TEST_P(SplitColumnTypeTest, SplitsNameArgumentsAndFlags)
{
    const TColumnTypeParts parts = SplitColumnType(GetParam().text);
    EXPECT_EQ(parts.Name, GetParam().name);
    EXPECT_EQ(parts.Params, GetParam().params);
    EXPECT_EQ(parts.Unsigned, GetParam().isUnsigned);
    EXPECT_EQ(parts.Zerofill, GetParam().isZerofill);
}

// "decimal(10,2) unsigned" gives the name "decimal", the params "10,2" and the unsigned flag.
// Quoted values must be left alone: the parenthesis in 'a(b)' does not end the list, 'unsigned'
// inside a set is not a flag, and the blanks in ' x ' stay. The name is lowered, as INT shows, and
// an unclosed "double(" still yields its name with empty params.
INSTANTIATE_TEST_SUITE_P(
    Texts, SplitColumnTypeTest,
    testing::Values(SplitCase{"decimal(10,2) unsigned", "decimal", "10,2", true, false},
                    SplitCase{"timestamp", "timestamp", "", false, false},
                    SplitCase{"varchar(20)", "varchar", "20", false, false},
                    SplitCase{"int(10) unsigned zerofill", "int", "10", true, true},
                    SplitCase{"INT(11) UNSIGNED", "int", "11", true, false},
                    SplitCase{"bigint unsigned", "bigint", "", true, false},
                    SplitCase{"enum('x','y')", "enum", "'x','y'", false, false},
                    SplitCase{"enum('a(b)','c')", "enum", "'a(b)','c'", false, false},
                    SplitCase{"set('unsigned','zerofill')", "set", "'unsigned','zerofill'", false,
                              false},
                    SplitCase{"enum(' x ')", "enum", "' x '", false, false},
                    SplitCase{"double(", "double", "", false, false},
                    SplitCase{"", "", "", false, false}));

TEST(IndexKind, IsReadFromUniquenessNameAndMethod)
{
    // The first argument means "not unique", so false marks a unique index. Only the exact
    // upper-case name PRIMARY makes it the primary key; "primary" is merely Unique.
    EXPECT_EQ(ReadIndexKind(false, "PRIMARY", "BTREE"), TIndexKind::Primary);
    EXPECT_EQ(ReadIndexKind(false, "primary", "BTREE"), TIndexKind::Unique);
    EXPECT_EQ(ReadIndexKind(false, "uq", "HASH"), TIndexKind::Unique);
    EXPECT_EQ(ReadIndexKind(true, "ix", "BTREE"), TIndexKind::Plain);
    // For a non-unique index the method decides, in any case. Methods other than fulltext and
    // spatial, including an empty one, give Plain.
    EXPECT_EQ(ReadIndexKind(true, "ft", "fulltext"), TIndexKind::FullText);
    EXPECT_EQ(ReadIndexKind(true, "sp", "SPATIAL"), TIndexKind::Spatial);
    EXPECT_EQ(ReadIndexKind(true, "ix", ""), TIndexKind::Plain);
}

TEST(IndexKind, ClausesFollowAdd)
{
    EXPECT_EQ(IndexKindClause(TIndexKind::Primary), "primary key");
    EXPECT_EQ(IndexKindClause(TIndexKind::Unique), "unique index");
    EXPECT_EQ(IndexKindClause(TIndexKind::Plain), "index");
    EXPECT_EQ(IndexKindClause(TIndexKind::FullText), "fulltext index");
    EXPECT_EQ(IndexKindClause(TIndexKind::Spatial), "spatial index");
    // An unnamed code falls back to "index" and not to "(unknown)", so the clause still reads as
    // SQL after "add".
    EXPECT_EQ(IndexKindClause(code<TIndexKind>(9)), "index");
}

TEST_P(IndexTypeParse, ReadsTheWholeTextInAnyCase)
{
    EXPECT_EQ(ParseIndexType(GetParam().text), GetParam().code) << GetParam().text;
}

// SPATIAL is an index kind for ReadIndexKind but not an index type, so it is Unknown here, while
// FULLTEXT is recognized by both.
INSTANTIATE_TEST_SUITE_P(Texts, IndexTypeParse,
                         testing::Values(IndexTypeCase{"BTREE", TIndexType::BTree},
                                         IndexTypeCase{"btree", TIndexType::BTree},
                                         IndexTypeCase{"FULLTEXT", TIndexType::FullText},
                                         IndexTypeCase{"HASH", TIndexType::Hash},
                                         IndexTypeCase{"RTREE", TIndexType::RTree},
                                         IndexTypeCase{"SPATIAL", TIndexType::Unknown},
                                         IndexTypeCase{"", TIndexType::Unknown}));

TEST_P(IndexTypeNames, UnknownIsEmpty)
{
    EXPECT_EQ(IndexTypeName(GetParam().code), GetParam().name);
}

// Unlike the engine and row format names, an unknown index type is written as an empty text, and
// the known ones are in upper case.
INSTANTIATE_TEST_SUITE_P(Codes, IndexTypeNames,
                         testing::Values(NameCase<TIndexType>{TIndexType::Unknown, ""},
                                         NameCase<TIndexType>{TIndexType::BTree, "BTREE"},
                                         NameCase<TIndexType>{TIndexType::FullText, "FULLTEXT"},
                                         NameCase<TIndexType>{TIndexType::Hash, "HASH"},
                                         NameCase<TIndexType>{TIndexType::RTree, "RTREE"},
                                         NameCase<TIndexType>{code<TIndexType>(5), ""}));
