// Triggers and routines keep the SQL mode, character settings and definer they were created
// under through a dump, a transfer and a backup.

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/sql_names.h"
#include "core/db/my_connection.h"
#include "core/db/my_query.h"
#include "core/dump/data_dump.h"
#include "tests/core/support/database_copy.h"
#include "tests/core/support/test_server.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Copies a trigger, a procedure and a function by each of the three copy kinds and checks that the
// settings stored with them survive. The suite creates the objects once, under a SQL mode,
// collation and definer of their own, and each test starts with a fresh target. One test copies
// with the tests' usual account and compares the objects' settings in information_schema on both
// sides. The other copies with an account limited to the target database and expects a refusal for
// each object.
constexpr const char* kSource = "tessaly_objset_src";
constexpr const char* kTarget = "tessaly_objset_dst";
constexpr const char* kDefiner = "`tessaly_objset_definer`@`%`";
constexpr const char* kRestorer = "tessaly_objset_restorer";

// Runs `statements` one after another on one root connection, so session settings carry over.
void runAsAdmin(const std::vector<std::string>& statements)
{
    // Session settings such as the default database, SQL mode and collation belong to a
    // connection, so the statements must share this one. The first failing statement ends the run,
    // since later ones build on it; the assertion leaves only this function, not its caller.
    TMyConnection connection;
    const TMySQLError open = connection.open(testServerParams());
    ASSERT_EQ(open.Number, 0) << open.Message;
    for (const std::string& sql : statements) {
        const TMySQLError error = connection.execute(sql);
        ASSERT_EQ(error.Number, 0) << error.Message << " in " << sql;
    }
}

// The settings and definer of every trigger and routine of `database`, one line each.
std::vector<std::string> objectSettings(TCacheConnection& session, const std::string& database)
{
    const std::string schema = quoteValue(session, database);
    TQueryResult result;
    // The schema name is used only as a filter and stays out of the lines, so the lists of two
    // databases can be equal. Ordering by type and then name gives the function f, the procedure p
    // and the trigger t_bi, in that order.
    session.OpenQuery(
        "select routine_type, routine_name, sql_mode, definer, character_set_client, "
        "collation_connection from information_schema.routines where routine_schema = " +
            schema +
            " union all select 'TRIGGER', trigger_name, sql_mode, definer, character_set_client, "
            "collation_connection from information_schema.triggers where trigger_schema = " +
            schema + " order by 1, 2",
        result);
    EXPECT_EQ(result.LogItem.Error.Number, 0) << result.LogItem.Error.Message;
    std::vector<std::string> out;
    if (const TMyQuery* rows = result.DataSet.get()) {
        for (size_t i = 0; i < rows->recordCount(); ++i) {
            std::string line;
            for (size_t c = 0; c < rows->fieldCount(); ++c)
                line += std::string(rows->rows().cell(i, c)) + " | ";
            out.push_back(line);
        }
    }
    return out;
}

// The list is loaded anew because the databases are recreated over other connections. Null is what
// callers test for when the database isn't found.
TCacheDatabase* findDatabase(TCacheConnection& session, const char* name)
{
    session.Databases->Reset();
    session.Databases->Load();
    return session.Databases->Find(name);
}

// The source: a table with a trigger, a procedure and a function, all created in a strict SQL
// mode, with a collation of the connection other than the run's, by another account.
class DumpObjectSettings : public testing::TestWithParam<TCopyKind> {
protected:
    static void SetUpTestSuite()
    {
        recreateTestDatabase(kSource);
        const std::string definer = kDefiner;
        // Order matters here: the account exists before objects name it as definer, `use` comes
        // before the unqualified names, and the mode and collation are set before the create
        // statements, because the server stores with each object the settings in force when it is
        // created. The object bodies are never run by these tests; only their stored settings
        // count.
        runAsAdmin(
            {"drop user if exists " + definer, "create user " + definer,
             "use " + quoteName(kSource), "create table t (a varchar(3)) engine=InnoDB",
             "set sql_mode = 'STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO'",
             "set names utf8mb4 collate utf8mb4_unicode_ci",
             "create definer=" + definer +
                 " trigger t_bi before insert on t for each row set new.a = left(new.a, 2)",
             "create definer=" + definer + " procedure p(v varchar(10)) insert into t values (v)",
             "create definer=" + definer +
                 " function f(v int) returns int deterministic return v div 0"});
    }
    static void TearDownTestSuite()
    {
        adminExecute("drop database if exists " + quoteName(kSource));
        adminExecute("drop database if exists " + quoteName(kTarget));
        adminExecute("drop user if exists " + std::string(kDefiner));
        // Only the second test creates this account, hence the `if exists`.
        adminExecute("drop user if exists " + std::string(kRestorer) + "@'%'");
    }

    void SetUp() override
    {
        TMySQLError error;
        m_session.Connect(testServerParams(), false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
        recreateTestDatabase(kTarget);
        m_source = findDatabase(m_session, kSource);
        ASSERT_NE(m_source, nullptr);
        m_selection = SelectWholeDatabase(*m_source);
    }

    // Copies the source into the target over `to`; what the copy left out or the target refused.
    std::vector<TDumpOmission> copy(TCopyKind how, TCacheConnection& to)
    {
        // The target is looked up through `to`, so the privileges of that connection decide what
        // the copy may create. When the lookup fails, the empty list returned looks like a copy
        // without failures; the expectation below is what fails the test.
        TCacheDatabase* target = findDatabase(to, kTarget);
        EXPECT_NE(target, nullptr);
        if (!target)
            return {};
        return copyDatabase(how, *m_source, m_selection, *target).Failures;
    }

    TCacheConnection m_session;
    TCacheDatabase* m_source = nullptr;
    TDumpSelection m_selection;
};

TEST_P(DumpObjectSettings, ObjectsKeepTheirSqlModeCharacterSettingsAndDefiner)
{
    TCacheConnection to;
    TMySQLError error;
    to.Connect(testServerParams(), false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    // Reads the SQL mode and collation of the copying session as one string, so that a single
    // comparison before and after the copy covers both.
    const auto settings = [&to] {
        TQueryResult result;
        to.OpenQuery("select concat(@@sql_mode, ' ', @@collation_connection)", result);
        return result.DataSet && result.DataSet->recordCount() == 1
                   ? std::string(result.DataSet->value(0))
                   : std::string("none");
    };
    const std::string before = settings();
    for (const TDumpOmission& o : copy(GetParam(), to))
        ADD_FAILURE() << o.Kind << " " << o.Name << ": " << o.Reason;
    const std::vector<std::string> source = objectSettings(m_session, kSource);
    // The count is asserted, not just expected: `front()` below needs a line to read, and two
    // empty lists would otherwise compare equal.
    ASSERT_EQ(source.size(), 3u);
    // Proves that the source really carries the unusual mode; without it, equal lists could just
    // mean that both sides have the server's default.
    EXPECT_NE(source.front().find("STRICT_ALL_TABLES"), std::string::npos) << source.front();
    EXPECT_EQ(objectSettings(m_session, kTarget), source);
    // The copying session is back in the settings it had.
    EXPECT_EQ(settings(), before);
}

// An account that may not create objects for another definer gets a failure for each of them.
TEST_P(DumpObjectSettings, ARestorerThatMayNotSetTheDefinerHearsOfEachObject)
{
    const std::string restorer = std::string(kRestorer) + "@'%'";
    // The test runs once for each copy kind, so the account may be left from the run before.
    adminExecute("drop user if exists " + restorer);
    adminExecute("create user " + restorer + " identified by 'pw'");
    // The rights cover the target database only. Creating an object there is allowed, but naming
    // another account as its definer needs a global privilege that this grant doesn't give.
    adminExecute("grant all on " + quoteName(kTarget) + ".* to " + restorer);
    TConnectParams params = testServerParams();
    params.user = kRestorer;
    params.password = "pw";
    TCacheConnection to;
    TMySQLError error;
    // Only the writing side uses the limited account; the source is still read through m_session.
    to.Connect(params, false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    std::vector<std::string> refused;
    for (const TDumpOmission& o : copy(GetParam(), to)) {
        // The server's refusal names the SUPER privilege, which tells these failures from others.
        // One is expected for each of f, p and t_bi.
        if (o.Reason.find("SUPER") != std::string::npos)
            refused.push_back(o.Name);
    }
    EXPECT_EQ(refused.size(), 3u);
    // A refused object must be absent altogether, not created with the restoring account as its
    // definer.
    EXPECT_TRUE(objectSettings(m_session, kTarget).empty());
}

INSTANTIATE_TEST_SUITE_P(Copies, DumpObjectSettings,
                         testing::Values(TCopyKind::Dump, TCopyKind::Backup, TCopyKind::Transfer),
                         [](const testing::TestParamInfo<TCopyKind>& info) {
                             return copyKindName(info.param);
                         });

} // namespace
