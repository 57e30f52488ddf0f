/*
 * Checks how the cache of one database turns server answers into tables, columns, indexes, foreign
 * keys and triggers, and which statements it sends for each server version. A test creates a
 * scripted session with the database "shop", stores rows under the exact text of a statement,
 * calls a load method and reads the resulting cache objects. That text is the key to the rows, so
 * a change to the cache's SQL has to be repeated here or the load will not find them. Many tests
 * add the table object by hand, because its kind and engine decide what a load reads.
 */
#include "core/cache/cache_databases.h"
#include "tests/core/support/scripted_session.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Statements = std::vector<std::string>;
using Row = std::vector<std::optional<std::string>>;

// Has to go out before the read it is meant for, so it stands first in the expected lists. It is
// expected for MySQL from 8.0.3 on, both for the table list and for the refresh of one table.
constexpr const char* kStatsExpiry = "set session information_schema_stats_expiry = 0";
constexpr const char* kSchemaTables =
    "select * from information_schema.tables where table_schema = 'shop'";

// A scripted session with the database "shop" in its list and no statements recorded yet.
struct Scripted : TScriptedSession {
    explicit Scripted(const std::string& version)
        : TScriptedSession(version)
    {
        // Adds the database straight to the session's list, so no list of databases has to be read
        // first.
        database = session.Databases->Add("shop");
        // Removes the statements recorded while the session was set up, so that tests can compare
        // the complete record.
        statements.clear();
    }
    // Adds a table without reading the list and returns the cache's own entry, which the caller
    // must not delete. The default engine InnoDB makes LoadFields read the create statement for
    // foreign keys as well; tests that compare or count statements pass another engine to keep
    // that read out.
    TCacheTable* table(const std::string& name, TTableKind kind = TTableKind::BaseTable,
                       const std::string& engine = "InnoDB")
    {
        TCacheTable* t = database->Tables.Add(name, kind);
        t->EngineServerText = engine;
        t->Engine = ParseEngine(engine);
        return t;
    }
    TCacheDatabase* database;
};

struct TableListCase {
    std::string version;
    Statements statements;
};
class TableListTest : public testing::TestWithParam<TableListCase> {};

// The heading of the engine column differs between versions, so each case names the one its server
// would send.
struct StatusRowCase {
    std::string version;
    std::string engineColumn;
};
class ShowStatusTest : public testing::TestWithParam<StatusRowCase> {};

// The expected options are the table option bits joined with "or"; 0 means that none is set.
struct OptionsCase {
    std::string createOptions;
    uint8_t packKeys;
    uint8_t options;
};
class CreateOptionsTest : public testing::TestWithParam<OptionsCase> {};

struct RefreshCase {
    std::string version;
    Statements statements;
};
class RefreshStatusTest : public testing::TestWithParam<RefreshCase> {};

struct ColumnSourceCase {
    std::string version;
    bool readsSchemaColumns;
};
class ColumnSourceTest : public testing::TestWithParam<ColumnSourceCase> {};

// What one constraint line should give. If parsed is false the test stops there, and the remaining
// fields are not compared.
struct ForeignKeyCase {
    std::string line;
    bool parsed;
    std::string name;
    std::vector<std::string> columns;
    std::string refDatabase;
    std::string refTable;
    std::vector<std::string> refColumns;
    TReferenceAction onDelete;
    TReferenceAction onUpdate;
};
class ForeignKeyLineTest : public testing::TestWithParam<ForeignKeyCase> {};

struct TriggerSourceCase {
    std::string version;
    std::string statement; // empty: nothing is sent
    // Whether the definer should be kept. The prepared rows contain one for each version, so a
    // false here checks that the cache ignores the column, not that it is absent.
    bool definer;
};
class TriggerSourceTest : public testing::TestWithParam<TriggerSourceCase> {};

// Each row needs eleven cells in the order of these headings; only the heading of the second one
// varies.
TScriptedResult statusRows(const std::string& engineColumn, std::vector<Row> rows)
{
    return scriptedRows({"Name", engineColumn, "Version", "Row_format", "Rows", "Avg_row_length",
                         "Data_length", "Auto_increment", "Collation", "Create_options", "Comment"},
                        std::move(rows));
}

} // namespace

// Loads twice and expects a single read. No rows are prepared, so the test also shows that a list
// without tables counts as loaded.
TEST_P(TableListTest, ReadsTheListOnceWithTheVersionsStatements)
{
    Scripted s(GetParam().version);
    s.database->Tables.Load(false);
    s.database->Tables.Load(false);
    EXPECT_EQ(s.statements, GetParam().statements);
    EXPECT_TRUE(s.database->Tables.Loaded());
}

// The switch from "show table status" to information_schema is at 5.1.0. The extra setting starts
// at 8.0.3 and is for MySQL only: MariaDB 10.11.6 has a higher number but must not get it.
INSTANTIATE_TEST_SUITE_P(Versions, TableListTest,
                         testing::Values(TableListCase{"5.0.45", {"show table status from `shop`"}},
                                         TableListCase{"5.1.0", {kSchemaTables}},
                                         TableListCase{"10.11.6-MariaDB", {kSchemaTables}},
                                         // MySQL 8 serves cached statistics unless told otherwise.
                                         TableListCase{"8.0.2", {kSchemaTables}},
                                         TableListCase{"8.0.3", {kStatsExpiry, kSchemaTables}}));

TEST_P(ShowStatusTest, KeepsViewsAndTablesWithAnEngine)
{
    Scripted s(GetParam().version);
    // Three rows lead to two tables. The view has no engine but the comment "VIEW" and is kept;
    // "broken" has an empty engine and an error text as its comment, so it is left out.
    s.answers["show table status from `shop`"] = statusRows(
        GetParam().engineColumn,
        {Row{"t1", "MyISAM", "10", "Dynamic", "5", "20", "100", "6", "latin1_bin", "pack_keys=1",
             ""},
         Row{"v1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
             std::nullopt, std::nullopt, std::nullopt, std::nullopt, "VIEW"},
         Row{"broken", "", "", "", "", "", "", "", "", "", "Incorrect information in file"}});
    s.database->Tables.Load(false);
    const TCacheTables& tables = s.database->Tables;
    ASSERT_EQ(tables.Count(), 2u);
    const TCacheTable* t1 = tables.Find("t1");
    EXPECT_EQ(t1->Kind, TTableKind::BaseTable);
    EXPECT_EQ(t1->Engine, TEngineKind::MyISAM);
    EXPECT_EQ(t1->RowFormat, TRowFormat::Dynamic);
    EXPECT_EQ(t1->Rows, 5);
    EXPECT_EQ(t1->DataLength, 100);
    EXPECT_EQ(t1->AutoIncrement, 6);
    EXPECT_EQ(t1->PackKeys, kPackKeysOn);
    // The prepared row has a collation and a version in all cases, but on 4.1.0 the cache must
    // leave both fields empty. From 4.1.1 on they are taken over.
    const bool collation = GetParam().version != "4.1.0";
    EXPECT_EQ(t1->Collation, collation ? "latin1_bin" : "");
    EXPECT_EQ(t1->Version, collation ? "10" : "");
    EXPECT_EQ(tables.Find("v1")->Kind, TTableKind::View);
    EXPECT_EQ(tables.CountOfKinds({TTableKind::View}), 1u);
}

// Two different switches lie close together: the collation and version are used from 4.1.1 on,
// while the engine column is called Type up to 4.1.1 and Engine from 4.1.2 on. The 4.1.1 case
// therefore combines the old heading with a collation.
INSTANTIATE_TEST_SUITE_P(Versions, ShowStatusTest,
                         testing::Values(StatusRowCase{"4.1.0", "Type"},
                                         StatusRowCase{"4.1.1", "Type"},
                                         StatusRowCase{"4.1.2", "Engine"},
                                         StatusRowCase{"5.0.45", "Engine"}));

TEST(CacheTables, SchemaFormKeepsEngineTextsAndSkipsViewStatus)
{
    Scripted s("10.11.6-MariaDB");
    // Four rows lead to three tables, because the row of another schema is dropped even though the
    // server returned it. A sequence is kept as a base table, and the comment "VIEW" that the
    // server puts on a view is not stored as a comment.
    s.answers[kSchemaTables] = scriptedRows(
        {"TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE", "ENGINE", "ROW_FORMAT", "TABLE_ROWS",
         "TABLE_COLLATION", "TABLE_COMMENT", "CREATE_OPTIONS", "CREATE_TIME"},
        {Row{"shop", "log", "BASE TABLE", "Aria", "Page", "3", "utf8mb4_bin", "c",
             "checksum=1 delay_key_write=1", "2024-05-01 10:00:00"},
         Row{"shop", "seq", "SEQUENCE", "InnoDB", "Dynamic", "1", "", "", "", std::nullopt},
         Row{"shop", "v", "VIEW", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "VIEW",
             std::nullopt, std::nullopt},
         Row{"elsewhere", "x", "BASE TABLE", "InnoDB", "", "", "", "", "", std::nullopt}});
    s.answers["select * from information_schema.views where table_schema = 'shop'"] =
        scriptedRows({"TABLE_SCHEMA", "TABLE_NAME", "VIEW_DEFINITION", "CHECK_OPTION",
                      "IS_UPDATABLE", "DEFINER", "SECURITY_TYPE", "ALGORITHM"},
                     {Row{"shop", "v", "select 1", "LOCAL", "YES", "u@%", "INVOKER", "MERGE"}});
    // The argument asks for the view details too. The first load reads the tables, the second adds
    // only the views statement, and the third sends nothing, which makes two statements for three
    // calls.
    s.database->Tables.Load(false);
    s.database->Tables.Load(true);
    s.database->Tables.Load(true);
    EXPECT_EQ(s.statements.size(), 2u);
    const TCacheTables& tables = s.database->Tables;
    ASSERT_EQ(tables.Count(), 3u);
    const TCacheTable* log = tables.Find("log");
    // The engine is not one of the known kinds, so the server's own text is kept beside Unknown
    // and used as the display name. The row format "Page" keeps its server text in the same way.
    EXPECT_EQ(log->Engine, TEngineKind::Unknown);
    EXPECT_EQ(log->EngineServerText, "Aria");
    EXPECT_EQ(log->EngineDisplayName(), "Aria");
    EXPECT_EQ(log->RowFormatServerText, "Page");
    EXPECT_EQ(log->Options, kTableOptionChecksum | kTableOptionDelayKeyWrite);
    EXPECT_EQ(log->CreateTime, "2024-05-01 10:00:00");
    EXPECT_EQ(log->Collation, "utf8mb4_bin");
    EXPECT_EQ(tables.Find("seq")->Kind, TTableKind::BaseTable);
    const TCacheTable* v = tables.Find("v");
    EXPECT_EQ(v->Comment, "");
    EXPECT_EQ(v->ViewDefinition, "select 1");
    EXPECT_EQ(v->CheckOption, TViewCheckOption::Local);
    EXPECT_TRUE(v->IsUpdatable);
    EXPECT_EQ(v->ViewDefiner, "u@%");
    EXPECT_EQ(v->ViewSecurity, TViewSecurity::Invoker);
    EXPECT_EQ(v->ViewAlgorithm, "MERGE");
}

TEST_P(CreateOptionsTest, ReadsPackKeysAndOptionBits)
{
    Scripted s("5.0.45");
    s.answers["show table status from `shop`"] =
        statusRows("Engine", {Row{"t", "MyISAM", "10", "Fixed", "0", "0", "0", std::nullopt,
                                  "latin1_swedish_ci", GetParam().createOptions, ""}});
    s.database->Tables.Load(false);
    ASSERT_EQ(s.database->Tables.Count(), 1u);
    EXPECT_EQ(s.database->Tables.Items(0)->PackKeys, GetParam().packKeys);
    EXPECT_EQ(s.database->Tables.Items(0)->Options, GetParam().options);
}

// A missing pack_keys gives the default, which is a different value from the off that pack_keys=0
// gives. Names are matched without regard to case, "checksum=0" sets no bit, and options such as
// row_format are passed over without disturbing the others.
INSTANTIATE_TEST_SUITE_P(Texts, CreateOptionsTest,
                         testing::Values(OptionsCase{"pack_keys=0", kPackKeysOff, 0},
                                         OptionsCase{"PACK_KEYS=1 checksum=1", kPackKeysOn,
                                                     kTableOptionChecksum},
                                         OptionsCase{"", kPackKeysDefault, 0},
                                         OptionsCase{"delay_key_write=1 row_format=FIXED",
                                                     kPackKeysDefault, kTableOptionDelayKeyWrite},
                                         OptionsCase{"checksum=0", kPackKeysDefault, 0}));

TEST_P(RefreshStatusTest, ReadsOneTableByItsExactName)
{
    Scripted s(GetParam().version);
    s.table("a_b")->RefreshStatus();
    EXPECT_EQ(s.statements, GetParam().statements);
}

// In a "like" pattern an underscore matches any character, so without escaping a_b would also find
// a table named axb. The pattern needs a backslash before the underscore, and the string literal
// doubles it, which gives a\\_b on the wire. The information_schema form compares with "=" and
// takes the name as it is.
INSTANTIATE_TEST_SUITE_P(
    Versions, RefreshStatusTest,
    testing::Values(
        RefreshCase{"5.0.45", {R"(show table status from `shop` like 'a\\_b')"}},
        RefreshCase{"10.11.6-MariaDB",
                    {"select * from information_schema.tables where table_schema = 'shop' and "
                     "table_name = 'a_b'"}},
        RefreshCase{"8.0.36",
                    {kStatsExpiry, "select * from information_schema.tables where table_schema "
                                   "= 'shop' and table_name = 'a_b'"}}));

TEST(CacheTables, RefreshStatusKeepsValuesWhenTheReadFails)
{
    Scripted s("5.0.45");
    TCacheTable* t = s.table("t");
    t->Rows = 7;
    // Answers whatever statement arrives with an error, so this test does not depend on the exact
    // text of the refresh. The earlier row count has to survive, because a failed read says
    // nothing about the table.
    s.answer = [](std::string_view) -> std::optional<TScriptedResult> {
        TScriptedResult r;
        r.error = MakeError(1146, "no such table");
        return r;
    };
    t->RefreshStatus();
    EXPECT_EQ(t->Rows, 7);
}

TEST_P(ColumnSourceTest, ReadsInformationSchemaWhereItKnowsGeneratedColumns)
{
    Scripted s(GetParam().version);
    // MyISAM keeps the read for foreign keys out of the record, so that only the column statements
    // are compared.
    s.table("t", TTableKind::BaseTable, "MyISAM")->LoadFields();
    Statements expected{"show full columns from `shop`.`t`"};
    if (GetParam().readsSchemaColumns)
        expected.push_back("select * from information_schema.columns where table_schema = "
                           "'shop' and table_name = 't'");
    EXPECT_EQ(s.statements, expected);
}

// The two server families have their own limits, 5.7.6 for MySQL and 10.2.5 for MariaDB. MariaDB
// 10.2.4 shows why one limit would not do: its number is above 5.7.6, yet the second statement
// must not be sent.
INSTANTIATE_TEST_SUITE_P(Versions, ColumnSourceTest,
                         testing::Values(ColumnSourceCase{"5.0.45", false},
                                         ColumnSourceCase{"5.7.5", false},
                                         ColumnSourceCase{"5.7.6", true},
                                         ColumnSourceCase{"8.0.36", true},
                                         ColumnSourceCase{"10.2.4-MariaDB", false},
                                         ColumnSourceCase{"10.2.5-MariaDB", true}));

TEST(CacheFields, ColumnsKeepWhatTheDialogDoesNotShow)
{
    Scripted s("10.11.6-MariaDB");
    // The first of two answers that are merged by column name. It gives the type text, key,
    // nullability and the Extra text, from which the flags for auto_increment, generated and
    // invisible columns and the "on update" part are taken.
    s.answers["show full columns from `shop`.`t`"] = scriptedRows(
        {"Field", "Type", "Collation", "Null", "Key", "Default", "Extra", "Comment"},
        {Row{"id", "int(10) unsigned zerofill", std::nullopt, "NO", "PRI", std::nullopt,
             "auto_increment", "key"},
         Row{"code", "varchar(20)", "latin1_bin", "YES", "UNI", "a'b", "", ""},
         Row{"at", "timestamp(3)", std::nullopt, "NO", "MUL", "current_timestamp(3)",
             "on update current_timestamp(3)", ""},
         Row{"twice", "int(11)", std::nullopt, "YES", "", std::nullopt, "VIRTUAL GENERATED", ""},
         Row{"kept", "int(11)", std::nullopt, "YES", "", std::nullopt, "STORED GENERATED INVISIBLE",
             ""},
         Row{"blob", "varbinary(8)", std::nullopt, "YES", "", std::nullopt, "", ""}});
    // The second answer adds the character set, the generation expression and the default as an
    // SQL text. Only four of the six columns have a row here; "id" and "blob" show that a column
    // without one keeps what the first answer gave.
    s.answers["select * from information_schema.columns where table_schema = 'shop' and "
              "table_name = 't'"] =
        scriptedRows(
            {"COLUMN_NAME", "COLUMN_DEFAULT", "CHARACTER_SET_NAME", "GENERATION_EXPRESSION"},
            {Row{"code", "'a''b'", "latin1", std::nullopt},
             Row{"at", "current_timestamp(3)", std::nullopt, std::nullopt},
             Row{"twice", "NULL", std::nullopt, "`id` * 2"},
             Row{"kept", "NULL", std::nullopt, "`id` + 1"}});
    TCacheTable* t = s.table("t", TTableKind::BaseTable, "Aria");
    t->LoadFields();
    ASSERT_EQ(t->Fields.Count(), 6u);
    const TCacheField* id = t->Fields.Find("id");
    EXPECT_EQ(id->DataType, TColumnType::Int);
    // The type text is split up: "int(10) unsigned zerofill" gives the type Int, the parameter
    // "10" and two flags.
    EXPECT_EQ(id->Params, "10");
    EXPECT_TRUE(id->Unsigned);
    EXPECT_TRUE(id->Zerofill);
    EXPECT_TRUE(id->AutoIncrement);
    EXPECT_FALSE(id->Nullable);
    EXPECT_EQ(id->Key, TFieldKey::Primary);
    EXPECT_EQ(id->Comment, "key");
    const TCacheField* code = t->Fields.Find("code");
    EXPECT_TRUE(code->Binary);
    EXPECT_EQ(code->CharacterSet, "latin1");
    // The second answer has the default quoted as 'a''b', which marks it as a literal: the stored
    // value is a'b and not an expression. The default of "at" comes without quotes as
    // current_timestamp(3) and so counts as an expression.
    EXPECT_EQ(code->Default, "a'b");
    EXPECT_FALSE(code->DefaultIsExpression);
    EXPECT_EQ(code->Key, TFieldKey::Unique);
    const TCacheField* at = t->Fields.Find("at");
    EXPECT_EQ(at->Params, "3");
    EXPECT_EQ(at->OnUpdate, "current_timestamp(3)");
    EXPECT_TRUE(at->DefaultIsExpression);
    const TCacheField* twice = t->Fields.Find("twice");
    EXPECT_EQ(twice->Generated, TGeneratedKind::Virtual);
    EXPECT_EQ(twice->GenerationExpression, "`id` * 2");
    EXPECT_FALSE(twice->Invisible);
    const TCacheField* kept = t->Fields.Find("kept");
    EXPECT_EQ(kept->Generated, TGeneratedKind::Stored);
    EXPECT_TRUE(kept->Invisible);
    const TCacheField* blob = t->Fields.Find("blob");
    // A type outside the known list becomes Unknown, but its name and full text are kept, so
    // nothing the server told about the column is lost.
    EXPECT_EQ(blob->DataType, TColumnType::Unknown);
    EXPECT_EQ(blob->TypeName, "varbinary");
    EXPECT_EQ(blob->TypeText, "varbinary(8)");
}

TEST(CacheFields, ColumnChecksAreReadOnMariaDBWhereTheServerTellsTheirLevel)
{
    // Three versions and one yes: the older MariaDB must not be asked, and neither must MySQL
    // 8.0.36, although MySQL has a table of this name from 8.0.16 on.
    for (const auto& [version, reads] :
         {std::pair{"10.2.21-MariaDB", false}, std::pair{"10.11.6-MariaDB", true},
          std::pair{"8.0.36", false}}) {
        Scripted s(version);
        s.answers["show full columns from `shop`.`t`"] =
            scriptedRows({"Field", "Type", "Collation", "Null", "Key", "Default", "Extra"},
                         {Row{"doc", "longtext", "utf8mb4_bin", "YES", "", std::nullopt, ""},
                          Row{"n", "int(11)", std::nullopt, "YES", "", std::nullopt, ""}});
        const std::string checks = "select * from information_schema.check_constraints where "
                                   "constraint_schema = 'shop' and table_name = 't'";
        // Both constraints have the name of a column, but only the one with the level "Column"
        // belongs to it. The table check called "n" must not end up on the column "n", so the
        // level has to be looked at as well as the name.
        s.answers[checks] =
            scriptedRows({"CONSTRAINT_NAME", "LEVEL", "CHECK_CLAUSE"},
                         {Row{"doc", "Column", "json_valid(`doc`)"}, Row{"n", "Table", "`n` > 0"}});
        TCacheTable* t = s.table("t", TTableKind::BaseTable, "InnoDB");
        t->LoadFields();
        ASSERT_EQ(t->Fields.Count(), 2u) << version;
        EXPECT_EQ(t->Fields.Find("doc")->CheckClause, reads ? "json_valid(`doc`)" : "") << version;
        EXPECT_EQ(t->Fields.Find("n")->CheckClause, "") << version;
        // Counts the statement itself, so a version that should not read the checks fails even if
        // it sent the query and ignored the rows.
        EXPECT_EQ(std::count(s.statements.begin(), s.statements.end(), checks), reads ? 1 : 0)
            << version;
    }
}

TEST(CacheFields, CollationsAreReadFrom411On)
{
    // Both versions get the same row with the collation latin1_bin. On 4.1.0 the cache must ignore
    // it, so the column is not binary; from 4.1.1 on the "_bin" collation sets the flag.
    for (const auto& [version, binary] : {std::pair{"4.1.0", false}, std::pair{"4.1.1", true}}) {
        Scripted s(version);
        s.answers["show full columns from `shop`.`t`"] =
            scriptedRows({"Field", "Type", "Collation", "Null", "Key", "Default", "Extra"},
                         {Row{"c", "char(2)", "latin1_bin", "YES", "", std::nullopt, ""}});
        TCacheTable* t = s.table("t", TTableKind::BaseTable, "MyISAM");
        t->LoadFields();
        ASSERT_EQ(t->Fields.Count(), 1u) << version;
        EXPECT_EQ(t->Fields.Items(0)->Binary, binary) << version;
    }
}

TEST(CacheIndexes, ReadsKindsPartsAndOrder)
{
    Scripted s("8.0.36");
    // Seven rows lead to six indexes, because the two rows of "pre" are the parts of one index and
    // keep their order. "PRIMARY" and "primary" stay separate: only the exact upper-case name is
    // the primary key, the other is an ordinary unique index.
    s.answers["show index from `shop`.`t`"] = scriptedRows(
        {"Key_name", "Non_unique", "Column_name", "Sub_part", "Collation", "Index_type",
         "Cardinality", "Index_comment", "Visible", "Expression"},
        {Row{"PRIMARY", "0", "id", std::nullopt, "A", "BTREE", "10", "", "YES", std::nullopt},
         Row{"primary", "0", "code", std::nullopt, "A", "BTREE", "10", "", "YES", std::nullopt},
         Row{"pre", "1", "name", "10", "A", "BTREE", "3", "note", "NO", std::nullopt},
         Row{"pre", "1", "at", std::nullopt, "D", "BTREE", "3", "note", "NO", std::nullopt},
         Row{"ft", "1", "body", std::nullopt, std::nullopt, "FULLTEXT", "0", "", "YES",
             std::nullopt},
         Row{"geo", "1", "pos", "32", "A", "SPATIAL", "0", "", "YES", std::nullopt},
         Row{"fn", "1", std::nullopt, std::nullopt, "A", "BTREE", "0", "", "YES", "(`a` + 1)"}});
    TCacheTable* t = s.table("t");
    t->LoadIndexes();
    t->LoadIndexes();
    EXPECT_EQ(s.statements.size(), 1u);
    const TCacheIndexes& indexes = t->Indexes;
    ASSERT_EQ(indexes.Count(), 6u);
    EXPECT_EQ(indexes.PrimaryKey(), indexes.Find("PRIMARY"));
    EXPECT_EQ(indexes.Find("primary")->Kind, TIndexKind::Unique);
    const TCacheIndex* pre = indexes.Find("pre");
    EXPECT_EQ(pre->Kind, TIndexKind::Plain);
    EXPECT_EQ(pre->IndexType, TIndexType::BTree);
    ASSERT_EQ(pre->Columns.size(), 2u);
    EXPECT_EQ(pre->Columns[0].Name, "name");
    // Sub_part is the prefix length: 10 for "name", and no value at all for "at", which is indexed
    // in full. The collation "D" marks the second part as descending.
    EXPECT_EQ(pre->Columns[0].SubPart, 10);
    EXPECT_FALSE(pre->Columns[0].Descending);
    EXPECT_EQ(pre->Columns[1].SubPart, std::nullopt);
    EXPECT_TRUE(pre->Columns[1].Descending);
    EXPECT_EQ(pre->Comment, "note");
    EXPECT_TRUE(pre->Invisible);
    EXPECT_EQ(indexes.Find("ft")->Kind, TIndexKind::FullText);
    EXPECT_EQ(indexes.Find("geo")->Kind, TIndexKind::Spatial);
    const TCacheIndex* fn = indexes.Find("fn");
    // A part built on an expression has no column name, so the name is empty and the expression is
    // stored in its place. Code that walks the parts has to expect this.
    EXPECT_EQ(fn->Columns.at(0).Name, "");
    EXPECT_EQ(fn->Columns.at(0).Expression, "(`a` + 1)");
}

TEST(CacheIndexes, ServersBefore402TellFullTextByTheComment)
{
    Scripted s("4.0.1");
    // These rows have no Index_type column. The kind has to come from the comment "FULLTEXT", and
    // the index type stays Unknown even for an index whose kind is recognised.
    s.answers["show index from `shop`.`t`"] = scriptedRows(
        {"Key_name", "Non_unique", "Column_name", "Sub_part", "Comment"},
        {Row{"ft", "1", "body", std::nullopt, "FULLTEXT"}, Row{"i", "1", "a", std::nullopt, ""}});
    TCacheTable* t = s.table("t", TTableKind::BaseTable, "MyISAM");
    t->LoadIndexes();
    ASSERT_EQ(t->Indexes.Count(), 2u);
    EXPECT_EQ(t->Indexes.Items(0)->Kind, TIndexKind::FullText);
    EXPECT_EQ(t->Indexes.Items(0)->IndexType, TIndexType::Unknown);
    EXPECT_EQ(t->Indexes.Items(1)->Kind, TIndexKind::Plain);
}

TEST(CacheIndexes, ViewsHaveNone)
{
    Scripted s("10.11.6-MariaDB");
    // The kind alone decides: for a view the load returns without asking the server.
    s.table("v", TTableKind::View, "")->LoadIndexes();
    EXPECT_TRUE(s.statements.empty());
}

TEST_P(ForeignKeyLineTest, ParsesOneConstraint)
{
    TForeignKey key;
    // The caller fills in its own database first, and the parser replaces it only if the line
    // names another one. That is why a line with just `t` is expected to give "own".
    key.RefDatabase = "own";
    ASSERT_EQ(ParseForeignKeyLine(GetParam().line, key), GetParam().parsed);
    if (!GetParam().parsed)
        return;
    EXPECT_EQ(key.Name, GetParam().name);
    EXPECT_EQ(key.Columns, GetParam().columns);
    EXPECT_EQ(key.RefDatabase, GetParam().refDatabase);
    EXPECT_EQ(key.RefTable, GetParam().refTable);
    EXPECT_EQ(key.RefColumns, GetParam().refColumns);
    EXPECT_EQ(key.OnDelete, GetParam().onDelete);
    EXPECT_EQ(key.OnUpdate, GetParam().onUpdate);
}

// The lines cover a trailing comma, doubled backticks that stand for one (`f``k` gives f`k),
// double quotes with lower-case keywords, the two actions in either order, and names outside
// ASCII. An action that is not given counts as Restrict. A check constraint is refused, while a
// line that breaks off after FOREIGN KEY is still accepted, with its name set and the columns and
// table left empty; callers therefore cannot take a true result as a complete key.
INSTANTIATE_TEST_SUITE_P(
    Lines, ForeignKeyLineTest,
    testing::Values(
        ForeignKeyCase{"  CONSTRAINT `fk` FOREIGN KEY (`a`, `b`) REFERENCES `t` (`x`, `y`) ON "
                       "DELETE CASCADE ON UPDATE SET NULL,",
                       true,
                       "fk",
                       {"a", "b"},
                       "own",
                       "t",
                       {"x", "y"},
                       TReferenceAction::Cascade,
                       TReferenceAction::SetNull},
        ForeignKeyCase{"CONSTRAINT `f``k` FOREIGN KEY (`a``1`) REFERENCES `other db`.`t``2` "
                       "(`x`) ON DELETE SET NULL",
                       true,
                       "f`k",
                       {"a`1"},
                       "other db",
                       "t`2",
                       {"x"},
                       TReferenceAction::SetNull,
                       TReferenceAction::Restrict},
        ForeignKeyCase{"constraint \"fk\" foreign key (\"a\") references \"t\" (\"x\") on "
                       "update no action on delete restrict",
                       true,
                       "fk",
                       {"a"},
                       "own",
                       "t",
                       {"x"},
                       TReferenceAction::Restrict,
                       TReferenceAction::NoAction},
        ForeignKeyCase{"CONSTRAINT `ü` FOREIGN KEY (`ä`) REFERENCES `ö` (`é`) ON UPDATE CASCADE",
                       true,
                       "ü",
                       {"ä"},
                       "own",
                       "ö",
                       {"é"},
                       TReferenceAction::Restrict,
                       TReferenceAction::Cascade},
        ForeignKeyCase{"CONSTRAINT `chk` CHECK (`a` > 0)",
                       false,
                       "",
                       {},
                       "",
                       "",
                       {},
                       TReferenceAction::Restrict,
                       TReferenceAction::Restrict},
        ForeignKeyCase{"CONSTRAINT `broken` FOREIGN KEY",
                       true,
                       "broken",
                       {},
                       "own",
                       "",
                       {},
                       TReferenceAction::Restrict,
                       TReferenceAction::Restrict}));

TEST(CacheForeignKeys, OnlyInnoDBTablesReadTheirCreateStatement)
{
    Scripted s("10.11.6-MariaDB");
    s.answers["show full columns from `shop`.`t`"] =
        scriptedRows({"Field", "Type", "Null"}, {Row{"a", "int(11)", "YES"}});
    // Of the four definitions after the column only the two foreign keys are taken; the plain key
    // and the check are passed over. The first key names no database and so refers to "shop", the
    // second names `q`.
    s.answers["show create table `shop`.`t`"] = scriptedRows(
        {"Table", "Create Table"},
        {Row{"t", "CREATE TABLE `t` (\n  `a` int(11),\n  KEY `a` (`a`),\n"
                  "  CONSTRAINT `one` FOREIGN KEY (`a`) REFERENCES `p` (`id`),\n"
                  "  CONSTRAINT `two` FOREIGN KEY (`A`) REFERENCES `q`.`p` (`id`) ON DELETE "
                  "CASCADE,\n  CONSTRAINT `c` CHECK (`a` > 0)\n) ENGINE=InnoDB"}});
    TCacheTable* t = s.table("t");
    // One call does it all for an InnoDB table: it reads the columns and then the create
    // statement, whose text is kept in CreateStatement and supplies the foreign keys.
    t->LoadFields();
    ASSERT_EQ(t->ForeignKeys.Count(), 2u);
    EXPECT_EQ(t->ForeignKeys.Items(0)->RefDatabase, "shop");
    EXPECT_EQ(t->ForeignKeys.Items(1)->RefDatabase, "q");
    EXPECT_EQ(t->ForeignKeys.Items(1)->OnDelete, TReferenceAction::Cascade);
    EXPECT_TRUE(t->Fields.Find("a")->InForeignKey());
    EXPECT_NE(t->CreateStatement.find("CONSTRAINT `one`"), std::string::npos);

    s.statements.clear();
    TCacheTable* m = s.table("m", TTableKind::BaseTable, "MyISAM");
    // Even the direct call sends nothing for MyISAM, so callers do not have to check the engine
    // first.
    m->LoadForeignKeys();
    EXPECT_TRUE(s.statements.empty());
    EXPECT_TRUE(s.table("a", TTableKind::BaseTable, "Aria")->ForeignKeys.Count() == 0);
}

TEST(CacheTables, ViewCreateStatementAndInvalidate)
{
    Scripted s("5.0.45");
    TCacheTable* v = s.table("v", TTableKind::View, "");
    s.answers["show create view `shop`.`v`"] =
        scriptedRows({"View", "Create View"}, {Row{"v", "CREATE VIEW `v` AS select 1"}});
    EXPECT_TRUE(v->LoadCreateStatement());
    EXPECT_EQ(v->CreateStatement, "CREATE VIEW `v` AS select 1");
    // The create statement is read anew on each call, which is how the second call meets this
    // error. It returns false but leaves the earlier text in place, so callers have to look at the
    // result to know whether the text is current.
    s.answers["show create view `shop`.`v`"].error = MakeError(1356, "invalid view");
    EXPECT_FALSE(v->LoadCreateStatement());
    EXPECT_EQ(v->CreateStatement, "CREATE VIEW `v` AS select 1");
    v->LoadFields();
    EXPECT_TRUE(v->Fields.Loaded());
    // The columns were marked as loaded even though no rows were prepared for them. Invalidate
    // clears that mark, so the next LoadFields reads again.
    v->Invalidate();
    EXPECT_FALSE(v->Fields.Loaded());
}

TEST_P(TriggerSourceTest, ReadsTheTriggersOfADatabaseOnce)
{
    Scripted s(GetParam().version);
    s.table("t");
    // Selects the shape of the prepared rows: the information_schema form has its own headings and
    // an action order, while the "show" form has neither.
    const bool schema = GetParam().statement.starts_with("select");
    if (!GetParam().statement.empty()) {
        // The trigger "other" belongs to a table that is not in the list. Triggers are stored with
        // their tables, so the cache has nowhere to put it and must pass over it without failing.
        s.answers[GetParam().statement] =
            schema ? scriptedRows({"TRIGGER_NAME", "EVENT_MANIPULATION", "EVENT_OBJECT_TABLE",
                                   "ACTION_STATEMENT", "ACTION_TIMING", "DEFINER", "ACTION_ORDER"},
                                  {Row{"tr1", "UPDATE", "t", "set @a = 1", "AFTER", "u@%", "1"},
                                   Row{"tr2", "UPDATE", "t", "set @a = 2", "AFTER", "u@%", "2"},
                                   Row{"other", "DELETE", "nothere", "", "BEFORE", "u@%", "1"}})
                   : scriptedRows({"Trigger", "Event", "Table", "Statement", "Timing", "Definer"},
                                  {Row{"tr1", "UPDATE", "t", "set @a = 1", "AFTER", "u@%"},
                                   Row{"tr2", "UPDATE", "t", "set @a = 2", "AFTER", "u@%"},
                                   Row{"other", "DELETE", "nothere", "", "BEFORE", "u@%"}});
    }
    s.database->LoadTriggers();
    s.database->LoadTriggers();
    EXPECT_EQ(s.statements,
              GetParam().statement.empty() ? Statements{} : Statements{GetParam().statement});
    // Where the version has no statement to send, the triggers do not count as loaded, so callers
    // can tell this from a database without triggers.
    EXPECT_EQ(s.database->TriggersLoaded(), !GetParam().statement.empty());
    if (GetParam().statement.empty())
        return;
    const TTriggerList& triggers = s.database->Tables.Find("t")->Triggers;
    ASSERT_EQ(triggers.Count(), 2u);
    const TTrigger* second = triggers.Items(1);
    EXPECT_EQ(second->Name, "tr2");
    EXPECT_EQ(second->Timing, TTriggerTiming::After);
    EXPECT_EQ(second->Event, TTriggerEvent::Update);
    // The stored text has gone through the clean-up tested below, which ends it with a line break.
    EXPECT_EQ(second->Statement, "set @a = 2\r\n");
    EXPECT_EQ(second->Definer, GetParam().definer ? "u@%" : "");
    // The "show" form has no order column, and the field then stays 0. The position in the list
    // still follows the order of the rows.
    EXPECT_EQ(second->ActionOrder, schema ? 2 : 0);
}

// Each pair marks a change: 5.0.10 brings the statement, 5.0.17 the definer, and 5.7.2 or MariaDB
// 10.2.3 the information_schema form. Its "order by" puts triggers of one table in the sequence in
// which they fire, which matters once a table can have several for the same event and timing.
INSTANTIATE_TEST_SUITE_P(
    Versions, TriggerSourceTest,
    testing::Values(
        TriggerSourceCase{"5.0.9", "", false},
        TriggerSourceCase{"5.0.10", "show triggers from `shop`", false},
        TriggerSourceCase{"5.0.17", "show triggers from `shop`", true},
        TriggerSourceCase{"5.7.1", "show triggers from `shop`", true},
        TriggerSourceCase{"5.7.2",
                          "select * from information_schema.triggers where trigger_schema = "
                          "'shop' order by event_object_table, action_order",
                          true},
        TriggerSourceCase{"10.2.2-MariaDB", "show triggers from `shop`", true},
        TriggerSourceCase{"10.2.3-MariaDB",
                          "select * from information_schema.triggers where trigger_schema = "
                          "'shop' order by event_object_table, action_order",
                          true}));

TEST(CacheTriggers, StatementCleanUpTrimsOnlyTheEnds)
{
    // Blanks and tabs at both ends are removed, single line feeds become "\r\n", and one line
    // break is added at the end. Indentation inside the text stays; the closing END loses its own
    // in this example, whereas "  end;" in the next one keeps it. Blanks before an inner line
    // break are kept too, and an empty text stays empty instead of becoming a lone line break.
    EXPECT_EQ(CleanTriggerStatement("  \tBEGIN\n    set @a = 1;\n  END  "),
              "BEGIN\r\n    set @a = 1;\r\nEND\r\n");
    EXPECT_EQ(CleanTriggerStatement("set @a = 1;  \r\n  end;"), "set @a = 1;  \r\n  end;\r\n");
    EXPECT_EQ(CleanTriggerStatement(""), "");
}

TEST(CacheTables, ResettingTheListDropsItsTriggersToo)
{
    Scripted s("5.0.45");
    s.database->Tables.Load(false);
    s.database->LoadTriggers();
    EXPECT_TRUE(s.database->TriggersLoaded());
    // Triggers hang on the table objects, so they cannot outlive the list. If the mark stayed set
    // after the reset, the next LoadTriggers would send nothing and the newly read tables would
    // have no triggers.
    s.database->Tables.Reset();
    EXPECT_FALSE(s.database->TriggersLoaded());
    EXPECT_FALSE(s.database->Tables.Loaded());
}
