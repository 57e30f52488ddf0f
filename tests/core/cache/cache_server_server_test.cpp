/*
 * Runs the server cache against a live test server, to show that the statements it picks are
 * accepted there and return the columns its readers look up by name. The fixture connects a
 * session for each test; a test loads a list through the session's server object, reads the
 * dataset it returns and uses the session's log to see what was sent and what failed. The kill
 * tests open a second connection, run a long sleep on it in a worker thread, and end it from the
 * session. Thread states change with a delay, so they are polled, with the cached process list
 * reset before each read.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/cache_server.h"
#include "tests/core/support/test_server.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// GoogleTest builds a new fixture for each test, so lists loaded or session variables set in one
// test do not reach the next.
class ServerInfoTest : public testing::Test {
protected:
    void SetUp() override
    {
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // session without checking the connection again.
        ASSERT_EQ(error.Number, 0) << error.Message;
    }

    TCacheServer& server() { return *session.Server; }

    // The error of the last statement the session ran.
    int lastErrorNumber() const
    {
        // An empty log also gives 0, so a result of 0 alone does not show that a statement was
        // sent.
        return session.Log.Count() ? session.Log.Items(session.Log.Count() - 1)->Error.Number : 0;
    }

    // Reads the process list again until thread `id` is busy (true) or not (false); gives up
    // after a bounded number of reads.
    bool waitForThread(uint64_t id, bool busy)
    {
        // At most 1000 reads with 10 ms between them, so about ten seconds of waiting plus the
        // time of the reads.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            // Without the reset the load would be served from memory and each attempt would see
            // the first list again.
            server().ResetProcesses();
            server().LoadProcesses();
            // A thread missing from the list is not busy either, so waiting for false also
            // succeeds once the thread is gone. A test that needs to tell the two apart has to
            // search the list itself.
            if (server().IsThreadBusy(id) == busy)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // True once the thread `id` is inside its sleep. A "kill query" that arrives while the
    // statement is still starting is cleared by the server when the statement begins.
    bool waitForSleep(uint64_t id)
    {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            TQueryResult r;
            // Asks for the thread's state directly instead of using the cached list: a busy thread
            // has a statement, but only this state shows that it has reached the sleep.
            session.OpenQuery("select 1 from information_schema.processlist where id = " +
                                  std::to_string(id) + " and state = 'User sleep'",
                              r);
            if (r.DataSet && r.DataSet->recordCount() > 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    TCacheConnection session;
};

// Pairs a load with the accessor of its dataset, so that one test body covers all lists. The
// columns are names that have to be found; their order and any further columns are not checked.
struct LoadCase {
    const char* label;
    std::function<void(TCacheServer&)> load;
    std::function<TMyQuery*(const TCacheServer&)> list;
    std::vector<std::string> columns;
};
// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ServerLoad : public testing::WithParamInterface<LoadCase>, public ServerInfoTest {};

} // namespace

TEST_P(ServerLoad, ReadsRowsWithTheExpectedColumns)
{
    GetParam().load(server());
    EXPECT_EQ(lastErrorNumber(), 0);
    // The dataset belongs to the cache. The fatal checks below stop the test on a null or inactive
    // one before its rows are touched.
    TMyQuery* rows = GetParam().list(server());
    ASSERT_NE(rows, nullptr);
    ASSERT_TRUE(rows->active());
    EXPECT_GT(rows->recordCount(), 0u);
    for (const std::string& name : GetParam().columns)
        EXPECT_GE(rows->fieldIndex(name), 0) << name;

    // A statement sent by the second load would add an entry to the log, so an unchanged count
    // shows that the list came from memory.
    const size_t before = session.Log.Count();
    GetParam().load(server());
    EXPECT_EQ(session.Log.Count(), before) << "a loaded list is not read again";
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ServerLoad,
    testing::Values(LoadCase{"SessionVariables",
                             [](TCacheServer& s) { s.LoadVariables(true); },
                             [](const TCacheServer& s) { return s.Variables(); },
                             {"Variable_name", "Value"}},
                    LoadCase{"GlobalVariables",
                             [](TCacheServer& s) { s.LoadVariables(false); },
                             [](const TCacheServer& s) { return s.Variables(); },
                             {"Variable_name", "Value"}},
                    LoadCase{"SessionStatus",
                             [](TCacheServer& s) { s.LoadStatus(true); },
                             [](const TCacheServer& s) { return s.Status(); },
                             {"Variable_name", "Value"}},
                    LoadCase{"GlobalStatus",
                             [](TCacheServer& s) { s.LoadStatus(false); },
                             [](const TCacheServer& s) { return s.Status(); },
                             {"Variable_name", "Value"}},
                    LoadCase{"Engines",
                             [](TCacheServer& s) { s.LoadEngines(); },
                             [](const TCacheServer& s) { return s.Engines(); },
                             {"Engine", "Support", "Comment"}},
                    LoadCase{"Charsets",
                             [](TCacheServer& s) { s.LoadCharsets(); },
                             [](const TCacheServer& s) { return s.Charsets(); },
                             {"charset", "default collation", "description", "maxlen"}},
                    LoadCase{"Collations",
                             [](TCacheServer& s) { s.LoadCollations(); },
                             [](const TCacheServer& s) { return s.Collations(); },
                             {"collation", "charset", "id", "default", "compiled", "sortlen"}},
                    LoadCase{"Processes",
                             [](TCacheServer& s) { s.LoadProcesses(); },
                             [](const TCacheServer& s) { return s.Processes(); },
                             {"Id", "User", "Host", "db", "Command", "Time", "State", "Info"}}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.label); });

// The changed value exists only in this session, so it tells the two scopes apart: the session
// list shows 12345 and the global list the server's own setting. VariablesScope() returns true for
// session scope. The last check relies on the server's global wait_timeout not being 12345 too.
TEST_F(ServerInfoTest, VariablesFollowTheAskedScope)
{
    session.Execute("set session wait_timeout = 12345");
    // Asks for the dataset on each call instead of keeping a reference, as loading the other scope
    // may replace it. A missing variable gives an empty text.
    auto waitTimeout = [this] {
        TMyQuery& rows = *server().Variables();
        return rows.locate("Variable_name", "wait_timeout") ? rows.asString("Value") : "";
    };
    server().LoadVariables(true);
    EXPECT_TRUE(server().VariablesScope());
    EXPECT_EQ(waitTimeout(), "12345");
    server().LoadVariables(false);
    EXPECT_FALSE(server().VariablesScope());
    EXPECT_NE(waitTimeout(), "12345");
}

// Compares the complete list of names in order, which is stricter than the column check of the
// load test. It keeps the aliases of the information_schema queries in step with the "show" forms,
// whichever of them the connected version uses.
TEST_F(ServerInfoTest, CharsetsAndCollationsUseTheNamesOfTheShowStatements)
{
    server().LoadCharsets();
    server().LoadCollations();
    std::vector<std::string> names;
    for (const TFieldInfo& f : server().Charsets()->fields())
        names.push_back(f.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"charset", "default collation", "description", "maxlen"}));
    names.clear();
    for (const TFieldInfo& f : server().Collations()->fields())
        names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"collation", "charset", "id", "default", "compiled",
                                               "sortlen"}));
}

TEST_F(ServerInfoTest, EveryCollationNamesItsCharacterSet)
{
    server().LoadCharsets();
    server().LoadCollations();
    TMyQuery& collations = *server().Collations();
    ASSERT_TRUE(collations.active());

    // The first map leads from a collation to its character set, the second from a character set
    // to its default collation. A failed emplace or insert reveals a duplicate, because it leaves
    // the earlier entry in place and returns false in second.
    std::map<std::string, std::string> charsetOf;
    std::map<std::string, std::string> defaultOf;
    std::set<std::string> ids;
    for (collations.first(); !collations.eof(); collations.next()) {
        const std::string name = collations.asString("collation");
        const std::string charset = collations.asString("charset");
        EXPECT_FALSE(charset.empty()) << name;
        EXPECT_FALSE(collations.isNull("id")) << name;
        EXPECT_TRUE(ids.insert(collations.asString("id")).second) << "id of " << name;
        EXPECT_TRUE(charsetOf.emplace(name, charset).second) << "listed twice: " << name;
        if (collations.asString("default") == "Yes") {
            EXPECT_TRUE(defaultOf.emplace(charset, name).second) << "second default: " << name;
        }
    }

    // Each character set's default collation is listed with that set, as its default.
    TMyQuery& charsets = *server().Charsets();
    for (charsets.first(); !charsets.eof(); charsets.next()) {
        const std::string charset = charsets.asString("charset");
        const std::string collation = charsets.asString("default collation");
        // Looking up a missing key adds an empty text, so a collation that was not listed fails as
        // a mismatch here. The two checks cover both directions of the relation.
        EXPECT_EQ(charsetOf[collation], charset) << collation;
        EXPECT_EQ(defaultOf[charset], collation) << charset;
    }

    if (session.IsMariaDB() && session.CompareVersion("10.10.1") >= 0) {
        // Collations that apply to several character sets are listed once per set.
        EXPECT_EQ(charsetOf["utf8mb4_uca1400_ai_ci"], "utf8mb4");
        EXPECT_EQ(charsetOf["utf8mb3_uca1400_ai_ci"], "utf8mb3");
        EXPECT_EQ(charsetOf.count("uca1400_ai_ci"), 0u);
    }
}

TEST_F(ServerInfoTest, InnoDBStatusIsTheMonitorText)
{
    server().LoadInnoDBStatus();
    EXPECT_TRUE(server().InnoDBStatusLoaded());
    // Searches for a fixed part of the heading, because the rest of the text changes with each
    // read; a failure prints only the first 200 characters.
    EXPECT_NE(server().InnoDBStatus().find("INNODB MONITOR OUTPUT"), std::string::npos)
        << server().InnoDBStatus().substr(0, 200);
}

TEST_F(ServerInfoTest, OwnThreadIsBusyAndAnIdleOneIsNot)
{
    TMyConnection idle;
    ASSERT_EQ(idle.open(testServerParams()).Number, 0);
    // The server marks a thread idle just after it has answered, so the first list may still
    // show the idle connection's last statement.
    EXPECT_TRUE(waitForThread(idle.threadId(), false));
    // The list is read by the session's own thread while it runs "show full processlist".
    EXPECT_TRUE(server().IsThreadBusy(session.Connection->threadId()));
    EXPECT_FALSE(server().IsThreadBusy(0));
}

TEST_F(ServerInfoTest, KillQueryEndsTheRunningStatementOnly)
{
    TMyConnection victim;
    ASSERT_EQ(victim.open(testServerParams()).Number, 0);
    const uint64_t id = victim.threadId();
    TMyQuery query(&victim);
    TMySQLError result;
    // The statement blocks its caller for up to 600 seconds, so it needs a thread of its own. The
    // worker writes the result, and it must be read only after the join.
    std::thread worker([&] { result = query.execute("select sleep(600) as slept"); });
    ASSERT_TRUE(waitForThread(id, true)) << "the statement never ran";
    // Being busy is not enough for this kill, so the test also waits for the sleep itself; killed
    // too early, the statement would run its full time and hold up the join.
    ASSERT_TRUE(waitForSleep(id)) << "the statement never reached its sleep";

    EXPECT_EQ(session.Execute(server().KillQuerySQL(id)).Error.Number, 0);
    worker.join();
    // An interrupted sleep returns 1 (or the statement fails as interrupted); a full one 0.
    if (result.Number == 0) {
        ASSERT_EQ(query.recordCount(), 1u);
        EXPECT_EQ(query.asString("slept"), "1");
    } else {
        EXPECT_EQ(result.Number, 1317) << result.Message;
    }
    EXPECT_TRUE(waitForThread(id, false));
    // This is what separates the two kinds of kill: the same connection must still accept a
    // statement.
    EXPECT_EQ(victim.execute("do 1").Number, 0) << "the connection survives";
}

TEST_F(ServerInfoTest, KillConnectionEndsTheThread)
{
    TMyConnection victim;
    ASSERT_EQ(victim.open(testServerParams()).Number, 0);
    const uint64_t id = victim.threadId();
    TMySQLError result;
    std::thread worker([&] { result = victim.execute("do sleep(600)"); });
    ASSERT_TRUE(waitForThread(id, true)) << "the statement never ran";

    EXPECT_EQ(session.Execute(server().KillConnectionSQL(id)).Error.Number, 0);
    worker.join();
    // The number is left open, since the client may report a lost connection with different
    // errors; only success would be wrong.
    EXPECT_NE(result.Number, 0);

    // The killed thread leaves the list.
    bool gone = false;
    for (int attempt = 0; attempt < 1000 && !gone; ++attempt) {
        server().ResetProcesses();
        server().LoadProcesses();
        // Looks for the id itself, because IsThreadBusy would also be false for a thread that is
        // idle but still connected.
        gone = !server().Processes()->locate("Id", std::to_string(id));
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}
