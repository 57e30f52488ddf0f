/*
 * Pins the exact text of sizes, durations, clock times, host names and CR LF joined lines, mostly
 * at the values where the format changes.
 */
#include "core/shell/text_format.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(TextFormat, ByteSizes)
{
    EXPECT_EQ(FormatByteSize(0), "0 B");
    EXPECT_EQ(FormatByteSize(512), "512 B");
    EXPECT_EQ(FormatByteSize(1023), "1023 B");
    EXPECT_EQ(FormatByteSize(2048), "2.0 KB");
    // One byte short of 1 MB: as KB it would round to "1024.0", so the next unit is used.
    EXPECT_EQ(FormatByteSize(1048575), "1.0 MB");
    EXPECT_EQ(FormatByteSize(UINT64_MAX), "16.0 EB");
}

TEST(TextFormat, DurationsAndClock)
{
    EXPECT_EQ(FormatDuration(0), "");
    EXPECT_EQ(FormatDuration(1), "1 sec.");
    // Parts that are zero are left out, and "day" and "hour" take an "s" above one.
    EXPECT_EQ(FormatDuration(86400 + 2 * 3600 + 60), "1 day 2 hours 1 min.");
    EXPECT_EQ(FormatDuration(2 * 86400 + 3600 + 5), "2 days 1 hour 5 sec.");
    EXPECT_EQ(FormatClock(0), "0:00:00");
    // Hours run on past 24 and do not turn into days.
    EXPECT_EQ(FormatClock(100 * 3600 + 61), "100:01:01");
}

TEST(TextFormat, PercentAndHost)
{
    // The total comes first, and a total of zero gives 0 instead of a division.
    EXPECT_EQ(PercentOf(0, 5), 0);
    EXPECT_EQ(PercentOf(200, 50), 25);
    EXPECT_EQ(HostDisplayName("HTTP://WWW.Example.COM"), "example.com");
    EXPECT_EQ(HostDisplayName("db.WWW.host"), "db.host");
}

struct JoinCase {
    std::string label;
    std::vector<std::string> lines;
    std::string text;
};
class JoinCrLfTest : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinCrLfTest, EndsEveryLineWithCrLf)
{
    const JoinCase& c = GetParam();
    EXPECT_EQ(joinCrLf(c.lines), c.text);
    // The views point into `c.lines`, which outlives them.
    const std::vector<std::string_view> views(c.lines.begin(), c.lines.end());
    EXPECT_EQ(joinCrLf(views), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinCrLfTest,
    testing::Values(JoinCase{"NoLines", {}, ""}, JoinCase{"OneEmptyLine", {""}, "\r\n"},
                    JoinCase{
                        "Statement", {"alter table", "  `d`.`t`"}, "alter table\r\n  `d`.`t`\r\n"},
                    JoinCase{"EmptyLineInside", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
                    // Line breaks inside a line stay as they are.
                    JoinCase{"BreakInsideALine", {"x\ny"}, "x\ny\r\n"}),
    [](const auto& info) { return info.param.label; });

TEST(TextFormat, JoinsABracedListOfParts)
{
    const std::string name = "`t`";
    // Literals and a built string mix in one list.
    EXPECT_EQ(joinCrLf({"select", "  " + name, "limit 1"}), "select\r\n  `t`\r\nlimit 1\r\n");
}
