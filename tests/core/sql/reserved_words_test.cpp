/*
 * Checks, name by name, when an SQL identifier has to be written in quotes.
 */
#include "core/sql/reserved_words.h"

#include <gtest/gtest.h>

namespace {

struct QuoteCase {
    std::string name;
    bool needsQuotes;
};

class NameNeedsQuotesTest : public testing::TestWithParam<QuoteCase> {};

TEST_P(NameNeedsQuotesTest, QuotesOnlyWhatTheServerWouldNotReadAsOneName)
{
    EXPECT_EQ(NameNeedsQuotes(GetParam().name), GetParam().needsQuotes) << GetParam().name;
}

// "Order" shows that reserved words count in any case, while "name", a keyword that is not
// reserved, goes without quotes. A digit is fine inside a name (t_1$) but not at its start (1abc),
// and letters outside ASCII need no quotes.
INSTANTIATE_TEST_SUITE_P(Names, NameNeedsQuotesTest,
                         testing::Values(QuoteCase{"customers", false}, QuoteCase{"t_1$", false},
                                         QuoteCase{"Größe", false}, QuoteCase{"", true},
                                         QuoteCase{"my table", true}, QuoteCase{"a`b", true},
                                         QuoteCase{"1abc", true}, QuoteCase{"select", true},
                                         QuoteCase{"Order", true}, QuoteCase{"a.b", true},
                                         QuoteCase{"a-b", true}, QuoteCase{"zerofill", true},
                                         QuoteCase{"accessible", true}, QuoteCase{"name", false}));

} // namespace
