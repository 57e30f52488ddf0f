/*
 * Checks the account and grant model without a server: loading it from scripted grant tables, and
 * the exact SQL text it writes to create, alter and drop accounts and their database, table,
 * routine and role grants. Scripted stands in for the session and records the statements sent;
 * Model adds one account with a grant at three levels. Script cases are rows in StatementCase
 * vectors, run by the one GrantStatementTest. Server versions drive the expectations, above all
 * 5.0.2, from which statements such as create user replace direct edits of the mysql tables.
 */
#include "core/cache/grants_statements.h"
#include "core/cache/grants_users.h"
#include "tests/core/support/scripted_session.h"

#include <cctype>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Statements = std::vector<std::string>;

// Returns no rows, so it only tests whether the account table may be read; a load sends it first
// and stops if it fails.
constexpr const char* kProbe = "select user from mysql.user limit 0";
constexpr const char* kUsers = "select * from mysql.user";
constexpr const char* kDbs = "select * from mysql.db";
constexpr const char* kRoleEdges = "select from_user, from_host from mysql.role_edges";
constexpr const char* kModernMariaDB = "10.11.6-MariaDB";
constexpr const char* kMySQL8 = "8.0.36";

// The lines, each followed by CR LF.
std::string lines(const std::vector<std::string>& items)
{
    // The empty entries in the expected scripts matter: {"a;", ""} becomes a;, CR LF and another
    // CR LF, so a blank line closes the text.
    std::string out;
    for (const std::string& l : items)
        out += l + "\r\n";
    return out;
}

// A scripted session whose statements recorded so far are dropped.
struct Scripted : TScriptedSession {
    explicit Scripted(const std::string& version)
        : TScriptedSession(version)
    {
        statements.clear();
    }
    TGrantsUserList& users() { return *session.Users; }
};

TScriptedResult failure()
{
    TScriptedResult r;
    r.error.Number = 1142;
    r.error.Message = "command denied";
    return r;
}

// --- privilege tables and sets ---

TEST(GrantsPrivileges, TablesHaveTheirSizesAndKeywords)
{
    // Sets elsewhere in these tests name privileges by their position in these arrays, such as {0,
    // 2} for select and update on a table. Adding or moving an entry changes the meaning of those
    // numbers, so the sizes and a few fixed places are pinned here.
    EXPECT_EQ(kGlobalPrivileges.size(), 26u);
    EXPECT_EQ(kDatabasePrivileges.size(), 17u);
    EXPECT_EQ(kTablePrivileges.size(), 12u);
    EXPECT_EQ(kRoutinePrivileges.size(), 3u);
    EXPECT_EQ(kColumnPrivileges.size(), 4u);
    EXPECT_EQ(kGlobalPrivileges[kGlobalGrantOption].Keyword, "grant option");
    EXPECT_EQ(kDatabasePrivileges[kDatabaseGrantOption].Column, "grant_priv");
    EXPECT_EQ(kTablePrivileges[kTableGrantOption].SetMember, "Grant");
    EXPECT_EQ(kRoutinePrivileges[kRoutineGrantOption].Keyword, "grant option");
    // The column name is matched without regard to case; 25 is the last of the 26 positions, and
    // -1 means the level has no such column.
    EXPECT_EQ(privilegePosition(TPrivilegeLevel::Global, "Create_User_Priv"), 25);
    EXPECT_EQ(privilegePosition(TPrivilegeLevel::Routine, "select_priv"), -1);
}

TEST(GrantsPrivileges, SetsHoldOnlyTheirLevelsPositions)
{
    // 7 lies outside the three routine positions and is dropped without an error, which leaves 0
    // and 2.
    TRoutinePrivileges r{0, 2, 7};
    EXPECT_EQ(r.Count(), 2u);
    EXPECT_FALSE(r.Has(7));
    EXPECT_EQ(TRoutinePrivileges::All().Count(), 3u);
    EXPECT_EQ(TGlobalPrivileges::All().Count(), 26u);
    // The difference takes 1 out of {0, 1, 6} and ignores 11, which a does not hold. The union
    // holds 1 once, and its text lists the members in the order of their positions, separated by
    // commas without blanks, as the Table_priv column stores them.
    const TTablePrivileges a{0, 1, 6}, b{1, 11};
    EXPECT_EQ(a - b, (TTablePrivileges{0, 6}));
    EXPECT_EQ(a | b, (TTablePrivileges{0, 1, 6, 11}));
    EXPECT_EQ(tablePrivilegeSetText(a | b), "Select,Insert,Grant,Show view");
    EXPECT_EQ(tablePrivilegeSetText({}), "");
}

// --- the model ---

struct DisplayCase {
    std::string user, host, display;
};
class DisplayNameTest : public testing::TestWithParam<DisplayCase> {};

// An empty host and % both mean any host, so neither is shown, while localhost follows the name
// after an @.
TEST_P(DisplayNameTest, LeavesOutAnyHost)
{
    Scripted s(kModernMariaDB);
    const TGrantsUser* u = s.users().Add(GetParam().user, GetParam().host, {}, "");
    EXPECT_EQ(u->DisplayName(), GetParam().display);
}

INSTANTIATE_TEST_SUITE_P(Accounts, DisplayNameTest,
                         testing::Values(DisplayCase{"app", "%", "app"},
                                         DisplayCase{"app", "", "app"},
                                         DisplayCase{"app", "localhost", "app@localhost"}));

// A MariaDB grant-table set: two accounts named app, a role, grant rows of an unknown account,
// a lower-case "y", no create_user_priv column, and routine grants of every type.
void answerGrantTables(Scripted& s)
{
    // answers is keyed by the whole statement, while answer below looks for a table name within
    // it, as those two queries are long lists of columns. Privilege columns missing from these
    // rows stay unavailable in the loaded model.
    s.answers[kUsers] = scriptedRows({"Host", "User", "Password", "Select_priv", "Insert_priv",
                                      "Grant_priv", "authentication_string", "is_role"},
                                     {{"%", "app", "*HASH", "Y", "y", "N", "", "N"},
                                      {"localhost", "app", "", "N", "N", "Y", "", "N"},
                                      {"", "editor", "", "N", "N", "N", "", "Y"},
                                      {"%", "socket", "", "N", "N", "N", "ed25519-key", "N"}});
    s.answers[kDbs] = scriptedRows(
        {"Host", "Db", "User", "Select_priv", "Grant_priv"},
        {{"localhost", "shop\\_db", "app", "Y", "Y"}, {"%", "shop", "ghost", "Y", "Y"}});
    s.answer = [](std::string_view sql) -> std::optional<TScriptedResult> {
        if (sql.find("mysql.tables_priv") != std::string_view::npos)
            return scriptedRows(
                {"Host", "Db", "User", "Table_name", "Select_priv", "Show_view_priv"},
                {{"%", "shop", "app", "orders", "Y", "Y"}});
        if (sql.find("mysql.procs_priv") != std::string_view::npos)
            return scriptedRows({"Host", "Db", "User", "Routine_name", "Routine_type",
                                 "Execute_priv", "Alter_Routine_priv", "Grant_priv"},
                                {{"%", "shop", "app", "total", "FUNCTION", "Y", "N", "Y"},
                                 {"%", "shop", "app", "total2", "function", "N", "Y", "N"},
                                 {"%", "shop", "app", "restock", "PROCEDURE", "Y", "N", "N"},
                                 {"%", "shop", "app", "pkg", "PACKAGE BODY", "Y", "N", "N"}});
        return std::nullopt;
    };
}

TEST(GrantsUserList, LoadsAccountsWithTheirGrantsOnce)
{
    Scripted s(kModernMariaDB);
    answerGrantTables(s);
    TGrantsUserList& users = s.users();
    users.Load();
    ASSERT_TRUE(users.Loaded());
    ASSERT_EQ(users.Count(), 3u); // the role is left out

    const TGrantsUser* any = users.Find("app", "%");
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(users.IndexOf("app", "localhost"), 1);
    EXPECT_EQ(users.Find(size_t{1}), users.Items(1));
    EXPECT_EQ(users.Find(size_t{3}), nullptr);
    EXPECT_EQ(users.Find("app", "127.0.0.1"), nullptr);
    EXPECT_EQ(users.Find("editor", ""), nullptr);
    EXPECT_EQ(any->Privileges, TGlobalPrivileges{0}); // "y" is not granted
    EXPECT_EQ(any->Password, "*HASH");
    // The Password column is empty for this account, so the value comes from
    // authentication_string.
    EXPECT_EQ(users.Find("socket", "%")->Password, "ed25519-key");
    // Availability follows the columns the table has, not the values in them: the insert column is
    // there, so 1 is available although no account in the answer holds it.
    EXPECT_EQ(users.AvailableGlobalPrivileges(), (TGlobalPrivileges{0, 1, kGlobalGrantOption}));
    EXPECT_FALSE(users.AvailableGlobalPrivileges().Has(25));

    // The database row belongs to app@localhost only; the unknown account's row is dropped.
    const TGrantsUser* local = users.Items(1);
    EXPECT_EQ(any->Databases.Count(), 0u);
    ASSERT_EQ(local->Databases.Count(), 1u);
    const TGrantsDatabase* db = local->Databases.Items(0);
    EXPECT_EQ(db->Name, "shop\\_db");
    EXPECT_EQ(db->DatabaseName(), "shop_db");
    EXPECT_FALSE(db->IsPattern());
    EXPECT_EQ(db->Privileges, (TDatabasePrivileges{0, kDatabaseGrantOption}));
    EXPECT_TRUE(local->Databases.Loaded());

    ASSERT_EQ(any->Tables.Count(), 1u);
    // The flags Select_priv and Show_view_priv map to the first and last table positions, 0 and
    // 11.
    EXPECT_EQ(any->Tables.Find("shop", "orders")->Privileges, (TTablePrivileges{0, 11}));

    ASSERT_EQ(any->Routines.Count(), 3u); // the package is left out
    EXPECT_TRUE(any->Routines.Find("shop", "total", true)->IsFunction);
    EXPECT_EQ(any->Routines.Find("shop", "total", true)->Privileges,
              (TRoutinePrivileges{0, kRoutineGrantOption}));
    // The routine type is compared without regard to case, unlike the Y of a privilege, so
    // function in lower case still counts as a function.
    EXPECT_NE(any->Routines.Find("shop", "total2", true), nullptr);
    EXPECT_NE(any->Routines.Find("shop", "restock", false), nullptr);
    EXPECT_EQ(users.AvailableRoutinePrivileges(), TRoutinePrivileges::All());
    EXPECT_EQ(any->Columns.Count(), 0u);

    // The count of statements proves that a second load sends nothing. Reset clears both the
    // accounts and the loaded state, and the load after it does read again.
    const size_t ran = s.statements.size();
    users.Load();
    EXPECT_EQ(s.statements.size(), ran);
    users.Reset();
    EXPECT_EQ(users.Count(), 0u);
    EXPECT_FALSE(users.Loaded());
    users.Load();
    EXPECT_EQ(users.Count(), 3u); // read again, not duplicated
}

TEST(GrantsUserList, PatternNamesAreTold)
{
    Scripted s(kModernMariaDB);
    TGrantsUser* u = s.users().Add("app", "%", {}, "");
    EXPECT_TRUE(u->Databases.Add("shop_%", {})->IsPattern());
    EXPECT_FALSE(u->Databases.Add("a\\%b\\\\", {})->IsPattern());
    EXPECT_EQ(u->Databases.Items(1)->DatabaseName(), "a%b\\");
}

// MySQL 8 marks no role in the user table, so two signs are used. reader is a role because it
// appears in the role edges, writer because its row is locked and has an empty
// authentication_string. mysql.sys is locked as well but has a string, so it stays an account.
TEST(GrantsUserList, LeavesOutMySQL8Roles)
{
    Scripted s(kMySQL8);
    s.answers[kRoleEdges] = scriptedRows({"from_user", "from_host"}, {{"reader", "%"}});
    s.answers[kUsers] =
        scriptedRows({"Host", "User", "Select_priv", "authentication_string", "account_locked"},
                     {{"%", "reader", "Y", "", "Y"},
                      {"%", "writer", "N", "", "Y"},
                      {"localhost", "mysql.sys", "N", "$A$005$x", "Y"},
                      {"%", "app", "N", "$A$005$y", "N"}});
    s.users().Load();
    ASSERT_EQ(s.users().Count(), 2u);
    EXPECT_NE(s.users().Find("mysql.sys", "localhost"), nullptr);
    EXPECT_EQ(s.users().Find("app", "%")->Password, "$A$005$y");
    EXPECT_EQ(s.statements[1], kRoleEdges);
    ASSERT_EQ(s.users().Roles().size(), 2u);
    EXPECT_EQ(s.users().Roles()[0]->UserName, "reader");
    EXPECT_EQ(s.users().Roles()[1]->UserName, "writer");
}

// A refused probe ends the load at once, with no further statement and the list still marked as
// not loaded.
TEST(GrantsUserList, ReadsNothingWithoutAccessToTheUserTable)
{
    Scripted s(kModernMariaDB);
    s.answers[kProbe] = failure();
    s.users().Load();
    EXPECT_EQ(s.statements, Statements{kProbe});
    EXPECT_FALSE(s.users().Loaded());
}

// Here the probe passes and the user table fails. None of the grant tables is read then, as there
// are no accounts to attach their rows to.
TEST(GrantsUserList, FailedUserTableLeavesTheListEmptyAndNotLoaded)
{
    Scripted s(kModernMariaDB);
    s.answers[kUsers] = failure();
    s.users().Load();
    EXPECT_EQ(s.statements, (Statements{kProbe, kUsers}));
    EXPECT_EQ(s.users().Count(), 0u);
    EXPECT_FALSE(s.users().Loaded());
}

// A failure at one level stays at that level: the users and their table grants are loaded, while
// Databases reports itself as not loaded. That tells an unread level from one that was read and
// has no grants.
TEST(GrantsUserList, FailedLevelLeavesOnlyThatLevelOut)
{
    Scripted s(kModernMariaDB);
    answerGrantTables(s);
    s.answers[kDbs] = failure();
    s.users().Load();
    EXPECT_TRUE(s.users().Loaded());
    const TGrantsUser* any = s.users().Find("app", "%");
    EXPECT_FALSE(any->Databases.Loaded());
    EXPECT_TRUE(any->Tables.Loaded());
    EXPECT_EQ(any->Tables.Count(), 1u);
    EXPECT_TRUE(s.users().AvailableDatabasePrivileges().Empty());
}

// The statements of a load, by server version.
struct LoadCase {
    std::string version;
    Statements statements;
};
class GrantsLoadTest : public testing::TestWithParam<LoadCase> {};

// Compares the whole list of statements, so a query that is missing, extra or out of order fails
// the case. Routine grants are tied to 5.0.2, the same version from which their table is read.
TEST_P(GrantsLoadTest, ReadsTheGrantTablesOfTheVersion)
{
    Scripted s(GetParam().version);
    s.users().Load();
    EXPECT_EQ(s.statements, GetParam().statements);
    EXPECT_EQ(s.users().SupportsRoutineGrants(), s.session.CompareVersion("5.0.2") >= 0);
}

// Builds the expected tables_priv query. introducer is the character set prefix put before each
// member literal, empty on 4.1, and views adds the two view privileges that 5.0.1 brings.
std::string tableQuery(const std::string& introducer, bool views)
{
    // The caller puts the comma into column: flag("Select", "Select_priv,") with _utf8 gives
    // if(find_in_set(_utf8'Select', table_priv) > 0, 'Y', 'N') as Select_priv, with its comma. The
    // set column thus reads like the Y and N columns of the other tables.
    const auto flag = [&](const std::string& member, const std::string& column) {
        return "  if(find_in_set(" + introducer + "'" + member +
               "', table_priv) > 0, 'Y', 'N') as " + column;
    };
    std::vector<std::string> l{"select",
                               "  Host,",
                               "  Db,",
                               "  User,",
                               "  Table_name,",
                               flag("Select", "Select_priv,"),
                               flag("Insert", "Insert_priv,"),
                               flag("Update", "Update_priv,"),
                               flag("Delete", "Delete_priv,"),
                               flag("Create", "Create_priv,"),
                               flag("Drop", "Drop_priv,"),
                               flag("Grant", "Grant_priv,"),
                               flag("Index", "Index_priv,"),
                               flag("Alter", "Alter_priv,")};
    if (views) {
        l.push_back(flag("Create view", "Create_view_priv,"));
        l.push_back(flag("Show view", "Show_view_priv,"));
    }
    l.push_back(flag("References", "References_priv"));
    l.push_back("from");
    l.push_back("  mysql.tables_priv");
    const std::string text = lines(l);
    // The query itself does not end in a line break, so the two characters of the last CR LF are
    // cut off.
    return text.substr(0, text.size() - 2);
}

// This query has no _utf8 prefix, unlike the table query of the same versions. The type is read as
// it stands, and the load tells functions from procedures by it.
const std::string kRoutineQuery =
    "select\r\n  Host,\r\n  Db,\r\n  User,\r\n  Routine_name,\r\n  Routine_type,\r\n"
    "  if(find_in_set('Execute', proc_priv) > 0, 'Y', 'N') as Execute_priv,\r\n"
    "  if(find_in_set('Alter Routine', proc_priv) > 0, 'Y', 'N') as Alter_Routine_priv,\r\n"
    "  if(find_in_set('Grant', proc_priv) > 0, 'Y', 'N') as Grant_priv\r\n"
    "from\r\n  mysql.procs_priv";

// The versions sit at the points where the list changes: 5.0.0 adds the prefix, 5.0.1 the view
// privileges and 5.0.2 the routine query. MySQL 8 asks for the role edges between the probe and
// the user table, which MariaDB 10.11 does not.
INSTANTIATE_TEST_SUITE_P(
    Versions, GrantsLoadTest,
    testing::Values(
        LoadCase{"4.1.22-standard", {kProbe, kUsers, kDbs, tableQuery("", false)}},
        LoadCase{"5.0.0-alpha", {kProbe, kUsers, kDbs, tableQuery("_utf8", false)}},
        LoadCase{"5.0.1", {kProbe, kUsers, kDbs, tableQuery("_utf8", true)}},
        LoadCase{"5.0.2", {kProbe, kUsers, kDbs, tableQuery("_utf8", true), kRoutineQuery}},
        LoadCase{kModernMariaDB, {kProbe, kUsers, kDbs, tableQuery("_utf8", true), kRoutineQuery}},
        LoadCase{kMySQL8,
                 {kProbe, kRoleEdges, kUsers, kDbs, tableQuery("_utf8", true), kRoutineQuery}}));

// --- statements ---

// The account app@% with select and insert, a database grant on shop (select, grant option), a
// table grant on shop.orders (select, update) and a function grant on shop.total (execute).
struct Model {
    // Adds the account straight to the list, without a load, so no grant table needs an answer. A
    // case may still change the entries before it builds its script.
    explicit Model(const std::string& version)
        : s(version)
    {
        account = s.users().Add("app", "%", {0, 1}, "*HASH");
        db = account->Databases.Add("shop", {0, kDatabaseGrantOption});
        table = account->Tables.Add("shop", "orders", {0, 2});
        routine = account->Routines.Add("shop", "total", true, {0});
    }
    TGrantsUserList& users() { return s.users(); }
    // The pointers below lead to entries of this session's user list, so they are good only as
    // long as s is.
    Scripted s;
    TGrantsUser* account;
    TGrantsDatabase* db;
    TGrantsTable* table;
    TGrantsRoutine* routine;
};

// build gets a fresh Model for version and returns a script; expected is its exact text, with an
// empty string where nothing has to be sent.
struct StatementCase {
    std::string name;
    std::string version;
    std::function<std::string(Model&)> build;
    std::string expected;
};
class GrantStatementTest : public testing::TestWithParam<StatementCase> {};

TEST_P(GrantStatementTest, WritesTheVersionsStatements)
{
    Model m(GetParam().version);
    EXPECT_EQ(GetParam().build(m), GetParam().expected);
}

// googletest accepts only letters, digits and underscores in these names and wants them unique
// within one suite instance. CreateWithPassword with 5.0.1 becomes CreateWithPassword_5_0_1, so a
// name may be used again in a list as long as the version differs.
std::string caseName(const testing::TestParamInfo<StatementCase>& info)
{
    std::string out = info.param.name + "_" + info.param.version;
    for (char& c : out) {
        // std::isalnum is undefined for negative values, which a plain char can have.
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return out;
}

// The same privileges that Model gives the account, so an alter case that passes them asks for no
// change in privileges.
const TGlobalPrivileges kSelectInsert{0, 1};

// Account scripts.
const std::vector<StatementCase> kAccountCases = {
    {"CreateWithPassword", "5.0.1",
     [](Model& m) { return m.users().GetCreateSQL("app", "%", kSelectInsert, "pw"); },
     lines({"insert", "  into mysql.user(", "    Host,", "    User,", "    Password,",
            "    select_priv,", "    insert_priv", "  )", "  values(", "    '%',", "    'app',",
            "    password('pw'),", "    'Y',", "    'Y'", "  );", "", "flush privileges"})},
    {"CreateBare", "5.0.1",
     [](Model& m) { return m.users().GetCreateSQL("app", "%", {}, std::nullopt); },
     lines({"insert", "  into mysql.user(", "    Host,", "    User", "  )", "  values(", "    '%',",
            "    'app'", "  );", "", "flush privileges"})},
    {"CreateWithPassword", "5.0.2",
     [](Model& m) { return m.users().GetCreateSQL("app", "%", kSelectInsert, "pw"); },
     lines({"create user 'app'@'%' identified by 'pw';", "", "grant ", "  select, ", "  insert",
            "on", "  *.*", "to", "  'app'@'%'"})},
    {"CreatePasswordOnly", "5.0.2",
     [](Model& m) { return m.users().GetCreateSQL("app", "%", {}, "pw"); },
     lines({"create user 'app'@'%' identified by 'pw';", ""})},
    {"CreateBare", "5.0.2",
     [](Model& m) { return m.users().GetCreateSQL("app", "%", {}, std::nullopt); },
     lines({"create user 'app'@'%';", ""})},
    {"CreateWithPassword", "5.7.5",
     [](Model& m) { return m.users().GetCreateSQL("app", "%", {0}, "pw"); },
     lines({"create user 'app'@'%' identified by 'pw';", "", "grant ", "  select", "on", "  *.*",
            "to", "  'app'@'%'"})},
    {"CreateWithPassword", "5.7.6",
     [](Model& m) { return m.users().GetCreateSQL("app", "%", {0}, "pw"); },
     lines({"create user 'app'@'%' identified by 'pw';", "", "grant ", "  select", "on", "  *.*",
            "to", "  'app'@'%'"})},
    {"CreateWithPassword", "10.1.48-MariaDB",
     [](Model& m) { return m.users().GetCreateSQL("app", "%", {0}, "pw"); },
     lines({"create user 'app'@'%' identified by 'pw';", "", "grant ", "  select", "on", "  *.*",
            "to", "  'app'@'%'"})},
    {"CreateWithPassword", kModernMariaDB,
     [](Model& m) { return m.users().GetCreateSQL("app", "%", {0}, ""); },
     lines({"create user 'app'@'%' identified by '';", "", "grant ", "  select", "on", "  *.*",
            "to", "  'app'@'%'"})},
    {"AlterNothing", "5.0.1",
     [](Model& m) {
         // Same name, host and privileges, and std::nullopt keeps the password, so no statement is
         // left and not even the flush is written.
         return m.users().GetAlterSQL(*m.account, "app", "%", kSelectInsert, std::nullopt);
     },
     ""},
    {"AlterNothing", "5.0.2",
     [](Model& m) {
         return m.users().GetAlterSQL(*m.account, "app", "%", kSelectInsert, std::nullopt);
     },
     ""},
    {"AlterAll", "5.0.1",
     [](Model& m) {
         // From {0, 1} to {1, 2}: select is set to N and update to Y, while insert is in both sets
         // and is not mentioned. The user name is part of the rows in the grant tables too, so db,
         // tables_priv and columns_priv are updated to follow it, each found by the old name and
         // host. The flush at the end makes the server read the edited tables.
         return m.users().GetAlterSQL(*m.account, "bob", "h", {1, 2}, "pw");
     },
     lines({"update mysql.user",
            "  set",
            "    User = 'bob',",
            "    Host = 'h',",
            "    Password = password('pw'),",
            "    select_priv = 'N',",
            "    update_priv = 'Y'",
            "  where",
            "    User = 'app' and",
            "    Host = '%';",
            "",
            "update",
            "  mysql.db",
            "set",
            "  User = 'bob',",
            "  Host = 'h'",
            "where",
            "  Host = '%' and",
            "  User = 'app';",
            "",
            "update",
            "  mysql.tables_priv",
            "set",
            "  User = 'bob',",
            "  Host = 'h'",
            "where",
            "  Host = '%' and",
            "  User = 'app';",
            "",
            "update",
            "  mysql.columns_priv",
            "set",
            "  User = 'bob',",
            "  Host = 'h'",
            "where",
            "  Host = '%' and",
            "  User = 'app';",
            "",
            "flush privileges"})},
    {"AlterPrivilegesOnly", "5.0.1",
     [](Model& m) { return m.users().GetAlterSQL(*m.account, "app", "%", {0}, std::nullopt); },
     lines({"update mysql.user", "  set", "    insert_priv = 'N'", "  where",
            "    User = 'app' and", "    Host = '%';", "", "flush privileges"})},
    {"AlterAll", "5.0.2",
     [](Model& m) {
         // The same change as statements. The rename comes last because the revoke, the grant and
         // the password statement before it still address 'app'@'%'.
         return m.users().GetAlterSQL(*m.account, "bob", "h", {1, 2}, "pw");
     },
     lines({"revoke ", "  select", "on", "  *.*", "from", "  'app'@'%';", "", "grant ", "  update",
            "on", "  *.*", "to", "  'app'@'%';", "", "set password for 'app'@'%' = password('pw');",
            "", "rename user 'app'@'%' to 'bob'@'h'"})},
    {"AlterEmptyPassword", "5.0.2",
     [](Model& m) { return m.users().GetAlterSQL(*m.account, "app", "%", kSelectInsert, ""); },
     lines({"set password for 'app'@'%' = password('');", ""})},
    {"AlterAll", kMySQL8,
     [](Model& m) {
         // MySQL 8 no longer has the password() function, so alter user takes the place of set
         // password; the order stays the same.
         return m.users().GetAlterSQL(*m.account, "bob", "h", {1, 2}, "pw");
     },
     lines({"revoke ", "  select", "on", "  *.*", "from", "  'app'@'%';", "", "grant ", "  update",
            "on", "  *.*", "to", "  'app'@'%';", "", "alter user 'app'@'%' identified by 'pw';", "",
            "rename user 'app'@'%' to 'bob'@'h'"})},
    {"AlterHostOnly", kModernMariaDB,
     [](Model& m) {
         return m.users().GetAlterSQL(*m.account, "app", "localhost", kSelectInsert, std::nullopt);
     },
     lines({"rename user 'app'@'%' to 'app'@'localhost'"})},
    {"Drop", "5.0.1", [](Model& m) { return m.users().GetDropSQL(*m.account); },
     lines({"delete",
            "  from",
            "    mysql.db",
            "  where",
            "    User = 'app' and",
            "    Host = '%';",
            "",
            "delete",
            "  from",
            "    mysql.tables_priv",
            "  where",
            "    User = 'app' and",
            "    Host = '%';",
            "",
            "delete",
            "  from",
            "    mysql.user",
            "  where",
            "    User = 'app' and",
            "    Host = '%';",
            "",
            "flush privileges"})},
    {"Drop", "5.0.2", [](Model& m) { return m.users().GetDropSQL(*m.account); },
     lines({"drop user 'app'@'%'"})},
};
INSTANTIATE_TEST_SUITE_P(Accounts, GrantStatementTest, testing::ValuesIn(kAccountCases), caseName);

// Authentication plugins: named where the server names them, kept on alter, never a bare word
// that is not a plugin name.
const std::vector<StatementCase> kPluginCases = {
    {"CreateVia", kModernMariaDB,
     [](Model& m) { return m.users().GetCreateSQL("app", "%", {}, "pw", "ed25519"); },
     lines({"create user 'app'@'%' identified via ed25519 using password('pw');", ""})},
    {"CreateSocketDropsThePassword", kModernMariaDB,
     [](Model& m) { return m.users().GetCreateSQL("app", "%", {}, "pw", "unix_socket"); },
     lines({"create user 'app'@'%' identified via unix_socket;", ""})},
    {"CreateWith", kMySQL8,
     [](Model& m) {
         // MySQL writes the plugin after identified with and the password after by, where MariaDB
         // writes identified via and using password(). The grant that follows is the same as
         // without a plugin.
         return m.users().GetCreateSQL("app", "%", {0}, "pw", "caching_sha2_password");
     },
     lines({"create user 'app'@'%' identified with caching_sha2_password by 'pw';", "", "grant ",
            "  select", "on", "  *.*", "to", "  'app'@'%'"})},
    {"CreateIgnoresThePluginBeforeItsTime", "10.3.39-MariaDB",
     [](Model& m) { return m.users().GetCreateSQL("app", "%", {}, "pw", "ed25519"); },
     lines({"create user 'app'@'%' identified by 'pw';", ""})},
    {"AlterPasswordKeepsThePlugin", kModernMariaDB,
     [](Model& m) {
         // The call names no plugin, yet the statement must carry the one the account already has,
         // so that a new password does not move it to another.
         m.account->Plugin = "ed25519";
         return m.users().GetAlterSQL(*m.account, "app", "%", kSelectInsert, "pw");
     },
     lines({"alter user 'app'@'%' identified via ed25519 using password('pw');", ""})},
    {"AlterPasswordKeepsThePlugin", kMySQL8,
     [](Model& m) {
         m.account->Plugin = "mysql_native_password";
         return m.users().GetAlterSQL(*m.account, "app", "%", kSelectInsert, "pw");
     },
     lines({"alter user 'app'@'%' identified with mysql_native_password by 'pw';", ""})},
    {"AlterPluginAlone", kModernMariaDB,
     [](Model& m) {
         // Only the plugin changes, from mysql_native_password to unix_socket, so there is no
         // password to write and the using part is left out.
         m.account->Plugin = "mysql_native_password";
         return m.users().GetAlterSQL(*m.account, "app", "%", kSelectInsert, std::nullopt,
                                      "unix_socket");
     },
     lines({"alter user 'app'@'%' identified via unix_socket;", ""})},
    {"AlterSamePluginNoPassword", kModernMariaDB,
     [](Model& m) {
         m.account->Plugin = "ed25519";
         return m.users().GetAlterSQL(*m.account, "app", "%", kSelectInsert, std::nullopt,
                                      "ed25519");
     },
     ""},
};
INSTANTIATE_TEST_SUITE_P(Plugins, GrantStatementTest, testing::ValuesIn(kPluginCases), caseName);

// Role grants: MariaDB names a role alone, MySQL with its host; no statement before roles exist.
const std::vector<StatementCase> kRoleCases = {
    {"GrantAndRevoke", kModernMariaDB,
     [](Model& m) {
         // Held are reader and auditor, wanted are auditor and writer: reader is revoked, writer
         // granted, and auditor, in both lists, is not touched. Revokes come before grants, with
         // one statement for a role.
         m.account->GrantedRoles = {{"reader", ""}, {"auditor", ""}};
         return m.users().GetRolesSQL(*m.account, {{"auditor", ""}, {"writer", ""}});
     },
     lines({"revoke 'reader' from 'app'@'%';", "grant 'writer' to 'app'@'%';"})},
    {"GrantAndRevoke", kMySQL8,
     [](Model& m) {
         // The second value of a role is its host. Where it is not empty it goes into the
         // statement, as in 'reader'@'%'.
         m.account->GrantedRoles = {{"reader", "%"}};
         return m.users().GetRolesSQL(*m.account, {{"writer", "%"}});
     },
     lines({"revoke 'reader'@'%' from 'app'@'%';", "grant 'writer'@'%' to 'app'@'%';"})},
    {"NewAccount", kModernMariaDB,
     [](Model& m) {
         // This overload takes a name and host instead of a loaded account. With no held roles to
         // compare against, it can only grant; the quote in the role name is escaped as in other
         // values.
         return m.users().GetRolesSQL("bob", "h", {{"o'ne", ""}});
     },
     lines({"grant 'o\\'ne' to 'bob'@'h';"})},
    {"CreateWithRole", kModernMariaDB,
     [](Model& m) {
         // The role is granted after create user, because the account has to exist by then. The
         // empty braces before the roles leave the plugin unnamed.
         return m.users().GetCreateSQL("bob", "h", {0}, "pw", {}, {{"one", ""}});
     },
     lines({"create user 'bob'@'h' identified by 'pw';", "", "grant ", "  select", "on", "  *.*",
            "to", "  'bob'@'h';", "", "grant 'one' to 'bob'@'h';"})},
    {"AlterRolesBeforeTheRename", kModernMariaDB,
     [](Model& m) {
         // The list is a local variable because GetAlterSQL takes its address. Like the other
         // changes, the role grant uses the old name and so has to stand before the rename.
         const TRoleNames roles{{"one", ""}};
         return m.users().GetAlterSQL(*m.account, "bob", "%", kSelectInsert, std::nullopt, {},
                                      &roles);
     },
     lines({"grant 'one' to 'app'@'%';", "rename user 'app'@'%' to 'bob'@'%'"})},
    {"NoRolesYet", "10.0.4-MariaDB",
     [](Model& m) {
         // Roles arrive in MariaDB with 10.0.5, one version later, so asking for one here gives an
         // empty script and no error.
         return m.users().GetRolesSQL("bob", "h", {{"one", ""}});
     },
     ""},
};
INSTANTIATE_TEST_SUITE_P(Roles, GrantStatementTest, testing::ValuesIn(kRoleCases), caseName);

struct RoleGrantCase {
    std::string version;
    std::string query;
    TScriptedResult rows;
    std::vector<std::pair<std::string, std::string>> held;
};
class RoleGrantLoadTest : public testing::TestWithParam<RoleGrantCase> {};

// app@% is added by hand, so the user table is not read. The second call must send nothing, which
// the single recorded statement shows, and must not add the roles twice.
TEST_P(RoleGrantLoadTest, ReadsTheRolesEachAccountHoldsOnce)
{
    Scripted s(GetParam().version);
    TGrantsUser* app = s.users().Add("app", "%", {}, "");
    s.answers[GetParam().query] = GetParam().rows;
    s.users().LoadRoleGrants();
    s.users().LoadRoleGrants();
    EXPECT_EQ(app->GrantedRoles, GetParam().held);
    EXPECT_EQ(s.statements, Statements{GetParam().query});
}

// Each answer has a row that does not belong to app@%: one is for root@localhost, the other for
// app at host h. User and host must both match, so those rows give no role. MariaDB's mapping has
// no role host, hence the empty second value.
INSTANTIATE_TEST_SUITE_P(
    Servers, RoleGrantLoadTest,
    testing::Values(
        RoleGrantCase{kModernMariaDB,
                      "select User, Host, Role from mysql.roles_mapping",
                      scriptedRows({"Host", "User", "Role", "Admin_option"},
                                   {{"%", "app", "reader", "N"}, {"localhost", "root", "x", "Y"}}),
                      {{"reader", ""}}},
        RoleGrantCase{kMySQL8,
                      "select from_user, from_host, to_user, to_host from mysql.role_edges",
                      scriptedRows({"FROM_USER", "FROM_HOST", "TO_USER", "TO_HOST"},
                                   {{"reader", "%", "app", "%"}, {"w", "%", "app", "h"}}),
                      {{"reader", "%"}}}));

// The plugin name goes into the statement without quotes, so it cannot be escaped like a value.
// Text that is not a plain name is refused with an exception before a script is returned.
TEST(GrantsStatements, RefusesAPluginThatIsNoName)
{
    Model m(kModernMariaDB);
    EXPECT_THROW(m.users().GetCreateSQL("app", "%", {}, "pw", "x; drop user root"),
                 std::invalid_argument);
}

struct SyntaxCase {
    std::string version;
    bool authPlugins;
    bool roles;
};
class GrantsSyntaxTest : public testing::TestWithParam<SyntaxCase> {};

TEST_P(GrantsSyntaxTest, PluginsAndRolesByVersion)
{
    Scripted s(GetParam().version);
    const TGrantsSyntax syntax = grantsSyntax(s.session);
    EXPECT_EQ(syntax.AuthPlugins, GetParam().authPlugins);
    EXPECT_EQ(syntax.Roles, GetParam().roles);
}

INSTANTIATE_TEST_SUITE_P(Versions, GrantsSyntaxTest,
                         testing::Values(SyntaxCase{"5.7.40", false, false},
                                         SyntaxCase{kMySQL8, true, true},
                                         SyntaxCase{"10.0.4-MariaDB", false, false},
                                         SyntaxCase{"10.0.5-MariaDB", false, true},
                                         SyntaxCase{"10.3.39-MariaDB", false, true},
                                         SyntaxCase{kModernMariaDB, true, true}));

constexpr const char* kPluginQuery = "select plugin_name from information_schema.plugins where "
                                     "plugin_type = 'AUTHENTICATION' and plugin_status = 'ACTIVE'";

struct PluginOfferCase {
    std::string version;
    std::vector<std::optional<std::string>> active;
    std::vector<std::string> offered;
};
class PluginOfferTest : public testing::TestWithParam<PluginOfferCase> {};

TEST_P(PluginOfferTest, OffersTheFlavoursActivePluginsInOrder)
{
    Scripted s(GetParam().version);
    std::vector<std::vector<std::optional<std::string>>> rows;
    for (const auto& name : GetParam().active)
        rows.push_back({name});
    s.answers[kPluginQuery] = scriptedRows({"plugin_name"}, rows);
    EXPECT_EQ(s.users().AuthenticationPlugins(), GetParam().offered);
    // The list is kept after the first call. The limit is at most one statement rather than
    // exactly one, because a server without plugin syntax need not be asked.
    s.users().AuthenticationPlugins();
    EXPECT_LE(s.statements.size(), 1u);
}

// The offered order is fixed for a flavour and does not follow the server: ed25519 and unix_socket
// come first in one answer, but mysql_native_password leads the result. Active plugins such as
// mysql_old_password and sha256_password are left out, and a plugin that is offered must also be
// active. On 10.3.39 the result is empty in spite of an active unix_socket.
INSTANTIATE_TEST_SUITE_P(
    Servers, PluginOfferTest,
    testing::Values(PluginOfferCase{kModernMariaDB,
                                    {"unix_socket", "mysql_old_password", "mysql_native_password"},
                                    {"mysql_native_password", "unix_socket"}},
                    PluginOfferCase{kModernMariaDB,
                                    {"ed25519", "unix_socket", "mysql_native_password"},
                                    {"mysql_native_password", "ed25519", "unix_socket"}},
                    PluginOfferCase{
                        kMySQL8,
                        {"sha256_password", "mysql_native_password", "caching_sha2_password"},
                        {"caching_sha2_password", "mysql_native_password"}},
                    PluginOfferCase{"8.4.0", {"caching_sha2_password"}, {"caching_sha2_password"}},
                    PluginOfferCase{"10.3.39-MariaDB", {"unix_socket"}, {}}));

// A role is left out of Count() but is not lost: Roles() holds it with its privileges and the
// IsRole mark.
TEST(GrantsUserList, KeepsRolesApartAndReadsPlugins)
{
    Scripted s(kModernMariaDB);
    s.answers[kUsers] =
        scriptedRows({"Host", "User", "Select_priv", "authentication_string", "plugin", "is_role"},
                     {{"%", "app", "Y", "*HASH", "mysql_native_password", "N"},
                      {"", "editor", "Y", "", "", "Y"},
                      {"localhost", "root", "Y", "", "unix_socket", "N"}});
    s.users().Load();
    ASSERT_EQ(s.users().Count(), 2u);
    EXPECT_EQ(s.users().Find("app", "%")->Plugin, "mysql_native_password");
    EXPECT_EQ(s.users().Find("root", "localhost")->Plugin, "unix_socket");
    ASSERT_EQ(s.users().Roles().size(), 1u);
    EXPECT_EQ(s.users().Roles()[0]->UserName, "editor");
    EXPECT_TRUE(s.users().Roles()[0]->IsRole);
    EXPECT_TRUE(s.users().Roles()[0]->Privileges.Has(0));
}

// Both accounts give the same text a@b@localhost when name and host are joined, so comparing
// joined text would match both. The split has to be at the last @, since a user name may contain
// one. The server is asked once for the two checks.
TEST(GrantsUserList, TellsTheSessionsOwnAccount)
{
    Scripted s(kModernMariaDB);
    s.answers["select current_user()"] = scriptedRows({"current_user()"}, {{"a@b@localhost"}});
    TGrantsUser* own = s.users().Add("a@b", "localhost", {}, "");
    TGrantsUser* other = s.users().Add("a", "b@localhost", {}, "");
    EXPECT_TRUE(s.users().IsSessionAccount(*own));
    EXPECT_FALSE(s.users().IsSessionAccount(*other));
    EXPECT_EQ(s.statements, Statements{"select current_user()"});
}

// Database-level scripts.
const std::vector<StatementCase> kDatabaseCases = {
    {"Create", "5.0.1",
     [](Model& m) {
         // Positions 0 and 16 are select and execute. The name is meant literally, so its
         // underscore gets a backslash, and the string literal doubles that backslash: my_db is
         // written as 'my\\_db'.
         return m.account->Databases.GetCreateSQL("my_db", {0, 16});
     },
     lines({"insert", "  into mysql.db(", "    Host,", "    User,", "    Db,", "    select_priv,",
            "    execute_priv", "  )", "  values(", "    '%',", "    'app',", "    'my\\\\_db',",
            "    'Y',", "    'Y'", "  );", "", "flush privileges"})},
    {"CreateEmpty", "5.0.1", [](Model& m) { return m.account->Databases.GetCreateSQL("d", {}); },
     lines({"insert", "  into mysql.db(", "    Host,", "    User,", "    Db", "  )", "  values(",
            "    '%',", "    'app',", "    'd'", "  );", "", "flush privileges"})},
    {"CreateEmpty", "5.0.2", [](Model& m) { return m.account->Databases.GetCreateSQL("d", {}); },
     ""},
    {"Create", "5.0.2",
     [](Model& m) {
         // In a grant the name stands between back-ticks, and the wildcards _ and % get a single
         // backslash each. The next case passes true as the last argument, which marks the name as
         // a pattern and leaves it as given.
         return m.account->Databases.GetCreateSQL("my_db%", {0, 16});
     },
     lines({"grant ", "  select, ", "  execute", "on", "  `my\\_db\\%`.*", "to", "  'app'@'%'"})},
    {"CreatePattern", "5.0.2",
     [](Model& m) { return m.account->Databases.GetCreateSQL("my_db%", {0}, true); },
     lines({"grant ", "  select", "on", "  `my_db%`.*", "to", "  'app'@'%'"})},
    {"Alter", "5.0.1",
     [](Model& m) {
         // Held are select and the grant option, wanted are select and insert. Only the two
         // columns that differ are set.
         return m.account->Databases.GetAlterSQL(*m.db, {0, 1});
     },
     lines({"update mysql.db", "  set", "    insert_priv = 'Y',", "    grant_priv = 'N'", "  where",
            "    User = 'app' and", "    Host = '%' and", "    Db = 'shop';", "",
            "flush privileges"})},
    {"AlterNothing", "5.0.1",
     [](Model& m) { return m.account->Databases.GetAlterSQL(*m.db, m.db->Privileges); }, ""},
    {"Alter", "5.0.2",
     [](Model& m) {
         // The same difference as two statements: the privilege to lose is revoked before the new
         // one is granted.
         return m.account->Databases.GetAlterSQL(*m.db, {0, 1});
     },
     lines({"revoke ", "  grant option", "on", "  `shop`.*", "from", "  'app'@'%';", "", "grant ",
            "  insert", "on", "  `shop`.*", "to", "  'app'@'%'"})},
    {"AlterNothing", "5.0.2",
     [](Model& m) { return m.account->Databases.GetAlterSQL(*m.db, m.db->Privileges); }, ""},
    {"DropWithGrantOption", "5.0.2",
     [](Model& m) { return m.account->Databases.GetDropSQL(*m.db); },
     lines({"revoke all privileges on `shop`.* from 'app'@'%';",
            "revoke grant option on `shop`.* from 'app'@'%';"})},
    {"Drop", "5.0.2",
     [](Model& m) {
         // Revoking all privileges does not take the grant option away, which is why the case
         // above needs a second statement. Without that option in the set, one statement is
         // enough.
         m.db->Privileges = {0};
         return m.account->Databases.GetDropSQL(*m.db);
     },
     lines({"revoke all privileges on `shop`.* from 'app'@'%'"})},
    {"Drop", "5.0.1", [](Model& m) { return m.account->Databases.GetDropSQL(*m.db); },
     lines({"delete", "  from", "    mysql.db", "  where", "    User = 'app' and",
            "    Host = '%' and", "    Db = 'shop';", "", "flush privileges"})},
};
INSTANTIATE_TEST_SUITE_P(Databases, GrantStatementTest, testing::ValuesIn(kDatabaseCases),
                         caseName);

// Table- and routine-level scripts: the object kind word from 5.0.6 on.
const std::vector<StatementCase> kObjectCases = {
    {"CreateTable", "5.0.1",
     [](Model& m) {
         // tables_priv keeps the privileges of a table as one set value, not as a column for each,
         // so {0, 10} is written as the text Select,Create view. For the same reason an alter at
         // this version writes the whole wanted set instead of a difference.
         return m.account->Tables.GetCreateSQL("shop", "orders", {0, 10});
     },
     lines({"insert", "  into mysql.tables_priv(", "    Host,", "    User,", "    Db,",
            "    Table_name,", "    Table_priv", "  )", "  values(", "    '%',", "    'app',",
            "    'shop',", "    'orders',", "    'Select,Create view'", "  );", "",
            "flush privileges"})},
    {"CreateTable", "5.0.5",
     [](Model& m) {
         return m.account->Tables.GetCreateSQL("shop", "orders", {0, 10});
     },
     lines({"grant ", "  select, ", "  create view", "on", "  `shop`.`orders`", "to",
            "  'app'@'%'"})},
    {"CreateTable", "5.0.6",
     [](Model& m) {
         // From here on the word table stands before the name, and the same goes for revokes.
         return m.account->Tables.GetCreateSQL("shop", "orders", {0, 10});
     },
     lines({"grant ", "  select, ", "  create view", "on", "  table `shop`.`orders`", "to",
            "  'app'@'%'"})},
    {"CreateTableEmpty", "5.0.6",
     [](Model& m) { return m.account->Tables.GetCreateSQL("shop", "orders", {}); }, ""},
    {"AlterTable", "5.0.1",
     [](Model& m) { return m.account->Tables.GetAlterSQL(*m.table, m.table->Privileges); },
     lines({"update mysql.tables_priv", "  set", "    Table_priv = 'Select,Update'", "  where",
            "    User = 'app' and", "    Host = '%' and", "    Db = 'shop' and",
            "    Table_name = 'orders';", "", "flush privileges"})},
    {"AlterTable", "5.0.6",
     [](Model& m) {
         // From {0, 2} to {2, 3}: select goes, delete comes, and update is in both and stays out
         // of the script.
         return m.account->Tables.GetAlterSQL(*m.table, {2, 3});
     },
     lines({"revoke ", "  select", "on", "  table `shop`.`orders`", "from", "  'app'@'%';", "",
            "grant ", "  delete", "on", "  table `shop`.`orders`", "to", "  'app'@'%'"})},
    {"DropTable", "5.0.5",
     [](Model& m) {
         m.table->Privileges.Include(kTableGrantOption);
         return m.account->Tables.GetDropSQL(*m.table);
     },
     lines({"revoke all privileges on `shop`.`orders` from 'app'@'%';",
            "revoke grant option on `shop`.`orders` from 'app'@'%';"})},
    {"DropTable", "5.0.6", [](Model& m) { return m.account->Tables.GetDropSQL(*m.table); },
     lines({"revoke all privileges on table `shop`.`orders` from 'app'@'%'"})},
    {"DropTable", "5.0.1", [](Model& m) { return m.account->Tables.GetDropSQL(*m.table); },
     lines({"delete", "  from", "    mysql.tables_priv", "  where", "    User = 'app' and",
            "    Host = '%' and", "    Db = 'shop' and", "    Table_name = 'orders';", "",
            "flush privileges"})},
    {"CreateProcedure", "5.0.5",
     [](Model& m) {
         return m.account->Routines.GetCreateSQL("shop", "restock", {0, 1}, false);
     },
     lines({"grant ", "  execute, ", "  alter routine", "on", "  `shop`.`restock`", "to",
            "  'app'@'%'"})},
    {"CreateProcedure", "5.0.6",
     [](Model& m) {
         return m.account->Routines.GetCreateSQL("shop", "restock", {0, 1}, false);
     },
     lines({"grant ", "  execute, ", "  alter routine", "on", "  procedure `shop`.`restock`", "to",
            "  'app'@'%'"})},
    {"CreateFunction", "5.0.6",
     [](Model& m) { return m.account->Routines.GetCreateSQL("shop", "total", {2}, true); },
     lines({"grant ", "  grant option", "on", "  function `shop`.`total`", "to", "  'app'@'%'"})},
    {"AlterFunction", kModernMariaDB,
     [](Model& m) { return m.account->Routines.GetAlterSQL(*m.routine, {1}); },
     lines({"revoke ", "  execute", "on", "  function `shop`.`total`", "from", "  'app'@'%';", "",
            "grant ", "  alter routine", "on", "  function `shop`.`total`", "to", "  'app'@'%'"})},
    {"DropFunction", "5.0.6",
     [](Model& m) {
         // As for tables, the grant option takes a revoke of its own, with the kind word in both
         // statements.
         m.routine->Privileges.Include(kRoutineGrantOption);
         return m.account->Routines.GetDropSQL(*m.routine);
     },
     lines({"revoke all privileges on function `shop`.`total` from 'app'@'%';",
            "revoke grant option on function `shop`.`total` from 'app'@'%';"})},
};
INSTANTIATE_TEST_SUITE_P(Objects, GrantStatementTest, testing::ValuesIn(kObjectCases), caseName);

// Names with quotes, backslashes and back-ticks: values escaped, back-ticks doubled.
const std::vector<StatementCase> kEscapeCases = {
    {"Create", "5.0.2",
     [](Model& m) { return m.users().GetCreateSQL("o'b\\r", "h\"`", {}, "p'\\w"); },
     lines({"create user 'o\\'b\\\\r'@'h\\\"`' identified by 'p\\'\\\\w';", ""})},
    {"Create", "5.0.1", [](Model& m) { return m.users().GetCreateSQL("o'b", "%", {}, "p'w"); },
     lines({"insert", "  into mysql.user(", "    Host,", "    User,", "    Password", "  )",
            "  values(", "    '%',", "    'o\\'b',", "    password('p\\'w')", "  );", "",
            "flush privileges"})},
    {"Rename", "5.0.2",
     [](Model& m) {
         // The new name is a, a backslash and a quote. Each of the last two gets a backslash of
         // its own in the literal, which makes 'a\\\''.
         return m.users().GetAlterSQL(*m.account, "a\\'", "%", kSelectInsert, std::nullopt);
     },
     lines({"rename user 'app'@'%' to 'a\\\\\\''@'%'"})},
    {"DatabaseGrant", "5.0.2",
     [](Model& m) {
         // Two kinds of quoting meet here: in the database name the back-tick is doubled, the
         // quote stays and the backslash is escaped for the pattern, while the account name is a
         // string in which the quote gets a backslash.
         TGrantsUser* u = m.users().Add("o'b", "%", {}, "");
         return u->Databases.GetCreateSQL("d`b'\\", {0});
     },
     lines({"grant ", "  select", "on", "  `d``b'\\\\`.*", "to", "  'o\\'b'@'%'"})},
    {"DatabaseGrant", "5.0.1",
     [](Model& m) {
         // Add takes the name as the grant table stores it, with the underscore already escaped.
         // It is therefore only quoted as a string, and no second wildcard escape is added.
         TGrantsUser* u = m.users().Add("o'b", "%", {}, "");
         return u->Databases.GetDropSQL(*u->Databases.Add("d'b\\_x", {}));
     },
     lines({"delete", "  from", "    mysql.db", "  where", "    User = 'o\\'b' and",
            "    Host = '%' and", "    Db = 'd\\'b\\\\_x';", "", "flush privileges"})},
    {"TableGrant", "5.0.6",
     [](Model& m) { return m.account->Tables.GetCreateSQL("d`b", "t`1'", {0}); },
     lines({"grant ", "  select", "on", "  table `d``b`.`t``1'`", "to", "  'app'@'%'"})},
    {"RoutineGrant", "5.0.6",
     [](Model& m) {
         // A back-tick at the end of a name is doubled and then followed by the closing one, so
         // both names here end in three back-ticks.
         TGrantsUser* u = m.users().Add("x\\", "h'", {}, "");
         return u->Routines.GetDropSQL(*u->Routines.Add("d`", "r`", false, {0}));
     },
     lines({"revoke all privileges on procedure `d```.`r``` from 'x\\\\'@'h\\''"})},
};
INSTANTIATE_TEST_SUITE_P(Escaping, GrantStatementTest, testing::ValuesIn(kEscapeCases), caseName);

} // namespace
