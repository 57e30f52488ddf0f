/*
 * Runs TCacheConnection against a live server and checks what a caller gets back: result rows, log
 * entries, listener calls and error texts. SessionTest connects a new session to a newly made
 * database for each test, so table names may repeat between tests. The tests for lost connections
 * kill the session by its server thread id, then compare what was reported with what the tables
 * hold. A changed threadId() shows that a new session was opened. Other tests cover connecting,
 * scripts with several statements, the log, SQL literals and handing listener calls to another
 * place.
 */
#include "core/cache/cache_connection.h"
#include "core/sql/value_format.h"
#include "tests/core/support/test_server.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

class SessionTest : public testing::Test {
protected:
    void SetUp() override
    {
        recreateTestDatabase("tessaly_session");
        TConnectParams p = testServerParams();
        // The database is part of the connect parameters, so short table names also work in a
        // session opened after a loss: RunsAtMostOnce finds `calls` that way.
        p.database = "tessaly_session";
        TMySQLError error;
        session.Connect(p, false, "", error);
        // Number 0 stands for no error throughout these tests. A fatal failure here makes
        // GoogleTest skip the test body, so no test runs on a session that did not open.
        ASSERT_EQ(error.Number, 0) << error.Message;
    }

    // Returns the first column of the first row as a number, so the query should be a count or a
    // numeric constant. No rows give -1, which no count can equal. This goes through the session
    // under test and so also shows that it still works.
    int64_t countRows(const std::string& sql)
    {
        TQueryResult r;
        session.OpenQuery(sql, r);
        EXPECT_EQ(r.LogItem.Error.Number, 0) << r.LogItem.Error.Message;
        return r.DataSet->recordCount() ? std::stoll(std::string(r.DataSet->value(0))) : -1;
    }

    TCacheConnection session;
};

// Kills connection `id` from a second connection once a statement of it sleeps.
std::thread killWhenSleeping(uint64_t id)
{
    // The thread opens its own connection, since the session is busy with the sleeping statement.
    // The caller must run a statement that sleeps and then join the thread.
    return std::thread([id] {
        TMyConnection admin;
        ASSERT_EQ(admin.open(testServerParams()).Number, 0);
        // 'User sleep' is the state the server shows during sleep(). Waiting for it proves that
        // the statement has started; a kill sent earlier could hit an idle connection, which is a
        // different case.
        for (;;) {
            TMyQuery q(&admin);
            q.execute("select count(*) from information_schema.processlist where id = " +
                      std::to_string(id) + " and state = 'User sleep'");
            if (q.recordCount() && q.value(0) == "1")
                break;
        }
        EXPECT_EQ(admin.execute("kill " + std::to_string(id)).Number, 0);
    });
}

// Part of the message that goes with a lost connection. It tells the user that variables,
// transactions and the like from the old session are gone.
constexpr std::string_view kNewSession = "what runs after this statement runs in a new session";

// The two cases differ in what the client can know: after a loss during the run the statement may
// have taken effect, while a connection found closed before sending rules that out.
struct LossCase {
    const char* name;
    bool killWhileRunning; // else the connection is killed before the run, while idle
    const char* sql;
    bool lost; // the statement reports the lost connection (else it was sent again and ran)
};

class LostStatementTest : public SessionTest, public testing::WithParamInterface<LossCase> {};

} // namespace

// A statement that may have run is never sent again; one that provably did not (the connection
// was found closed before it was sent) runs once in the new session.
TEST_P(LostStatementTest, RunsAtMostOnce)
{
    // The function records each call as a row before it may sleep. The table uses Aria because an
    // insert there is not rolled back when the connection dies, so the row stays as evidence. The
    // function body holds semicolons, hence the change of delimiter. Stopping on errors matters as
    // the last statement's result is returned, which would hide a failed `create table`.
    ASSERT_EQ(session
                  .Execute("create table calls (x varchar(10)) engine=Aria;\n"
                           "delimiter $$\n"
                           "create function f_ins(x varchar(10)) returns int modifies sql data\n"
                           "begin\n  insert into calls values (x);\n"
                           "  if x = 'sleep' then do sleep(60); end if;\n  return 1;\nend$$",
                           {.continueOnError = false})
                  .Error.Number,
              0);
    // Taken before the run, because session.Connection reports a different id once the session has
    // been opened again.
    const uint64_t id = session.Connection->threadId();
    std::thread killer;
    if (GetParam().killWhileRunning)
        killer = killWhenSleeping(id);
    else
        adminExecute("kill " + std::to_string(id));
    // In the idle case the kill has already happened, so this call finds the connection closed,
    // opens a new one and sends the statement there.
    const TQueryLogItem item = session.Execute(GetParam().sql);
    if (killer.joinable())
        killer.join();
    if (GetParam().lost) {
        EXPECT_TRUE(isConnectionLost(item.Error.Number)) << item.Error.Message;
        EXPECT_NE(item.Error.Message.find(kNewSession), std::string::npos) << item.Error.Message;
    } else {
        EXPECT_EQ(item.Error.Number, 0) << item.Error.Message;
    }
    // Both cases end in a new session, whether the statement was reported as lost or sent again.
    EXPECT_NE(session.Connection->threadId(), id);
    // One row is right for both cases: 2 would mean that the statement was repeated, 0 that it
    // never ran.
    EXPECT_EQ(countRows("select count(*) from calls"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LostStatementTest,
    testing::Values(LossCase{"KilledWhileRunning", true, "select f_ins('sleep')", true},
                    LossCase{"FoundClosedBeforeSending", false, "select f_ins('idle')", false}),
    [](const auto& info) { return std::string(info.param.name); });

// `rows` is the sorted, comma-separated content of the table after the run. `logged` counts the
// statement that lost the connection too.
struct TransactionLossCase {
    const char* name;
    bool continueOnError;
    bool continueAfterLoss;
    const char* rows; // in the table afterwards
    size_t logged;    // statements the run reported
};

class TransactionLossTest : public SessionTest,
                            public testing::WithParamInterface<TransactionLossCase> {};

// A connection lost inside a transaction ends the run with the loss as its error, also for a
// caller that goes on after errors; only one that asks to go on after a loss runs the rest, in a
// new session (without the transaction and the user variables), and is told so.
TEST_P(TransactionLossTest, LossIsSaidAndStopsTheRunUnlessAskedToGoOn)
{
    ASSERT_EQ(session.Execute("create table t (n int primary key) engine=InnoDB").Error.Number, 0);
    std::vector<TQueryLogItem> reported;
    // The callback writes to `reported` by reference. The vector is declared first, so it is
    // destroyed after the subscription.
    const TSessionSubscription listener = session.Subscribe(
        {.onStatement = [&](const TQueryLogItem& item, double) { reported.push_back(item); }});
    std::thread killer = killWhenSleeping(session.Connection->threadId());
    // The fourth statement sleeps inside the open transaction until the killer finds it. The sixth
    // tells which session it runs in: it inserts 4 while @marker is set and 100 when it is null,
    // as in a new session.
    session.Execute("set @marker = 1;\nstart transaction;\ninsert into t values (1);\n"
                    "insert into t values (2 + sleep(60));\ninsert into t values (3);\n"
                    "insert into t values (if(@marker is null, 100, 4));\ncommit",
                    {.continueOnError = GetParam().continueOnError,
                     .continueAfterLostConnection = GetParam().continueAfterLoss});
    killer.join();
    // Fatal on a mismatch, because the fourth item is read next. 4 means that the run ended with
    // the lost statement, 7 that all statements were reported.
    ASSERT_EQ(reported.size(), GetParam().logged);
    const TQueryLogItem* lost = &reported[3];
    EXPECT_EQ(lost->Text, "insert into t values (2 + sleep(60))");
    EXPECT_TRUE(isConnectionLost(lost->Error.Number)) << lost->Error.Message;
    EXPECT_NE(lost->Error.Message.find(kNewSession), std::string::npos) << lost->Error.Message;
    TQueryResult r;
    // group_concat gives null for an empty table; ifnull turns that into text that can be
    // compared.
    session.OpenQuery("select ifnull(group_concat(n order by n), '') from t", r);
    ASSERT_EQ(r.DataSet->recordCount(), 1u);
    EXPECT_EQ(std::string(r.DataSet->value(0)), GetParam().rows);
}

// When the run goes on, row 1 is missing because the server rolled back the open transaction along
// with the lost session. In the new session no transaction is open, so 3 is saved by itself;
// @marker is null, so 100 follows, and the commit has nothing left to do.
INSTANTIATE_TEST_SUITE_P(Cases, TransactionLossTest,
                         testing::Values(TransactionLossCase{"StopOnError", false, false, "", 4},
                                         TransactionLossCase{"GoOnAfterErrors", true, false, "", 4},
                                         TransactionLossCase{"GoOnAfterLoss", true, true, "3,100",
                                                             7}),
                         [](const auto& info) { return std::string(info.param.name); });

// A connection that cannot be opened again ends the run, also one that goes on after errors.
TEST_F(SessionTest, FailedReconnectEndsTheRun)
{
    // A user of its own, so that the account can be dropped without touching the one the other
    // tests connect with.
    adminExecute("create or replace user 'tessaly_gone'@'%'");
    TConnectParams p = testServerParams();
    p.user = "tessaly_gone";
    TCacheConnection doomed;
    TMySQLError error;
    doomed.Connect(p, false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    // Dropping an account does not end its open connections, so the kill is needed as well. After
    // both, the session is closed and cannot log in again.
    adminExecute("drop user 'tessaly_gone'@'%'");
    adminExecute("kill " + std::to_string(doomed.Connection->threadId()));
    std::vector<TQueryLogItem> reported;
    const TSessionSubscription listener = doomed.Subscribe(
        {.onStatement = [&](const TQueryLogItem& item, double) { reported.push_back(item); }});
    doomed.Execute("select 1;\nselect 2", {.continueOnError = true});
    // One item for two statements: "select 2" is not tried, although the run was told to go on
    // after errors.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(isConnectionLost(reported[0].Error.Number)) << reported[0].Error.Message;
    EXPECT_NE(reported[0].Error.Message.find("Opening the connection again failed"),
              std::string::npos)
        << reported[0].Error.Message;
    EXPECT_FALSE(doomed.IsConnected());
}

// After a reconnect the session is what it was: character set, current database, start-up script
// and the variables set through SetSessionVariable.
TEST_F(SessionTest, ReconnectRestoresTheWholeSessionState)
{
    TCacheConnection other;
    TMySQLError error;
    // The start-up script sets a user variable that can be read later, to show whether the script
    // ran again.
    other.Connect(testServerParams(), false, "set @started = 'yes'", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    other.SetCharset("latin1");
    ASSERT_EQ(other.Execute("use tessaly_session").Error.Number, 0);
    // time_zone is set twice with another variable in between. The later value, +00:00, has to win
    // after the reconnect.
    ASSERT_EQ(other.SetSessionVariable("time_zone", "'+03:00'").Error.Number, 0);
    ASSERT_EQ(other.SetSessionVariable("sql_mode", "'ANSI_QUOTES'").Error.Number, 0);
    ASSERT_EQ(other.SetSessionVariable("time_zone", "'+00:00'").Error.Number, 0);
    // A plain statement, not SetSessionVariable, so this value is not carried over: the start-up
    // script runs again and @started is back to 'yes'.
    ASSERT_EQ(other.Execute("set @started = 'changed'").Error.Number, 0);
    const uint64_t id = other.Connection->threadId();
    adminExecute("kill " + std::to_string(id));
    TQueryResult r;
    // The first statement after the kill. It is sent again in the new session, so a single query
    // both triggers the reconnect and reads the restored state.
    other.OpenQuery("select @started, @@character_set_client, database(), @@time_zone, @@sql_mode",
                    r);
    ASSERT_EQ(r.LogItem.Error.Number, 0) << r.LogItem.Error.Message;
    EXPECT_NE(other.Connection->threadId(), id);
    ASSERT_EQ(r.DataSet->recordCount(), 1u);
    EXPECT_EQ(std::string(r.DataSet->value(0)), "yes");
    EXPECT_EQ(std::string(r.DataSet->value(1)), "latin1");
    EXPECT_EQ(std::string(r.DataSet->value(2)), "tessaly_session");
    EXPECT_EQ(std::string(r.DataSet->value(3)), "+00:00");
    EXPECT_EQ(std::string(r.DataSet->value(4)), "ANSI_QUOTES");
}

TEST_F(SessionTest, ServerErrorsCarryTheirNames)
{
    TQueryLogItem item = session.Execute("selec 1");
    EXPECT_EQ(item.Error.Number, 1064);
    EXPECT_EQ(item.Error.Name, "ER_PARSE_ERROR");
    // rfind with position 0 tests for a prefix: the message must begin with the server's own text,
    // with nothing put in front of it.
    EXPECT_EQ(item.Error.Message.rfind("You have an error in your SQL syntax", 0), 0u)
        << item.Error.Message;

    item = session.Execute("select * from no_such_table");
    EXPECT_EQ(item.Error.Number, 1146);
    EXPECT_EQ(item.Error.Name, "ER_NO_SUCH_TABLE");
}

TEST_F(SessionTest, WrongPasswordIsAccessDenied)
{
    // The account exists, so the refusal can only come from the password.
    adminExecute("create or replace user 'tessaly_pw'@'127.0.0.1' identified by 'right'");
    TConnectParams p = testServerParams();
    p.user = "tessaly_pw";
    p.password = "wrong";
    TCacheConnection other;
    TMySQLError error;
    other.Connect(p, false, "", error);
    EXPECT_EQ(error.Number, 1045);
    EXPECT_EQ(error.Name, "ER_ACCESS_DENIED_ERROR");
    EXPECT_FALSE(other.IsConnected());
}

TEST_F(SessionTest, LocalhostWithOtherPortUsesTcp)
{
    TConnectParams p = testServerParams();
    // MySQL client libraries take "localhost" to mean the local Unix socket and then ignore the
    // port. The server's own @@port shows whether the server at the requested port has answered.
    p.host = "localhost";
    TCacheConnection local;
    TMySQLError error;
    local.Connect(p, false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    TQueryResult r;
    local.OpenQuery("select @@port", r);
    ASSERT_EQ(r.DataSet->recordCount(), 1u);
    EXPECT_EQ(std::string(r.DataSet->value(0)), std::to_string(p.port));
}

TEST_F(SessionTest, DefaultCharsetIsUtf8mb4AndStartupScriptRuns)
{
    EXPECT_EQ(session.GetCharset(), "utf8mb4");
    TConnectParams p = testServerParams();
    TCacheConnection other;
    TMySQLError error;
    // Two statements, the last one closed by a semicolon as well: the start-up script is run as a
    // whole script and not as one statement.
    other.Connect(p, false, "set @greeting = 'hello';\nset @answer = 42;", error);
    ASSERT_EQ(error.Number, 0);
    TQueryResult r;
    other.OpenQuery("select @greeting, @answer", r);
    ASSERT_EQ(r.DataSet->recordCount(), 1u);
    // The column is called @greeting, so this also checks that columns are found without regard to
    // case.
    EXPECT_EQ(r.DataSet->asString("@GREETING"), "hello");
    EXPECT_EQ(r.DataSet->asInteger("@answer"), 42);
    EXPECT_TRUE(other.IsMariaDB());
    EXPECT_TRUE(other.SupportsTriggers());
}

TEST_F(SessionTest, CallWithSeveralResultsKeepsTheLastRows)
{
    // The procedure returns two results of different shape, one column and then two, so the checks
    // below can tell which one was kept.
    ASSERT_EQ(session
                  .Execute("delimiter $$\ncreate procedure two_results()\n"
                           "begin\n  select 1 as a;\n  select 'x' as b, 'y' as c union select "
                           "'z', null;\nend$$\ndelimiter ;\n")
                  .Error.Number,
              0);
    TQueryResult r;
    session.OpenQuery("call two_results()", r, {.continueOnError = false});
    ASSERT_EQ(r.LogItem.Error.Number, 0) << r.LogItem.Error.Message;
    ASSERT_EQ(r.DataSet->fieldCount(), 2u);
    EXPECT_EQ(r.DataSet->fields()[0].name, "b");
    ASSERT_EQ(r.DataSet->recordCount(), 2u);
    // The second result has the rows ('x', 'y') and ('z', null); moving to the last row reaches
    // the null.
    r.DataSet->last();
    EXPECT_TRUE(r.DataSet->isNull("c"));
    // The connection is in sync afterwards, also after Execute drained a CALL.
    EXPECT_EQ(session.Execute("call two_results()").Error.Number, 0);
    // A result of the CALL left unread would make the next command fail as out of sync, so a
    // simple query that returns 7 proves that everything was fetched.
    EXPECT_EQ(countRows("select 7"), 7);
}

TEST_F(SessionTest, DatasetKeepsRowsOfTheLastStatementThatReturnedAny)
{
    TQueryResult r;
    // Rows and log item come from different statements: the rows stay those of `select 1`, as the
    // two after it return none, while the log item is that of the last one, `do 1`.
    session.OpenQuery("select 1 as one;\nset @x = 1;\ndo 1", r);
    ASSERT_EQ(r.DataSet->fieldCount(), 1u);
    EXPECT_EQ(r.DataSet->fields()[0].name, "one");
    EXPECT_EQ(r.LogItem.Text, "do 1");
}

TEST_F(SessionTest, EmptyTextLogsOneEmptyEntry)
{
    const size_t before = session.Log.Count();
    // A text with nothing to run still gives a successful item and one log entry, so the caller
    // always has a result to show.
    const TQueryLogItem item = session.Execute("  \n-- only a comment\n");
    EXPECT_EQ(item.Text, "");
    EXPECT_EQ(item.Error.Number, 0);
    EXPECT_EQ(session.Log.Count(), before + 1);
}

TEST_F(SessionTest, LogKeepsTheLast257Statements)
{
    // Removes what connecting has logged, so that the positions below depend on the 300 statements
    // alone.
    session.Log.Clear();
    std::string script;
    for (int i = 0; i < 300; ++i)
        script += "select " + std::to_string(i) + ";\n";
    session.Execute(script);
    // 300 statements less the 257 kept drops the first 43, "select 0" to "select 42". Item 0 is
    // therefore "select 43", the oldest one left.
    ASSERT_EQ(session.Log.Count(), 257u);
    EXPECT_EQ(session.Log.Items(0)->Text, "select 43");
    EXPECT_EQ(session.Log.Items(256)->Text, "select 299");
}

TEST_F(SessionTest, StopOnErrorRunsNoFurther)
{
    ASSERT_EQ(session.Execute("create table t (id int primary key)").Error.Number, 0);
    // The second insert repeats key 1 and fails, so the third is not run and one row remains.
    session.Execute(
        "insert into t values (1);\ninsert into t values (1);\ninsert into t values (3)",
        {.continueOnError = false});
    EXPECT_EQ(countRows("select count(*) from t"), 1);
    // Without options the run goes on after an error. It returns the item of its last statement,
    // so the duplicate key 4 in the middle does not show in the error number.
    const TQueryLogItem last = session.Execute(
        "insert into t values (4);\ninsert into t values (4);\ninsert into t values (5)");
    EXPECT_EQ(last.Error.Number, 0);
    // Rows 1, 4 and 5: one from the stopped run and two from this one.
    EXPECT_EQ(countRows("select count(*) from t"), 3);
}

TEST_F(SessionTest, PasswordsNeverReachTheLog)
{
    session.Execute(
        "create or replace user 'tessaly_masked'@'127.0.0.1' identified by 'Sup3r$ecret'");
    // An account that these tests do not create. The error text is searched below as well as the
    // statement, since a server message may quote what it was sent.
    session.Execute("set password for 'tessaly_nobody'@'%' = password('An0ther')");
    for (size_t i = 0; i < session.Log.Count(); ++i) {
        const TQueryLogItem* item = session.Log.Items(i);
        EXPECT_EQ(item->Text.find("Sup3r$ecret"), std::string::npos) << item->Text;
        EXPECT_EQ(item->Text.find("An0ther"), std::string::npos) << item->Text;
        EXPECT_EQ(item->Error.Message.find("An0ther"), std::string::npos) << item->Error.Message;
    }
    // The last log entry is that of `set password`. The mask takes the place of the password only,
    // so the rest of the statement can still be read.
    EXPECT_NE(session.Log.Items(session.Log.Count() - 1)->Text.find("password('********')"),
              std::string::npos);
}

TEST_F(SessionTest, UnicodeAndBinaryValuesRoundTripByteForByte)
{
    ASSERT_EQ(
        session.Execute("create table v (id int primary key, t text, b longblob)").Error.Number, 0);
    std::string allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes.push_back(static_cast<char>(i));
    // Holds characters of two, three and four bytes in UTF-8, and a quote, a backslash and a line
    // break, which need escaping in a quoted literal.
    const std::string text = "Grüße, 山田, emoji 🍵, quote ' and \\ backslash, \r\n end";
    TFieldInfo blob;
    blob.kind = TFieldKind::Blob;
    TFieldInfo txt;
    txt.kind = TFieldKind::Text;
    // Each value has to survive both as a quoted literal and in hexadecimal notation.
    for (const bool hex : {false, true}) {
        // Both passes insert id 1, so the row of the first one has to go.
        session.Execute("delete from v");
        const std::string sql = "insert into v values (1, " +
                                FieldToSQL(txt, text, true, hex, session.Connection.get()) + ", " +
                                FieldToSQL(blob, allBytes, true, hex, session.Connection.get()) +
                                ")";
        ASSERT_EQ(session.Execute(sql).Error.Number, 0);
        TQueryResult r;
        session.OpenQuery("select t, b from v", r);
        ASSERT_EQ(r.DataSet->recordCount(), 1u);
        EXPECT_EQ(r.DataSet->asString("t"), text);
        EXPECT_EQ(r.DataSet->asString("b"), allBytes);
        // The server sends text and blob columns under the same type and tells them apart by
        // character set, so the kinds are checked in addition to the bytes.
        EXPECT_EQ(r.DataSet->fields()[1].kind, TFieldKind::Blob);
        EXPECT_EQ(r.DataSet->fields()[0].kind, TFieldKind::Text);
    }
}

TEST_F(SessionTest, ValuesOfEveryKindBecomeLiteralsTheServerReadsBack)
{
    ASSERT_EQ(session
                  .Execute("create table k (id int primary key, d decimal(30,10), f double, "
                           "fl float, dt datetime(6), tm time(3), da date, bt bit(10), "
                           "vb varbinary(10), e enum('a','b'))")
                  .Error.Number,
              0);
    // An empty sql_mode lets the server accept the zero date. It holds for the whole session and
    // so also covers the insert into k2 below. The double 0.1 + 0.2 is not exactly 0.3 and needs
    // 17 significant digits to be read back as the same number.
    ASSERT_EQ(
        session
            .Execute("set sql_mode = ''; insert into k values (1, "
                     "12345678901234567890.0123456789, 0.1e0 + 0.2e0, 1.5e-5, "
                     "'2008-03-01 14:05:09.123456', '-838:59:59.5', '0000-00-00', b'1010101010', "
                     "x'00ff27', 'b')")
            .Error.Number,
        0);
    TQueryResult r;
    session.OpenQuery("select * from k", r);
    ASSERT_EQ(r.DataSet->recordCount(), 1u);
    std::string values;
    // Builds one list of literals from the fetched row, in the order of the columns, which is the
    // order that `insert into k2 values` expects.
    for (size_t c = 0; c < r.DataSet->fieldCount(); ++c) {
        values += c ? ", " : "";
        values += FieldToSQL(r.DataSet->fields()[c], r.DataSet->valueOf(c), true, false,
                             session.Connection.get());
    }
    ASSERT_EQ(session.Execute("create table k2 like k").Error.Number, 0);
    ASSERT_EQ(session.Execute("insert into k2 values (" + values + ")").Error.Number, 0) << values;
    // The server does the comparison: the join finds the row only if all ten columns are equal, so
    // a value that lost a digit or a byte gives 0. None of the values is null, as a null would
    // never match.
    EXPECT_EQ(
        countRows("select count(*) from k join k2 using (id, d, f, fl, dt, tm, da, bt, vb, e)"), 1)
        << values;
}

TEST_F(SessionTest, UserTableProbeRunsOncePerConnect)
{
    // A user without any grants, so reading the server's user table has to fail for it.
    adminExecute("create or replace user 'tessaly_plain'@'127.0.0.1'");
    TConnectParams p = testServerParams();
    p.user = "tessaly_plain";
    TCacheConnection plain;
    TMySQLError error;
    plain.Connect(p, false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    const size_t before = plain.Log.Count();
    // The first call sends the probe, which fails and is logged; the second answers from the
    // remembered result. The log therefore grows by one entry, not two.
    EXPECT_FALSE(plain.CanReadUserTable());
    EXPECT_FALSE(plain.CanReadUserTable());
    EXPECT_EQ(plain.Log.Count(), before + 1);
    EXPECT_NE(plain.Log.Items(plain.Log.Count() - 1)->Error.Number, 0);
    // The session of the other tests is allowed to read the table, which shows that the answer
    // follows from the rights of the user.
    EXPECT_TRUE(session.CanReadUserTable());
}

// A connection killed between statements: the statement that may have changed data is reported,
// never sent twice; the session comes back with its database and character set.
TEST_F(SessionTest, LostConnectionReconnectsWithoutRepeatingWrites)
{
    ASSERT_EQ(session.Execute("create table w (n int)").Error.Number, 0);
    // The user's own "use" is what a reconnect restores, not the database of the connect.
    recreateTestDatabase("tessaly_session_other");
    session.SetCharset("latin1");
    // The id at the start. The run goes through two losses, and the session must end up on another
    // connection.
    const uint64_t victim = session.Connection->threadId();
    int statement = 0;
    std::vector<int> errors;
    TSessionSubscription listener = session.Subscribe({
        .onBeforeStatement =
            [&](const std::string&) {
                // `++statement` is evaluated once per call, before the second comparison, so that
                // one sees the new count. The kills come right before statement 4, the insert of
                // 2, and statement 6, the final select. The thread id is read anew each time,
                // because statement 6 runs on the connection that replaced the first.
                if (++statement == 4 || statement == 6)
                    adminExecute("kill connection " +
                                 std::to_string(session.Connection->threadId()));
            },
        .onStatement = [&](const TQueryLogItem& item,
                           double) { errors.push_back(item.Error.Number); },
    });
    session.Execute("use tessaly_session_other;\nselect 0;\n"
                    "insert into tessaly_session.w values (1);\n"
                    "insert into tessaly_session.w values (2);\n"
                    "insert into tessaly_session.w values (3);\n"
                    "select count(*) from tessaly_session.w",
                    {.continueAfterLostConnection = true});
    // Ends the subscription, so the query that checks the table no longer reaches the callbacks.
    listener.reset();
    // Statement 2 failed once with a lost connection and was not re-run; 3 ran on the new
    // connection (the run was asked to go on in a new session); the select was lost too, and not
    // re-run either: the run had statements in the lost session.
    std::vector<int> kinds;
    // A loss can be reported under more than one number, 2006 and 2013 among them, depending on
    // when the client notices it. Mapping them to -1 keeps the comparison independent of that.
    for (const int e : errors)
        kinds.push_back(isConnectionLost(e) ? -1 : e);
    ASSERT_EQ(errors.size(), 6u) << testing::PrintToString(errors);
    EXPECT_EQ(kinds, (std::vector<int>{0, 0, 0, -1, 0, -1}));
    EXPECT_NE(session.Connection->threadId(), victim);
    TQueryResult r;
    session.OpenQuery("select group_concat(n order by n), database(), @@character_set_client "
                      "from tessaly_session.w",
                      r);
    ASSERT_EQ(r.DataSet->recordCount(), 1u);
    // 2 is missing because it was lost and not repeated; 3 was written in the new session.
    EXPECT_EQ(std::string(r.DataSet->value(0)), "1,3");
    EXPECT_EQ(std::string(r.DataSet->value(1)), "tessaly_session_other");
    EXPECT_EQ(std::string(r.DataSet->value(2)), "latin1");
}

// A query killed while its rows stream in reports the error read after fetching.
TEST_F(SessionTest, KilledQueryReportsTheErrorAfterFetching)
{
    const uint64_t id = session.Connection->threadId();
    std::thread killer([id] {
        TMyConnection admin;
        ASSERT_EQ(admin.open(testServerParams()).Number, 0);
        // Wait until the statement is running, then kill it.
        for (;;) {
            // The id limits the search to the session under test, and the start of the text makes
            // sure that the long query itself is running.
            TMyQuery q(&admin);
            q.execute("select count(*) from information_schema.processlist where id = " +
                      std::to_string(id) + " and info like 'select seq%'");
            if (q.recordCount() && q.value(0) == "1")
                break;
        }
        EXPECT_EQ(admin.execute("kill query " + std::to_string(id)).Number, 0);
    });
    TQueryResult r;
    // A table of MariaDB's sequence engine with 10^11 rows: the query takes long enough to be
    // caught and needs no data prepared.
    session.OpenQuery("select seq from seq_1_to_100000000000", r);
    killer.join();
    // 1317 is the server's error for an interrupted query. It arrives after rows have been sent,
    // so it is seen only when the error is checked again once fetching stops.
    EXPECT_EQ(r.LogItem.Error.Number, 1317) << r.LogItem.Error.Message;
    EXPECT_EQ(r.LogItem.Error.Name, "ER_QUERY_INTERRUPTED");
    // `kill query` ends the statement and leaves the connection open, so the same session must
    // answer at once.
    EXPECT_EQ(countRows("select 5"), 5);
}

// The test server offers no TLS: a required mode must fail instead of going on in plain text,
// and the preferred mode connects.
TEST(SessionTls, RequiredModesRefuseAPlainConnection)
{
    for (const TSslMode mode : {TSslMode::Required, TSslMode::VerifyCa, TSslMode::VerifyIdentity}) {
        TConnectParams p = testServerParams();
        p.sslMode = mode;
        TMyConnection c;
        // 2026 is the client library's error for a TLS connection that could not be set up.
        EXPECT_EQ(c.open(p).Number, 2026) << sslModeName(mode);
        EXPECT_FALSE(c.isOpen());
    }
    TConnectParams p = testServerParams();
    p.sslMode = TSslMode::Preferred;
    TMyConnection c;
    EXPECT_EQ(c.open(p).Number, 0);
}

// While a delivery scope lives, listener calls go through it (to be run on the listeners' thread);
// after it they are called in place again.
TEST_F(SessionTest, DeliveryScopeHandsListenerCallsOver)
{
    std::vector<std::string> seen;
    const TSessionSubscription listener = session.Subscribe(
        {.onStatement = [&](const TQueryLogItem& item, double) { seen.push_back(item.Text); }});
    // Stands in for the queue of the listeners' thread: calls are stored here and run later by the
    // test.
    std::vector<std::function<void()>> queued;
    {
        const TListenerDeliveryScope scope(
            session, [&](std::function<void()> call) { queued.push_back(std::move(call)); });
        session.Execute("do 1");
        // The statement has finished, yet the listener has not been called. Its calls wait in the
        // queue, and as they run after Execute has returned, they must not depend on anything that
        // ended with it.
        EXPECT_TRUE(seen.empty());
        EXPECT_FALSE(queued.empty());
    }
    // Run after the scope has ended: calls already handed over stay valid without it.
    for (auto& call : queued)
        call();
    EXPECT_EQ(seen, std::vector<std::string>{"do 1"});
    // No scope is alive now, so the listener is called during Execute and its entry is there right
    // away.
    session.Execute("do 2");
    EXPECT_EQ(seen, (std::vector<std::string>{"do 1", "do 2"}));
}
