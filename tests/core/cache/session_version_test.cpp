/*
 * Checks how a session turns the server's version text into feature switches, and how it reports
 * statements to listeners. Scripted connections stand in for a server: they record the SQL sent
 * and return canned results or errors. The version decides what connecting sends, which Supports
 * methods answer true and what CompareVersion returns. The later tests run statements through
 * Execute and follow the calls to subscribed listeners, including listeners that end during a call
 * or outlive their session.
 */
#include "core/cache/cache_connection.h"
#include "core/shell/server_version.h"
#include "tests/core/support/scripted_session.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct VersionCase {
    const char* text;
    // Major times 1000000 plus minor times 1000 plus patch, so 5.0.45 gives 5000045 and versions
    // compare as plain integers.
    int64_t number;
};
class VersionNumberTest : public testing::TestWithParam<VersionCase> {};

// A scripted session whose account may not read mysql.user and whose result set is latin1.
class ScriptedSession : public TScriptedSession {
public:
    explicit ScriptedSession(const std::string& version)
        : TScriptedSession(version)
    {
        // The base constructor has already connected by now, so these answers apply only to
        // statements sent after construction.
        answers["select user from mysql.user limit 0"].error =
            MakeError(1142, "SELECT command denied");
        answers["select @@character_set_results"] = scriptedRows({"cs"}, {{"latin1"}});
    }
};

} // namespace

TEST_P(VersionNumberTest, ReadsUpToThreeFields)
{
    EXPECT_EQ(VersionNumber(GetParam().text), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(Texts, VersionNumberTest,
                         testing::Values(VersionCase{"5.0.45-community-nt", 5000045},
                                         VersionCase{"4.1.22-standard-log", 4001022},
                                         VersionCase{"10.11.6-MariaDB-0+deb12u1", 10011006},
                                         VersionCase{"8.0.36", 8000036},
                                         VersionCase{"..5..1", 5001000}, VersionCase{"5", 5000000},
                                         VersionCase{"no digits", 0}, VersionCase{"", 0},
                                         VersionCase{"1.2.3.4", 1002003}));

TEST(SessionVersion, PredicatesFollowTheServerVersion)
{
    ScriptedSession old("4.1.22-standard-log");
    EXPECT_TRUE(old.session.SupportsCharsets());
    EXPECT_TRUE(old.session.SupportsColumnComments());
    EXPECT_FALSE(old.session.SupportsRoutines());
    EXPECT_FALSE(old.session.SupportsUtf8mb4());
    // CompareVersion returns the difference of the two numbers, here -998980, so callers may rely
    // on the sign but not on -1 or 1.
    EXPECT_EQ(old.session.CompareVersion("5.0.2"), 4001022 - 5000002);

    // Triggers start at 5.0.10. The pair around that limit also shows a numeric comparison, as
    // "5.0.10" sorts before "5.0.9" as text.
    EXPECT_TRUE(ScriptedSession("5.0.10").session.SupportsTriggers());
    EXPECT_FALSE(ScriptedSession("5.0.9").session.SupportsTriggers());
    EXPECT_EQ(ScriptedSession("5.0.45-community-nt").session.CompareVersion("5.0.2"), 43);

    // A version without digits counts as 0, below the limit of each feature asked for here.
    ScriptedSession none("unknown");
    EXPECT_FALSE(none.session.SupportsCharsets());
    EXPECT_FALSE(none.session.SupportsViews());
    EXPECT_FALSE(none.session.SupportsIndexType());
}

TEST(SessionVersion, EmptyCharsetPicksUtf8mb4WhereTheServerHasIt)
{
    // 4.1.22 knows character sets but not utf8mb4, and 4.0.27 knows neither, so connecting to it
    // sends nothing.
    EXPECT_EQ(ScriptedSession("4.1.22").statements, (std::vector<std::string>{"set names 'utf8'"}));
    EXPECT_EQ(ScriptedSession("5.5.3").statements,
              (std::vector<std::string>{"set names 'utf8mb4'"}));
    EXPECT_TRUE(ScriptedSession("4.0.27").statements.empty());
}

TEST(SessionVersion, UserTableProbeRunsOnce)
{
    ScriptedSession s("10.11.6-MariaDB");
    // Drops the "set names" sent on connecting, so that just the probe is left to compare.
    s.statements.clear();
    // The probe fails with error 1142, and that refusal is remembered too: the second call sends
    // nothing.
    EXPECT_FALSE(s.session.CanReadUserTable());
    EXPECT_FALSE(s.session.CanReadUserTable());
    EXPECT_EQ(s.statements, (std::vector<std::string>{"select user from mysql.user limit 0"}));
    EXPECT_EQ(s.session.GetCharset(), "latin1");
    EXPECT_TRUE(s.session.IsMariaDB());
}

TEST(SessionScripted, AFailureThatIsNoServerErrorStillFailsTheStatement)
{
    TCacheConnection session;
    session.Connection->openScripted("10.11.6-MariaDB",
                                     [](std::string_view sql) -> TScriptedResult {
                                         // The exact match works only if Execute strips the line
                                         // break that follows the semicolon.
                                         if (sql == "select 2")
                                             throw std::runtime_error("out of buffers");
                                         return {};
                                     });
    int failed = 0;
    const TSessionSubscription listener =
        session.Subscribe({.onStatement = [&](const TQueryLogItem& item, double) {
            failed += IsError(item.Error) ? 1 : 0;
        }});
    // The exception must not leave Execute. It becomes the error of the returned last item, with
    // the client error number 2000 and the exception's text as message.
    const TQueryLogItem last = session.Execute("select 1;\nselect 2");
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(last.Error.Number, 2000);
    EXPECT_EQ(last.Error.Name, "CR_UNKNOWN_ERROR");
    EXPECT_EQ(last.Error.Message, "out of buffers");
}

// A subscription ends with its scope, also from inside a listener call: a listener reset during
// a call is not called again, and one that outlives its session ends harmlessly.
TEST(SessionListeners, SubscriptionsEndWithTheirScope)
{
    // Declared outside the session's block so that its reset runs after the session is gone.
    TSessionSubscription outliving;
    std::vector<std::string> heard;
    {
        TCacheConnection session;
        session.ConnectScripted("10.11.6-MariaDB",
                                [](std::string_view) { return TScriptedResult{}; });
        // Declared before first because the listener of first captures it by reference and is
        // created earlier than the second subscription.
        TSessionSubscription second;
        TSessionSubscription first = session.Subscribe({
            .onStatement =
                [&](const TQueryLogItem& item, double) {
                    heard.push_back("first " + item.Text);
                    // The second listener subscribed later, so it has not yet heard "select 2"
                    // when it is reset here. Neither listener hears "select 3".
                    if (item.Text == "select 2") {
                        second.reset();
                        first.reset();
                    }
                },
        });
        second = session.Subscribe({.onStatement = [&](const TQueryLogItem& item, double) {
            heard.push_back("second " + item.Text);
        }});
        {
            const TSessionSubscription scoped =
                session.Subscribe({.onFinish = [&](double) { heard.push_back("scoped finish"); }});
            session.Execute("select 1");
        }
        session.Execute("select 2;\nselect 3");
        // Nothing is executed after this subscription, so "outliving" must not show up in heard.
        outliving = session.Subscribe({.onStart = [&] { heard.push_back("outliving"); }});
    }
    outliving.reset();
    EXPECT_EQ(heard, (std::vector<std::string>{"first select 1", "second select 1", "scoped finish",
                                               "first select 2"}));
}

// Version switches answer for the server of the last connect, also once its connection is closed
// (a lost connection reports no version); a session that never connected refuses to answer.
TEST(SessionScripted, VersionOutlivesTheConnectionAndIsNeverGuessed)
{
    TCacheConnection never;
    EXPECT_THROW(never.CompareVersion("5.0.0"), std::logic_error);
    EXPECT_THROW((void)never.SupportsTriggers(), std::logic_error);

    ScriptedSession s("5.0.9-log");
    EXPECT_FALSE(s.session.SupportsTriggers());
    EXPECT_TRUE(s.session.SupportsRoutines());
    s.session.Connection->close();
    EXPECT_EQ(s.session.Connection->serverVersion(), "");
    // The session keeps its own copy of the version, while the closed connection reports an empty
    // one.
    EXPECT_EQ(s.session.ServerVersion(), "5.0.9-log");
    EXPECT_FALSE(s.session.SupportsTriggers());
    // This is the telling check: an empty version would count as 0 and turn routines off, whereas
    // triggers are off for 5.0.9 anyway.
    EXPECT_TRUE(s.session.SupportsRoutines());
    EXPECT_GT(s.session.CompareVersion("4.1.0"), 0);
}
