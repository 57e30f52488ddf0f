/*
 * Checks the path from the rows of a status statement to the points of a dashboard.
 * readStatusCounters sends the statement and picks the known counters out of its rows into a
 * snapshot, and dashboardPoint turns two snapshots into rates per second, a buffer pool hit rate
 * and current values. A value that cannot be worked out is an empty optional, never a zero, so a
 * gap stays distinct from an idle server. The tests go from the bare arithmetic up to the reading
 * through a scripted session.
 */
#include "core/cache/status_rates.h"
#include "tests/core/support/scripted_session.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using C = TStatusCounter;
using S = TDashboardSeries;

// The largest counter value. As a double it rounds up to 2^64, so the expected rate goes through
// the same cast.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct RateCase {
    const char* name;
    // An empty optional stands for a counter the server did not report, which is not the same as a
    // counter at 0.
    std::optional<uint64_t> before;
    std::optional<uint64_t> after;
    double seconds;
    std::optional<double> rate;
};

class CounterRateTest : public testing::TestWithParam<RateCase> {};

TEST_P(CounterRateTest, GivesTheIncreasePerSecondOrNone)
{
    const RateCase& c = GetParam();
    // The comparison is exact, without a tolerance, so the cases use quotients that a double holds
    // exactly, or the same rounding on both sides.
    EXPECT_EQ(counterRate(c.before, c.after, c.seconds), c.rate);
}

// Increase is (300 - 100) / 2 = 100 per second. A counter that went back gives no rate, because an
// unsigned subtraction would wrap to a huge number. Each ordering comparison with NaN is false, so
// a guard written as seconds <= 0 would let the NaN time base through; the check has to ask for
// seconds > 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CounterRateTest,
    testing::Values(RateCase{"Increase", 100, 300, 2.0, 100.0},
                    RateCase{"Unchanged", 7, 7, 2.0, 0.0},
                    RateCase{"FractionOfASecond", 0, 1, 0.5, 2.0},
                    RateCase{"WholeRange", 0, kMax, 1.0, static_cast<double>(kMax)},
                    RateCase{"ZeroTimeBase", 100, 300, 0.0, std::nullopt},
                    RateCase{"NegativeTimeBase", 100, 300, -2.0, std::nullopt},
                    RateCase{"TimeBaseNotANumber", 100, 300, kNaN, std::nullopt},
                    RateCase{"CounterWentBack", 300, 100, 2.0, std::nullopt},
                    RateCase{"RestartedToZero", kMax, 0, 2.0, std::nullopt},
                    RateCase{"MissingBefore", std::nullopt, 100, 2.0, std::nullopt},
                    RateCase{"MissingAfter", 100, std::nullopt, 2.0, std::nullopt}),
    [](const testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

struct HitRateCase {
    const char* name;
    // Requests are the logical page reads and reads are those that had to go to disk, each as a
    // pair of earlier and later value.
    std::optional<uint64_t> requestsBefore, requestsAfter, readsBefore, readsAfter;
    std::optional<double> percent;
};

class BufferPoolHitRateTest : public testing::TestWithParam<HitRateCase> {};

TEST_P(BufferPoolHitRateTest, GivesTheShareServedFromMemoryOrNone)
{
    const HitRateCase& c = GetParam();
    EXPECT_EQ(bufferPoolHitRate(c.requestsBefore, c.requestsAfter, c.readsBefore, c.readsAfter),
              c.percent);
}

// OneInFourFromDisk has 1000 requests and 250 reads, so 100 * (1 - 250 / 1000) = 75. With 20 reads
// for 10 requests the formula would give -100, which is clamped to 0. No new requests would mean a
// division by zero, so there is no percentage at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, BufferPoolHitRateTest,
    testing::Values(HitRateCase{"AllFromMemory", 1000, 2000, 5, 5, 100.0},
                    HitRateCase{"OneInFourFromDisk", 1000, 2000, 5, 255, 75.0},
                    HitRateCase{"MoreReadsThanRequestsStaysAtZero", 0, 10, 0, 20, 0.0},
                    HitRateCase{"NoRequests", 1000, 1000, 5, 5, std::nullopt},
                    HitRateCase{"RequestsWentBack", 2000, 1000, 5, 5, std::nullopt},
                    HitRateCase{"ReadsWentBack", 1000, 2000, 9, 5, std::nullopt},
                    HitRateCase{"MissingCounter", 1000, 2000, std::nullopt, 5, std::nullopt}),
    [](const testing::TestParamInfo<HitRateCase>& info) { return std::string(info.param.name); });

// Counters of one read; every counter the dashboard reads is set to `base`, then `changes` apply.
TStatusCounters counters(double time, uint64_t base,
                         std::initializer_list<std::pair<C, std::optional<uint64_t>>> changes = {})
{
    TStatusCounters result;
    result.time = time;
    // Giving the counters a common start keeps a test short: two snapshots with the same base have
    // no increase except in the counters listed as changes.
    result.values.fill(base);
    // The enum value is the index into the array. An empty optional as value makes the counter
    // missing, and a counter listed twice keeps its last value.
    for (const auto& [counter, value] : changes)
        result.values[static_cast<size_t>(counter)] = value;
    return result;
}

TEST(DashboardPoint, FirstReadGivesTheCurrentValuesOnly)
{
    // The null pointer says that there is no earlier read, so nothing can be subtracted and just
    // the values that need a single read are filled.
    const TDashboardPoint point = dashboardPoint(
        nullptr, counters(5, 10, {{C::ThreadsConnected, 3}, {C::ThreadsRunning, 1}}));
    EXPECT_EQ(point.time, 5);
    EXPECT_EQ(point[S::Connections], 3.0);
    EXPECT_EQ(point[S::RunningThreads], 1.0);
    // Dirty pages were not listed as a change, so the base of 10 comes through as it is.
    EXPECT_EQ(point[S::DirtyPages], 10.0);
    EXPECT_EQ(point[S::Queries], std::nullopt);
    EXPECT_EQ(point[S::BufferPoolHitRate], std::nullopt);
}

TEST(DashboardPoint, AddsTheRatesOfEachSeriesCounters)
{
    // The reads are 2 seconds apart and Uptime grows by the same 2, so the server counts as not
    // restarted.
    const TStatusCounters earlier = counters(10, 100);
    const TStatusCounters later = counters(12, 100,
                                           {{C::Uptime, 102},
                                            {C::Questions, 140},
                                            {C::ComSelect, 120},
                                            {C::ComInsert, 104},
                                            {C::ComInsertSelect, 102},
                                            {C::ComReplace, 102},
                                            {C::ComUpdateMulti, 106},
                                            {C::BytesReceived, 2100},
                                            {C::BytesSent, 4100},
                                            {C::BufferPoolReadRequests, 300},
                                            {C::BufferPoolReads, 150},
                                            {C::SlowQueries, 101}});
    const TDashboardPoint point = dashboardPoint(&earlier, later);
    // 40 more questions in 2 seconds make 20 per second.
    EXPECT_EQ(point[S::Queries], 20.0);
    EXPECT_EQ(point[S::Selects], 10.0);
    // Adds the increases of insert, insert-select and replace before dividing: (4 + 2 + 2) / 2 =
    // 4.
    EXPECT_EQ(point[S::Inserts], 4.0);
    // Only the multi-table counter moved, by 6, which shows that it is part of the update series.
    EXPECT_EQ(point[S::Updates], 3.0);
    // The delete counters are present but unchanged, so the rate is a real 0 and not a missing
    // value.
    EXPECT_EQ(point[S::Deletes], 0.0);
    EXPECT_EQ(point[S::BytesIn], 1000.0);
    EXPECT_EQ(point[S::BytesOut], 2000.0);
    // 200 requests and 50 reads give 75 percent. The time between the reads plays no part in it.
    EXPECT_EQ(point[S::BufferPoolHitRate], 75.0);
    EXPECT_EQ(point[S::SlowQueries], 0.5);
    // The current value. A difference would give 0 here, as both reads hold 100.
    EXPECT_EQ(point[S::Connections], 100.0);
}

// Two snapshots with the series that must stay empty and those that must still have a value, so
// that a gap does not spread further than it should.
struct NoRateCase {
    const char* name;
    TStatusCounters earlier;
    TStatusCounters later;
    std::vector<S> withoutRate;
    std::vector<S> withRate;
};

class DashboardNoRateTest : public testing::TestWithParam<NoRateCase> {};

TEST_P(DashboardNoRateTest, LeavesOutRatesWithoutABase)
{
    const NoRateCase& c = GetParam();
    const TDashboardPoint point = dashboardPoint(&c.earlier, c.later);
    // The series number goes into the failure message because the loop would otherwise not tell
    // which one failed.
    for (S series : c.withoutRate)
        EXPECT_EQ(point[series], std::nullopt) << static_cast<int>(series);
    for (S series : c.withRate)
        EXPECT_TRUE(point[series].has_value()) << static_cast<int>(series);
    // Current values need no earlier read, so they survive each of these cases.
    EXPECT_TRUE(point[S::Connections].has_value());
}

// With no time between the reads, rates are missing but the hit rate is not, as it is a ratio of
// two increases; it is 0 here, and has_value is still true. In ServerRestarted the other counters
// rise from 100 to 200, so the fall of Uptime to 1 alone must void the rates. A single counter
// that fell or is missing voids just the series it is added to: ComDeleteMulti takes Deletes with
// it and leaves Updates alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, DashboardNoRateTest,
    testing::Values(NoRateCase{"SameTime",
                               counters(10, 100),
                               counters(10, 200),
                               {S::Queries, S::Selects, S::BytesIn, S::SlowQueries},
                               {S::BufferPoolHitRate}},
                    NoRateCase{"ServerRestarted",
                               counters(10, 100),
                               counters(12, 200, {{C::Uptime, 1}}),
                               {S::Queries, S::BytesOut, S::BufferPoolHitRate, S::SlowQueries},
                               {}},
                    NoRateCase{"OneCounterWentBack",
                               counters(10, 100),
                               counters(12, 200, {{C::ComDeleteMulti, 50}}),
                               {S::Deletes},
                               {S::Queries, S::Updates}},
                    NoRateCase{"CounterMissing",
                               counters(10, 100),
                               counters(12, 200, {{C::ComInsertSelect, std::nullopt}}),
                               {S::Inserts},
                               {S::Selects}},
                    NoRateCase{"NoBufferPoolRequests",
                               counters(10, 100),
                               counters(12, 200, {{C::BufferPoolReadRequests, 100}}),
                               {S::BufferPoolHitRate},
                               {S::Queries}}),
    [](const testing::TestParamInfo<NoRateCase>& info) { return std::string(info.param.name); });

TEST(PickStatusCounters, TakesTheFirstRowOfEachNameWithoutRegardToCase)
{
    // "COM_SELECT" wins over the later "com_select", and the blanks around its 42 are ignored.
    // Text that is no whole unsigned 64-bit number gives no value: a sign, a fraction, or
    // 18446744073709551616, which is one above the largest. The long name starts like a known one
    // but must not match by its beginning.
    const TStatusCounters picked =
        pickStatusCounters({{"Aborted_clients", "4"},
                            {"COM_SELECT", " 42 "},
                            {"com_select", "7"},
                            {"Questions", "-1"},
                            {"Threads_running", "1.5"},
                            {"Bytes_sent", "18446744073709551615"},
                            {"Bytes_received", "18446744073709551616"},
                            {"Innodb_buffer_pool_read_requests_and_a_name_longer_than_any", "9"}},
                           3.5);
    EXPECT_EQ(picked.time, 3.5);
    EXPECT_EQ(picked[C::ComSelect], 42u);
    EXPECT_EQ(picked[C::Questions], std::nullopt);
    EXPECT_EQ(picked[C::ThreadsRunning], std::nullopt);
    EXPECT_EQ(picked[C::BytesSent], kMax);
    EXPECT_EQ(picked[C::BytesReceived], std::nullopt);
    EXPECT_EQ(picked[C::BufferPoolReadRequests], std::nullopt);
    // No row named Uptime was passed, so the counter stays empty and does not default to 0.
    EXPECT_EQ(picked[C::Uptime], std::nullopt);
}

struct StatementCase {
    const char* version;
    const char* statement;
};

class ReadStatusCountersTest : public testing::TestWithParam<StatementCase> {};

TEST_P(ReadStatusCountersTest, SendsOneStatementAndPicksItsRows)
{
    TScriptedSession s(GetParam().version);
    // Answers whatever is sent with the same rows, so the statement itself has to be checked
    // through the recorded list.
    s.answer = [](std::string_view) {
        return scriptedRows({"Variable_name", "Value"},
                            {{"Uptime", "60"}, {"Threads_connected", "2"}, {"Questions", {}}});
    };
    // Forgets what connecting sent. Without this the comparison with a single statement would
    // fail.
    s.statements.clear();
    TMySQLError error;
    const TStatusCounters read = readStatusCounters(s.session, error);
    EXPECT_EQ(error.Number, 0);
    EXPECT_EQ(s.statements, std::vector<std::string>{GetParam().statement});
    EXPECT_EQ(read[C::Uptime], 60u);
    EXPECT_EQ(read[C::ThreadsConnected], 2u);
    EXPECT_EQ(read[C::Questions], std::nullopt);
}

// On servers that know both forms, plain "show status" reports the counters of the session's own
// connection, so the global form is needed there. The older 5.0.1 gets the form without the
// keyword.
INSTANTIATE_TEST_SUITE_P(Versions, ReadStatusCountersTest,
                         testing::Values(StatementCase{"10.11.6-MariaDB", "show global status"},
                                         StatementCase{"5.0.1", "show status"}));

TEST(ReadStatusCounters, SaysWhyTheReadFailed)
{
    TScriptedSession s("10.11.6-MariaDB");
    s.answer = [](std::string_view) {
        return TScriptedResult{MakeError(1227, "Access denied"), {}, {}, 0};
    };
    TMySQLError error;
    // A refused read does not throw. It returns a snapshot with empty counters and fills error, so
    // a caller has to look at error to tell a refusal from missing rows.
    const TStatusCounters read = readStatusCounters(s.session, error);
    EXPECT_EQ(error.Number, 1227);
    EXPECT_EQ(read[C::Uptime], std::nullopt);
}

} // namespace
