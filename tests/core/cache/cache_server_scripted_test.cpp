/*
 * Checks which SQL the server cache sends for each server version, and when it sends none, without
 * needing a live server. A scripted session takes a version string, returns prepared answers and
 * records the statements it is given; a test calls load methods on it and compares the record. An
 * answer has to be set before the load that asks for it, because a caching session does not read a
 * loaded list again until it is reset. Further tests look at what the cache makes of an answer:
 * the InnoDB status text, whether a thread is busy, and what is left after a refused statement.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/cache_server.h"
#include "tests/core/support/scripted_session.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Statements = std::vector<std::string>;

// The aliases give the columns the names that "show character set" uses, so code reading the rows
// needs no version check. The tests compare the exact text, spaces and case included.
constexpr const char* kCharsetsSQL =
    "select character_set_name as `charset`, default_collate_name as `default collation`, "
    "description, maxlen from information_schema.character_sets";
constexpr const char* kCollationsSQL =
    "select collation_name as `collation`, character_set_name as `charset`, id, "
    "is_default as `default`, is_compiled as `compiled`, sortlen "
    "from information_schema.collations";
// Used where one collation can apply to several character sets. The applicability table has one
// row per pair, so the full name, id and default flag come from there, while compiled and sortlen
// exist only in the collations table and are joined by the short name.
constexpr const char* kCollationsByApplicabilitySQL =
    "select a.full_collation_name as `collation`, a.character_set_name as `charset`, a.id, "
    "a.is_default as `default`, c.is_compiled as `compiled`, c.sortlen "
    "from information_schema.collation_character_set_applicability a "
    "join information_schema.collations c on c.collation_name = a.collation_name";

// A scripted session, caching like every connected one, with its statements cleared.
class CachingSession : public TScriptedSession {
public:
    explicit CachingSession(const std::string& version)
        : TScriptedSession(version)
    {
        // Drops whatever the base constructor recorded, so that the expected lists and counts
        // start at the first load of a test.
        statements.clear();
    }
    TCacheServer& server() { return *session.Server; }
};

// One row of the version table. The statements are the complete expected list in order, and an
// empty list means that the load must send nothing on that version.
struct SwitchCase {
    const char* label;
    const char* version;
    std::function<void(TCacheServer&)> load;
    Statements statements;
};
class ServerVersionSwitch : public testing::TestWithParam<SwitchCase> {};

// Names the test instance. GoogleTest accepts only letters, digits and underscores here and needs
// the names in a suite to be unique, so a new label has to keep to that.
std::string caseLabel(const testing::TestParamInfo<SwitchCase>& info)
{
    return info.param.label;
}

// Three calls, two statements: the repeated global load is served from memory, and the change to
// session scope forces a new read.
void variablesThenOtherScope(TCacheServer& s)
{
    s.LoadVariables(false);
    s.LoadVariables(false);
    s.LoadVariables(true);
}
// The repeat is in the session scope this time. On 5.0.45 the change of scope costs a second
// statement; on 4.1.22 both scopes share "show status", so all three calls together send it once.
void statusThenOtherScope(TCacheServer& s)
{
    s.LoadStatus(false);
    s.LoadStatus(true);
    s.LoadStatus(true);
}
void engines(TCacheServer& s)
{
    s.LoadEngines();
}
void charsets(TCacheServer& s)
{
    s.LoadCharsets();
}
void collations(TCacheServer& s)
{
    s.LoadCollations();
}
void processes(TCacheServer& s)
{
    s.LoadProcesses();
}
void innoDBStatus(TCacheServer& s)
{
    s.LoadInnoDBStatus();
}

} // namespace

TEST_P(ServerVersionSwitch, SendsTheStatementOfTheVersion)
{
    CachingSession s(GetParam().version);
    GetParam().load(s.server());
    EXPECT_EQ(s.statements, GetParam().statements);
}

// Neighbouring versions pin the switch points: engines send nothing on 4.1.1, "show table types"
// on 4.1.2 and "show engines" on 5.0.0. The MariaDB pair 10.9.8 and 10.10.1 also shows that
// versions are compared by number, since as text "10.10.1" would sort before "10.9.8". Suffixes
// such as "-MariaDB-log" must not disturb the choice.
INSTANTIATE_TEST_SUITE_P(
    Loads, ServerVersionSwitch,
    testing::Values(
        SwitchCase{"Variables",
                   "4.0.27",
                   variablesThenOtherScope,
                   {"show global variables", "show session variables"}},
        SwitchCase{"StatusOneScope", "4.1.22-standard-log", statusThenOtherScope, {"show status"}},
        SwitchCase{"StatusScoped",
                   "5.0.45-community-nt",
                   statusThenOtherScope,
                   {"show global status", "show session status"}},
        SwitchCase{"EnginesNone", "4.1.1", engines, {}},
        SwitchCase{"EnginesTableTypes", "4.1.2", engines, {"show table types"}},
        SwitchCase{"EnginesShow", "5.0.0", engines, {"show engines"}},
        SwitchCase{"CharsetsNone", "4.0.27", charsets, {}},
        SwitchCase{"CharsetsShow", "5.0.96", charsets, {"show character set"}},
        SwitchCase{"CharsetsSchema", "5.1.0", charsets, {kCharsetsSQL}},
        SwitchCase{"CharsetsMariaDB", "11.4.2-MariaDB", charsets, {kCharsetsSQL}},
        SwitchCase{"CollationsNone", "4.0.27", collations, {}},
        SwitchCase{"CollationsShow", "4.1.0", collations, {"show collation"}},
        SwitchCase{"CollationsSchema", "5.1.0", collations, {kCollationsSQL}},
        SwitchCase{"CollationsMySQL8", "8.0.36", collations, {kCollationsSQL}},
        SwitchCase{"CollationsMariaDB109", "10.9.8-MariaDB", collations, {kCollationsSQL}},
        SwitchCase{"CollationsMariaDB1010",
                   "10.10.1-MariaDB",
                   collations,
                   {kCollationsByApplicabilitySQL}},
        SwitchCase{"CollationsMariaDB11",
                   "11.4.2-MariaDB-log",
                   collations,
                   {kCollationsByApplicabilitySQL}},
        SwitchCase{"Processes", "4.0.27", processes, {"show full processlist"}},
        SwitchCase{"InnoDBOld", "4.1.22", innoDBStatus, {"show innodb status"}},
        SwitchCase{"InnoDBEngine", "5.0.0", innoDBStatus, {"show engine innodb status"}}),
    caseLabel);

struct KillCase {
    const char* version;
    uint64_t id;
    const char* killConnection;
    const char* killQuery;
};
class KillStatements : public testing::TestWithParam<KillCase> {};

// Both methods only build text and need no loaded list, so nothing is sent and the plain scripted
// session is enough.
TEST_P(KillStatements, FollowTheVersion)
{
    TScriptedSession s(GetParam().version);
    EXPECT_EQ(s.session.Server->KillConnectionSQL(GetParam().id), GetParam().killConnection);
    EXPECT_EQ(s.session.Server->KillQuerySQL(GetParam().id), GetParam().killQuery);
}

// The word "connection" appears from the 5.0 case on, while "kill query" is the same in all three.
// The id 18446744073709551615 is the largest 64-bit unsigned value; formatted as a signed number
// it would come out as -1.
INSTANTIATE_TEST_SUITE_P(Versions, KillStatements,
                         testing::Values(KillCase{"5.0.45", 42, "kill connection 42",
                                                  "kill query 42"},
                                         KillCase{"4.1.22", 42, "kill 42", "kill query 42"},
                                         KillCase{"10.11.6-MariaDB", 18446744073709551615u,
                                                  "kill connection 18446744073709551615",
                                                  "kill query 18446744073709551615"}));

TEST(CacheServer, LoadedListsAreServedFromMemoryUntilTheirReset)
{
    CachingSession s("10.11.6-MariaDB");
    TCacheServer& server = s.server();
    // Two rounds of seven loads make 14 calls but only seven statements, because the second round
    // is served from memory.
    for (int round = 0; round < 2; ++round) {
        server.LoadVariables(true);
        server.LoadStatus(true);
        server.LoadEngines();
        server.LoadCharsets();
        server.LoadCollations();
        server.LoadProcesses();
        server.LoadInnoDBStatus();
    }
    EXPECT_EQ(s.statements.size(), 7u);
    EXPECT_TRUE(server.Variables() && server.Status() && server.Engines() && server.Charsets() &&
                server.Collations() && server.Processes());
    EXPECT_TRUE(server.InnoDBStatusLoaded());

    s.statements.clear();
    // Resetting one list must leave the others alone: after it "show engines" is sent again, while
    // the charsets are still in memory and add no statement.
    server.ResetEngines();
    EXPECT_EQ(server.Engines(), nullptr);
    server.LoadEngines();
    server.LoadCharsets();
    EXPECT_EQ(s.statements, Statements{"show engines"});

    // The full reset drops the six datasets and the InnoDB flag, so the accessors return null
    // until the next load. Pointers taken from them earlier must not be used after this.
    server.Reset();
    EXPECT_FALSE(server.Variables() || server.Status() || server.Engines() || server.Charsets() ||
                 server.Collations() || server.Processes());
    EXPECT_FALSE(server.InnoDBStatusLoaded());
    s.statements.clear();
    server.LoadProcesses();
    server.LoadInnoDBStatus();
    EXPECT_EQ(s.statements, (Statements{"show full processlist", "show engine innodb status"}));
}

TEST(CacheServer, RefreshCacheOfTheSessionResetsTheLists)
{
    CachingSession s("8.0.36");
    s.server().LoadProcesses();
    s.session.RefreshCache();
    EXPECT_EQ(s.server().Processes(), nullptr);
}

// Without caching, loads are not remembered: two reads of the process list and two of the InnoDB
// status make four statements, and the InnoDB status does not count as loaded even after it was
// read.
TEST(CacheServer, ASessionThatDoesNotCacheReadsEveryTime)
{
    // A session that never went through Connect: its connection is opened directly.
    TCacheConnection session;
    Statements statements;
    session.Connection->openScripted("10.11.6-MariaDB", [&](std::string_view sql) {
        statements.emplace_back(sql);
        return TScriptedResult{};
    });
    // Opening the connection may already have run statements through the callback; they must not
    // count towards the four.
    statements.clear();
    ASSERT_FALSE(session.IsCaching());
    session.Server->LoadProcesses();
    session.Server->LoadProcesses();
    session.Server->LoadInnoDBStatus();
    session.Server->LoadInnoDBStatus();
    EXPECT_EQ(statements.size(), 4u);
    EXPECT_FALSE(session.Server->InnoDBStatusLoaded());
}

// A refused statement leaves a dataset that exists but is not active, so callers have to test
// active() as well as null. The failure is remembered like a success: the second load sends
// nothing, and the count stays at one.
TEST(CacheServer, AFailedLoadKeepsAnInactiveDataset)
{
    CachingSession s("10.11.6-MariaDB");
    s.answers["show global variables"].error = MakeError(1227, "Access denied");
    s.server().LoadVariables(false);
    ASSERT_NE(s.server().Variables(), nullptr);
    EXPECT_FALSE(s.server().Variables()->active());
    s.server().LoadVariables(false);
    EXPECT_EQ(s.statements.size(), 1u);
}

struct InnoDBCase {
    const char* label;
    TScriptedResult answer;
    const char* text;
};
class InnoDBStatusText : public testing::TestWithParam<InnoDBCase> {};

// The text is found by the column name, as Status is third in one answer and alone in another. No
// rows and a refused statement both give an empty text, yet count as loaded, so only
// InnoDBStatusLoaded() tells an empty answer from no read at all.
TEST_P(InnoDBStatusText, IsTheStatusColumnOfTheFirstRow)
{
    CachingSession s("10.11.6-MariaDB");
    s.answers["show engine innodb status"] = GetParam().answer;
    s.server().LoadInnoDBStatus();
    EXPECT_EQ(s.server().InnoDBStatus(), GetParam().text);
    EXPECT_TRUE(s.server().InnoDBStatusLoaded());
    s.server().LoadInnoDBStatus();
    EXPECT_EQ(s.statements.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, InnoDBStatusText,
    testing::Values(
        InnoDBCase{"TypeNameStatus",
                   scriptedRows({"Type", "Name", "Status"}, {{"InnoDB", "", "MONITOR OUTPUT"}}),
                   "MONITOR OUTPUT"},
        InnoDBCase{"StatusOnly", scriptedRows({"Status"}, {{"MONITOR OUTPUT"}}), "MONITOR OUTPUT"},
        InnoDBCase{"NoRows", scriptedRows({"Type", "Name", "Status"}, {}), ""},
        InnoDBCase{"Failed", TScriptedResult{MakeError(1227, "Access denied"), {}, {}, 0}, ""}),
    [](const testing::TestParamInfo<InnoDBCase>& info) { return std::string(info.param.label); });

struct BusyCase {
    const char* label;
    uint64_t id;
    bool busy;
};
class ThreadBusy : public testing::TestWithParam<BusyCase> {};

TEST_P(ThreadBusy, IsTrueForAListedThreadThatIsNotSleeping)
{
    CachingSession s("10.11.6-MariaDB");
    // The Command column decides, trimmed and without regard to case, so " SLEEP " on thread 9
    // counts as sleeping. The state "User sleep" of thread 8 does not: that thread is running a
    // query.
    s.answers["show full processlist"] = scriptedRows(
        {"Id", "User", "Host", "db", "Command", "Time", "State", "Info"},
        {{"7", "app", "h", std::nullopt, "Sleep", "10", "", std::nullopt},
         {"8", "app", "h", "shop", "Query", "3", "User sleep", "select sleep(60)"},
         {"9", "app", "h", std::nullopt, " SLEEP ", "1", "", std::nullopt},
         {"10", "system user", "", std::nullopt, "Daemon", "0", "", std::nullopt},
         {"18446744073709551615", "app", "h", std::nullopt, "Execute", "0", "", std::nullopt}});
    EXPECT_FALSE(s.server().IsThreadBusy(GetParam().id)) << "before the load";
    s.server().LoadProcesses();
    // Puts the shared dataset on a known row. The lookup has to search the list without moving
    // that position, or other readers of the same dataset would lose their place.
    s.server().Processes()->moveTo(2);
    EXPECT_EQ(s.server().IsThreadBusy(GetParam().id), GetParam().busy);
    EXPECT_EQ(s.server().Processes()->recNo(), 2u);
}

// Id 1 is not in the list although 10 and 18446744073709551615 begin with it, so ids have to match
// as a whole. A thread that is not listed counts as not busy.
INSTANTIATE_TEST_SUITE_P(
    Threads, ThreadBusy,
    testing::Values(BusyCase{"Sleep", 7, false}, BusyCase{"Query", 8, true},
                    BusyCase{"SleepTrimmedAnyCase", 9, false}, BusyCase{"Daemon", 10, true},
                    BusyCase{"LargestId", 18446744073709551615u, true},
                    BusyCase{"NotListed", 99, false}, BusyCase{"PrefixOfAnId", 1, false}),
    [](const testing::TestParamInfo<BusyCase>& info) { return std::string(info.param.label); });

// The failed load leaves an inactive dataset without rows to search, and the answer is then false,
// as it is before a load.
TEST(CacheServer, ThreadIsNotBusyWhenTheProcessListFailed)
{
    CachingSession s("10.11.6-MariaDB");
    s.answers["show full processlist"].error = MakeError(1227, "Access denied");
    s.server().LoadProcesses();
    EXPECT_FALSE(s.server().IsThreadBusy(0));
}
