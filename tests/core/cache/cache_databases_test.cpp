/*
 * Runs the database cache against a scripted session: a test fills in answers keyed by the exact
 * statement text, calls the cache, then compares the recorded statements and the cached objects
 * with what it expects. Answers have to be in place before the call that triggers the statement.
 * The version string given to the session decides which statements the cache picks, so the
 * version-dependent tests are driven by tables of cases. Since the recorded list also shows what
 * was not sent, it is used to prove that a repeated load asks nothing again.
 */
#include "core/cache/cache_databases.h"
#include "core/cache/sql_names.h"
#include "tests/core/support/scripted_session.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Statements = std::vector<std::string>;

// With limit 0 no row comes back, so only success or failure matters: it tells whether the account
// may read the mysql tables. Tests put an error on this text to play an account that may not.
constexpr const char* kProbe = "select user from mysql.user limit 0";
// This text is both a key for scripted answers and an expected statement, so it has to match the
// cache's own text to the letter. The condition on ordinal_position leaves out position 0, where
// information_schema lists a function's return value, and the ordering delivers the parameters in
// declaration order.
constexpr const char* kParameters =
    "select * from information_schema.parameters where ordinal_position > 0 "
    "order by specific_schema, specific_name, ordinal_position";

// A scripted session whose statements recorded so far are dropped.
struct Scripted : TScriptedSession {
    explicit Scripted(const std::string& version)
        : TScriptedSession(version)
    {
        // Starting from an empty record lets a test compare the whole list, including the
        // expectation that nothing was sent.
        statements.clear();
    }
    TCacheDatabases& databases() { return *session.Databases; }
};

// Keeps the list's own order, so comparing the result checks order and count as well as
// membership.
std::vector<std::string> names(const TCacheDatabases& list)
{
    std::vector<std::string> out;
    for (const auto& d : list)
        out.push_back(d->Name);
    return out;
}

struct ListCase {
    std::string version;
    std::string statement;
    // Header of the scripted result. The cases use both SCHEMA_NAME and schema_name, so the cache
    // has to find the column in either case.
    std::string column;
};
class DatabaseListTest : public testing::TestWithParam<ListCase> {};

struct RoutineSourceCase {
    std::string version;
    bool userTableReadable;
    // Everything expected from two LoadRoutines calls together, in order. An empty list stands for
    // a version whose routines are not read at all.
    Statements statements;
};
class RoutineSourceTest : public testing::TestWithParam<RoutineSourceCase> {};

struct CreateCase {
    std::string version;
    std::string name;
    // Empty asks for a database without a character set clause.
    std::string charset;
    std::string statement;
};
class CreateDatabaseTest : public testing::TestWithParam<CreateCase> {};

struct PathCase {
    std::string path;
    // When true, shop is passed as the database in which a single name may be looked up as a
    // table.
    bool withDefault;
    std::string database; // expected database name, or empty
    std::string table;    // expected table name, or empty
};
class ResolvePathTest : public testing::TestWithParam<PathCase> {};

} // namespace

TEST(SqlNames, QuoteNameDoublesBackTicks)
{
    // An inner back-tick is doubled before the outer pair is added, so a`b becomes `a``b`.
    EXPECT_EQ(quoteName("a`b"), "`a``b`");
    EXPECT_EQ(quoteName(""), "``");
    // With two arguments each part is quoted by itself and the dot stays outside the quotes; d`
    // gives `d``` because the doubled back-tick is followed by the closing one.
    EXPECT_EQ(quoteName("d`", "t"), "`d```.`t`");
    // In a like pattern _ and % are wildcards and the backslash is the escape character, so all
    // three get a backslash in front. The raw string literals show the backslashes as they are.
    EXPECT_EQ(escapeLikePattern(R"(a_b%c\d)"), R"(a\_b\%c\\d)");
}

// Loads twice but expects a single recorded statement, so the second call has to be served from
// what the first one kept. The name a`b arrives unquoted from the server and must be stored that
// way; quoting belongs to the statements only.
TEST_P(DatabaseListTest, ReadsTheListOnceWithTheVersionsStatement)
{
    Scripted s(GetParam().version);
    s.answers[GetParam().statement] = scriptedRows({GetParam().column}, {{"shop"}, {"a`b"}});
    s.databases().Load();
    s.databases().Load();
    EXPECT_EQ(s.statements, Statements{GetParam().statement});
    EXPECT_EQ(names(s.databases()), (std::vector<std::string>{"shop", "a`b"}));
    EXPECT_TRUE(s.databases().Loaded());
}

INSTANTIATE_TEST_SUITE_P(
    Versions, DatabaseListTest,
    testing::Values(
        ListCase{"5.0.1", "show databases", "Database"},
        ListCase{"5.0.2", "show schemas", "Database"},
        ListCase{"5.0.45-community-nt", "show schemas", "Database"},
        ListCase{"5.1.0", "select schema_name from information_schema.schemata", "SCHEMA_NAME"},
        ListCase{"8.0.36", "select schema_name from information_schema.schemata", "SCHEMA_NAME"},
        ListCase{"10.11.6-MariaDB", "select schema_name from information_schema.schemata",
                 "schema_name"}));

// A refused list counts as an attempt made: the second Load sends nothing, so a server that denies
// the list is not asked again and again. Only after ResetAll does Load try once more, which makes
// two statements in total because the record is not cleared in between.
TEST(CacheDatabases, AFailedListStaysEmptyUntilReset)
{
    Scripted s("5.1.0");
    s.answers["select schema_name from information_schema.schemata"].error =
        MakeError(1227, "denied");
    s.databases().Load();
    s.databases().Load();
    EXPECT_EQ(s.databases().Count(), 0u);
    EXPECT_EQ(s.statements.size(), 1u);
    s.databases().ResetAll();
    EXPECT_FALSE(s.databases().Loaded());
    s.databases().Load();
    EXPECT_EQ(s.statements.size(), 2u);
}

TEST(CacheDatabases, ABoundSessionAsksTheServerNothing)
{
    Scripted s("10.11.6-MariaDB");
    // Has to be set before Load, which then fills in one entry by itself instead of querying the
    // server.
    s.session.IsDatabaseBound = true;
    s.databases().Load();
    EXPECT_EQ(s.databases().Count(), 1u);
    EXPECT_TRUE(s.statements.empty());
}

TEST(CacheDatabases, ListOperationsFindExactNames)
{
    Scripted s("10.11.6-MariaDB");
    TCacheDatabases& list = s.databases();
    list.Add("Shop");
    list.Add("shop");
    // Add appends without sorting or merging, so Shop is at 0 and shop at 1. The comparison is by
    // exact case, and SHOP therefore yields -1.
    EXPECT_EQ(list.IndexOf("shop"), 1);
    EXPECT_EQ(list.IndexOf("SHOP"), -1);
    EXPECT_EQ(list.Find("Shop"), list.Items(0));
    // The size_t argument selects the overload that looks up by position; a position past the end
    // gives null, as the next check shows.
    EXPECT_EQ(list.Find(size_t{1}), list.Items(1));
    EXPECT_EQ(list.Find(size_t{2}), nullptr);
    list.Remove("Shop");
    EXPECT_EQ(names(list), (std::vector<std::string>{"shop"}));
}

TEST_P(RoutineSourceTest, PicksTheSourceByVersionAndAccess)
{
    Scripted s(GetParam().version);
    // Only the refused case needs a script: without one the probe succeeds and the cache goes on
    // to mysql.proc.
    if (!GetParam().userTableReadable)
        s.answers[kProbe].error = MakeError(1142, "SELECT command denied");
    s.databases().LoadRoutines();
    s.databases().LoadRoutines();
    EXPECT_EQ(s.statements, GetParam().statements);
    // A version without readable routines, such as 5.0.1, sends nothing and must not claim to have
    // loaded them.
    EXPECT_EQ(s.databases().RoutinesLoaded(), !GetParam().statements.empty());
}

// Routines are read from 5.0.2 on. When the probe is refused, information_schema takes over, and
// from 5.5.3 on the parameters are fetched before the routines; 5.0.45 has to do without them.
INSTANTIATE_TEST_SUITE_P(
    Versions, RoutineSourceTest,
    testing::Values(
        RoutineSourceCase{"5.0.1", true, {}},
        RoutineSourceCase{"5.0.2", true, {kProbe, "select * from mysql.proc"}},
        RoutineSourceCase{"5.0.45", false, {kProbe, "select * from information_schema.routines"}},
        RoutineSourceCase{
            "5.5.3", false, {kProbe, kParameters, "select * from information_schema.routines"}},
        RoutineSourceCase{"10.11.6-MariaDB", true, {kProbe, "select * from mysql.proc"}},
        RoutineSourceCase{"10.11.6-MariaDB",
                          false,
                          {kProbe, kParameters, "select * from information_schema.routines"}},
        // MySQL 8 has no mysql.proc: no probe, information_schema whatever the account.
        RoutineSourceCase{
            "8.0.36", true, {kParameters, "select * from information_schema.routines"}}));

TEST(CacheDatabases, RoutinesFromMysqlProcKeepEveryValue)
{
    Scripted s("5.0.45");
    // Added by hand because LoadRoutines does not read the database list; it attaches rows to the
    // databases already cached. The row for gone has no such database and is dropped.
    s.databases().Add("shop");
    s.answers["select * from mysql.proc"] =
        scriptedRows({"db", "name", "type", "security_type", "is_deterministic", "param_list",
                      "body", "definer", "comment", "returns", "sql_data_access"},
                     {{"shop", "calc", "PROCEDURE", "DEFINER", "NO", "IN a INT", "begin end", "u@%",
                       "p", "", "CONTAINS_SQL"},
                      {"shop", "calc", "FUNCTION", "INVOKER", "YES", "x int", "return x", "u@%",
                       "f", "int(11)", "NO_SQL"},
                      {"gone", "lost", "PROCEDURE", "DEFINER", "NO", "", "", "", "", "", ""}});
    s.databases().LoadRoutines();
    const TRoutines& routines = s.databases().Find("shop")->Routines;
    ASSERT_EQ(routines.Count(), 2u);
    // A procedure and a function may share a name, so a lookup by name needs the kind too.
    const TRoutine* procedure = routines.Find("calc", TRoutineKind::Procedure);
    const TRoutine* function = routines.Find("calc", TRoutineKind::Function);
    ASSERT_NE(procedure, nullptr);
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(routines.Find(size_t{1}), function);
    EXPECT_EQ(procedure->Params, "IN a INT");
    EXPECT_EQ(procedure->Security, TRoutineSecurity::Definer);
    EXPECT_FALSE(procedure->Deterministic);
    EXPECT_EQ(procedure->Returns, "");
    // The stored form CONTAINS_SQL is turned into the words used in SQL: lower case, with a space
    // for the underscore.
    EXPECT_EQ(procedure->DataAccess, "contains sql");
    EXPECT_EQ(function->Security, TRoutineSecurity::Invoker);
    EXPECT_TRUE(function->Deterministic);
    EXPECT_EQ(function->Returns, "int(11)");
    EXPECT_EQ(function->Body, "return x");
    EXPECT_EQ(function->Definer, "u@%");
    EXPECT_EQ(function->Comment, "f");
    EXPECT_EQ(function->Owner(), &routines);
}

TEST(CacheDatabases, RoutinesFromInformationSchemaGetParameterLists)
{
    Scripted s("8.0.36");
    s.databases().Add("shop");
    // The parameter rows of both routines named calc arrive in one result, so they have to be
    // grouped by routine type as well as by name. A function's parameter has a null mode.
    s.answers[kParameters] =
        scriptedRows({"SPECIFIC_SCHEMA", "SPECIFIC_NAME", "ROUTINE_TYPE", "ORDINAL_POSITION",
                      "PARAMETER_MODE", "PARAMETER_NAME", "DTD_IDENTIFIER"},
                     {{"shop", "calc", "PROCEDURE", "1", "IN", "a", "int"},
                      {"shop", "calc", "PROCEDURE", "2", "OUT", "b`", "varchar(10)"},
                      {"shop", "calc", "FUNCTION", "1", std::nullopt, "x", "int"}});
    s.answers["select * from information_schema.routines"] = scriptedRows(
        {"ROUTINE_SCHEMA", "ROUTINE_NAME", "ROUTINE_TYPE", "SECURITY_TYPE", "IS_DETERMINISTIC",
         "ROUTINE_DEFINITION", "DEFINER", "ROUTINE_COMMENT", "DTD_IDENTIFIER"},
        {{"shop", "calc", "PROCEDURE", "DEFINER", "NO", "begin end", "u@%", "", std::nullopt},
         {"shop", "calc", "FUNCTION", "DEFINER", "NO", "return x", "u@%", "", "int"}});
    s.databases().LoadRoutines();
    const TRoutines& routines = s.databases().Find("shop")->Routines;
    ASSERT_EQ(routines.Count(), 2u);
    // Built from two rows as mode, quoted name and type, joined by a comma: OUT, b` and
    // varchar(10) become OUT `b``` varchar(10). With a null mode the function's list starts
    // directly with the name.
    EXPECT_EQ(routines.Find("calc", TRoutineKind::Procedure)->Params,
              "IN `a` int, OUT `b``` varchar(10)");
    EXPECT_EQ(routines.Find("calc", TRoutineKind::Function)->Params, "`x` int");
    EXPECT_EQ(routines.Find("calc", TRoutineKind::Function)->Returns, "int");
}

// The statement goes out even when the database is already current, because a use sent by other
// means could have moved the server elsewhere in the meantime.
TEST(CacheDatabases, UseDatabaseSendsItsStatementEveryTime)
{
    Scripted s("10.11.6-MariaDB");
    TCacheDatabase* db = s.databases().Add("a`b");
    s.databases().UseDatabase(*db);
    s.databases().UseDatabase(*db);
    EXPECT_EQ(s.statements, (Statements{"use `a``b`", "use `a``b`"}));
    EXPECT_EQ(s.databases().CurrentDatabase(), db);
}

TEST(CacheDatabases, DropDatabaseRemovesOnlyOnSuccess)
{
    Scripted s("10.11.6-MariaDB");
    TCacheDatabase* kept = s.databases().Add("kept");
    TCacheDatabase* gone = s.databases().Add("gone");
    s.databases().UseDatabase(*gone);
    // Only this drop is scripted to fail; the other one succeeds without a script. A failed drop
    // has to leave the entry in the list, as the database still exists.
    s.answers["drop database `kept`"].error = MakeError(1008, "can't drop");
    EXPECT_EQ(s.databases().DropDatabase(*kept).Error.Number, 1008);
    EXPECT_EQ(s.databases().DropDatabase(*gone).Error.Number, 0);
    EXPECT_EQ(names(s.databases()), (std::vector<std::string>{"kept"}));
    // The dropped database was the current one, so the cache must forget it and not keep pointing
    // at an entry it has removed.
    EXPECT_EQ(s.databases().CurrentDatabase(), nullptr);
}

TEST_P(CreateDatabaseTest, WritesTheCharacterSetWhereTheServerHasIt)
{
    Scripted s(GetParam().version);
    s.databases().CreateDatabase(GetParam().name, GetParam().charset);
    EXPECT_EQ(s.statements, Statements{GetParam().statement});
    // Creating does not add to the list; the new database shows up only after a reset and a fresh
    // load.
    EXPECT_EQ(s.databases().Count(), 0u);
}

// The clause starts with 4.1.0. On 4.0.27 the requested character set is left out without an
// error, and an empty one writes no clause on a new server either.
INSTANTIATE_TEST_SUITE_P(
    Versions, CreateDatabaseTest,
    testing::Values(CreateCase{"4.1.0", "shop", "utf8",
                               "create database `shop` character set `utf8`"},
                    CreateCase{"4.0.27", "shop", "utf8", "create database `shop`"},
                    CreateCase{"10.11.6-MariaDB", "s`p", "", "create database `s``p`"}));

TEST(CacheDatabases, ResetsFreeWhatTheyName)
{
    Scripted s("5.0.45");
    TCacheDatabase* db = s.databases().Add("shop");
    db->Routines.Add(TRoutine{});
    db->Tables.Add("t", TTableKind::BaseTable);
    s.databases().ResetTables();
    EXPECT_EQ(db->Tables.Count(), 0u);
    EXPECT_EQ(db->Routines.Count(), 1u);
    db->Routines.Add(TRoutine{});
    s.databases().Add("other")->Routines.Add(TRoutine{});
    // Refreshing one database also empties the routines of other, since one statement reads the
    // routines of all databases together. ResetTables, by contrast, left the routines alone.
    db->Refresh();
    EXPECT_EQ(s.databases().Find("other")->Routines.Count(), 0u);
    EXPECT_EQ(db->Routines.Count(), 0u);
    s.databases().ResetAll();
    EXPECT_EQ(s.databases().Count(), 0u);
    EXPECT_TRUE(s.statements.empty());
}

TEST_P(ResolvePathTest, FindsTheDatabaseOrTableTheEditorNames)
{
    Scripted s("10.11.6-MariaDB");
    s.answers["select schema_name from information_schema.schemata"] =
        scriptedRows({"schema_name"}, {{"shop"}, {"orders"}, {"a`b"}});
    // Matches by the start of the statement, so the test does not depend on the rest of its text.
    // The database name is a string literal here, which is why a`b appears with a single
    // back-tick.
    s.answer = [](std::string_view sql) -> std::optional<TScriptedResult> {
        if (sql.starts_with("select * from information_schema.tables where table_schema = 'shop'"))
            return scriptedRows({"table_schema", "table_name", "table_type", "engine"},
                                {{"shop", "orders", "BASE TABLE", "InnoDB"},
                                 {"shop", "lines", "BASE TABLE", "InnoDB"}});
        if (sql.starts_with("select * from information_schema.tables where table_schema = 'a`b'"))
            return scriptedRows({"table_schema", "table_name", "table_type", "engine"},
                                {{"a`b", "x`y", "BASE TABLE", "Aria"}});
        return std::nullopt;
    };
    s.databases().Load();
    TCacheDatabase* shop = s.databases().Find("shop");
    const auto resolved =
        s.session.ResolvePath(GetParam().path, GetParam().withDefault ? shop : nullptr);
    // A null pointer is turned into an empty name, so one comparison covers both the right name
    // and nothing found.
    EXPECT_EQ(resolved.database ? resolved.database->Name : "", GetParam().database);
    EXPECT_EQ(resolved.table ? resolved.table->Name : "", GetParam().table);
}

// A single name is tried as a database first and as a table only if a default is given, so `lines`
// needs shop. Surrounding blanks are ignored and doubled back-ticks undone. Unquoted names, empty
// names, three parts and an unknown table resolve to nothing, and a found table leaves the
// database empty.
INSTANTIATE_TEST_SUITE_P(
    Paths, ResolvePathTest,
    testing::Values(PathCase{"`shop`.`orders`", false, "", "orders"},
                    PathCase{"`shop`", false, "shop", ""}, PathCase{" `shop` ", true, "shop", ""},
                    // A database named orders exists: the single name is that database.
                    PathCase{"`orders`", true, "orders", ""},
                    PathCase{"`lines`", true, "", "lines"}, PathCase{"`lines`", false, "", ""},
                    PathCase{"`shop`.`lines`.`x`", false, "", ""},
                    PathCase{"`shop`.`nothing`", false, "", ""},
                    PathCase{"`a``b`.`x``y`", false, "", "x`y"}, PathCase{"``", true, "", ""},
                    PathCase{"shop", false, "", ""}));
