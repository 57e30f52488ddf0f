#include "core/db/my_connection.h"
#include "core/db/my_query.h"
#include "core/sql/script_runner.h"
#include "tests/core/support/test_server.h"

#include <gtest/gtest.h>

namespace {

// A dataset that does not read at execute leaves each result open: the runner hands it to
// OnRowsOpen, or reads it whole, so that the next statement finds the connection free.
class StreamingRunnerTest : public testing::Test {
protected:
    void SetUp() override
    {
        TConnectParams params = testServerParams();
        params.database = "mysql"; // the sequence tables need a current database
        const TMySQLError error = connection.open(params);
        ASSERT_FALSE(IsError(error)) << error.Message;
        dataset.FetchAll = false;
    }

    TMyConnection connection;
    TMyQuery dataset{&connection};
};

TEST_F(StreamingRunnerTest, OnRowsOpenReadsEachResultInChunks)
{
    TMySQLScript runner(connection, &dataset, false, false, 0);
    int sends = 0;
    std::vector<size_t> chunks;
    std::vector<std::string> firstFields;
    runner.OnSend = [&](TMySQLScript&) { ++sends; };
    runner.OnRowsOpen = [&](TMySQLScript&, TMyQuery& open) {
        firstFields.push_back(open.fields().at(0).name);
        bool finished = false;
        bool replaced = false;
        TMySQLError error;
        while (!finished) {
            open.fetchMore(4, finished, replaced, error);
            chunks.push_back(open.takeRows().rowCount());
        }
        return error;
    };
    runner.Parse("select seq from seq_1_to_10;\ndo 1;\nselect 'x' as a;\n");
    EXPECT_EQ(runner.Run(), 0);
    EXPECT_EQ(sends, 3);
    EXPECT_EQ(firstFields, (std::vector<std::string>{"seq", "a"}));
    EXPECT_EQ(chunks, (std::vector<size_t>{4, 4, 2, 1}));
}

TEST_F(StreamingRunnerTest, WithoutAReaderTheRowsAreReadWholeAndAFailureStopsTheRun)
{
    TMySQLScript runner(connection, &dataset, false, false, 0);
    std::vector<int> errors;
    runner.OnAfterStatement = [&](TMySQLScript&, const std::string&, double, double,
                                  const TMySQLError& error) { errors.push_back(error.Number); };
    runner.Parse("select seq from seq_1_to_5;\nselect 7 as b;\nselec 1;\nselect 2;\n");
    EXPECT_EQ(runner.Run(), 1);
    EXPECT_EQ(errors, (std::vector<int>{0, 0, 1064}));
    ASSERT_EQ(dataset.recordCount(), 1u);
    EXPECT_EQ(dataset.fields().at(0).name, "b");
}

// A bare `delimiter` line fails as a statement of its own, at its line, and the statements after
// it still split at the old delimiter and run.
TEST_F(StreamingRunnerTest, BareDelimiterLineFailsAtItsLineAndTheRunGoesOn)
{
    TMySQLScript runner(connection, nullptr, false, true, 0);
    std::vector<std::string> reports;
    runner.OnAfterStatement = [&](TMySQLScript& script, const std::string& text, double, double,
                                  const TMySQLError& error) {
        reports.push_back(std::to_string(script.CurrentStatement().line) + " " + text + ": " +
                          error.Message);
    };
    runner.Parse("select 1;\ndelimiter\nselect 2;\nselect 3;\n");
    EXPECT_EQ(runner.Run(), 1);
    EXPECT_EQ(reports, (std::vector<std::string>{
                           "1 select 1: ", "2 delimiter: DELIMITER must be followed by a delimiter",
                           "3 select 2: ", "4 select 3: "}));
}

struct ModeCase {
    const char* name;
    const char* before; // run on the connection before the script
    const char* script;
    std::vector<int> errors;
    std::string last; // value of the last result
};

class BackslashModeTest : public StreamingRunnerTest,
                          public testing::WithParamInterface<ModeCase> {};

// Under NO_BACKSLASH_ESCAPES a backslash in a literal is an ordinary byte: the script splits as
// the server reads it, whether the mode was set before the run or by the script itself.
TEST_P(BackslashModeTest, SplitsAsTheSessionsSqlModeReads)
{
    dataset.FetchAll = true;
    ASSERT_EQ(connection.execute(GetParam().before).Number, 0);
    TMySQLScript runner(connection, &dataset, false, true, 0);
    std::vector<int> errors;
    runner.OnAfterStatement = [&](TMySQLScript&, const std::string&, double, double,
                                  const TMySQLError& error) { errors.push_back(error.Number); };
    runner.Parse(GetParam().script);
    runner.Run();
    EXPECT_EQ(errors, GetParam().errors);
    ASSERT_EQ(dataset.recordCount(), 1u);
    EXPECT_EQ(std::string(dataset.value(0)), GetParam().last);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackslashModeTest,
    testing::Values(ModeCase{"ModeOfTheConnection",
                             "set sql_mode = 'NO_BACKSLASH_ESCAPES'",
                             "select 'c:\\dir\\' as v;\nselect 'x;' as v;",
                             {0, 0},
                             "x;"},
                    ModeCase{"ModeSetByTheScript",
                             "set sql_mode = ''",
                             "set sql_mode = 'NO_BACKSLASH_ESCAPES';\nselect 'a\\' as v;\n"
                             "select 'b;' as v;",
                             {0, 0, 0},
                             "b;"},
                    ModeCase{"ModeSwitchedBackByTheScript",
                             "set sql_mode = 'NO_BACKSLASH_ESCAPES'",
                             "select 'a\\' as v;\nset sql_mode = '';\nselect 'it\\'s;' as v;",
                             {0, 0, 0},
                             "it's;"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
