#include "core/cache/cache_connection.h"
#include "core/db/round_trip_watch.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// A session on a scripted connection: every statement answers nothing, so what the watch reports
// is exactly what was sent.
struct RoundTripWatchTest : testing::Test {
    void SetUp() override
    {
        session.ConnectScripted("10.11.6-MariaDB",
                                [](std::string_view) { return TScriptedResult{}; });
        TRoundTripWatch::watch(std::this_thread::get_id(),
                               [this](std::string_view what) { reported.emplace_back(what); });
    }
    void TearDown() override { TRoundTripWatch::stop(); }

    TCacheConnection session;
    std::vector<std::string> reported;
};

} // namespace

// A statement sent from the watched thread is reported with its text up to its first literal; one
// sent under an allowance, one from another thread, and one after the watch stopped are not.
TEST_F(RoundTripWatchTest, ReportsOnlyUnallowedRoundTripsOfTheWatchedThread)
{
    session.Execute("update t set a = 1");
    session.Execute("set password = password('secret')");
    {
        const TRoundTripAllowance allowance(TAllowedRoundTrip::TestFixture);
        session.Execute("select 'allowed'");
    }
    std::thread([this] { session.Execute("select 'worker'"); }).join();
    TQueryResult result;
    session.OpenQuery("select 'query'", result);
    TRoundTripWatch::stop();
    session.Execute("select 'after'");

    EXPECT_EQ(reported, (std::vector<std::string>{"update t set a = 1", "set password = password(",
                                                  "select "}));
}

// A reporter that itself sends a statement (a test that cleans up after reporting) is not told
// about that statement again.
TEST_F(RoundTripWatchTest, AReportDoesNotReportItself)
{
    TRoundTripWatch::watch(std::this_thread::get_id(), [this](std::string_view what) {
        reported.emplace_back(what);
        session.Execute("rollback");
    });
    session.Execute("select 1");
    EXPECT_EQ(reported, std::vector<std::string>{"select 1"});
}
