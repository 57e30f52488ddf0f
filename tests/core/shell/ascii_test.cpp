#include "core/shell/ascii.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Two texts and how they compare without regard to ASCII letter case: <0, 0 or >0.
struct CompareCase {
    std::string label;
    std::string a, b;
    int order;
};
class AsciiCompareTest : public testing::TestWithParam<CompareCase> {};

int sign(int value)
{
    return (value > 0) - (value < 0);
}

TEST_P(AsciiCompareTest, ComparesAsciiLettersWithoutCaseAndOtherBytesAsThemselves)
{
    const CompareCase& c = GetParam();
    EXPECT_EQ(sign(compareNoCase(c.a, c.b)), c.order);
    EXPECT_EQ(sign(compareNoCase(c.b, c.a)), -c.order);
    EXPECT_EQ(equalsNoCase(c.a, c.b), c.order == 0);
    EXPECT_EQ(equalsNoCase(c.b, c.a), c.order == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AsciiCompareTest,
    testing::Values(
        CompareCase{"Empty", "", "", 0}, CompareCase{"SameLetters", "Select", "sELECT", 0},
        CompareCase{"DigitsAndSigns", "a_1-$", "A_1-$", 0},
        CompareCase{"PrefixFirst", "key", "KEYS", -1}, CompareCase{"EmptyFirst", "", "a", -1},
        CompareCase{"LetterOrder", "Apple", "banana", -1},
        // '_' (0x5F) lies between 'Z' and 'a': letters compare in lower case.
        CompareCase{"UnderscoreAfterLetters", "a_", "AZ", -1},
        CompareCase{"AtSignBeforeLetters", "@", "a", -1},
        // UTF-8 "É" and "é" are different bytes, and no byte above 0x7F is a letter.
        CompareCase{"Utf8NotFolded", "\xC3\x89", "\xC3\xA9", -1},
        CompareCase{"Utf8Same", "caf\xC3\xA9", "CAF\xC3\xA9", 0},
        // Latin-1 "É" (0xC9) and "é" (0xE9) stay themselves; high bytes sort after ASCII.
        CompareCase{"Latin1NotFolded", "\xC9", "\xE9", -1},
        CompareCase{"HighByteAfterAscii", "z", "\x80", -1},
        CompareCase{"NulInside", std::string("a\0b", 3), std::string("A\0B", 3), 0}),
    [](const auto& info) { return info.param.label; });

TEST(AsciiTest, PrefixSuffixAndFind)
{
    EXPECT_TRUE(startsWithNoCase("CURRENT_TIMESTAMP(3)", "current_timestamp"));
    EXPECT_FALSE(startsWithNoCase("cur", "current"));
    EXPECT_TRUE(endsWithNoCase("Script.SQL", ".sql"));
    EXPECT_FALSE(endsWithNoCase("sql", ".sql"));
    EXPECT_EQ(findNoCase("on update CURRENT_TIMESTAMP", "current"), 10u);
    EXPECT_EQ(findNoCase("abcABC", "abc", 1), 3u);
    EXPECT_EQ(findNoCase("abc", "x"), std::string_view::npos);
    EXPECT_EQ(findNoCase("abc", "", 3), 3u);
    EXPECT_EQ(findNoCase("abc", "", 4), std::string_view::npos);
    EXPECT_TRUE(containsNoCase("Engine=InnoDB", "innodb"));
    EXPECT_EQ(lowerAscii("MariaDB \xC3\x89T\xC3\xA9"), "mariadb \xC3\x89t\xC3\xA9");
    EXPECT_EQ(upperAscii('q'), 'Q');
    EXPECT_EQ(upperAscii('\xE9'), '\xE9');
}

} // namespace
