/*
 * Checks the SQL lexer and the helpers that judge or clean statement text: masking of credentials
 * in statements and server messages, the position of stray NUL bytes, and the test for read-only
 * statements. The suites are tables of input and expected result, each run by one short
 * parameterized test. The masking suites belong together: maskCredentials() can collect the
 * contents it hid, maskMessage() takes such a list to hide them in other text, and
 * maskStatementError() starts from the failed statement itself. Recurring themes are that words
 * inside literals and comments do not count as code, and that doubtful input gets the stricter
 * answer.
 */
#include "core/sql/sql_lexer.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// Tokens as "W[select] B[ ] S['a']": kind letter, then the token's text.
std::string render(std::string_view text)
{
    std::string out;
    size_t expected = 0;
    for (const TSqlToken& t : lexSql(text)) {
        // Tokens must follow each other without gap or overlap and may not be empty. Breaches come
        // back as text rather than an assertion, so the caller's comparison fails and shows the
        // reason.
        if (t.offset != expected || t.length == 0)
            return "gap or empty token at " + std::to_string(t.offset);
        expected = t.offset + t.length;
        // Indexed by the numeric value of the token kind, so the order of letters must follow the
        // enumeration; a kind inserted in the middle would shift the ones after it.
        static constexpr char kLetters[] = "WQSNCKYB";
        if (!out.empty())
            out += ' ';
        out += kLetters[static_cast<int>(t.kind)];
        out += '[';
        out.append(text.substr(t.offset, t.length));
        out += ']';
    }
    // Catches a lexer that stops early; for empty text both sides are 0 and the result is an empty
    // string.
    if (expected != text.size())
        return "text not covered";
    return out;
}

struct LexCase {
    std::string sql;
    std::string tokens;
};

class LexTest : public testing::TestWithParam<LexCase> {};

TEST_P(LexTest, CoversEveryByteWithOneToken)
{
    EXPECT_EQ(render(GetParam().sql), GetParam().tokens);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LexTest,
    testing::Values(
        LexCase{"", ""},
        LexCase{"select a1,$b from `t``x`",
                "W[select] B[ ] W[a1] Y[,] W[$b] B[ ] W[from] B[ ] Q[`t``x`]"},
        LexCase{R"('it\'s' "a""b" 'x''y)", R"(S['it\'s'] B[ ] S["a""b"] B[ ] S['x''y])"},
        LexCase{"'open \\", "S['open \\]"}, LexCase{"`open", "Q[`open]"},
        LexCase{"1 2.5 .5e-3 0x1F 0b101 1e 1st", "N[1] B[ ] N[2.5] B[ ] N[.5e-3] B[ ] N[0x1F] B[ ] "
                                                 "N[0b101] B[ ] W[1e] B[ ] W[1st]"},
        LexCase{"a--1 -- c\nb", "W[a] Y[-] Y[-] N[1] B[ ] C[-- c] B[\n] W[b]"},
        LexCase{"a --", "W[a] B[ ] C[--]"},
        LexCase{"# x\n/* y */z/* open", "C[# x] B[\n] C[/* y */] W[z] C[/* open]"},
        LexCase{"/*!40101 SET x=1*/ /*M!1 a */ /*+ b */ */",
                "K[/*!] N[40101] B[ ] W[SET] B[ ] W[x] Y[=] N[1] Y[*/] B[ ] K[/*M!] N[1] B[ ] W[a] "
                "B[ ] Y[*/] B[ ] K[/*+] B[ ] W[b] B[ ] Y[*/] B[ ] Y[*] Y[/]"},
        LexCase{"/*M x */", "C[/*M x */]"},
        LexCase{"caf\xc3\xa9=@v", "W[caf\xc3\xa9] Y[=] Y[@] W[v]"},
        LexCase{"a\0b"s, "W[a] B[\0] W[b]"s}));

struct MaskCase {
    std::string sql;
    std::string masked;
};

class MaskTest : public testing::TestWithParam<MaskCase> {};

TEST_P(MaskTest, MasksCredentialLiteralsOnly)
{
    EXPECT_EQ(maskCredentials(GetParam().sql), GetParam().masked);
}

// The mask has eight asterisks whatever the length of the secret, and the quotes around it stay.
// Where the credential syntax is recognized, only its literal is hidden, so 'a'@'h' remains
// readable. With a misspelling such as "idnetified" it is unclear which literal is the secret, so
// all of them go, user and host included. An unterminated literal is masked to the end of the text
// and gets no closing quote. Credential words inside a literal or a comment trigger nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskTest,
    testing::Values(
        MaskCase{"GRANT ALL ON *.* TO 'a'@'h' IDENTIFIED BY 'pw'",
                 "GRANT ALL ON *.* TO 'a'@'h' IDENTIFIED BY '********'"},
        MaskCase{"set password for 'bob'@'%' = password('s3cr3t')",
                 "set password for 'bob'@'%' = password('********')"},
        MaskCase{"SET PASSWORD FOR bob = 'x' REPLACE 'old' RETAIN CURRENT PASSWORD",
                 "SET PASSWORD FOR bob = '********' REPLACE '********' RETAIN CURRENT PASSWORD"},
        MaskCase{"set password='x'", "set password='********'"},
        MaskCase{"create user u identified /* c */ by\n\"p;w\", v IdEnTiFiEd By 'q'",
                 "create user u identified /* c */ by\n\"********\", v IdEnTiFiEd By '********'"},
        MaskCase{"alter user u identified with caching_sha2_password by 'x'",
                 "alter user u identified with caching_sha2_password by '********'"},
        MaskCase{"create user u identified with 'mysql_native_password' as '*AB12'",
                 "create user u identified with 'mysql_native_password' as '********'"},
        MaskCase{"create user u identified via ed25519 using password('x') or unix_socket",
                 "create user u identified via ed25519 using password('********') or unix_socket"},
        MaskCase{"create user u identified via ed25519 using 'h1' or mysql_native_password "
                 "using 'h2'",
                 "create user u identified via ed25519 using '********' or "
                 "mysql_native_password using '********'"},
        MaskCase{"grant usage on *.* to u identified by password '*94BD'",
                 "grant usage on *.* to u identified by password '********'"},
        MaskCase{"select PASSWORD ( 'a' ), Old_Password('b'), password(_utf8mb4'c')",
                 "select PASSWORD ( '********' ), Old_Password('********'), "
                 "password(_utf8mb4'********')"},
        MaskCase{"CHANGE MASTER TO MASTER_USER='r', MASTER_PASSWORD = 'x', MASTER_HOST='h'",
                 "CHANGE MASTER TO MASTER_USER='r', MASTER_PASSWORD = '********', MASTER_HOST='h'"},
        MaskCase{"change replication source to source_password='x'",
                 "change replication source to source_password='********'"},
        MaskCase{"start replica user='r' password='x'",
                 "start replica user='r' password='********'"},
        MaskCase{
            "create server s foreign data wrapper mysql options (user 'r', password 'x')",
            "create server s foreign data wrapper mysql options (user 'r', password '********')"},
        MaskCase{"identified by 'open \\' end", "identified by '********"},
        MaskCase{"select 'identified by ''x''' -- identified by 'y'\n, `password`('z')",
                 "select 'identified by ''x''' -- identified by 'y'\n, `password`('z')"},
        MaskCase{"select password from users where id = 'x'",
                 "select password from users where id = 'x'"},
        MaskCase{"insert into t values ('password(''x'')')",
                 "insert into t values ('password(''x'')')"},
        MaskCase{"create user ann identifed by 'pw'", "create user ann identifed by '********'"},
        MaskCase{"create user 'ann'@'%' idnetified by 'pw'",
                 "create user '********'@'********' idnetified by '********'"},
        MaskCase{"alter user ann identified 'pw'", "alter user ann identified '********'"},
        MaskCase{"update t set `pasword` = 'pw' where id = 'k'",
                 "update t set `pasword` = '********' where id = '********'"},
        MaskCase{"grant 'r1', 'r2' to 'ann'@'%'", "grant 'r1', 'r2' to 'ann'@'%'"},
        MaskCase{"drop user if exists 'ann', bob@'h'", "drop user if exists 'ann', bob@'h'"}));

// A statement and the contents that masking it must collect, in the order of their appearance.
struct SecretCase {
    std::string sql;
    std::vector<std::string> secrets;
};

class MaskSecretTest : public testing::TestWithParam<SecretCase> {};

TEST_P(MaskSecretTest, CollectsTheMaskedContents)
{
    std::vector<std::string> secrets;
    // Only the collected list matters here; the masked text itself is covered by MaskTest.
    maskCredentials(GetParam().sql, &secrets);
    EXPECT_EQ(secrets, GetParam().secrets);
}

// A literal with escapes is collected twice, as written and as decoded: it\'s and it's, since
// other text may repeat either form. A repeated secret is listed once, and an empty one not at
// all. An open literal gives everything up to the end.
INSTANTIATE_TEST_SUITE_P(Cases, MaskSecretTest,
                         testing::Values(SecretCase{"select 1", {}},
                                         SecretCase{"identified by 'pw' , identified by 'pw'",
                                                    {"pw"}},
                                         SecretCase{R"(identified by 'it\'s', password("a""b"))",
                                                    {R"(it\'s)", "it's", R"(a""b)", R"(a"b)"}},
                                         SecretCase{"identified by ''", {}},
                                         SecretCase{"identified by 'open", {"open"}}));

struct MessageCase {
    std::string message;
    std::vector<std::string> secrets;
    std::string masked;
};

class MaskMessageTest : public testing::TestWithParam<MessageCase> {};

TEST_P(MaskMessageTest, MasksLiteralsAndEverySecret)
{
    EXPECT_EQ(maskMessage(GetParam().message, GetParam().secrets), GetParam().masked);
}

// In the second case "abcd" must vanish completely although "abc" comes earlier in the list;
// replacing the shorter one first would leave "********d". The empty secret is ignored, as it
// would match everywhere. Credential syntax within the message is masked even when the list is
// empty, as the third case shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskMessageTest,
    testing::Values(
        MessageCase{
            "You have an error in your SQL syntax near 'IDENTIFIED BY 'pw'' at line 1",
            {"pw"},
            "You have an error in your SQL syntax near 'IDENTIFIED BY '********'' at line 1"},
        MessageCase{"near 'password('abc') x' and abcd",
                    {"", "abc", "abcd"},
                    "near 'password('********') x' and ********"},
        MessageCase{"statement: identified by 'x'", {}, "statement: identified by '********'"},
        MessageCase{"nothing secret", {"zz"}, "nothing secret"}));

struct StatementErrorCase {
    std::string statement;
    std::string message;
    std::string masked;
};

class MaskStatementErrorTest : public testing::TestWithParam<StatementErrorCase> {};

TEST_P(MaskStatementErrorTest, MasksQuotedFragmentsOfCredentialStatementsOnly)
{
    // The message comes first and the statement second, the reverse of the struct's order; both
    // are strings, so swapping them would still compile.
    EXPECT_EQ(maskStatementError(GetParam().message, GetParam().statement), GetParam().masked);
}

// Contains no quote character, so masking must leave this part as it is, and the cases differ only
// in what follows it.
const std::string kSyntax = "You have an error in your SQL syntax; check the manual for the "
                            "right syntax to use near ";

// A message is touched only if its statement deals with credentials, so 'db.nope' stays, and
// "identifed by" inside a literal does not count. A secret cut off by the server is still hidden
// though only its beginning matches, and 'xpw4x' is masked whole because it contains pw4, while
// 'bob' stays. The statement built from kMaxCredentialScanBytes letters is 17 bytes over that
// size, and there every quoted fragment is masked.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskStatementErrorTest,
    testing::Values(
        StatementErrorCase{"select * from nope", "Table 'db.nope' doesn't exist",
                           "Table 'db.nope' doesn't exist"},
        StatementErrorCase{"select 'identifed by' from t", kSyntax + "'from t' at line 1",
                           kSyntax + "'from t' at line 1"},
        StatementErrorCase{"create user u identifed by 'pw1'",
                           kSyntax + "'identifed by 'pw1'' at line 1",
                           kSyntax + "'identifed by '********'' at line 1"},
        StatementErrorCase{"set password = passwrd('pw2')", kSyntax + "'('pw2')' at line 2",
                           kSyntax + "'('********')' at line 2"},
        StatementErrorCase{"create user u identifed by 'a-long-secret-cut-off-by-the-server'",
                           kSyntax + "'identifed by 'a-long-secret-cut-...' at line 1",
                           kSyntax + "'identifed by '********' at line 1"},
        StatementErrorCase{"create user 'bob'@'%' identified by 'pw3'",
                           "Operation CREATE USER failed for 'bob'@'%' ('pw3')",
                           "Operation CREATE USER failed for 'bob'@'%' ('********')"},
        StatementErrorCase{"alter user bob identifyed by 'pw4'", "Unknown word 'xpw4x' or 'bob'",
                           "Unknown word '********' or 'bob'"},
        StatementErrorCase{"set password = '" + std::string(kMaxCredentialScanBytes, 'x') + "'",
                           "Unknown 'abc' and 'def'", "Unknown '********' and '********'"},
        StatementErrorCase{"grant all on *.* to u", "", ""}));

struct NulCase {
    std::string statement;
    std::string position;
};

class NulPositionTest : public testing::TestWithParam<NulCase> {};

TEST_P(NulPositionTest, NamesTheFirstNulOutsideLiterals)
{
    // The 7 is the line on which the statement starts, so reported lines count on from it.
    EXPECT_EQ(nulBytePosition(GetParam().statement, 7), GetParam().position);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Cases, NulPositionTest,
    testing::Values(NulCase{"select 1", ""}, NulCase{"sel\0ect 1"s, "line 7, byte 4"},
                    NulCase{"select\n  1,\n 'a\0b', `c\0d`,\n x\0"s, "line 10, byte 3"},
                    NulCase{"select 'a\0b'"s, ""}));

struct ReadOnlyCase {
    std::string sql;
    bool readOnly;
};

class ReadOnlyTest : public testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnlyTest, OnlyStatementsThatChangeNothing)
{
    EXPECT_EQ(isReadOnlyStatement(GetParam().sql), GetParam().readOnly) << GetParam().sql;
}

// The answer is true only for statements known to change nothing. A plain select is refused
// because a function it calls, like f_ins, may write. EXPLAIN passes, but not with ANALYZE, which
// runs the statement, even when an option such as format=tree stands between the two words.
// Leading blanks, comments and letter case do not matter, and text without any statement is not
// read-only.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadOnlyTest,
    testing::Values(ReadOnlyCase{"select 1", false}, ReadOnlyCase{"select f_ins('x')", false},
                    ReadOnlyCase{"  SHOW TABLES", true},
                    ReadOnlyCase{"-- c\n/* d */ Describe t", true}, ReadOnlyCase{"desc t", true},
                    ReadOnlyCase{"explain select * from t", true}, ReadOnlyCase{"help 'x'", true},
                    ReadOnlyCase{"((select 1) union (select 2))", false},
                    ReadOnlyCase{"EXPLAIN ANALYZE select * from t", false},
                    ReadOnlyCase{"explain format=tree analyze select 1", false},
                    ReadOnlyCase{"analyze select 1", false}, ReadOnlyCase{"analyze table t", false},
                    ReadOnlyCase{"with c as (select 1) select * from c", false},
                    ReadOnlyCase{"insert into t select 1", false},
                    ReadOnlyCase{"update t set a=1", false}, ReadOnlyCase{"call p()", false},
                    ReadOnlyCase{"set @a=1", false}, ReadOnlyCase{"selectx", false},
                    ReadOnlyCase{"'select'", false}, ReadOnlyCase{"", false},
                    ReadOnlyCase{"/* select */", false}));

} // namespace
