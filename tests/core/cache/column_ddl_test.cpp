/*
 * Checks the SQL text that a cached column list builds for adding, modifying and dropping columns,
 * and the helpers that list column types and classify default values. For the SQL, a fixture
 * builds a scripted session with a few cached columns, a case supplies a server version and a
 * column definition, and the whole statement is compared, down to blanks and line ends. The
 * session records what is sent, so the tests also show that add and modify only return text while
 * drop runs its statement. The helper tests need no table: they pass a version, type name or
 * default text and compare the result.
 */
#include "core/cache/cache_databases.h"
#include "core/cache/column_ddl.h"
#include "tests/core/support/scripted_session.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// The version string is all the session is given about its server, so the suffix is what separates
// the MariaDB cases from the MySQL ones.
constexpr const char* kMariaDB = "10.11.6-MariaDB";
constexpr const char* kMySQL = "8.0.36";
// The common start of the add and modify statements. The table is named t`x, so its backtick comes
// out doubled, and each part ends with a carriage return and line feed.
constexpr const char* kHead = "alter table\r\n  `shop`.`t``x`\r\n";

// A cached column of the type text `type`, taken apart as the column list reads it.
TCacheField& column(TCacheFields& fields, const std::string& name, const std::string& type,
                    bool nullable, std::optional<std::string> defaultValue)
{
    TCacheField& f = *fields.Add(name);
    f.TypeText = type;
    // The data type is looked up from the bare name, so the length or precision in the parentheses
    // does not affect it.
    const TColumnTypeParts parts = SplitColumnType(type);
    f.TypeName = parts.Name;
    f.DataType = ParseColumnType(parts.Name);
    f.Params = parts.Params;
    f.Nullable = nullable;
    f.Default = std::move(defaultValue);
    return f;
}

// A scripted session with the table "t`x" of database "shop" and these columns:
// a int(11) null default 5; nn int(11) not null default 5; nd int(11) null (no default);
// v varchar(20) latin1_german1_ci; vb varchar(20) latin1_bin; ts timestamp(3) not null default
// and on update current_timestamp(3); g int(11) as (`a` * 2) virtual; h int(11) invisible
// default 5; e date default curdate() (an expression).
struct Table : TScriptedSession {
    // Fills the cache by hand, so no server reply is needed. Whatever column() does not take as an
    // argument, such as character set, generation and invisibility, is set on the field it
    // returns.
    explicit Table(const std::string& version)
        : TScriptedSession(version)
    {
        TCacheTable* t = session.Databases->Add("shop")->Tables.Add("t`x", TTableKind::BaseTable);
        // Must be set before the column() calls below, which add to the list through this pointer.
        fields = &t->Fields;
        column(*fields, "a", "int(11)", true, "5");
        column(*fields, "nn", "int(11)", false, "5");
        column(*fields, "nd", "int(11)", true, std::nullopt);
        TCacheField& v = column(*fields, "v", "varchar(20)", true, std::nullopt);
        v.CharacterSet = "latin1";
        v.Collation = "latin1_german1_ci";
        TCacheField& vb = column(*fields, "vb", "varchar(20)", true, std::nullopt);
        vb.CharacterSet = "latin1";
        vb.Collation = "latin1_bin";
        vb.Binary = true;
        TCacheField& ts = column(*fields, "ts", "timestamp(3)", false, "current_timestamp(3)");
        // column() stores the default as plain text; this flag is what marks it as an expression
        // rather than a string.
        ts.DefaultIsExpression = true;
        ts.OnUpdate = "current_timestamp(3)";
        TCacheField& g = column(*fields, "g", "int(11)", true, std::nullopt);
        g.Generated = TGeneratedKind::Virtual;
        g.GenerationExpression = "`a` * 2";
        column(*fields, "h", "int(11)", true, "5").Invisible = true;
        column(*fields, "e", "date", true, "curdate()").DefaultIsExpression = true;
        // Empties the record last, so a test that finds it empty knows that the call under test
        // sent nothing.
        statements.clear();
    }
    // Points into the cached table held by the session and is not owned here, so it is usable only
    // as long as this fixture lives.
    TCacheFields* fields;
};

// A nullable column named c of type `type` with nothing else set.
TColumnDefinition plain(const std::string& type, const std::string& name = "c")
{
    // Nullable is left at its initial value, which is true: the simplest cases come out as "null"
    // without setting it.
    TColumnDefinition c;
    c.Name = name;
    c.TypeText = type;
    return c;
}

// plain() with one change.
TColumnDefinition with(const std::string& type, void (*change)(TColumnDefinition&),
                       const std::string& name = "c")
{
    // The change is a plain function pointer, so only named functions and lambdas without captures
    // can be passed.
    TColumnDefinition c = plain(type, name);
    change(c);
    return c;
}

struct AddCase {
    std::string version;
    TColumnDefinition column;
    std::string line; // the last line, without its line end
};
class AddColumnTest : public testing::TestWithParam<AddCase> {};

TEST_P(AddColumnTest, WritesTheFullDefinition)
{
    Table table(GetParam().version);
    // The comparison covers the complete text. Each part of a definition is followed by one blank,
    // which is why the expected lines end in a blank before the line end.
    EXPECT_EQ(table.fields->AddColumnSQL(GetParam().column),
              std::string(kHead) + "add column\r\n" + GetParam().line + "\r\n");
    EXPECT_TRUE(table.statements.empty());
}

// Some rules show only across cases. HasDefault without a value writes "default null", while a
// Default without HasDefault is ignored. A collation given alone brings its character set, so
// utf8mb4_bin yields "character set utf8mb4", but an int column gets neither. Clauses a server
// does not know are left out silently: comments on 4.0.27, character sets on 4.1.0, and invisible
// on MariaDB 10.3.2 and MySQL 8.0.22, while 8.0.23 gets it.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddColumnTest,
    testing::Values(
        AddCase{kMariaDB, plain("int(11)"), "  `c` int(11) null "},
        AddCase{kMariaDB, plain("int", "a`b"), "  `a``b` int null "},
        AddCase{kMariaDB,
                with("int(11)",
                     [](TColumnDefinition& c) {
                         c.HasDefault = true;
                         c.Default = "0";
                     }),
                "  `c` int(11) null default '0' "},
        AddCase{kMariaDB,
                with("varchar(9)",
                     [](TColumnDefinition& c) {
                         c.HasDefault = true;
                         // Not recognised as an expression by its text, so it is quoted and
                         // becomes the string now().
                         c.Default = "now()";
                     }),
                "  `c` varchar(9) null default 'now()' "},
        AddCase{kMariaDB,
                with("timestamp",
                     [](TColumnDefinition& c) {
                         c.HasDefault = true;
                         // Recognised regardless of case and written without quotes, in the
                         // spelling the caller used.
                         c.Default = "Current_Timestamp";
                     }),
                "  `c` timestamp null default Current_Timestamp "},
        AddCase{kMariaDB, with("int(11)", [](TColumnDefinition& c) { c.HasDefault = true; }),
                "  `c` int(11) null default null "},
        AddCase{kMariaDB, with("int(11)", [](TColumnDefinition& c) { c.Default = "1"; }),
                "  `c` int(11) null "},
        AddCase{kMariaDB,
                with("varchar(9)",
                     [](TColumnDefinition& c) {
                         c.HasDefault = true;
                         // Both the quote and the backslash get a backslash in front. An unescaped
                         // backslash at the end would swallow the closing quote.
                         c.Default = "it's\\";
                     }),
                "  `c` varchar(9) null default 'it\\'s\\\\' "},
        AddCase{kMariaDB,
                with("int(10)",
                     [](TColumnDefinition& c) {
                         c.Unsigned = true;
                         c.Zerofill = true;
                         c.Nullable = false;
                         c.AutoIncrement = true;
                         // A primary key is written as the short form "key", after auto_increment;
                         // a unique key in the next case is written as "unique".
                         c.Key = TColumnKeyKind::Primary;
                     }),
                "  `c` int(10) unsigned zerofill not null auto_increment key "},
        AddCase{kMariaDB,
                with("int(11)", [](TColumnDefinition& c) { c.Key = TColumnKeyKind::Unique; }),
                "  `c` int(11) null unique "},
        AddCase{"4.0.27", with("int(11)", [](TColumnDefinition& c) { c.Comment = "x"; }),
                "  `c` int(11) null "},
        AddCase{"4.1.1", with("int(11)", [](TColumnDefinition& c) { c.Comment = "it's"; }),
                "  `c` int(11) null comment 'it\\'s' "},
        AddCase{kMariaDB,
                with("int(11)", [](TColumnDefinition& c) { c.Position = TColumnPosition::First; }),
                "  `c` int(11) null first "},
        AddCase{kMariaDB,
                with("int(11)",
                     [](TColumnDefinition& c) {
                         c.Position = TColumnPosition::After;
                         // The name is quoted like any other identifier, so a`b becomes `a``b`.
                         c.AfterColumn = "a`b";
                     }),
                "  `c` int(11) null after `a``b` "},
        AddCase{kMariaDB,
                with("varchar(9)",
                     [](TColumnDefinition& c) {
                         // The binary attribute belongs to the type and therefore comes before the
                         // character set and collation.
                         c.Binary = true;
                         c.CharacterSet = "latin1";
                         c.Collation = "latin1_bin";
                     }),
                "  `c` varchar(9) binary character set latin1 collate latin1_bin null "},
        AddCase{kMariaDB, with("text", [](TColumnDefinition& c) { c.Collation = "utf8mb4_bin"; }),
                "  `c` text character set utf8mb4 collate utf8mb4_bin null "},
        AddCase{kMariaDB, with("int", [](TColumnDefinition& c) { c.CharacterSet = "latin1"; }),
                "  `c` int null "},
        AddCase{"4.1.0", with("char(2)", [](TColumnDefinition& c) { c.CharacterSet = "latin1"; }),
                "  `c` char(2) null "},
        AddCase{kMariaDB,
                with("timestamp(3)",
                     [](TColumnDefinition& c) {
                         c.Nullable = false;
                         c.HasDefault = true;
                         c.Default = "current_timestamp(3)";
                         c.OnUpdate = "current_timestamp(3)";
                     }),
                "  `c` timestamp(3) not null default current_timestamp(3) "
                "on update current_timestamp(3) "},
        AddCase{kMariaDB,
                with("int",
                     [](TColumnDefinition& c) {
                         c.Generated = TGeneratedKind::Virtual;
                         c.GenerationExpression = "a + 1";
                         // A generated column cannot have a default, so this one is dropped, while
                         // the comment below still gets through. MariaDB also gets no "null" or
                         // "not null" here.
                         c.HasDefault = true;
                         c.Default = "3";
                         c.Comment = "g";
                     }),
                "  `c` int as (a + 1) virtual comment 'g' "},
        AddCase{"10.1.48-MariaDB",
                with("int",
                     [](TColumnDefinition& c) {
                         // This MariaDB version gets the word "persistent" for a stored column;
                         // the MySQL case below gets "stored".
                         c.Generated = TGeneratedKind::Stored;
                         c.GenerationExpression = "a + 1";
                     }),
                "  `c` int as (a + 1) persistent "},
        AddCase{kMySQL,
                with("int",
                     [](TColumnDefinition& c) {
                         c.Generated = TGeneratedKind::Stored;
                         c.GenerationExpression = "a + 1";
                         // On MySQL the nullability of a generated column is written, and it
                         // follows the generation clause.
                         c.Nullable = false;
                     }),
                "  `c` int as (a + 1) stored not null "},
        AddCase{kMariaDB, with("int", [](TColumnDefinition& c) { c.Invisible = true; }),
                "  `c` int null invisible "},
        AddCase{"10.3.2-MariaDB", with("int", [](TColumnDefinition& c) { c.Invisible = true; }),
                "  `c` int null "},
        AddCase{"8.0.22", with("int", [](TColumnDefinition& c) { c.Invisible = true; }),
                "  `c` int null "},
        AddCase{"8.0.23", with("int", [](TColumnDefinition& c) { c.Invisible = true; }),
                "  `c` int null invisible "}));

// One change to a fixture column. The action is the expected second line: "change column" when the
// name changes, otherwise "modify column".
struct ModifyCase {
    std::string version;
    // Must name a column that the fixture creates, because the test dereferences the result of
    // Find without a check.
    std::string old;
    TColumnDefinition column;
    std::string action;
    std::string line; // the last line, without its line end
};
class ModifyColumnTest : public testing::TestWithParam<ModifyCase> {};

// Unset members are filled from the cached column for character set, collation, on update,
// generation, invisibility and time precision. Nullability and the default are not: they come from
// the definition alone, so a plain definition for column a, whose cached default is 5, writes only
// "null". Since a modify restates the whole column, whatever is missing from the text is lost on
// the server.
TEST_P(ModifyColumnTest, KeepsWhatTheCallerLeavesUnset)
{
    Table table(GetParam().version);
    const TCacheField& old = *table.fields->Find(GetParam().old);
    EXPECT_EQ(table.fields->ModifyColumnSQL(old, GetParam().column),
              std::string(kHead) + GetParam().action + "\r\n" + GetParam().line + "\r\n");
    EXPECT_TRUE(table.statements.empty());
}

// Asks for an explicit "default null". HasDefault set with an empty value differs from HasDefault
// unset, which asks for no default at all.
void nullDefault(TColumnDefinition& c)
{
    c.HasDefault = true;
    c.Default.reset();
}
void notNullNullDefault(TColumnDefinition& c)
{
    nullDefault(c);
    c.Nullable = false;
}

// An empty name means the column keeps its own. The old character set and collation survive only
// if the new type is a text type: v as varchar(30) keeps latin1, as int(11) it does not. A new
// character set discards the old collation, which would not belong to it, and an empty collation
// drops just the collation. For vb, leaving Binary off drops latin1_bin but keeps latin1. A
// generated column keeps its expression until Generated is set to None.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModifyColumnTest,
    testing::Values(
        ModifyCase{kMariaDB, "a", plain("int(11)", "b`"), "change column",
                   "  `a` `b``` int(11) null "},
        ModifyCase{kMariaDB, "a", plain("int(11)", "a"), "modify column", "  `a` int(11) null "},
        ModifyCase{kMariaDB, "a", plain("int(11)", ""), "modify column", "  `a` int(11) null "},
        ModifyCase{kMariaDB, "a",
                   with("int(11)",
                        [](TColumnDefinition& c) {
                            c.HasDefault = true;
                            c.Default = "7";
                            // The key is ignored when modifying: the expected line has no "key",
                            // whereas the same setting in an added column writes one.
                            c.Key = TColumnKeyKind::Primary;
                        }),
                   "change column", "  `a` `c` int(11) null default '7' "},
        ModifyCase{kMariaDB, "a", with("int(11)", nullDefault, "a"), "modify column",
                   "  `a` int(11) null "},
        ModifyCase{kMariaDB, "nn", with("int(11)", notNullNullDefault, "nn"), "modify column",
                   "  `nn` int(11) not null default null "},
        ModifyCase{kMariaDB, "nd", with("int(11)", nullDefault, "nd"), "modify column",
                   "  `nd` int(11) null default null "},
        ModifyCase{kMariaDB, "nd", with("int(11)", notNullNullDefault, "nd"), "modify column",
                   "  `nd` int(11) not null "},
        ModifyCase{kMariaDB, "v", plain("varchar(30)", "v"), "modify column",
                   "  `v` varchar(30) character set latin1 collate latin1_german1_ci null "},
        ModifyCase{"4.1.0", "v", plain("varchar(30)", "v"), "modify column",
                   "  `v` varchar(30) null "},
        ModifyCase{kMariaDB, "v", plain("int(11)", "v"), "modify column", "  `v` int(11) null "},
        ModifyCase{
            kMariaDB, "v",
            with(
                "varchar(30)", [](TColumnDefinition& c) { c.CharacterSet = "utf8mb4"; }, "v"),
            "modify column", "  `v` varchar(30) character set utf8mb4 null "},
        ModifyCase{kMariaDB, "v",
                   with(
                       "varchar(30)", [](TColumnDefinition& c) { c.Collation = ""; }, "v"),
                   "modify column", "  `v` varchar(30) character set latin1 null "},
        ModifyCase{kMariaDB, "vb",
                   with(
                       "varchar(20)", [](TColumnDefinition& c) { c.Binary = true; }, "vb"),
                   "modify column",
                   "  `vb` varchar(20) binary character set latin1 collate latin1_bin null "},
        ModifyCase{kMariaDB, "vb", plain("varchar(20)", "vb"), "modify column",
                   "  `vb` varchar(20) character set latin1 null "},
        ModifyCase{kMariaDB, "ts",
                   with(
                       "TIMESTAMP",
                       [](TColumnDefinition& c) {
                           // TIMESTAMP comes without a precision, so it takes the 3 of the cached
                           // timestamp(3) and becomes TIMESTAMP(3), with the caller's capitals
                           // kept. A precision given by the caller wins, as timestamp(6) shows in
                           // the next case, and datetime inherits the 3 as well.
                           c.Nullable = false;
                           c.HasDefault = true;
                           c.Default = "current_timestamp(3)";
                           c.Comment = "when";
                       },
                       "ts"),
                   "modify column",
                   "  `ts` TIMESTAMP(3) not null default current_timestamp(3) "
                   "on update current_timestamp(3) comment 'when' "},
        ModifyCase{kMariaDB, "ts",
                   with(
                       "timestamp(6)",
                       [](TColumnDefinition& c) {
                           c.Nullable = false;
                           // An empty text removes the clause, whereas leaving the member unset
                           // would carry over the cached current_timestamp(3).
                           c.OnUpdate = "";
                       },
                       "ts"),
                   "modify column", "  `ts` timestamp(6) not null "},
        ModifyCase{kMariaDB, "ts", plain("datetime", "ts"), "modify column",
                   "  `ts` datetime(3) null on update current_timestamp(3) "},
        ModifyCase{kMariaDB, "g", plain("bigint", "g"), "modify column",
                   "  `g` bigint as (`a` * 2) virtual "},
        ModifyCase{kMySQL, "g", plain("bigint", "g"), "modify column",
                   "  `g` bigint as (`a` * 2) virtual null "},
        ModifyCase{
            kMariaDB, "g",
            with(
                "int(11)", [](TColumnDefinition& c) { c.Generated = TGeneratedKind::None; }, "g"),
            "modify column", "  `g` int(11) null "},
        ModifyCase{kMariaDB, "h",
                   with(
                       "int(11)",
                       [](TColumnDefinition& c) {
                           // Invisible stays unset here, so the cached flag is carried over. The
                           // next case sets it to false, which makes the column visible.
                           c.HasDefault = true;
                           c.Default = "5";
                       },
                       "h"),
                   "modify column", "  `h` int(11) null default '5' invisible "},
        ModifyCase{kMariaDB, "h",
                   with(
                       "int(11)", [](TColumnDefinition& c) { c.Invisible = false; }, "h"),
                   "modify column", "  `h` int(11) null "},
        ModifyCase{kMariaDB, "e",
                   with(
                       "date",
                       [](TColumnDefinition& c) {
                           c.HasDefault = true;
                           // The same text as the cached default, which is marked as an
                           // expression, so it is written without quotes. The text alone would not
                           // be enough, just as now() is quoted in a new column.
                           c.Default = "curdate()";
                       },
                       "e"),
                   "modify column", "  `e` date null default curdate() "},
        ModifyCase{kMariaDB, "e",
                   with(
                       "date",
                       [](TColumnDefinition& c) {
                           c.HasDefault = true;
                           // Differs from the cached expression, so it counts as a literal and is
                           // quoted, even though the old default was an expression.
                           c.Default = "2024-01-01";
                       },
                       "e"),
                   "modify column", "  `e` date null default '2024-01-01' "}));

// On MariaDB a json column is a longtext with a json_valid check, so a modify that left out the
// clause would quietly end the validation.
TEST(ModifyColumnCheckTest, KeepsTheColumnsCheckOnMariaDB)
{
    for (const auto& [version, written] : {std::pair{kMariaDB, true}, std::pair{kMySQL, false}}) {
        Table table(version);
        TCacheField& doc = column(*table.fields, "doc", "longtext", true, std::nullopt);
        doc.CheckClause = "json_valid(`doc`)";
        // The name stays empty, so the column keeps its own name.
        TColumnDefinition c;
        c.TypeText = "longtext";
        c.HasDefault = true;
        const std::string kept = table.fields->ModifyColumnSQL(doc, c);
        // Compares presence with expectation in both directions: the clause must be there for
        // MariaDB and must be absent for MySQL.
        EXPECT_EQ(kept.find("check (json_valid(`doc`)) ") != std::string::npos, written) << kept;
        // An empty check removes the clause on either server, while the unset one above kept it on
        // MariaDB.
        c.Check = "";
        EXPECT_EQ(table.fields->ModifyColumnSQL(doc, c).find("check"), std::string::npos);
    }
}

// Unlike add and modify, which return their text for the caller to run, dropping sends the
// statement itself and returns its log entry.
TEST(DropColumnTest, RunsTheDropStatementAtOnce)
{
    Table table(kMariaDB);
    TCacheField& odd = *table.fields->Add("a`b");
    // Makes the count below cover DropColumn alone.
    table.statements.clear();
    const TQueryLogItem item = table.fields->DropColumn(odd);
    EXPECT_EQ(item.Error.Number, 0);
    // Stops the test here if nothing was sent, since reading the first entry of an empty list
    // would be undefined.
    ASSERT_EQ(table.statements.size(), 1u);
    // The drop statement is a single line without a closing line end, so the shared head does not
    // apply.
    EXPECT_EQ(table.statements[0], "alter table `shop`.`t``x` drop column `a``b`");
}

} // namespace

namespace {

struct TypeChoiceCase {
    std::string version;
    std::vector<std::string> modern; // the entries after "bit", in order
};

class ColumnTypeChoicesTest : public testing::TestWithParam<TypeChoiceCase> {};

} // namespace

// The list starts with 27 entries, from "bool" at index 0 to "bit" at index 26, and the types that
// depend on the server follow. Adding a type to the fixed part shifts these positions.
TEST_P(ColumnTypeChoicesTest, OffersTheModernTypesOfTheServer)
{
    TScriptedSession s(GetParam().version);
    const std::vector<std::string> names = ColumnTypeChoices(s.session);
    // Must stop the test on a short list, because the index 26 and the iterator offset 27 below
    // would otherwise run past the end.
    ASSERT_GE(names.size(), 27u);
    EXPECT_EQ(names.front(), "bool");
    EXPECT_EQ(names[26], "bit");
    EXPECT_EQ(std::vector<std::string>(names.begin() + 27, names.end()), GetParam().modern);
}

// Neighbouring versions pin down where json starts: 5.7.7 lacks it and 5.7.8 has it, as with
// MariaDB 10.2.6 and 10.2.7. The version number alone does not decide: MySQL 8.0.36 gets json but
// not inet6, which MariaDB 10.5.0 offers. The order is fixed as well, with uuid before inet4.
INSTANTIATE_TEST_SUITE_P(
    Versions, ColumnTypeChoicesTest,
    testing::Values(TypeChoiceCase{"5.7.7", {}}, TypeChoiceCase{"5.7.8", {"json"}},
                    TypeChoiceCase{"8.0.36", {"json"}}, TypeChoiceCase{"10.2.6-MariaDB", {}},
                    TypeChoiceCase{"10.2.7-MariaDB", {"json"}},
                    TypeChoiceCase{"10.5.0-MariaDB", {"json", "inet6"}},
                    TypeChoiceCase{"10.7.1-MariaDB", {"json", "inet6", "uuid"}},
                    TypeChoiceCase{"10.10.2-MariaDB", {"json", "inet6", "uuid", "inet4"}}));

// The type name is passed without parentheses. This is the set of types for which a precision such
// as the 3 in timestamp(3) makes sense; a date or year has no fraction of a second.
TEST(FractionalPrecisionTest, OnlyTimeTypesTakeOne)
{
    for (const char* name : {"time", "datetime", "timestamp"})
        EXPECT_TRUE(TakesFractionalPrecision(name)) << name;
    for (const char* name : {"date", "year", "int", "varchar", "json"})
        EXPECT_FALSE(TakesFractionalPrecision(name)) << name;
}

namespace {

struct ExpressionDefaultCase {
    std::string value;
    bool expression;
};

class ExpressionDefaultTest : public testing::TestWithParam<ExpressionDefaultCase> {};

} // namespace

// Classifies by the text alone, without a cached column to compare with. True means the value can
// go into the statement bare; false means it has to be quoted.
TEST_P(ExpressionDefaultTest, TellsExpressionsFromLiterals)
{
    EXPECT_EQ(IsExpressionDefault(GetParam().value), GetParam().expression) << GetParam().value;
}

// Besides current_timestamp in its forms, a value counts only if one outer pair of parentheses
// encloses all of it. "(a) + (b)" begins and ends with parentheses, but the first pair closes
// after a, so it fails. Parentheses inside quoted strings are not counted: in "(concat('a)',
// \"b\"))" the one after a is text, and the outer pair closes at the end. An unclosed "(a" and the
// empty text are literals.
INSTANTIATE_TEST_SUITE_P(
    Values, ExpressionDefaultTest,
    testing::Values(ExpressionDefaultCase{"current_timestamp", true},
                    ExpressionDefaultCase{"CURRENT_TIMESTAMP(3)", true},
                    ExpressionDefaultCase{"current_timestamp()", true},
                    ExpressionDefaultCase{"(1 + 2)", true}, ExpressionDefaultCase{"(uuid())", true},
                    ExpressionDefaultCase{"(concat('a)', \"b\"))", true},
                    ExpressionDefaultCase{"(a) + (b)", false}, ExpressionDefaultCase{"(a", false},
                    ExpressionDefaultCase{"abc", false}, ExpressionDefaultCase{"now()", false},
                    ExpressionDefaultCase{"", false}));

namespace {

struct SchemaDefaultCase {
    std::string text;
    // Empty when the default is null, which is different from a present but empty string.
    std::optional<std::string> value;
    bool expression;
};

class SchemaDefaultTest : public testing::TestWithParam<SchemaDefaultCase> {};

} // namespace

// Takes the default as the server's schema tables quote it and checks both the unquoted value and
// whether it is an expression.
TEST_P(SchemaDefaultTest, ReadsTheServersQuotedForm)
{
    const TSchemaDefault read = ReadSchemaDefault(GetParam().text);
    EXPECT_EQ(read.Value, GetParam().value) << GetParam().text;
    EXPECT_EQ(read.IsExpression, GetParam().expression) << GetParam().text;
}

// Quotes decide the meaning: a bare NULL is no value, while 'NULL' is the four-letter word and ''
// an empty string. Inside quotes, a doubled quote and a backslash escape are both resolved, so
// 'd''e' gives d'e, and \n and \t become a line feed and a tab. Bare numbers, including -1.5e3,
// are literals. Other bare text is an expression and stays unchanged, so b'101' keeps its prefix
// and quotes.
INSTANTIATE_TEST_SUITE_P(
    Texts, SchemaDefaultTest,
    testing::Values(
        SchemaDefaultCase{"NULL", std::nullopt, false}, SchemaDefaultCase{"'NULL'", "NULL", false},
        SchemaDefaultCase{"'abc'", "abc", false}, SchemaDefaultCase{"''", "", false},
        SchemaDefaultCase{"'d''e'", "d'e", false}, SchemaDefaultCase{"'x\\'y'", "x'y", false},
        SchemaDefaultCase{"'a\\\\b\\nc\\td'", "a\\b\nc\td", false},
        SchemaDefaultCase{"5", "5", false}, SchemaDefaultCase{"-1.5e3", "-1.5e3", false},
        SchemaDefaultCase{"current_timestamp(3)", "current_timestamp(3)", true},
        SchemaDefaultCase{"(1 + 2)", "(1 + 2)", true},
        SchemaDefaultCase{"b'101'", "b'101'", true}));
