/*
 * Checks that error numbers map to their symbolic names, and that an error record is filled from a
 * raw server message or cleared again. Numbers without a name give an empty string, not a failure.
 */
#include "core/db/mysql_error.h"

#include <gtest/gtest.h>

struct ErrorNameCase {
    int number;
    const char* name;
};
class ErrorNameTest : public testing::TestWithParam<ErrorNameCase> {};

TEST_P(ErrorNameTest, NamesFromTheLibraryHeaders)
{
    EXPECT_EQ(ErrorName(GetParam().number), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrorNameTest,
    testing::Values(
        ErrorNameCase{1000, "ER_HASHCHK"}, ErrorNameCase{1044, "ER_DBACCESS_DENIED_ERROR"},
        ErrorNameCase{1045, "ER_ACCESS_DENIED_ERROR"}, ErrorNameCase{1064, "ER_PARSE_ERROR"},
        ErrorNameCase{1065, "ER_EMPTY_QUERY"}, ErrorNameCase{1146, "ER_NO_SUCH_TABLE"},
        ErrorNameCase{1406, "ER_DATA_TOO_LONG"}, ErrorNameCase{1451, "ER_ROW_IS_REFERENCED_2"},
        ErrorNameCase{2000, "CR_UNKNOWN_ERROR"}, ErrorNameCase{2003, "CR_CONN_HOST_ERROR"},
        ErrorNameCase{2006, "CR_SERVER_GONE_ERROR"}, ErrorNameCase{2013, "CR_SERVER_LOST"},
        ErrorNameCase{2052, "CR_NO_STMT_METADATA"}, ErrorNameCase{0, ""}, ErrorNameCase{9999, ""},
        ErrorNameCase{-1, ""}));

TEST(ErrorRecord, FromExceptionCleansTheMessage)
{
    TMySQLError e;
    // The leading "#42000", a hash sign and a five-character state, is cut off, each run of blanks
    // and line ends becomes one blank, and both ends are trimmed.
    ErrorFromException(1064, "#42000You have an error\r\n  in   your\tSQL  ", e);
    EXPECT_EQ(e.Number, 1064);
    EXPECT_EQ(e.Name, "ER_PARSE_ERROR");
    EXPECT_EQ(e.Message, "You have an error in your SQL");

    ErrorFromException(2003, "  Can't connect  ", e);
    EXPECT_EQ(e.Message, "Can't connect");
    EXPECT_TRUE(IsError(e));

    // The state is one character short here, so nothing is left as the message; 9999 has no name
    // either.
    ErrorFromException(9999, "#4200", e);
    EXPECT_EQ(e.Name, "");
    EXPECT_EQ(e.Message, "");
}

TEST(ErrorRecord, ClearedRecordIsNoError)
{
    // The record starts out filled, so the checks show that clearing resets number, name and
    // message.
    TMySQLError e = MakeError(1146, "x");
    ClearError(0, "", e);
    EXPECT_FALSE(IsError(e));
    EXPECT_EQ(e.Name, "");
    EXPECT_EQ(e.Message, "");
}
