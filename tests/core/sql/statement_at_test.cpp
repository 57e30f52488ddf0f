/*
 * Checks two lookups in a script: the statement at a caret, and the line where a statement given
 * by its index begins. Each table case marks the caret inside its script, and the test body turns
 * the mark into an offset before it calls StatementAt. The line lookup reads its script from a
 * file in a temporary folder.
 */
#include "core/sql/statement_at.h"
#include "tests/core/shell/temp_folder.h"

#include <gtest/gtest.h>

namespace {

struct TCaretCase {
    const char* name;
    const char* script;
    // The caret stands before the first '|' of the script, which is removed.
    const char* text;      // the statement found, or "" for none
    // Differs from text just in the case with another delimiter: there the statement comes wrapped
    // in its delimiter line and a closing $$, so that it can run alone.
    const char* runScript; // what Script() gives
};

class StatementAtTest : public testing::TestWithParam<TCaretCase> {};

TEST_P(StatementAtTest, FindsTheStatementAtTheCaret)
{
    std::string script = GetParam().script;
    // For "sel|ect 1;" the caret is 3, and after the erase offset 3 still lies between "sel" and
    // "ect".
    const size_t caret = script.find('|');
    ASSERT_NE(caret, std::string::npos);
    script.erase(caret, 1);
    const std::optional<TStatementAt> at = StatementAt(script, caret);
    // No statement is expected here, so the test ends before the checks below dereference the
    // optional.
    if (*GetParam().text == '\0') {
        EXPECT_FALSE(at);
        return;
    }
    ASSERT_TRUE(at);
    EXPECT_EQ(at->text, GetParam().text);
    // begin counts from the start of the whole script: in InTheSecond it must be 10, just past
    // "select 1;" and the line break.
    EXPECT_EQ(script.substr(at->begin, at->text.size()), at->text);
    EXPECT_EQ(at->Script(), GetParam().runScript);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatementAtTest,
    testing::Values(
        TCaretCase{"InTheFirst", "sel|ect 1;\nselect 2;", "select 1", "select 1"},
        TCaretCase{"InTheSecond", "select 1;\nselect |2;", "select 2", "select 2"},
        TCaretCase{"RightAfterTheDelimiter", "select 1;|\nselect 2;", "select 1", "select 1"},
        TCaretCase{"OnTheLineOfTheEndOfTheFirst", "select 1;  |\n\nselect 2;", "select 1",
                   "select 1"},
        TCaretCase{"OnABlankLineBeforeTheSecond", "select 1;\n|\nselect 2;", "select 2",
                   "select 2"},
        TCaretCase{"InACommentBeforeTheSecond", "select 1;\n-- select| 1\nselect 1;", "select 1",
                   "select 1"},
        TCaretCase{"BeforeTheFirst", "|\n\nselect 1;", "select 1", "select 1"},
        TCaretCase{"AfterTheLast", "select 1;\nselect 2;\n\n|", "select 2", "select 2"},
        TCaretCase{"LastWithoutDelimiter", "select 1;\nselect 2|", "select 2", "select 2"},
        TCaretCase{"MultiLine", "select 1;\nselect\n  a,\n |b\nfrom t;\nselect 3;",
                   "select\n  a,\n b\nfrom t", "select\n  a,\n b\nfrom t"},
        TCaretCase{"UnderAnotherDelimiter",
                   "delimiter $$\ncreate procedure p() begin select 1; sel|ect 2; end$$\n",
                   "create procedure p() begin select 1; select 2; end",
                   "delimiter $$\ncreate procedure p() begin select 1; select 2; end$$"},
        TCaretCase{"OnlyComments", "-- nothing| here\n", "", ""}, TCaretCase{"Empty", "|", "", ""}),
    [](const testing::TestParamInfo<TCaretCase>& info) { return info.param.name; });

TEST(StatementLineInFileTest, GivesTheLineWhereTheStatementBegins)
{
    TTempFolder folder;
    const std::string path = folder / "lines.sql";
    writeTestFile(path, "select 1;\n\n-- note\nselect\n 2; select 3;\n");
    EXPECT_EQ(StatementLineInFile(path, 0), 1);
    EXPECT_EQ(StatementLineInFile(path, 1), 4);
    EXPECT_EQ(StatementLineInFile(path, 2), 5);
    // Both an index past the last statement and a file that does not exist give 0, which is no
    // valid line number.
    EXPECT_EQ(StatementLineInFile(path, 3), 0);
    EXPECT_EQ(StatementLineInFile(folder / "missing.sql", 0), 0);
}

} // namespace
