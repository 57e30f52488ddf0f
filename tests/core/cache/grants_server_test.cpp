/*
 * Runs the generated account and grant scripts on a live server and checks the result twice: by
 * loading the grant tables again and by logging in as the account. The schema is made once for the
 * suite, while each test gets its own session and has its accounts dropped afterwards. A typical
 * step builds a script from the loaded model, passes it to run, calls reload and takes the account
 * from there anew.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/grants_users.h"
#include "core/cache/sql_names.h"
#include "core/sql/value_format.h"
#include "tests/core/support/test_server.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The underscores matter: in a database grant they are wildcards, so this name shows whether they
// are escaped.
constexpr const char* kDb = "tessaly_grants_db";
constexpr const char* kUser = "tessaly_grants_u";
constexpr const char* kRenamed = "tessaly_grants_v";
// A user name and a password with a quote, a backslash and a back-tick.
constexpr const char* kOddUser = "tessaly_grants_o'b\\`";
// The semicolon would end the statement early if the quote before it were not escaped.
constexpr const char* kOddPassword = "p'w\\\"`;--";

// Covers both hosts because the first test moves its account from % to 127.0.0.1. With if exists
// it can run before the suite, and after a test in which the accounts were never made or are
// already dropped.
void dropAccounts()
{
    for (const char* user : {kUser, kRenamed, kOddUser}) {
        for (const char* host : {"%", "127.0.0.1"})
            adminExecute("drop user if exists '" + EscapeSQLString(user) + "'@'" + host + "'");
    }
}

class GrantsServerTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Removes accounts that an interrupted run may have left, since creating them again would
        // fail.
        dropAccounts();
        recreateTestDatabase(kDb);
        const std::string db = quoteName(kDb);
        adminExecute("create table " + db + ".t1 (id int primary key, v int)");
        adminExecute("insert into " + db + ".t1 values (1, 10)");
        adminExecute("create procedure " + db + ".p1() select 1");
        adminExecute("create function " + db + ".f1() returns int deterministic return 7");
    }
    static void TearDownTestSuite() { adminExecute("drop database if exists " + quoteName(kDb)); }

    void SetUp() override
    {
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
    }
    // googletest calls this after a failed assertion too, so one test's accounts do not reach the
    // next.
    void TearDown() override { dropAccounts(); }

    // Runs `sql` and fails the test on any failed statement of it.
    void run(const std::string& sql)
    {
        // An empty script means there was nothing to change, which counts as a failure here. The
        // assertion leaves run only, not the calling test.
        ASSERT_FALSE(sql.empty());
        std::vector<std::string> failures;
        // The script may hold several statements, so errors are gathered one by one as they are
        // logged. The listener refers to failures, which is declared first and therefore outlives
        // it.
        const TSessionSubscription listener =
            session.Subscribe({.onStatement = [&](const TQueryLogItem& item, double) {
                if (item.Error.Number != 0)
                    failures.push_back(item.Text + ": " + item.Error.Message);
            }});
        session.Execute(sql);
        EXPECT_TRUE(failures.empty()) << failures.front() << "\nin\n" << sql;
    }

    // Empties the list before loading, because Load on a loaded list reads nothing. Callers use
    // the returned account from then on instead of pointers taken earlier; null means the list has
    // no such account.
    TGrantsUser* reload(const std::string& user, const std::string& host)
    {
        session.Users->Reset();
        session.Users->Load();
        EXPECT_TRUE(session.Users->Loaded());
        return session.Users->Find(user, host);
    }

    // Connects as `user` with `password` and reads t1; the error of the first failure.
    static int logIn(const std::string& user, const std::string& password)
    {
        TCacheConnection other;
        TConnectParams params = testServerParams();
        params.user = user;
        params.password = password;
        TMySQLError error;
        other.Connect(params, false, "", error);
        if (error.Number != 0)
            return error.Number;
        TQueryResult result;
        other.OpenQuery("select v from " + quoteName(kDb, "t1"), result);
        const int number = result.LogItem.Error.Number;
        FreeResult(result);
        return number;
    }

    // A count other than one row gives a text that cannot be taken for a Y or N flag.
    std::string mysqlDbFlag(const std::string& user, const std::string& column)
    {
        TQueryResult result;
        session.OpenQuery("select " + column + " from mysql.db where user = '" + user + "'",
                          result);
        std::string value = result.DataSet && result.DataSet->recordCount() == 1
                                ? result.DataSet->asString(column)
                                : "(no row)";
        FreeResult(result);
        return value;
    }

    TCacheConnection session;
};

TEST_F(GrantsServerTest, CreatesAltersRenamesAndDropsAnAccountWithGrantsAtEveryLevel)
{
    TGrantsUserList& users = *session.Users;
    users.Load();
    ASSERT_TRUE(users.SupportsRoutineGrants());
    EXPECT_TRUE(users.AvailableGlobalPrivileges() == TGlobalPrivileges::All());
    EXPECT_TRUE(users.AvailableTablePrivileges() == TTablePrivileges::All());
    const TGlobalPrivileges global{0, 8}; // select, process
    run(users.GetCreateSQL(kUser, "%", global, "first-pw"));

    TGrantsUser* account = reload(kUser, "%");
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->Privileges, global);
    EXPECT_FALSE(account->Password.empty());

    run(account->Databases.GetCreateSQL(kDb, {0, 1, kDatabaseGrantOption}));
    run(account->Tables.GetCreateSQL(kDb, "t1", {0, 2}));
    run(account->Routines.GetCreateSQL(kDb, "p1", {0}, false));
    run(account->Routines.GetCreateSQL(kDb, "f1", {0, kRoutineGrantOption}, true));
    // Privileges the database table does not list.
    adminExecute("grant event, trigger on `tessaly\\_grants\\_db`.* to '" + std::string(kUser) +
                 "'@'%'");

    account = reload(kUser, "%");
    ASSERT_NE(account, nullptr);
    ASSERT_EQ(account->Databases.Count(), 1u);
    TGrantsDatabase* db = account->Databases.Items(0);
    EXPECT_EQ(db->Name, "tessaly\\_grants\\_db"); // the wildcards were escaped
    EXPECT_EQ(db->DatabaseName(), kDb);
    EXPECT_FALSE(db->IsPattern());
    EXPECT_EQ(db->Privileges, (TDatabasePrivileges{0, 1, kDatabaseGrantOption}));
    ASSERT_NE(account->Tables.Find(kDb, "t1"), nullptr);
    EXPECT_EQ(account->Tables.Find(kDb, "t1")->Privileges, (TTablePrivileges{0, 2}));
    ASSERT_EQ(account->Routines.Count(), 2u);
    ASSERT_NE(account->Routines.Find(kDb, "p1", false), nullptr);
    ASSERT_NE(account->Routines.Find(kDb, "f1", true), nullptr);
    EXPECT_EQ(account->Routines.Find(kDb, "f1", true)->Privileges,
              (TRoutinePrivileges{0, kRoutineGrantOption}));
    EXPECT_EQ(logIn(kUser, "first-pw"), 0);

    // Alter every level, then the account itself (renamed last).
    run(account->Databases.GetAlterSQL(*db, {0, 3, kDatabaseGrantOption}));
    // Event and trigger were granted outside the model. They survive because the alter script
    // revokes and grants only the difference, here 1 out and 3 in, rather than starting from
    // nothing.
    EXPECT_EQ(mysqlDbFlag(kUser, "Event_priv"), "Y");
    EXPECT_EQ(mysqlDbFlag(kUser, "Trigger_priv"), "Y");
    run(account->Tables.GetAlterSQL(*account->Tables.Find(kDb, "t1"), {0, 3}));
    run(account->Routines.GetAlterSQL(*account->Routines.Find(kDb, "p1", false), {0, 1}));
    // One script changes the privileges from {0, 8} to {0, 6}, the password, the name and the
    // host. It runs after the object-level scripts, which still address the account by its old
    // name.
    run(users.GetAlterSQL(*account, kRenamed, "127.0.0.1", {0, 6}, "second-pw"));

    EXPECT_EQ(reload(kUser, "%"), nullptr);
    account = reload(kRenamed, "127.0.0.1");
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->Privileges, (TGlobalPrivileges{0, 6}));
    ASSERT_EQ(account->Databases.Count(), 1u);
    EXPECT_EQ(account->Databases.Items(0)->Privileges,
              (TDatabasePrivileges{0, 3, kDatabaseGrantOption}));
    EXPECT_EQ(account->Tables.Find(kDb, "t1")->Privileges, (TTablePrivileges{0, 3}));
    EXPECT_EQ(account->Routines.Find(kDb, "p1", false)->Privileges, (TRoutinePrivileges{0, 1}));
    EXPECT_EQ(logIn(kRenamed, "second-pw"), 0);
    EXPECT_EQ(logIn(kRenamed, "first-pw"), 1045);

    // Drop the grants of every level (grant option on its own), then the account.
    run(account->Databases.GetDropSQL(*account->Databases.Items(0)));
    run(account->Tables.GetDropSQL(*account->Tables.Find(kDb, "t1")));
    for (const auto& routine : account->Routines)
        run(account->Routines.GetDropSQL(*routine));
    account = reload(kRenamed, "127.0.0.1");
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->Databases.Count(), 0u);
    EXPECT_EQ(account->Tables.Count(), 0u);
    EXPECT_EQ(account->Routines.Count(), 0u);

    run(users.GetDropSQL(*account));
    EXPECT_EQ(reload(kRenamed, "127.0.0.1"), nullptr);
    EXPECT_EQ(logIn(kRenamed, "second-pw"), 1045);
}

// With no global privileges there is no grant statement to follow, so the password has to come
// from the create statement alone. The account then gets one table grant, which logIn needs to
// read t1.
TEST_F(GrantsServerTest, KeepsThePasswordOfAnAccountWithoutGlobalPrivilegesAndOddNames)
{
    TGrantsUserList& users = *session.Users;
    run(users.GetCreateSQL(kOddUser, "%", {}, kOddPassword));
    TGrantsUser* account = reload(kOddUser, "%");
    ASSERT_NE(account, nullptr);
    EXPECT_TRUE(account->Privileges.Empty());
    run(account->Tables.GetCreateSQL(kDb, "t1", {0}));
    EXPECT_EQ(logIn(kOddUser, kOddPassword), 0);
    // The start of the password is refused, so the characters after it were stored too.
    EXPECT_EQ(logIn(kOddUser, "p'w"), 1045);

    // The query log shows no password.
    bool masked = false;
    for (size_t i = 0; i < session.Log.Count(); ++i) {
        const std::string& text = session.Log.Items(i)->Text;
        // Looks for the password in its escaped form, as it would stand in a statement. The masked
        // flag makes sure that such a statement was logged at all.
        EXPECT_EQ(text.find("p\\'w"), std::string::npos) << text;
        masked = masked || text.find("identified by '********'") != std::string::npos;
    }
    EXPECT_TRUE(masked);

    // An empty string sets an empty password; leaving the password alone takes std::nullopt.
    run(users.GetAlterSQL(*account, kOddUser, "%", {}, ""));
    EXPECT_EQ(logIn(kOddUser, ""), 0);
    run(users.GetDropSQL(*reload(kOddUser, "%")));
    EXPECT_EQ(reload(kOddUser, "%"), nullptr);
}

TEST_F(GrantsServerTest, KeepsTheAccountsPluginWhenThePasswordChanges)
{
    // Installed already when another test ran first; that failure does not matter.
    session.Execute("install soname 'auth_ed25519'");
    TGrantsUserList& users = *session.Users;
    users.Reset();
    const std::vector<std::string>& plugins = users.AuthenticationPlugins();
    ASSERT_NE(std::find(plugins.begin(), plugins.end(), "ed25519"), plugins.end());
    run(users.GetCreateSQL(kUser, "%", {0}, "ed-pw", "ed25519"));
    TGrantsUser* account = reload(kUser, "%");
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->Plugin, "ed25519");
    EXPECT_EQ(logIn(kUser, "ed-pw"), 0);

    // No plugin is passed, so the one read into the account by reload decides how the new password
    // is stored.
    run(users.GetAlterSQL(*account, kUser, "%", {0}, "new-pw"));
    account = reload(kUser, "%");
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->Plugin, "ed25519");
    EXPECT_EQ(logIn(kUser, "new-pw"), 0);
    EXPECT_EQ(logIn(kUser, "ed-pw"), 1045);
}

} // namespace
