/*
 * Checks the readable comments written beside server variables and status counters, and the
 * figures behind them. Variables are judged by name and value alone, while status counters also
 * need a base holding the elapsed seconds and the sum of all command counters. That sum comes from
 * commandCounterSum, and statusRates compares two timed snapshots instead. Input that cannot be
 * interpreted gives an empty comment or is left out, not reported as an error.
 */
#include "core/cache/server_status_format.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The label becomes part of the test name, so it must be unique within its list and consist of
// letters, digits and underscores.
struct VariableCase {
    std::string label;
    std::string name;
    std::string value;
    std::string comment;
};
class VariableCommentTest : public testing::TestWithParam<VariableCase> {};

TEST_P(VariableCommentTest, WritesTheComment)
{
    EXPECT_EQ(variableComment(GetParam().name, GetParam().value), GetParam().comment);
}

// The name selects the unit and the value must be a whole number that fits 64 unsigned bits.
// 16777216 / 1048576 gives 16.0 MB. 18446744073709551616 is 2^64, one too many, so its comment is
// empty. The largest 64-bit value does fit, but taken as megabytes its byte count would not, so
// that comment is empty as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, VariableCommentTest,
    testing::Values(VariableCase{"Size", "key_buffer_size", "16777216", "16.0 MB"},
                    VariableCase{"SizeAnyCase", "KEY_BUFFER_SIZE", "512", "512 B"},
                    VariableCase{"Duration", "wait_timeout", "28800", "8 hours"},
                    VariableCase{"DurationZeroIsEmpty", "connect_timeout", "0", ""},
                    VariableCase{"Megabytes", "innodb_autoextend_increment", "8", "8.0 MB"},
                    VariableCase{"LargestUnsigned", "max_binlog_cache_size", "18446744073709547520",
                                 "16.0 EB"},
                    VariableCase{"MegabytesOverflow", "innodb_autoextend_increment",
                                 "18446744073709551615", ""},
                    VariableCase{"Fractional", "long_query_time", "10.000000", ""},
                    VariableCase{"Negative", "sort_buffer_size", "-1", ""},
                    VariableCase{"TooLarge", "tmp_table_size", "18446744073709551616", ""},
                    VariableCase{"NotANumber", "thread_stack", "ON", ""},
                    VariableCase{"Empty", "thread_stack", "", ""},
                    VariableCase{"OtherName", "max_connections", "151", ""}),
    [](const auto& info) { return info.param.label; });

struct StatusCase {
    std::string label;
    std::string name;
    std::string value;
    TStatusBase base;
    std::string comment;
};
class StatusCommentTest : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusCommentTest, WritesTheComment)
{
    EXPECT_EQ(statusComment(GetParam().name, GetParam().value, GetParam().base),
              GetParam().comment);
}

// With 250 of 1000 commands the share is 25%, which fills 6 of the bar's 24 places; over 3600
// seconds that is 250 per hour, 4.17 per minute and 0.07 per second before rounding. Without
// elapsed time the rates are dropped but the share stays. A byte count whose hourly rate is too
// large, as with the maximum over one second, keeps only its size. An uptime of 93784 splits into
// 86400 + 7200 + 180 + 4 seconds.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusCommentTest,
    testing::Values(
        StatusCase{"CommandShare",
                   "Com_select",
                   "250",
                   {3600, 1000},
                   "[ ******__________________ ] 25.0% (250.0/h - 4.2/m - 0.1/s)"},
        StatusCase{"CommandZero", "com_insert", "0", {3600, 1000}, "[ ________________________ ]"},
        StatusCase{"CommandWhole",
                   "Com_show_status",
                   "7",
                   {7, 7},
                   "[ ************************ ] 100.0% (3600.0/h - 60.0/m - 1.0/s)"},
        StatusCase{"CommandNoTimeBase",
                   "Com_select",
                   "250",
                   {0, 1000},
                   "[ ******__________________ ] 25.0%"},
        StatusCase{"CommandNoSum", "Com_select", "0", {3600, 0}, "[ ________________________ ]"},
        StatusCase{"CommandFractional", "Com_select", "2.5", {3600, 1000}, ""},
        StatusCase{
            "Transfer", "Bytes_received", "7200", {3600, 0}, "7.0 KB (7.0 KB/h - 120 B/m - 2 B/s)"},
        StatusCase{"TransferNoTimeBase", "Bytes_sent", "7200", {0, 0}, "7.0 KB"},
        StatusCase{"TransferRateTooLarge", "Bytes_sent", "18446744073709551615", {1, 0}, "16.0 EB"},
        StatusCase{"Size", "Innodb_page_size", "16384", {0, 0}, "16.0 KB"},
        StatusCase{"Uptime", "Uptime", "93784", {93784, 0}, "1 day 2 hours 3 min. 4 sec."},
        StatusCase{"OtherName", "Threads_connected", "3", {3600, 1000}, ""}),
    [](const auto& info) { return info.param.label; });

TEST(ServerStatusFormat, CommandSumCountsOnlyCommandCountersThatAreNumbers)
{
    // The Com_ prefix counts in any case, so 250 + 750 makes 1000; Connections lacks the prefix
    // and "x" is not a number.
    EXPECT_EQ(commandCounterSum({{"Com_select", "250"},
                                 {"COM_INSERT", "750"},
                                 {"Connections", "99"},
                                 {"Com_odd", "x"}}),
              1000u);
    // The sum stops at the maximum; wrapping around would give 4 and inflate every share.
    EXPECT_EQ(commandCounterSum({{"Com_a", "18446744073709551615"}, {"Com_b", "5"}}), UINT64_MAX);
    EXPECT_EQ(commandCounterSum({}), 0u);
}

TEST(ServerStatusFormat, SharesAndRatesUseTheDecimalSeparator)
{
    EXPECT_EQ(statusComment("Com_select", "250", {3600, 1000}, {.decimalSeparator = ','}),
              "[ ******__________________ ] 25,0% (250,0/h - 4,2/m - 0,1/s)");
}

TEST(ServerStatusFormat, RatesBetweenTwoSnapshots)
{
    // The snapshots are 2 seconds apart, so Questions gives (160 - 100) / 2 = 30. Names match in
    // any case. An unchanged counter stays with rate 0, but a falling value such as
    // Threads_running is left out, as are names found in only one snapshot.
    const TStatusSnapshot earlier{10.0,
                                  {{"Questions", "100"},
                                   {"Bytes_sent", "5000"},
                                   {"Uptime", "50"},
                                   {"Threads_running", "4"},
                                   {"Gone", "1"}}};
    const TStatusSnapshot later{12.0,
                                {{"QUESTIONS", "160"},
                                 {"Bytes_sent", "5000"},
                                 {"Threads_running", "2"},
                                 {"Uptime", "52"},
                                 {"New", "9"},
                                 {"Version", "abc"}}};
    const std::vector<TStatusRate> rates = statusRates(earlier, later);
    // Stops the test here on a wrong count, since the lines below index into the vector.
    ASSERT_EQ(rates.size(), 3u);
    EXPECT_EQ(rates[0].name, "QUESTIONS");
    EXPECT_DOUBLE_EQ(rates[0].perSecond, 30.0);
    EXPECT_EQ(rates[1].name, "Bytes_sent");
    EXPECT_DOUBLE_EQ(rates[1].perSecond, 0.0);
    EXPECT_EQ(rates[2].name, "Uptime");
    EXPECT_DOUBLE_EQ(rates[2].perSecond, 1.0);

    // Without a positive time span there is nothing to divide by, so equal or reversed snapshots
    // give no rates.
    EXPECT_TRUE(statusRates(later, later).empty());
    EXPECT_TRUE(statusRates(later, earlier).empty());
}

} // namespace
