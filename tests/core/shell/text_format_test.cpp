#include "shell/text_format.h"

#include <gtest/gtest.h>

TEST(TextFormat, ByteSizes)
{
    EXPECT_EQ(FormatByteSize(0), "0 B");
    EXPECT_EQ(FormatByteSize(512), "512 B");
    EXPECT_EQ(FormatByteSize(1023), "1023 B");
    EXPECT_EQ(FormatByteSize(2048), "2.0 KB");
    EXPECT_EQ(FormatByteSize(1048575), "1.0 MB");
    EXPECT_EQ(FormatByteSize(UINT64_MAX), "16.0 EB");
}

TEST(TextFormat, DurationsAndClock)
{
    EXPECT_EQ(FormatDuration(0), "");
    EXPECT_EQ(FormatDuration(1), "1 sec.");
    EXPECT_EQ(FormatDuration(86400 + 2 * 3600 + 60), "1 day 2 hours 1 min.");
    EXPECT_EQ(FormatDuration(2 * 86400 + 3600 + 5), "2 days 1 hour 5 sec.");
    EXPECT_EQ(FormatClock(0), "0:00:00");
    EXPECT_EQ(FormatClock(100 * 3600 + 61), "100:01:01");
}

TEST(TextFormat, PercentAndHost)
{
    EXPECT_EQ(PercentOf(0, 5), 0);
    EXPECT_EQ(PercentOf(200, 50), 25);
    EXPECT_EQ(HostDisplayName("HTTP://WWW.Example.COM"), "example.com");
    EXPECT_EQ(HostDisplayName("db.WWW.host"), "db.host");
}
