/*
 * Checks the text report built from a script, a dataset and a message, and the step that turns
 * blanks into tabs. fill() sets up a TMyQuery in memory from field descriptions and rows, so no
 * server is needed. Build() then gives one string that is compared whole, with its rules, padding
 * and CRLF line ends. A column is as wide as its longest header or cell, so changing a test value
 * can move the padding and the dashes in the expected text.
 */
#include "core/db/my_query.h"
#include "core/sql/query_report.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

TFieldInfo field(const char* name, TFieldKind kind, unsigned charsetNr = 33)
{
    TFieldInfo f;
    f.name = name;
    f.kind = kind;
    f.charsetNr = charsetNr;
    return f;
}

// A dataset of `fields` holding `rows` (nullopt cells are NULL).
void fill(TMyQuery& data, std::vector<TFieldInfo> fields,
          const std::vector<std::vector<std::optional<std::string>>>& rows)
{
    // Read before the move below, after which the size of fields can't be relied on.
    const size_t columns = fields.size();
    data.setFields(std::move(fields));
    TRowStore store;
    store.reset(columns);
    for (const auto& row : rows) {
        std::vector<const char*> cells;
        std::vector<unsigned long> lengths;
        for (const auto& cell : row) {
            // A null pointer marks NULL; an empty string keeps a valid pointer with length 0, so
            // the two stay apart.
            cells.push_back(cell ? cell->data() : nullptr);
            lengths.push_back(cell ? static_cast<unsigned long>(cell->size()) : 0);
        }
        store.append(cells.data(), lengths.data());
    }
    data.appendRows(std::move(store));
}

TEST(QueryReport, LaysOutTheExampleWithBarsAndKeepsTheCurrentRow)
{
    TMyQuery data;
    fill(data, {field("id", TFieldKind::Integer), field("name", TFieldKind::String)},
         {{"1", "alpha"}, {"22", std::nullopt}});
    data.moveTo(1);
    TQueryReport report;
    report.UseBars = true;
    // The dashes cover 2 for id (22), 3 for the bar with its blanks and 5 for alpha, 10 in all.
    // Integers are set to the right, and both kinds of line end in the script come out as CRLF.
    EXPECT_EQ(report.Build("select id, name\r\nfrom t\n", &data, "  2 rows  "),
              "select id, name\r\n"
              "from t\r\n"
              "----------\r\n"
              "id | name \r\n"
              "----------\r\n"
              " 1 | alpha\r\n"
              "22 | null \r\n"
              "----------\r\n"
              "  2 rows  \r\n");
    EXPECT_EQ(data.recNo(), 1u);
}

TEST(QueryReport, ResultWithoutRowsHasItsHeaderBetweenRulesAndNoBlankMessage)
{
    TMyQuery data;
    fill(data, {field("number", TFieldKind::Decimal), field("c", TFieldKind::String)}, {});
    TQueryReport report;
    EXPECT_EQ(report.Build("", &data, " \t "), "--------\r\n"
                                               "number c\r\n"
                                               "--------\r\n"
                                               "--------\r\n");
    // Without a dataset only the script and the message remain.
    EXPECT_EQ(report.Build("a\rb", nullptr, "done"), "a\r\nb\r\ndone\r\n");
}

TEST(QueryReport, LargeObjectsShowTheirSummaryUnlessContentsAreAsked)
{
    TMyQuery data;
    // 1536 bytes are 1.5 * 1024, shown as 1.5 KB. The é takes two bytes but one column, so it gets
    // four blanks to reach the width of "it's", which is 5 with its backslash.
    fill(data,
         {field("data", TFieldKind::Blob, 63), field("note", TFieldKind::Text),
          field("t", TFieldKind::String)},
         {{std::nullopt, "a\nb", "it's"}, {std::string(1536, 'x'), "", "é"}});
    TQueryReport report;
    // Texts show their backslash escapes.
    EXPECT_EQ(report.Build("", &data, ""), "----------------------------\r\n"
                                           "data         note      t    \r\n"
                                           "----------------------------\r\n"
                                           "BLOB: (null) TEXT: 3 B it\\'s\r\n"
                                           "BLOB: 1.5 KB TEXT: 0 B \xc3\xa9    \r\n"
                                           "----------------------------\r\n");
    // Contents are written as escaped text: one row never spans several lines.
    TMyQuery text;
    // The line feed is written as a backslash and an n, so the cell is 4 wide although it holds 3
    // bytes.
    fill(text, {field("note", TFieldKind::Text)}, {{"a\nb"}});
    report.ShowBlobs = true;
    EXPECT_EQ(report.Build("", &text, ""), "----\r\nnote\r\n----\r\na\\nb\r\n----\r\n");
}

struct CompressCase {
    std::string line;
    std::string compressed;
};

class QueryReportCompress : public testing::TestWithParam<CompressCase> {};

TEST_P(QueryReportCompress, TurnsRunsEndingAtTabStopsIntoTabs)
{
    EXPECT_EQ(TQueryReport::CompressLine(GetParam().line, 8), GetParam().compressed);
}

// Counting columns from 0, the four blanks after "abcdef" fill 6 to 9: those at 6 and 7 reach the
// stop at 8 and become a tab, the last two stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryReportCompress,
    testing::Values(CompressCase{"", ""}, CompressCase{"abc", "abc"},
                    // Two or more blanks reaching a stop become one tab.
                    CompressCase{"abcdef  x", "abcdef\tx"}, CompressCase{"a       b", "a\tb"},
                    CompressCase{"        x", "\tx"}, CompressCase{"                x", "\t\tx"},
                    // A single blank before a stop stays a blank.
                    CompressCase{"abcdefg x", "abcdefg x"},
                    // Blanks not reaching a stop stay blanks, inside and at the end.
                    CompressCase{"a  b", "a  b"}, CompressCase{"abc   ", "abc   "},
                    CompressCase{"abcdef    ", "abcdef\t  "},
                    // A tab in the text moves the count to the next stop.
                    CompressCase{"ab\tcd      x", "ab\tcd\tx"},
                    CompressCase{"ab  \t  x", "ab  \t  x"},
                    // Multi-byte characters count once.
                    CompressCase{"\xc3\xa9\xc3\xa9"
                                 "cdef  x",
                                 "\xc3\xa9\xc3\xa9"
                                 "cdef\tx"}));

TEST(QueryReport, CompressesEveryLineOfTheReport)
{
    TMyQuery data;
    fill(data, {field("name", TFieldKind::String), field("n", TFieldKind::Integer)},
         {{"a", "1"}, {"abcdefghi", "2"}});
    TQueryReport report;
    report.CompressSpaces = true;
    // In the script line the eight blanks fill columns 1 to 8: seven reach the stop and become a
    // tab, the eighth stays. The one blank after "abcdefghi" ends at column 10, which is no stop,
    // so it stays.
    EXPECT_EQ(report.Build("x        y", &data, ""), "x\t y\r\n"
                                                     "-----------\r\n"
                                                     "name\t  n\r\n"
                                                     "-----------\r\n"
                                                     "a\t  1\r\n"
                                                     "abcdefghi 2\r\n"
                                                     "-----------\r\n");
}

} // namespace
