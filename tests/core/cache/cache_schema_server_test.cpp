/*
 * Checks the schema cache against a real server, so that what the server reports about tables,
 * columns, indexes, keys, triggers and routines is read back correctly. The suite setup builds one
 * schema with deliberately awkward objects, and each test then opens its own connection and starts
 * with an empty cache. Tests go from the database list to a table and then to the details, each
 * level loaded before it is searched. A second account without rights on the mysql database is
 * used to force the route through information_schema.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/catalog_rows.h"
#include "core/cache/sql_names.h"
#include "tests/core/support/test_server.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr const char* kDb = "tessaly_cache_schema";
constexpr const char* kRefDb = "tessaly_cache_ref";
// A database name with a back-tick, a quote and a non-ASCII letter.
constexpr const char* kOddDb = "tessaly_cache_ä`q'";
// Combines a back-tick, a blank, a quote and a non-ASCII letter, so the name breaks any statement
// that does not quote or encode it properly.
constexpr const char* kOddTable = "aria `q'ä";
constexpr const char* kOddColumn = "cöl `x'";
// Has rights on kDb only, so its probe of the mysql tables is refused.
constexpr const char* kLimitedUser = "tessaly_cache_ro";

// One database with InnoDB and Aria tables, a view, ordered triggers, a procedure and a function
// of the same name, a two-column foreign key with actions, a foreign key into another database,
// prefix, descending, full-text and spatial indexes, and odd names.
class SchemaCacheTest : public testing::Test {
protected:
    // Runs once before the tests of a suite, and again for RoutineReturnsTest, which inherits it.
    // That is why leftovers are dropped and the user is created with or replace. The order follows
    // the dependencies: referenced tables come before child, and child comes before its view and
    // triggers.
    static void SetUpTestSuite()
    {
        recreateTestDatabase(kDb);
        recreateTestDatabase(kRefDb);
        const std::string db = quoteName(kDb);
        // Only dropped here, because the test that creates it must start without it, even if an
        // earlier run stopped halfway.
        adminExecute("drop database if exists " + quoteName(kOddDb));
        adminExecute("create table " + quoteName(kRefDb, "ext") +
                     " (id int primary key) engine=InnoDB");
        // The two-column primary key gives the foreign key in child the index it needs on (a, b),
        // in that order.
        adminExecute("create table " + db +
                     ".parent (a int not null, b int not null, primary key (a, b)) "
                     "engine=InnoDB");
        // Twelve columns, each there for a property that a test reads back. The columns pa and pb
        // must allow null because the key uses on delete set null, and pos must not, because a
        // spatial index requires it. The quotes inside the default and the comment are doubled
        // here and have to come back single.
        adminExecute("create table " + db +
                     ".child (\n"
                     "  id int(8) unsigned zerofill not null auto_increment primary key,\n"
                     "  pa int, pb int, ext_id int, qty int,\n"
                     "  name varchar(100) character set latin1 collate latin1_bin default 'x''y',\n"
                     "  body text comment 'the ''body''',\n"
                     "  pos point not null,\n"
                     "  at timestamp(3) not null default current_timestamp(3)\n"
                     "     on update current_timestamp(3),\n"
                     "  twice int as (qty * 2) virtual,\n"
                     "  kept int as (qty + 1) persistent,\n"
                     "  hidden int invisible default 5,\n"
                     "  key pre (name(10), pa desc),\n"
                     "  fulltext key ft (body),\n"
                     "  spatial key geo (pos),\n"
                     "  constraint `fk``two` foreign key (pa, pb) references parent (a, b)\n"
                     "     on delete set null on update cascade,\n"
                     "  constraint fk_ext foreign key (ext_id) references " +
                     quoteName(kRefDb) +
                     ".ext (id)\n"
                     ") engine=InnoDB comment 'kids'");
        adminExecute("create table " + db + "." + quoteName(kOddTable) + " (" +
                     quoteName(kOddColumn) + " int) engine=Aria");
        // In a like pattern the _ of a_b matches any character, so axb would be found as well. Its
        // different comment, other, reveals when the wrong row was read.
        adminExecute("create table " + db + ".a_b (x int) engine=MyISAM");
        adminExecute("create table " + db + ".axb (x int) engine=MyISAM comment 'other'");
        adminExecute("create view " + db + ".v as select id, name from " + db +
                     ".child with local check option");
        adminExecute("create trigger " + db + ".tr1 before insert on " + db +
                     ".child for each row set new.pa = new.pa");
        // The name tr0 sorts before tr1 but the trigger fires after it, so a list in name order
        // can be told from one in firing order. The line breaks in the body matter to the trigger
        // test.
        adminExecute("create trigger " + db + ".tr0 before insert on " + db +
                     ".child for each row follows tr1 begin\n  set @x = 1;\nend");
        adminExecute("create procedure " + db +
                     ".same(in a int, out b varchar(10)) comment 'p' begin set b = a; end");
        adminExecute("create function " + db +
                     ".same(x int) returns int deterministic sql security invoker return x + 1");
        // A character set and collation that the return type must keep, whichever source it is
        // read from.
        adminExecute("create function " + db +
                     ".ret_latin(x varchar(5)) returns varchar(20) charset latin1 "
                     "collate latin1_bin return x");
        adminExecute("create function " + db + ".ret_text() returns text return 'x'");
        adminExecute("create function " + db + ".ret_blob() returns blob return 'x'");
        adminExecute("create or replace user '" + std::string(kLimitedUser) +
                     "'@'%' "
                     "identified by 'ro-pass'");
        // The grant covers this database and nothing in mysql, which makes the server show its
        // routines while mysql.proc stays closed to the account.
        adminExecute("grant all on " + db + ".* to '" + std::string(kLimitedUser) + "'@'%'");
    }

    // The two databases made by recreateTestDatabase are not dropped here; the next setup makes
    // them anew.
    static void TearDownTestSuite()
    {
        adminExecute("drop user if exists '" + std::string(kLimitedUser) + "'@'%'");
        adminExecute("drop database if exists " + quoteName(kOddDb));
    }

    void SetUp() override { connect(session, testServerParams()); }

    // Static and given the connection, so tests can open a second one for the limited account. It
    // returns void because ASSERT_EQ can only be used in such a function.
    static void connect(TCacheConnection& s, const TConnectParams& params)
    {
        TMySQLError error;
        s.Connect(params, false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
    }

    // Loads the list before searching it, since Find sees only what is cached. Tests may call it
    // repeatedly, as a loaded list is not read again.
    TCacheDatabase& database()
    {
        session.Databases->Load();
        TCacheDatabase* db = session.Databases->Find(kDb);
        EXPECT_NE(db, nullptr);
        return *db;
    }

    TCacheTable& table(const std::string& name)
    {
        TCacheDatabase& db = database();
        db.Tables.Load(true);
        TCacheTable* t = db.Tables.Find(name);
        EXPECT_NE(t, nullptr) << name;
        return *t;
    }

    std::string selectOne(const std::string& sql)
    {
        TQueryResult r;
        session.OpenQuery(sql, r);
        EXPECT_EQ(r.LogItem.Error.Number, 0) << r.LogItem.Error.Message;
        // The data set is tested before its record count, and the count before the value. No data
        // set, no row and a null value all end up as an empty string.
        const auto v = r.DataSet && r.DataSet->recordCount() ? r.DataSet->valueOf(0) : std::nullopt;
        return v ? std::string(*v) : std::string();
    }

    TCacheConnection session;
};

// Keeps the list order, which the trigger test compares with the firing order.
std::vector<std::string> triggerNames(const TTriggerList& list)
{
    std::vector<std::string> names;
    for (const auto& t : list)
        names.push_back(t->Name);
    return names;
}

} // namespace

TEST_F(SchemaCacheTest, TablesKeepKindsEnginesAndViewDetails)
{
    TCacheDatabase& db = database();
    db.Tables.Load(true);
    const TCacheTable* child = db.Tables.Find("child");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->Kind, TTableKind::BaseTable);
    EXPECT_EQ(child->Engine, TEngineKind::InnoDB);
    EXPECT_EQ(child->Comment, "kids");
    EXPECT_TRUE(child->SupportsForeignKeys());

    const TCacheTable* odd = db.Tables.Find(kOddTable);
    ASSERT_NE(odd, nullptr);
    // The cache has no kind of its own for Aria, so the server's text is kept beside Unknown and
    // serves as the display name. Foreign keys are then taken as not supported.
    EXPECT_EQ(odd->Engine, TEngineKind::Unknown);
    EXPECT_EQ(odd->EngineServerText, "Aria");
    EXPECT_EQ(odd->EngineDisplayName(), "Aria");
    EXPECT_FALSE(odd->SupportsForeignKeys());

    const TCacheTable* v = db.Tables.Find("v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Kind, TTableKind::View);
    EXPECT_EQ(v->CheckOption, TViewCheckOption::Local);
    EXPECT_EQ(v->ViewSecurity, TViewSecurity::Definer);
    EXPECT_FALSE(v->ViewDefiner.empty());
    // The server stores a view's query in a rewritten form, so only the table name is looked for
    // and not the text from the create statement.
    EXPECT_NE(v->ViewDefinition.find("child"), std::string::npos);
    EXPECT_EQ(db.Tables.CountOfKinds({TTableKind::View}), 1u);
}

TEST_F(SchemaCacheTest, ColumnsKeepEverythingAModifyMustWriteAgain)
{
    TCacheTable& child = table("child");
    child.LoadFields();
    ASSERT_EQ(child.Fields.Count(), 12u);
    const TCacheField* id = child.Fields.Find("id");
    EXPECT_EQ(id->DataType, TColumnType::Int);
    EXPECT_TRUE(id->Unsigned);
    EXPECT_TRUE(id->Zerofill);
    EXPECT_TRUE(id->AutoIncrement);
    EXPECT_EQ(id->Key, TFieldKey::Primary);

    const TCacheField* name = child.Fields.Find("name");
    EXPECT_EQ(name->CharacterSet, "latin1");
    EXPECT_EQ(name->Collation, "latin1_bin");
    // Follows from the _bin collation; the column was not declared binary by any other word.
    EXPECT_TRUE(name->Binary);
    EXPECT_EQ(name->Default, "x'y");
    // Tells a literal such as x'y from an expression such as current_timestamp(3). Written back
    // the wrong way round, the literal would lose its quotes or the function would become a
    // string.
    EXPECT_FALSE(name->DefaultIsExpression);

    EXPECT_EQ(child.Fields.Find("body")->Comment, "the 'body'");
    EXPECT_TRUE(child.Fields.Find("body")->IsText());
    EXPECT_EQ(child.Fields.Find("pos")->TypeName, "point");

    const TCacheField* at = child.Fields.Find("at");
    EXPECT_EQ(at->DataType, TColumnType::Timestamp);
    // The precision of timestamp(3) is kept apart from the type as text.
    EXPECT_EQ(at->Params, "3");
    EXPECT_TRUE(at->DefaultIsExpression);
    EXPECT_TRUE(equalsNoCase(at->OnUpdate, "current_timestamp(3)")) << at->OnUpdate;

    const TCacheField* twice = child.Fields.Find("twice");
    EXPECT_EQ(twice->Generated, TGeneratedKind::Virtual);
    EXPECT_NE(twice->GenerationExpression.find("qty"), std::string::npos);
    // The setup wrote persistent, which is MariaDB's other word for stored, so both map to one
    // kind.
    EXPECT_EQ(child.Fields.Find("kept")->Generated, TGeneratedKind::Stored);
    EXPECT_TRUE(child.Fields.Find("hidden")->Invisible);
    EXPECT_FALSE(child.Fields.Find("kept")->Invisible);

    // Known after LoadFields alone; the test has not loaded the foreign keys.
    EXPECT_TRUE(child.Fields.Find("pa")->InForeignKey());
    EXPECT_FALSE(child.Fields.Find("body")->InForeignKey());

    TCacheTable& odd = table(kOddTable);
    odd.LoadFields();
    ASSERT_EQ(odd.Fields.Count(), 1u);
    EXPECT_EQ(odd.Fields.Items(0)->Name, kOddColumn);
}

TEST_F(SchemaCacheTest, IndexesKeepKindsOrderPrefixesAndDirections)
{
    TCacheTable& child = table("child");
    child.LoadIndexes();
    const TCacheIndex* primary = child.Indexes.PrimaryKey();
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->Name, "PRIMARY");

    const TCacheIndex* pre = child.Indexes.Find("pre");
    ASSERT_NE(pre, nullptr);
    ASSERT_EQ(pre->Columns.size(), 2u);
    EXPECT_EQ(pre->Columns[0].Name, "name");
    // The prefix length from name(10). A column indexed in full has no value at all, rather than
    // zero.
    EXPECT_EQ(pre->Columns[0].SubPart, 10);
    EXPECT_FALSE(pre->Columns[0].Descending);
    EXPECT_EQ(pre->Columns[1].Name, "pa");
    EXPECT_EQ(pre->Columns[1].SubPart, std::nullopt);
    // MariaDB stores descending index columns from 10.8 on; older servers accept desc and ignore
    // it. The expected value therefore depends on the server the test runs against.
    EXPECT_EQ(pre->Columns[1].Descending, session.CompareVersion("10.8.0") >= 0);

    EXPECT_EQ(child.Indexes.Find("ft")->Kind, TIndexKind::FullText);
    EXPECT_EQ(child.Indexes.Find("geo")->Kind, TIndexKind::Spatial);
    EXPECT_EQ(table("v").Indexes.Count(), 0u);
}

TEST_F(SchemaCacheTest, ForeignKeysKeepActionsAndOtherDatabases)
{
    TCacheTable& child = table("child");
    child.LoadForeignKeys();
    ASSERT_EQ(child.ForeignKeys.Count(), 2u);
    const TForeignKey* two = child.ForeignKeys.Find("fk`two");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->Columns, (TArrKeyFields{"pa", "pb"}));
    // The create statement named parent without a database, yet the cache fills in the table's own
    // one, so a reader need not treat an empty name specially.
    EXPECT_EQ(two->RefDatabase, kDb);
    EXPECT_EQ(two->RefTable, "parent");
    EXPECT_EQ(two->RefColumns, (TArrKeyFields{"a", "b"}));
    EXPECT_EQ(two->OnDelete, TReferenceAction::SetNull);
    EXPECT_EQ(two->OnUpdate, TReferenceAction::Cascade);
    const TForeignKey* ext = child.ForeignKeys.Find("fk_ext");
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->RefDatabase, kRefDb);
    EXPECT_EQ(ext->RefTable, "ext");
    // This key was written without any action, and that default has to come back as Restrict.
    EXPECT_EQ(ext->OnDelete, TReferenceAction::Restrict);
}

TEST_F(SchemaCacheTest, TriggersKeepDefinerAndFiringOrder)
{
    TCacheDatabase& db = database();
    db.Tables.Load(true);
    db.LoadTriggers();
    const TTriggerList& triggers = db.Tables.Find("child")->Triggers;
    EXPECT_EQ(triggerNames(triggers), (std::vector<std::string>{"tr1", "tr0"}));
    ASSERT_EQ(triggers.Count(), 2u);
    TTrigger* tr0 = triggers.Items(1);
    EXPECT_EQ(tr0->Timing, TTriggerTiming::Before);
    EXPECT_EQ(tr0->Event, TTriggerEvent::Insert);
    // Counted from 1 within the same timing and event, so the trigger that follows tr1 has 2.
    EXPECT_EQ(tr0->ActionOrder, 2);
    EXPECT_FALSE(tr0->Definer.empty());
    // The body was sent with plain line feeds. The cache holds it with carriage return and line
    // feed, and adds one more line break after end.
    EXPECT_EQ(tr0->Statement, "begin\r\n  set @x = 1;\r\nend\r\n");
    // The full create statement is not part of the trigger list; it is fetched for one trigger on
    // request.
    EXPECT_TRUE(tr0->LoadCreateStatement());
    EXPECT_TRUE(containsNoCase(tr0->CreateStatement, "trigger")) << tr0->CreateStatement;
}

TEST_F(SchemaCacheTest, RoutinesOfTheSameNameAreBothListed)
{
    TCacheDatabase& db = database();
    session.Databases->LoadRoutines();
    const TRoutine* procedure = db.Routines.Find("same", TRoutineKind::Procedure);
    const TRoutine* function = db.Routines.Find("same", TRoutineKind::Function);
    ASSERT_NE(procedure, nullptr);
    ASSERT_NE(function, nullptr);
    // The parameter list appears as typed in the create statement, without back-ticks or display
    // widths. Compare the limited account, which gets a list put together from single rows.
    EXPECT_TRUE(equalsNoCase(procedure->Params, "in a int, out b varchar(10)"))
        << procedure->Params;
    EXPECT_EQ(procedure->Comment, "p");
    EXPECT_TRUE(function->Deterministic);
    EXPECT_EQ(function->Security, TRoutineSecurity::Invoker);
    // Only the start is compared, as the server may add a display width such as int(11).
    EXPECT_TRUE(startsWithNoCase(function->Returns, "int")) << function->Returns;
    EXPECT_EQ(function->Body, "return x + 1");
}

TEST_F(SchemaCacheTest, AnAccountWithoutMysqlAccessReadsRoutinesFromInformationSchema)
{
    TCacheConnection limited;
    TConnectParams params = testServerParams();
    params.user = kLimitedUser;
    params.password = "ro-pass";
    connect(limited, params);
    // Checked first, because an account that could read the mysql tables would take the other
    // route and the test would prove nothing about information_schema.
    ASSERT_FALSE(limited.CanReadUserTable());
    limited.Databases->Load();
    TCacheDatabase* db = limited.Databases->Find(kDb);
    ASSERT_NE(db, nullptr);
    limited.Databases->LoadRoutines();
    const TRoutine* procedure = db->Routines.Find("same", TRoutineKind::Procedure);
    ASSERT_NE(procedure, nullptr);
    // Assembled from the parameter rows: names come quoted and the type carries its width, so in a
    // int from the create statement reads IN `a` int(11) here.
    EXPECT_TRUE(equalsNoCase(procedure->Params, "IN `a` int(11), OUT `b` varchar(10)"))
        << procedure->Params;
    EXPECT_NE(db->Routines.Find("same", TRoutineKind::Function), nullptr);
}

// A function's return type reads the same from information_schema as from mysql.proc, character
// set and collation included.
class RoutineReturnsTest : public SchemaCacheTest,
                           public testing::WithParamInterface<const char*> {};

// Reads the same function over two connections, one per account, and compares the two texts with
// each other rather than with a fixed string. That way the test holds whatever defaults the server
// adds to the type.
TEST_P(RoutineReturnsTest, InformationSchemaKeepsTheCharacterSet)
{
    const char* name = GetParam();
    TCacheDatabase& db = database();
    session.Databases->LoadRoutines();
    const TRoutine* fromProc = db.Routines.Find(name, TRoutineKind::Function);
    ASSERT_NE(fromProc, nullptr);

    TCacheConnection limited;
    TConnectParams params = testServerParams();
    params.user = kLimitedUser;
    params.password = "ro-pass";
    connect(limited, params);
    ASSERT_FALSE(limited.CanReadUserTable());
    limited.Databases->Load();
    limited.Databases->LoadRoutines();
    TCacheDatabase* limitedDb = limited.Databases->Find(kDb);
    ASSERT_NE(limitedDb, nullptr);
    const TRoutine* fromSchema = limitedDb->Routines.Find(name, TRoutineKind::Function);
    ASSERT_NE(fromSchema, nullptr);
    EXPECT_EQ(fromSchema->Returns, fromProc->Returns);
}

// One type with an explicit character set, one text type that takes the default, and two types,
// blob and int, for which no character set may appear.
INSTANTIATE_TEST_SUITE_P(Functions, RoutineReturnsTest,
                         testing::Values("ret_latin", "ret_text", "ret_blob", "same"));

TEST_F(SchemaCacheTest, RefreshStatusReadsTheOneTableNamed)
{
    TCacheTable& ab = table("a_b");
    // A value the server never had, so the empty comment afterwards proves that a read took place.
    // If the name were used as an unescaped pattern, axb would match too and its comment other
    // could end up here.
    ab.Comment = "stale";
    ab.RefreshStatus();
    EXPECT_EQ(ab.Comment, "");
    EXPECT_EQ(ab.Engine, TEngineKind::MyISAM);
}

// The status is read as a value that the cache takes only when told: a read on a worker leaves
// the cache to the thread that owns it.
TEST_F(SchemaCacheTest, ReadStatusChangesNothingUntilTheStatusIsSet)
{
    TCacheTable& ab = table("a_b");
    ab.Comment = "stale";
    // No real row count is negative, so this value shows whether ReadStatus has touched the table.
    ab.Rows = -1;
    const std::optional<TTableStatus> status = ab.ReadStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(ab.Comment, "stale");
    EXPECT_EQ(ab.Rows, -1);
    EXPECT_EQ(status->Engine, TEngineKind::MyISAM);
    // The only step here that writes to the cached table; it takes over comment, row count and
    // engine together.
    ab.SetStatus(*status);
    EXPECT_EQ(ab.Comment, "");
    EXPECT_EQ(ab.Rows, status->Rows);
    EXPECT_EQ(ab.Engine, TEngineKind::MyISAM);
}

TEST_F(SchemaCacheTest, ResolvePathFindsDatabasesAndTables)
{
    // Nothing has been loaded at this point, so ResolvePath has to read the database list and the
    // tables by itself.
    const auto table = session.ResolvePath("`" + std::string(kDb) + "`.`child`", nullptr);
    ASSERT_NE(table.table, nullptr);
    EXPECT_EQ(table.table->Name, "child");
    // Compares addresses: the result is the cache's own entry and not a copy.
    EXPECT_EQ(session.ResolvePath("`" + std::string(kDb) + "`", nullptr).database, &database());
    const auto odd = session.ResolvePath("`aria ``q'ä`", &database());
    ASSERT_NE(odd.table, nullptr);
    EXPECT_EQ(odd.table->Name, kOddTable);
}

TEST_F(SchemaCacheTest, UseDatabaseFollowsTheServerNotTheCache)
{
    TCacheDatabase& db = database();
    session.Databases->UseDatabase(db);
    EXPECT_EQ(selectOne("select database()"), kDb);
    // Sent past the cache, which still takes kDb for the current database. Had UseDatabase relied
    // on that and skipped its statement, the server would stay in kRefDb and the last check would
    // fail.
    session.Execute("use " + quoteName(kRefDb));
    session.Databases->UseDatabase(db);
    EXPECT_EQ(selectOne("select database()"), kDb);
}

TEST_F(SchemaCacheTest, CreateAndDropAnOddlyNamedDatabase)
{
    TCacheDatabases& list = *session.Databases;
    EXPECT_EQ(list.CreateDatabase(kOddDb, "utf8mb4").Error.Number, 0);
    // CreateDatabase leaves the list as it was, so it is emptied and read again before the new
    // name can be found.
    list.Reset();
    list.Load();
    TCacheDatabase* odd = list.Find(kOddDb);
    ASSERT_NE(odd, nullptr);
    list.UseDatabase(*odd);
    EXPECT_EQ(list.CurrentDatabase(), odd);
    // On success the entry leaves the list, so odd must not be used after this line; the checks
    // below go by name and by the current database.
    EXPECT_EQ(list.DropDatabase(*odd).Error.Number, 0);
    EXPECT_EQ(list.Find(kOddDb), nullptr);
    EXPECT_EQ(list.CurrentDatabase(), nullptr);
    // The database exists already, so the server refuses. The failure comes back in the returned
    // result, where the caller has to look for it.
    EXPECT_NE(list.CreateDatabase(kDb, "").Error.Number, 0);
}
