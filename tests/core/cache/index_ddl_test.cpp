/*
 * Checks the text of index and foreign key statements without a server. A scripted session
 * supplies a server version and one cached table, and the builders on that table's `Indexes` and
 * `ForeignKeys` return SQL that is compared with the full expected string, line breaks included.
 * The version matters because it decides whether an index method is written and whether a foreign
 * key can be replaced in one statement. Parameterized suites cover the variants, and plain tests
 * cover ordered parts, index replacement and the small name helpers.
 */
#include "core/cache/cache_databases.h"
#include "core/cache/index_ddl.h"
#include "tests/core/support/scripted_session.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using SubParts = std::vector<std::optional<int64_t>>;
using Names = std::vector<std::string>;

// A scripted session of `version` with the table `x` in the database `d`.
struct Scripted : TScriptedSession {
    // The names go into the cache unquoted; the builders have to quote them, which a test can
    // provoke by passing names that contain a backtick.
    explicit Scripted(const std::string& version, const std::string& db = "d",
                      const std::string& tableName = "x")
        : TScriptedSession(version)
    {
        // The table is put into the cache directly, so no load from a server is needed before SQL
        // can be built for it.
        table = session.Databases->Add(db)->Tables.Add(tableName, TTableKind::BaseTable);
        // Forgets whatever was recorded during setup, so a later check on `statements` sees only
        // what the test itself caused.
        statements.clear();
    }
    // Belongs to the session's table list and is not deleted here; use it only while this object
    // lives.
    TCacheTable* table;
};

struct IndexCase {
    std::string version;
    // Written in backticks with inner ones doubled, so a`b becomes `a``b`. An empty name is left
    // out, and a primary key drops its name even when one is given, as the case with pk shows.
    std::string name;
    TIndexKind kind;
    // Appears as a `using` clause for BTree and Hash where the kind takes one. Unknown writes
    // none, and fulltext and spatial indexes get none either.
    TIndexType method;
    Names columns;
    // Runs parallel to `columns`: an empty entry means the whole column, a number its prefix
    // length. With columns a, b and entries {}, 10 the list becomes (`a`, `b`(10)).
    SubParts subParts;
    std::string expected;
};
class CreateIndexTest : public testing::TestWithParam<IndexCase> {};

TEST_P(CreateIndexTest, WritesOneAlterStatement)
{
    // Each case gets a session of its own, since the version is fixed when the session is
    // constructed.
    const IndexCase& c = GetParam();
    Scripted s(c.version);
    EXPECT_EQ(s.table->Indexes.CreateIndexSQL(c.name, c.kind, c.method, c.columns, c.subParts),
              c.expected);
}

constexpr auto kUnique = TIndexKind::Unique;
constexpr auto kPlain = TIndexKind::Plain;
constexpr auto kSpatial = TIndexKind::Spatial;
constexpr auto kBTree = TIndexType::BTree;
// The head shared by the index cases, for the default names d and x. Cases append only what
// follows it, so a change to the line layout is made once here.
constexpr const char* kAddTo = "alter table\r\n  `d`.`x`\r\n";
// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, CreateIndexTest, testing::Values(
    IndexCase{"5.0.0", "u", kUnique, kBTree, {"a", "b"}, {{}, 10},
              std::string(kAddTo) + "add unique index\r\n  `u` using btree (`a`, `b`(10))\r\n"},
    IndexCase{"4.1.22", "u", kUnique, kBTree, {"a", "b"}, {{}, 10},
              std::string(kAddTo) + "add unique index\r\n  `u` (`a`, `b`(10))\r\n"},
    IndexCase{"10.11.6-MariaDB", "pk", TIndexKind::Primary, TIndexType::Hash, {"id"}, {{}},
              std::string(kAddTo) + "add primary key\r\n  using hash (`id`)\r\n"},
    IndexCase{"8.0.36", "", kPlain, TIndexType::Unknown, {"a"}, {{}},
              std::string(kAddTo) + "add index\r\n  (`a`)\r\n"},
    IndexCase{"8.0.36", "ft", TIndexKind::FullText, TIndexType::FullText, {"t"}, {{}},
              std::string(kAddTo) + "add fulltext index\r\n  `ft` (`t`)\r\n"},
    IndexCase{"10.11.6-MariaDB", "g", kSpatial, TIndexType::RTree, {"p"}, {{}},
              std::string(kAddTo) + "add spatial index\r\n  `g` (`p`)\r\n"},
    // A method the kind does not allow is left to the kind.
    IndexCase{"10.11.6-MariaDB", "g", kSpatial, kBTree, {"p"}, {{}},
              std::string(kAddTo) + "add spatial index\r\n  `g` (`p`)\r\n"},
    IndexCase{"5.7.44", "a`b", kPlain, kBTree, {"c`d"}, {5},
              std::string(kAddTo) + "add index\r\n  `a``b` using btree (`c``d`(5))\r\n"}));
// clang-format on

TEST(IndexDdl, PartsKeepOrderPrefixDescendingAndExpressions)
{
    Scripted s("8.0.36");
    // The fields are name, prefix length, descending flag and expression. The second part has no
    // name, so its expression is written in parentheses of its own, giving (lower(`n`)). The third
    // shows that the prefix comes before the direction: `a`(4) desc.
    const std::vector<TCacheIndexField> parts{
        {"b", std::nullopt, true, ""}, {"", std::nullopt, false, "lower(`n`)"}, {"a", 4, true, ""}};
    EXPECT_EQ(s.table->Indexes.CreateIndexSQL("i", TIndexKind::Plain, TIndexType::BTree, parts),
              "alter table\r\n  `d`.`x`\r\nadd index\r\n"
              "  `i` using btree (`b` desc, (lower(`n`)), `a`(4) desc)\r\n");
}

TEST(IndexDdl, DropAndReplaceNameTheOldIndex)
{
    // Database, table and, further down, index names contain a backtick, so any name written
    // without doubling it breaks a comparison.
    Scripted s("10.11.6-MariaDB", "d`b", "t`x");
    TCacheIndex* primary = s.table->Indexes.Add("PRIMARY");
    primary->Kind = TIndexKind::Primary;
    // The primary key is dropped by its reserved index name PRIMARY, quoted like any other.
    EXPECT_EQ(s.table->Indexes.DropIndexSQL(*primary), "drop index `PRIMARY` on `d``b`.`t``x`");

    TCacheIndex* old = s.table->Indexes.Add("i`1");
    // Old and new index share a name. Drop and add stand in a single `alter table`, with the drop
    // first, so the name is free for the new index.
    EXPECT_EQ(s.table->Indexes.AlterIndexSQL(*old, "i`1", TIndexKind::Unique, TIndexType::BTree,
                                             Names{"a"}, SubParts{3}),
              "alter table\r\n  `d``b`.`t``x`\r\ndrop index `i``1`,\r\nadd unique index\r\n"
              "  `i``1` using btree (`a`(3))\r\n");
    // The prefix list may be empty although there are two columns; both are then indexed whole.
    // The drop names PRIMARY while the add names nothing.
    EXPECT_EQ(s.table->Indexes.AlterIndexSQL(*primary, "", TIndexKind::Primary, TIndexType::Unknown,
                                             Names{"a", "b"}, SubParts{}),
              "alter table\r\n  `d``b`.`t``x`\r\ndrop index `PRIMARY`,\r\nadd primary key\r\n"
              "  (`a`, `b`)\r\n");
    // Building SQL must not send anything: every call above only returned text.
    EXPECT_TRUE(s.statements.empty());
}

TEST(IndexDdl, KeyListAndActionNames)
{
    // An empty list gives an empty string, with no stray separator or quotes.
    EXPECT_EQ(KeyList({}), "");
    EXPECT_EQ(KeyList({"a", "b`c"}), "`a`, `b``c`");
    // Restrict maps to an empty string, which lets the statement leave out the whole `on delete`
    // or `on update` line.
    EXPECT_EQ(ReferenceActionName(TReferenceAction::Restrict), "");
    EXPECT_EQ(ReferenceActionName(TReferenceAction::Cascade), "cascade");
    EXPECT_EQ(ReferenceActionName(TReferenceAction::SetNull), "set null");
    EXPECT_EQ(ReferenceActionName(TReferenceAction::NoAction), "no action");
    EXPECT_EQ(ReferenceActionName(TReferenceAction::SetDefault), "set default");
}

// The parts of a foreign key that vary between cases; columns and referenced table are fixed in
// the test body.
struct ForeignKeyCase {
    // A name of blanks only counts as no name, so the `constraint` part is left out. Otherwise
    // blanks are kept: a leading space stays inside the quotes.
    std::string name;
    // Empty means the database of the table that owns the key, here d.
    std::string refDatabase;
    TReferenceAction onDelete;
    TReferenceAction onUpdate;
    std::string expected;
};
class CreateForeignKeyTest : public testing::TestWithParam<ForeignKeyCase> {};

TEST_P(CreateForeignKeyTest, WritesOneAlterStatement)
{
    const ForeignKeyCase& c = GetParam();
    Scripted s("10.11.6-MariaDB");
    TForeignKey key;
    key.Name = c.name;
    // Column pairs match by position: a refers to x and b to y.
    key.Columns = {"a", "b"};
    key.RefDatabase = c.refDatabase;
    key.RefTable = "p";
    key.RefColumns = {"x", "y"};
    key.OnDelete = c.onDelete;
    key.OnUpdate = c.onUpdate;
    EXPECT_EQ(s.table->ForeignKeys.CreateForeignKeySQL(key), c.expected);
}

constexpr auto kRestrict = TReferenceAction::Restrict;
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateForeignKeyTest,
    testing::Values(
        ForeignKeyCase{"", "", kRestrict, kRestrict,
                       "alter table `d`.`x`\r\n  add foreign key (`a`, `b`)\r\n"
                       "  references `d`.`p` (`x`, `y`)\r\n"},
        ForeignKeyCase{"   ", "", kRestrict, kRestrict,
                       "alter table `d`.`x`\r\n  add foreign key (`a`, `b`)\r\n"
                       "  references `d`.`p` (`x`, `y`)\r\n"},
        ForeignKeyCase{" f`k", "", TReferenceAction::Cascade, TReferenceAction::SetNull,
                       "alter table `d`.`x`\r\n  add constraint ` f``k` foreign key (`a`, `b`)\r\n"
                       "  references `d`.`p` (`x`, `y`)\r\n  on delete cascade\r\n"
                       "  on update set null\r\n"},
        ForeignKeyCase{"f", "o`db", kRestrict, TReferenceAction::NoAction,
                       "alter table `d`.`x`\r\n  add constraint `f` foreign key (`a`, `b`)\r\n"
                       "  references `o``db`.`p` (`x`, `y`)\r\n  on update no action\r\n"}));

// Replaces the key f on a given version. 5.5.62 gets a separate drop and add; 5.6.6 and
// 10.0.38-MariaDB get both in one statement.
struct AlterForeignKeyCase {
    std::string version;
    // Compared with the old name f without regard to case. F on 8.0.36 therefore counts as the
    // same name and takes two statements: f gives way to f_tmp, then f_tmp to F.
    std::string name;
    std::string expected;
};
class AlterForeignKeyTest : public testing::TestWithParam<AlterForeignKeyCase> {};

TEST_P(AlterForeignKeyTest, NeverLeavesTheTableWithoutTheOldKeyWhereTheServerAllows)
{
    Scripted s(GetParam().version);
    TForeignKey* old = s.table->ForeignKeys.Add("f");
    // The old key points to another database, yet the expected text refers to `d`: this overload
    // takes the target from its arguments and does not inherit the old key's database.
    old->RefDatabase = "other";
    EXPECT_EQ(s.table->ForeignKeys.DropForeignKeySQL(*old),
              "alter table `d`.`x` drop foreign key `f`");
    EXPECT_EQ(s.table->ForeignKeys.AlterForeignKeySQL(*old, GetParam().name, {"a"}, "p", {"x"},
                                                      TReferenceAction::SetNull, kRestrict),
              GetParam().expected);
}

// The add lines of a constraint of `name` on `a` referencing `d`.`p` (`x`).
std::string addLines(const std::string& name)
{
    // The name is inserted as it is, so only names without backticks fit. The Restrict given for
    // updates accounts for the absence of an `on update` line.
    return "  add constraint `" + name +
           "` foreign key (`a`)\r\n  references `d`.`p` (`x`)\r\n  on delete set null\r\n";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, AlterForeignKeyTest, testing::Values(
    AlterForeignKeyCase{"5.5.62", "f", "alter table `d`.`x` drop foreign key `f`;\r\n\r\n"
        "alter table `d`.`x`\r\n" + addLines("f")},
    AlterForeignKeyCase{"10.0.38-MariaDB", "g",
        "alter table `d`.`x`\r\n  drop foreign key `f`,\r\n" + addLines("g")},
    AlterForeignKeyCase{"5.6.6", "", "alter table `d`.`x`\r\n  drop foreign key `f`,\r\n"
        "  add foreign key (`a`)\r\n  references `d`.`p` (`x`)\r\n  on delete set null\r\n"},
    // One name (in any case): the new key passes through a second name.
    AlterForeignKeyCase{"8.0.36", "F",
        "alter table `d`.`x`\r\n  drop foreign key `f`,\r\n" + addLines("f_tmp") + ";\r\n\r\n"
        "alter table `d`.`x`\r\n  drop foreign key `f_tmp`,\r\n" + addLines("F")}));
// clang-format on

} // namespace
