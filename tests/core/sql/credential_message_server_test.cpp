#include "core/db/my_connection.h"
#include "core/sql/sql_lexer.h"
#include "tests/core/support/test_server.h"

#include <gtest/gtest.h>

namespace {

// Mistyped or unfinished credential statements: every one fails, and the server's message and the
// statement's text would show the password (or a piece of it) unless masked. Each secret starts
// with "Zq7".
const char* const kStatements[] = {
    "create user cm1 identifed by 'Zq7-one'",
    "create user cm2 identified by 'Zq7-two' x",
    "create user cm3 identified bye 'Zq7-three'",
    "alter user cm4 identifyed by 'Zq7-four'",
    "alter user cm5 identified by 'Zq7-five' foo",
    "set password = password('Zq7-six') x",
    "set password for cm7 = passwrd('Zq7-seven')",
    "grant all on *.* to cm8 identifed by 'Zq7-eight'",
    "grant all on *.* to cm9 identified by 'Zq7-nine' with",
    "create user cm10 identified via ed25519 using pasword('Zq7-ten')",
    "create user cm11 identifed by 'Zq7-a-very-long-password-that-the-server-cuts-off-somewhere-"
    "in-the-middle-of-its-error-message'",
    "change master to master_passwod = 'Zq7-twelve' x",
    "create user cm13 idnetified by 'Zq7-thirteen'",
    "grant all on *.* to 'cm14'@'%' idnetified by 'Zq7-fourteen'",
    "create user 'cm15'@'%' identified 'Zq7-fifteen'",
};

class CredentialMessageTest : public testing::TestWithParam<const char*> {};

TEST_P(CredentialMessageTest, ServerMessageShowsNoPassword)
{
    TMyConnection connection;
    ASSERT_EQ(connection.open(testServerParams()).Number, 0);
    const TMySQLError error = connection.execute(GetParam());
    ASSERT_NE(error.Number, 0) << "the statement must fail";
    const std::string masked = maskStatementError(error.Message, GetParam());
    EXPECT_EQ(masked.find("Zq7"), std::string::npos) << error.Message << "\n" << masked;
}

// The statement's own text, as the query log and the history store it.
TEST_P(CredentialMessageTest, StoredStatementShowsNoPassword)
{
    const std::string masked = maskCredentials(GetParam());
    EXPECT_EQ(masked.find("Zq7"), std::string::npos) << masked;
}

INSTANTIATE_TEST_SUITE_P(Statements, CredentialMessageTest, testing::ValuesIn(kStatements));

} // namespace
