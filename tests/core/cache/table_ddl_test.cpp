/*
 * Compares the text of generated create, alter, rename and drop statements with fixed strings,
 * without a server. The Shop fixture fills a session's cache by hand with tables and views. The
 * builders combine a cached object, the options passed in and the scripted server version into
 * SQL. Create writes the options that were chosen, whereas alter writes those that differ from the
 * cached table. The table tests also check that building a statement sends nothing to the server.
 */
#include "core/cache/cache_databases.h"
#include "core/cache/table_ddl.h"
#include "tests/core/support/scripted_session.h"

#include <gtest/gtest.h>
#include <string>

namespace {

constexpr const char* kMariaDB = "10.11.6-MariaDB";

// A scripted session with the database "shop" holding two cached tables and a view:
// t1: InnoDB, row format dynamic, pack keys on, live checksum, latin1_swedish_ci, comment "c",
//     next auto-increment 10;
// "ar`q'": Aria (no engine code), row format Page (no code), comment "c";
// v: a view with algorithm MERGE and SQL security invoker; w: a view; d: a view with algorithm
// TEMPTABLE and a definer.
struct Shop : TScriptedSession {
    // The version matters to the builders as well as to the connection: it decides between the
    // older "type =" and the newer "engine =".
    explicit Shop(const std::string& version)
        : TScriptedSession(version)
    {
        // The cache is filled directly instead of by a load, so the fields not set here keep their
        // defaults. For example, w has no algorithm, security or definer, and its alter statement
        // shows none.
        TCacheDatabase* database = session.Databases->Add("shop");
        tables = &database->Tables;
        TCacheTable* t1 = tables->Add("t1", TTableKind::BaseTable);
        t1->Engine = TEngineKind::InnoDB;
        t1->EngineServerText = "InnoDB";
        t1->RowFormat = TRowFormat::Dynamic;
        t1->PackKeys = kPackKeysOn;
        t1->Options = kTableOptionChecksum;
        t1->Collation = "latin1_swedish_ci";
        t1->Comment = "c";
        t1->AutoIncrement = 10;
        TCacheTable* aria = tables->Add("ar`q'", TTableKind::BaseTable);
        aria->Engine = TEngineKind::Unknown;
        aria->EngineServerText = "Aria";
        aria->RowFormatServerText = "Page";
        aria->Comment = "c";
        TCacheTable* v = tables->Add("v", TTableKind::View);
        v->ViewAlgorithm = "MERGE";
        v->ViewSecurity = TViewSecurity::Invoker;
        tables->Add("w", TTableKind::View);
        TCacheTable* d = tables->Add("d", TTableKind::View);
        d->ViewAlgorithm = "TEMPTABLE";
        d->ViewDefiner = "o`wner@%";
        d->ViewSecurity = TViewSecurity::Definer;
        // Connecting may have sent statements. Clearing them last lets a test take an empty list
        // as proof that a builder ran none.
        statements.clear();
    }
    // Points into the cache of this object's session, so it must not be used after the Shop is
    // gone.
    TCacheTables* tables;
};

// Default options with `set` applied.
TTableOptions tableOptions(void (*set)(TTableOptions&))
{
    TTableOptions options;
    set(options);
    return options;
}

struct CreateCase {
    std::string version;
    std::string name;
    TTableOptions options;
    std::string sql;
};
class CreateTableTest : public testing::TestWithParam<CreateCase> {};

TEST_P(CreateTableTest, WritesTheChosenClausesInFixedOrder)
{
    // A new Shop for each case, so no case sees changes of another one.
    Shop shop(GetParam().version);
    EXPECT_EQ(shop.tables->CreateTableSQL(GetParam().name, GetParam().options), GetParam().sql);
    EXPECT_TRUE(shop.statements.empty());
}

// Create table needs at least one column, so the generated statement holds a single "id int".
// Lines end in CR LF.
constexpr const char* kHead = "create table `shop`.`t1`(\r\n  id int\r\n)\r\n";

// A clause appears only for an option that was chosen, so default options leave just the head.
// Text for the next auto-increment value is trimmed and must be a number: "abc" is dropped without
// an error, while 5000000000 passes although it exceeds 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateTableTest,
    testing::Values(
        CreateCase{"4.1.22", "t1",
                   tableOptions([](TTableOptions& o) { o.Engine = TEngineKind::InnoDB; }),
                   std::string(kHead) + "type = InnoDB\r\n"},
        CreateCase{"5.0.0", "t1",
                   tableOptions([](TTableOptions& o) { o.Engine = TEngineKind::InnoDB; }),
                   std::string(kHead) + "engine = InnoDB\r\n"},
        CreateCase{"5.0.0", "t1", tableOptions([](TTableOptions& o) {
                       // Default is a choice that needs no clause in a create statement, since the
                       // server applies its default anyway. In an alter statement the row format
                       // does need one.
                       o.Engine = TEngineKind::Default;
                       o.RowFormat = TRowFormat::Default;
                   }),
                   kHead},
        CreateCase{"5.0.0", "t1",
                   tableOptions([](TTableOptions& o) { o.Engine = TEngineKind::Unknown; }), kHead},
        CreateCase{kMariaDB, "t1", tableOptions([](TTableOptions& o) {
                       o.Engine = TEngineKind::Unknown;
                       // An engine without a code is written by the name given. Unknown with an
                       // empty name, as in the case above, writes no clause.
                       o.EngineText = "Aria";
                   }),
                   std::string(kHead) + "engine = Aria\r\n"},
        CreateCase{kMariaDB, "t1", tableOptions([](TTableOptions& o) {
                       o.Engine = TEngineKind::Unknown;
                       // The text names an engine that has a code, so the known spelling InnoDB is
                       // written and not the text as typed.
                       o.EngineText = "innodb";
                   }),
                   std::string(kHead) + "engine = InnoDB\r\n"},
        CreateCase{kMariaDB, "t1", tableOptions([](TTableOptions& o) { o.CharacterSet = "utf8"; }),
                   std::string(kHead) + "character set utf8\r\n"},
        CreateCase{kMariaDB, "t1", tableOptions([](TTableOptions& o) { o.AutoIncrement = "abc"; }),
                   kHead},
        CreateCase{kMariaDB, "t1",
                   tableOptions([](TTableOptions& o) { o.AutoIncrement = " 5000000000 "; }),
                   std::string(kHead) + "auto_increment = 5000000000\r\n"},
        CreateCase{kMariaDB, "t1", tableOptions([](TTableOptions& o) { o.Comment = "it's"; }),
                   std::string(kHead) + "comment = 'it\\'s'\r\n"},
        CreateCase{kMariaDB, "t1",
                   tableOptions([](TTableOptions& o) { o.PackKeys = kPackKeysOff; }),
                   std::string(kHead) + "pack_keys = 0\r\n"},
        CreateCase{kMariaDB, "a`b", tableOptions([](TTableOptions& o) {
                       // Sets each kind of option at once to pin down the order of the clauses.
                       // The assignments follow the same order except for pack_keys, which is
                       // written between checksum and delay_key_write. The character set and its
                       // collation share one line.
                       o.Engine = TEngineKind::MyISAM;
                       o.RowFormat = TRowFormat::Dynamic;
                       o.PackKeys = kPackKeysOn;
                       o.OptionFlags = kTableOptionChecksum | kTableOptionDelayKeyWrite;
                       o.AutoIncrement = "100";
                       o.CharacterSet = "latin1";
                       o.Collation = "latin1_bin";
                       o.Comment = "x";
                   }),
                   "create table `shop`.`a``b`(\r\n  id int\r\n)\r\nengine = MyISAM\r\n"
                   "character set latin1 collate latin1_bin\r\nrow_format = dynamic\r\n"
                   "auto_increment = 100\r\ncomment = 'x'\r\nchecksum = 1\r\npack_keys = 1\r\n"
                   "delay_key_write = 1\r\n"}));

// The options are compared with the cached table of that name, so the expected text depends on
// what Shop gave the table. An empty newName means no rename.
struct AlterCase {
    std::string version;
    std::string table;
    std::string newName;
    TTableOptions options;
    std::string sql;
};
class AlterTableTest : public testing::TestWithParam<AlterCase> {};

TEST_P(AlterTableTest, WritesOnlyWhatDiffers)
{
    Shop shop(GetParam().version);
    const TCacheTable& table = *shop.tables->Find(GetParam().table);
    EXPECT_EQ(shop.tables->AlterTableSQL(table, GetParam().newName, GetParam().options),
              GetParam().sql);
    EXPECT_TRUE(shop.statements.empty());
}

// The options t1 has, as the table dialog passes them back unchanged.
TTableOptions sameAsT1()
{
    // The row format, character set, collation and auto-increment are left unset although t1 has
    // values for them, and unset means leave as it is. The comment, pack keys and flags have no
    // such state: left at their defaults they would be written as changes, so they must repeat
    // what t1 has.
    return tableOptions([](TTableOptions& o) {
        o.Engine = TEngineKind::InnoDB;
        o.PackKeys = kPackKeysOn;
        o.OptionFlags = kTableOptionChecksum;
        o.Comment = "c";
    });
}
// sameAsT1 with one change.
TTableOptions t1With(void (*change)(TTableOptions&))
{
    // Starts from options that change nothing, so a clause in the result comes from the one
    // change.
    TTableOptions options = sameAsT1();
    change(options);
    return options;
}

// Also the whole result when nothing differs: the statement then has no clauses but is still
// returned, not replaced by an empty text.
constexpr const char* kAlterT1 = "alter table `shop`.`t1`\r\n";
constexpr const char* kAlterAria = "alter table `shop`.`ar``q'`\r\n";

// A rename comes first as a statement of its own, and the alter table after it already uses the
// new name. Engine Default keeps the engine, but row format Default is written, because it differs
// from t1's Dynamic and also from an unset row format. An auto-increment of 10 equals the cached
// value and is left out, 11 is written, and "eleven" is ignored as no number.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlterTableTest,
    testing::Values(
        AlterCase{kMariaDB, "t1", "", sameAsT1(), kAlterT1},
        AlterCase{kMariaDB, "t1", "t2", sameAsT1(),
                  "rename table `shop`.`t1` to `shop`.`t2`;\r\nalter table `shop`.`t2`\r\n"},
        AlterCase{kMariaDB, "t1", "",
                  t1With([](TTableOptions& o) { o.Engine = TEngineKind::MyISAM; }),
                  std::string(kAlterT1) + "  engine = MyISAM\r\n"},
        AlterCase{"4.1.22", "t1", "",
                  t1With([](TTableOptions& o) { o.Engine = TEngineKind::MyISAM; }),
                  std::string(kAlterT1) + "  type = MyISAM\r\n"},
        AlterCase{kMariaDB, "t1", "",
                  t1With([](TTableOptions& o) { o.Engine = TEngineKind::Default; }), kAlterT1},
        AlterCase{kMariaDB, "t1", "",
                  t1With([](TTableOptions& o) { o.RowFormat = TRowFormat::Default; }),
                  std::string(kAlterT1) + "  row_format = default\r\n"},
        AlterCase{kMariaDB, "t1", "",
                  t1With([](TTableOptions& o) { o.RowFormat = TRowFormat::Dynamic; }), kAlterT1},
        AlterCase{kMariaDB, "t1", "",
                  t1With([](TTableOptions& o) { o.PackKeys = kPackKeysDefault; }),
                  std::string(kAlterT1) + "  pack_keys = default\r\n"},
        AlterCase{kMariaDB, "t1", "", t1With([](TTableOptions& o) {
                      // With both given, the collation equals that of t1 and nothing is written.
                      // The next case gives the character set alone and gets a clause, as there is
                      // no collation to compare.
                      o.CharacterSet = "latin1";
                      o.Collation = "latin1_swedish_ci";
                  }),
                  kAlterT1},
        AlterCase{kMariaDB, "t1", "", t1With([](TTableOptions& o) { o.CharacterSet = "latin1"; }),
                  std::string(kAlterT1) + "  character set latin1\r\n"},
        AlterCase{kMariaDB, "t1", "", t1With([](TTableOptions& o) {
                      // The pair is written as one clause on one line, since the collation belongs
                      // to the character set.
                      o.CharacterSet = "utf8mb4";
                      o.Collation = "utf8mb4_bin";
                  }),
                  std::string(kAlterT1) + "  character set utf8mb4 collate utf8mb4_bin\r\n"},
        AlterCase{kMariaDB, "t1", "", t1With([](TTableOptions& o) { o.AutoIncrement = "10"; }),
                  kAlterT1},
        AlterCase{kMariaDB, "t1", "", t1With([](TTableOptions& o) { o.AutoIncrement = "11"; }),
                  std::string(kAlterT1) + "  auto_increment = 11\r\n"},
        AlterCase{kMariaDB, "t1", "", t1With([](TTableOptions& o) { o.AutoIncrement = "eleven"; }),
                  kAlterT1},
        AlterCase{kMariaDB, "t1", "", t1With([](TTableOptions& o) { o.Comment = ""; }),
                  std::string(kAlterT1) + "  comment = ''\r\n"},
        AlterCase{kMariaDB, "t1", "", t1With([](TTableOptions& o) { o.Comment = "o'k\\"; }),
                  std::string(kAlterT1) + "  comment = 'o\\'k\\\\'\r\n"},
        AlterCase{kMariaDB, "t1", "",
                  t1With([](TTableOptions& o) { o.OptionFlags = kTableOptionDelayKeyWrite; }),
                  std::string(kAlterT1) + "  checksum = 0\r\n  delay_key_write = 1\r\n"},
        // An engine without a code is kept unless the user chose another one.
        AlterCase{kMariaDB, "ar`q'", "", tableOptions([](TTableOptions& o) {
                      o.Engine = TEngineKind::Unknown;
                      o.Comment = "c";
                  }),
                  kAlterAria},
        AlterCase{kMariaDB, "ar`q'", "", tableOptions([](TTableOptions& o) {
                      o.Engine = TEngineKind::Unknown;
                      // Engine names are compared without regard to case, so ARIA is the cached
                      // Aria and gives no clause.
                      o.EngineText = "ARIA";
                      o.Comment = "c";
                  }),
                  kAlterAria},
        AlterCase{kMariaDB, "ar`q'", "", tableOptions([](TTableOptions& o) {
                      o.Engine = TEngineKind::Unknown;
                      // A different engine without a code is written just as it was typed.
                      o.EngineText = "ROCKSDB";
                      o.Comment = "c";
                  }),
                  std::string(kAlterAria) + "  engine = ROCKSDB\r\n"},
        AlterCase{kMariaDB, "ar`q'", "", tableOptions([](TTableOptions& o) {
                      // Going from an engine known by name to one with a code counts as a change,
                      // so the clause is written.
                      o.Engine = TEngineKind::InnoDB;
                      o.Comment = "c";
                  }),
                  std::string(kAlterAria) + "  engine = InnoDB\r\n"},
        AlterCase{kMariaDB, "ar`q'", "a`2", tableOptions([](TTableOptions& o) {
                      // Changes the name and each kind of option together. The clauses keep the
                      // order of the create statement but are indented by two spaces. The
                      // back-tick in either name is doubled, also in the rename, and
                      // delay_key_write is missing because neither the table nor the options have
                      // it.
                      o.Engine = TEngineKind::MyISAM;
                      o.RowFormat = TRowFormat::Fixed;
                      // Off differs from the default that the cached table has, so it is written
                      // as 0. Default, off and on are three separate states.
                      o.PackKeys = kPackKeysOff;
                      o.OptionFlags = kTableOptionChecksum;
                      o.AutoIncrement = "7";
                      o.CharacterSet = "utf8mb4";
                      o.Collation = "utf8mb4_bin";
                      o.Comment = "d";
                  }),
                  "rename table `shop`.`ar``q'` to `shop`.`a``2`;\r\n"
                  "alter table `shop`.`a``2`\r\n  engine = MyISAM\r\n"
                  "  character set utf8mb4 collate utf8mb4_bin\r\n  row_format = fixed\r\n"
                  "  auto_increment = 7\r\n  comment = 'd'\r\n  checksum = 1\r\n"
                  "  pack_keys = 0\r\n"}));

// One row describes either a create or an alter of a view, told apart by whether a cached view is
// named.
struct ViewCase {
    std::string view; // empty: a create statement for "n`v"
    std::string definition;
    TViewCheckOption checkOption;
    std::string sql;
};
class ViewStatementTest : public testing::TestWithParam<ViewCase> {};

TEST_P(ViewStatementTest, IndentsTheDefinitionAndWritesTheCheckOption)
{
    Shop shop(kMariaDB);
    const ViewCase& c = GetParam();
    // Create needs just a name, while alter takes the cached view, whose algorithm, definer and
    // security have to be repeated in the statement.
    if (c.view.empty()) {
        EXPECT_EQ(shop.tables->CreateViewSQL("n`v", c.definition, c.checkOption), c.sql);
    } else {
        EXPECT_EQ(
            shop.tables->AlterViewSQL(*shop.tables->Find(c.view), c.definition, c.checkOption),
            c.sql);
    }
}

// Line breaks of either kind, LF or CR LF, come out as CR LF, and each line of the definition is
// indented by two spaces. Create puts the check option on a line below "with", while alter keeps
// both on one line. For d the definer is split at the @ and each part is quoted, so o`wner@%
// becomes `o``wner`@`%`. Its security type definer is not written, being what the server assumes,
// whereas the invoker of v is.
INSTANTIATE_TEST_SUITE_P(
    Cases, ViewStatementTest,
    testing::Values(
        ViewCase{"", "select 1", TViewCheckOption::None,
                 "create view `shop`.`n``v` as\r\n  select 1\r\n"},
        ViewCase{"", "select a\r\nfrom t\nwhere a > 1", TViewCheckOption::Local,
                 "create view `shop`.`n``v` as\r\n  select a\r\n  from t\r\n  where a > 1\r\n"
                 "with\r\n  local check option\r\n"},
        ViewCase{"", "select a from t", TViewCheckOption::Cascaded,
                 "create view `shop`.`n``v` as\r\n  select a from t\r\nwith\r\n"
                 "  cascaded check option\r\n"},
        ViewCase{"w", "select 2", TViewCheckOption::None,
                 "alter view `shop`.`w` as\r\n  select 2\r\n"},
        ViewCase{
            "w", "select a\nfrom t", TViewCheckOption::Local,
            "alter view `shop`.`w` as\r\n  select a\r\n  from t\r\nwith local check option\r\n"},
        ViewCase{"v", "select a from t", TViewCheckOption::Cascaded,
                 "alter algorithm = merge sql security invoker view `shop`.`v` as\r\n"
                 "  select a from t\r\nwith cascaded check option\r\n"},
        ViewCase{"d", "select 3", TViewCheckOption::None,
                 "alter algorithm = temptable definer=`o``wner`@`%` view `shop`.`d` as\r\n"
                 "  select 3\r\n"}));

TEST(DropTableTest, DropsViewsAsViewsAndTablesAsTables)
{
    Shop shop(kMariaDB);
    // The kind stored in the cached object picks the statement, as the server refuses to drop a
    // view with drop table.
    EXPECT_EQ(shop.tables->DropTableSQL(*shop.tables->Find("v")),
              "drop view if exists `shop`.`v`\r\n");
    // Only the back-tick is doubled inside a quoted name; the single quote stays as it is.
    EXPECT_EQ(shop.tables->DropTableSQL(*shop.tables->Find("ar`q'")),
              "drop table if exists `shop`.`ar``q'`\r\n");
}

} // namespace
