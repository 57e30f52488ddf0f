/*
 * Checks how SQL script text is cut into statements, both by the in-memory splitter and by the
 * reader that pulls its bytes from a file or a function. Input goes through feed(), next() is
 * drained until it returns false, and finish() then releases a last statement that has no
 * delimiter. The central rule is that the split must not depend on where the input was cut, so the
 * table cases and the random scripts are run in several piece sizes and compared on text, start
 * line and end offset. Further tests cover the DELIMITER state, read failures, the statement size
 * limit and the backslash mode, which may change between two calls of next().
 */
#include "core/sql/script_splitter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <tuple>

namespace {

using namespace std::string_literals;

// Splits `text` fed in pieces of `piece` bytes (0: all at once), taking statements after every
// piece as a reader of a stream does.
std::vector<TScriptStatement> splitInPieces(std::string_view text, size_t piece)
{
    TScriptSplitter splitter;
    std::vector<TScriptStatement> statements;
    TScriptStatement statement;
    // Piece 0 becomes one step over the whole text; the minimum of 1 keeps the step positive for
    // empty text, where the loop body does not run at all.
    const size_t step = piece == 0 ? std::max<size_t>(text.size(), 1) : piece;
    for (size_t pos = 0; pos < text.size(); pos += step) {
        splitter.feed(text.substr(pos, step));
        // Draining after every piece forces the splitter to decide with only the bytes it has. If
        // it guessed at a marker cut in two, such as "-" before "- ", the result would differ from
        // the one for the whole text.
        while (splitter.next(statement))
            statements.push_back(statement);
    }
    // Until finish() more bytes could still belong to the open statement, so the "select 2" of
    // "select 1;select 2" comes out only in the loop below.
    splitter.finish();
    while (splitter.next(statement))
        statements.push_back(statement);
    return statements;
}

// The texts of the statements; one the splitter rejects reads "[its error] text".
std::vector<std::string> texts(const std::vector<TScriptStatement>& statements)
{
    std::vector<std::string> out;
    for (const TScriptStatement& s : statements)
        out.push_back(s.error.empty() ? s.text : "[" + s.error + "] " + s.text);
    return out;
}

// Compares text, error, start line and end offset. Gives up on the first differing text list,
// because the loop indexes both vectors by the size of the first one; a failed ASSERT leaves only
// this helper, and the calling test goes on.
void expectSameSplit(const std::vector<TScriptStatement>& a, const std::vector<TScriptStatement>& b)
{
    ASSERT_EQ(texts(a), texts(b));
    for (size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(a[k].line, b[k].line) << "statement " << k;
        EXPECT_EQ(a[k].endOffset, b[k].endOffset) << "statement " << k;
    }
}

// One script and its expected split. The name becomes part of the GoogleTest test name, so it must
// be unique and made of letters, digits and underscores.
struct SplitCase {
    const char* name;
    std::string sql;
    // Written in the form texts() produces: without the delimiter, and with "[error] " in front
    // for a command the splitter rejects.
    std::vector<std::string> statements;
};

// GoogleTest finds this overload by the argument's type and uses it for parameter values in its
// output, which keeps control bytes and long scripts out of the test listing.
void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

// Expected texts lack the delimiter, the blanks at both ends and any leading plain comments, while
// comments inside a statement stay. Under ";;" the script "select 1; select 2;;select 3;" gives
// "select 1; select 2" and "select 3;", since a single ';' is then ordinary text. A delimiter
// command counts only where a statement would start, so a column named delimiter inside create
// table is left alone. Strings with an embedded NUL need the s suffix, because conversion from a
// plain literal would stop at that byte.
const SplitCase kSplitCases[] = {
    {"TwoOnOneLine", "select 1; select 2;", {"select 1", "select 2"}},
    {"LastWithoutDelimiter", "select 1;select 2", {"select 1", "select 2"}},
    {"DelimiterInQuotes",
     "select ';' a; select \"a;b\"; select `c;d`",
     {"select ';' a", "select \"a;b\"", "select `c;d`"}},
    {"BackslashEscapesQuote",
     R"(select 'it\'s; ok', "a\";b"; select 2)",
     {R"(select 'it\'s; ok', "a\";b")", "select 2"}},
    {"EscapedBackslashBeforeQuote", R"(select 'a\\'; select 2)", {R"(select 'a\\')", "select 2"}},
    {"DoubledQuotes",
     "select 'a'';b', \"c\"\";d\"; select 2",
     {"select 'a'';b', \"c\"\";d\"", "select 2"}},
    {"BackTickHasNoEscape", "select `a\\`; select `b``;c`;", {"select `a\\`", "select `b``;c`"}},
    {"LineComments",
     "select 1 -- x; y\n; select 2 # z; w\n;",
     {"select 1 -- x; y", "select 2 # z; w"}},
    {"DashDashWithoutBlankIsCode", "select 1--1; select 2", {"select 1--1", "select 2"}},
    {"DashDashTabIsComment", "select 1 --\t; x\n;", {"select 1 --\t; x"}},
    {"DashDashAtEndIsComment", "select 1 --", {"select 1 --"}},
    {"OperatorsAreCode", "select 4/2 - 1; select 3-1", {"select 4/2 - 1", "select 3-1"}},
    {"BlockComments", "/* a; b */ select /* c; d */ 1; /* tail */", {"select /* c; d */ 1"}},
    {"SlashStarSlashIsOpenComment", "/*/ x; */ select 1;", {"select 1"}},
    {"LeadingCommentsRemoved", "-- head\n# more\n  /* c */ select 1;", {"select 1"}},
    {"OnlyComments", "-- a\n# b; c\n/* c; */ \n", {}},
    {"TrailingCommentIsNoStatement", "select 1;\n-- end", {"select 1"}},
    {"ConditionalIsCode",
     "/*!40101 SET NAMES utf8 */;\n/*M!100101 SET x=1 */;",
     {"/*!40101 SET NAMES utf8 */", "/*M!100101 SET x=1 */"}},
    {"DelimiterInsideConditionalSplits",
     "/*!40101 SET a=1; SET b=2 */;",
     {"/*!40101 SET a=1", "SET b=2 */"}},
    {"MWithoutBangIsComment", "/*M x; */ select 1;", {"select 1"}},
    {"HintIsCode",
     "/*+ a */ select /*+ BKA(t) */ 1 from t;",
     {"/*+ a */ select /*+ BKA(t) */ 1 from t"}},
    {"RoutineWithDollars",
     "delimiter $$\ncreate procedure p() begin\n  select 1; -- one\n  select 2;\nend$$\n"
     "delimiter ;\nselect 3;",
     {"create procedure p() begin\n  select 1; -- one\n  select 2;\nend", "select 3"}},
    {"DumpTrigger",
     "DELIMITER ;;\n/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`%`*/ /*!50003 TRIGGER t BEFORE "
     "INSERT ON x FOR EACH ROW BEGIN SET NEW.a=1; END */;;\nDELIMITER ;\nselect 1;",
     {"/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`%`*/ /*!50003 TRIGGER t BEFORE INSERT ON x FOR "
      "EACH ROW BEGIN SET NEW.a=1; END */",
      "select 1"}},
    {"SlashDelimiter",
     "delimiter //\nselect 1//select 2 // \ndelimiter ;\nselect 4/2;",
     {"select 1", "select 2", "select 4/2"}},
    {"LongDelimiterNeedsAllBytes",
     "delimiter ;;\nselect 1; select 2;;select 3;",
     {"select 1; select 2", "select 3;"}},
    {"DelimiterWordInAnyCase", "DeLiMiTeR $$ rest is ignored\nselect 1$$", {"select 1"}},
    {"QuotedDelimiter", "delimiter '$$'\nselect 1$$select 2", {"select 1", "select 2"}},
    {"DelimiterAfterStatementOnSameLine",
     "select 1; delimiter $$\nselect 2; select 3$$",
     {"select 1", "select 2; select 3"}},
    {"DelimiterAfterComment", "/* c */ delimiter $$\nselect 1$$", {"select 1"}},
    {"DelimiterInsideStatementIsNoCommand",
     "create table t (\n  delimiter varchar(10),\n  delimiter_col int\n);",
     {"create table t (\n  delimiter varchar(10),\n  delimiter_col int\n)"}},
    {"DelimiterPrefixedNameIsCode",
     "delimiter_col = 1;delimiter;",
     {"delimiter_col = 1", "delimiter"}},
    {"BareDelimiterIsRejectedAndTheOldOneStays",
     "delimiter\nselect 1;\ndelimiter ;\nselect 2;",
     {"[DELIMITER must be followed by a delimiter] delimiter", "select 1", "select 2"}},
    {"DelimiterWithOnlyBlanksIsRejected",
     "delimiter $$\nselect 1$$\nDELIMITER \t \r\nselect 2$$",
     {"select 1", "[DELIMITER must be followed by a delimiter] DELIMITER", "select 2"}},
    {"DelimiterCommandAtEnd",
     "select 1;\ndelimiter",
     {"select 1", "[DELIMITER must be followed by a delimiter] delimiter"}},
    {"EmptyPiecesAreNotSent", ";; select 1;;; ;select 2;", {"select 1", "select 2"}},
    {"UnterminatedQuoteRunsToEnd", "select 'abc; def\n", {"select 'abc; def"}},
    {"UnterminatedBackslashAtEnd", "select 'abc\\", {"select 'abc\\"}},
    {"UnterminatedCommentRunsToEnd", "select 1 /* abc; def", {"select 1 /* abc; def"}},
    {"UnterminatedCommentAloneIsNothing", "select 1; /* x; ", {"select 1"}},
    {"TrailingBlanksRemoved", "select 1 \t\r\n;\r\nselect 2 \r\n", {"select 1", "select 2"}},
    {"BytesPassUntouched",
     "select 'a\0;\xff\xfe', x'00';select \"\xc3\xa9;\""s,
     {"select 'a\0;\xff\xfe', x'00'"s, "select \"\xc3\xa9;\""}},
    {"NulInCodeIsBlankOnlyAtEnds", "\0select 1\0;"s, {"select 1"}},
    {"ByteOrderMarkSkipped", "\xEF\xBB\xBFselect 1;", {"select 1"}},
    {"ByteOrderMarkOnlyAtStart", "select 1;\xEF\xBB\xBFx;", {"select 1", "\xEF\xBB\xBFx"}},
    {"Empty", "", {}},
};

class SplitTest : public testing::TestWithParam<std::tuple<SplitCase, size_t>> {};

// Checks the texts against the table, then compares with splitScript() as well, which also covers
// lines and end offsets that the table does not list.
TEST_P(SplitTest, SplitsAtTopLevelDelimitersWhateverThePieces)
{
    const auto& [c, piece] = GetParam();
    const std::vector<TScriptStatement> got = splitInPieces(c.sql, piece);
    EXPECT_EQ(texts(got), c.statements);
    expectSameSplit(got, splitScript(c.sql));
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitTest,
                         testing::Combine(testing::ValuesIn(kSplitCases),
                                          testing::Values(0, 1, 2, 3, 7)),
                         [](const auto& info) {
                             // The piece size is appended to keep the names unique across the
                             // combinations, for example TwoOnOneLine_3.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// A script with the place of each statement. Lines count from 1 and name the line where the
// statement's own text begins, after skipped blanks and comments. End offsets count bytes from the
// start of the script to just past the delimiter.
struct PositionCase {
    const char* name;
    std::string sql;
    std::vector<int64_t> lines;
    std::vector<uint64_t> endOffsets;
};

void PrintTo(const PositionCase& c, std::ostream* os)
{
    *os << c.name;
}

class SplitPositionTest : public testing::TestWithParam<PositionCase> {};

TEST_P(SplitPositionTest, ReportsStartLineAndEndOffset)
{
    const PositionCase& c = GetParam();
    // The sizes are looped over here rather than made test parameters, so one test covers a script
    // in all of them, and the message tells which size failed.
    for (size_t piece : {0, 1, 3}) {
        std::vector<int64_t> lines;
        std::vector<uint64_t> ends;
        for (const TScriptStatement& s : splitInPieces(c.sql, piece)) {
            lines.push_back(s.line);
            ends.push_back(s.endOffset);
        }
        EXPECT_EQ(lines, c.lines) << "pieces of " << piece;
        EXPECT_EQ(ends, c.endOffsets) << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitPositionTest,
    testing::Values(PositionCase{"LinesAfterBlanksAndComments",
                                 "select 1;\n\n  select\n2;\n-- c\n/* d\n*/\nselect 3",
                                 {1, 3, 8},
                                 {9, 22, 44}},
                    PositionCase{"TwoOnOneLine", "\nselect 1; select 2;", {2, 2}, {10, 20}},
                    PositionCase{"AfterDelimiterCommand",
                                 "delimiter $$\nselect 1$$\n\ndelimiter ;\nselect 2;",
                                 {2, 5},
                                 {23, 46}},
                    PositionCase{"CrLf", "select 1;\r\n\r\nselect 2;\r\n", {1, 3}, {9, 22}},
                    PositionCase{
                        "EndWithoutDelimiter", "select 1;\nselect 2  \n", {1, 2}, {9, 21}}),
    [](const auto& info) { return std::string(info.param.name); });

// The delimiter is state of the splitter: it starts as ";", a DELIMITER command replaces it
// without yielding a statement, and it stays in force once the text is used up.
TEST(SplitDelimiter, RemainsAfterTheScript)
{
    TScriptSplitter splitter;
    EXPECT_EQ(splitter.delimiter(), ";");
    splitter.feed("DELIMITER ;;\nselect 1;;\n");
    TScriptStatement s;
    ASSERT_TRUE(splitter.next(s));
    EXPECT_EQ(s.text, "select 1");
    EXPECT_EQ(splitter.delimiter(), ";;");
    EXPECT_FALSE(splitter.next(s));
}

TEST(SplitStream, WaitsForTheBytesThatDecide)
{
    TScriptSplitter splitter;
    TScriptStatement s;
    // The last '-' may be a minus sign or the first half of a "-- " comment, so next() has to
    // return false and keep the bytes instead of choosing.
    splitter.feed("select 1 -");
    EXPECT_FALSE(splitter.next(s));
    splitter.feed("- ;\n;");
    ASSERT_TRUE(splitter.next(s)); // "-- ;" was a comment: the second ';' ends the statement
    EXPECT_EQ(s.text, "select 1 -- ;");
    // Offsets run on across calls of feed(): 10 bytes from the first piece and 5 from the second.
    EXPECT_EQ(s.endOffset, 15u);
    EXPECT_FALSE(splitter.next(s));
    // Only consumed input is left, so ending the stream must not produce an empty statement.
    splitter.finish();
    EXPECT_FALSE(splitter.next(s));
}

// Random scripts made of the lexer's special pieces split the same in any pieces.
TEST(SplitStream, RandomScriptsSplitTheSameInAnyPieces)
{
    // The parts are fragments that gain meaning when joined: "-" twice and a blank open a comment,
    // "/" and "*" a block comment, "$" twice a delimiter. Quotes and comments are often left open,
    // and the byte order mark can land anywhere.
    const std::vector<std::string> parts = {"'",
                                            "\"",
                                            "`",
                                            "\\",
                                            ";",
                                            ";;",
                                            "-",
                                            "--",
                                            " ",
                                            "\n",
                                            "#",
                                            "/*",
                                            "*/",
                                            "/*!",
                                            "/*M!",
                                            "/*+",
                                            "*",
                                            "/",
                                            "select",
                                            "d",
                                            "delimiter ",
                                            "DELIMITER ;;\n",
                                            "delimiter $$\n",
                                            "delimiter ;\n",
                                            "$$",
                                            "$",
                                            "\r\n",
                                            "\xEF\xBB\xBF",
                                            "\xff",
                                            "\0"s,
                                            "x"};
    // The C++ standard fixes the output of mt19937 for a given seed, and the plain remainder
    // avoids the distribution classes, whose results vary between libraries. A failing script
    // therefore comes up again on every run.
    std::mt19937 random(20240601);
    for (int round = 0; round < 300; ++round) {
        std::string sql;
        // Yields 0 to 59 parts, so an empty script is possible too.
        const size_t count = random() % 60;
        for (size_t k = 0; k < count; ++k)
            sql += parts[random() % parts.size()];
        const std::vector<TScriptStatement> whole = splitInPieces(sql, 0);
        uint64_t lastEnd = 0;
        // Holds for any input: no statement is empty, each ends after the one before it, and none
        // ends beyond the script. Starting lastEnd at 0 means the first one must use up at least
        // one byte.
        for (const TScriptStatement& s : whole) {
            EXPECT_FALSE(s.text.empty());
            EXPECT_GT(s.endOffset, lastEnd);
            EXPECT_LE(s.endOffset, sql.size());
            lastEnd = s.endOffset;
        }
        for (size_t piece : {1, 2, 3, 7}) {
            // A failure inside expectSameSplit() would otherwise point only at the helper; the
            // trace adds the piece size and the generated script.
            SCOPED_TRACE(testing::Message() << "pieces of " << piece << " in: " << sql);
            expectSameSplit(splitInPieces(sql, piece), whole);
        }
    }
}

// Gives each test a script file in the temporary directory and deletes it afterwards.
class SplitFileTest : public testing::Test {
protected:
    void TearDown() override
    {
        // The overload with an error code does not throw, so a test that never called write(), and
        // so has an empty m_path, passes through here without trouble.
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    std::string write(const std::string& content)
    {
        m_path = std::filesystem::path(testing::TempDir()) / "tessaly_script_file_test.sql";
        // Binary mode stops newline translation, so file size and offsets equal those of the
        // string. The temporary stream is destroyed at the end of this statement, which flushes
        // and closes the file before its path is handed to a reader.
        std::ofstream(m_path, std::ios::binary) << content;
        return m_path.string();
    }
    std::filesystem::path m_path;
};

TEST_F(SplitFileTest, ReadsStatementsAcrossChunks)
{
    // The literal holds 3 << 19 = 1572864 letters and then a ';' just before its closing quote.
    // The quote state must survive the whole run, or that ';' would cut the statement.
    const std::string big = "insert into t values ('" + std::string(3 << 19, 'x') + ";')";
    const std::string content = "select 1;\n" + big + ";\n-- c\nselect 2";
    TScriptFileReader reader(write(content));
    ASSERT_TRUE(reader.ok()) << reader.error();
    EXPECT_EQ(reader.totalBytes(), content.size());
    std::vector<TScriptStatement> got;
    TScriptStatement s;
    while (reader.next(s))
        got.push_back(s);
    // next() returns false both at the end and on failure, so ok() has to be asked after the loop
    // to tell them apart.
    EXPECT_TRUE(reader.ok()) << reader.error();
    EXPECT_EQ(texts(got), (std::vector<std::string>{"select 1", big, "select 2"}));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].line, 4);
    EXPECT_EQ(got[2].endOffset, content.size());
    EXPECT_EQ(reader.bytesRead(), content.size());
}

TEST_F(SplitFileTest, MissingFileIsAnError)
{
    // Construction does not throw for a missing file; the failure shows in ok(), the path appears
    // in error(), and next() just returns false.
    TScriptFileReader reader((std::filesystem::path(testing::TempDir()) / "no/such.sql").string());
    EXPECT_FALSE(reader.ok());
    EXPECT_NE(reader.error().find("no/such.sql"), std::string::npos);
    TScriptStatement s;
    EXPECT_FALSE(reader.next(s));
}

TEST_F(SplitFileTest, ReadErrorIsReported)
{
    // A directory opens on some systems and fails on the first read; either way it is an error.
    TScriptFileReader reader(testing::TempDir());
    TScriptStatement s;
    // next() comes before ok() because, where the open succeeds, the failure exists only after the
    // first read.
    EXPECT_FALSE(reader.next(s));
    EXPECT_FALSE(reader.ok());
    EXPECT_EQ(reader.totalBytes(), 0u);
}

// A source read through a function: pieces of any size, a failing read that drops the statement
// it cut, and a statement longer than the limit that ends the reading while shorter ones before
// it (in a source far larger than the limit) are taken.
TEST_F(SplitFileTest, FunctionSourceInPiecesWithErrorsAndAStatementLimit)
{
    // Builds a read function for the reader: it returns the number of bytes copied, 0 at the end,
    // or -1 with the error text set. The position lives in the mutable lambda, so each call
    // continues where the last one stopped.
    const auto piecesOf = [](std::string text, size_t piece, bool failAtEnd) {
        return [text = std::move(text), piece, failAtEnd,
                pos = size_t(0)](char* buffer, size_t size, std::string& error) mutable -> int64_t {
            // The failure comes only after all the text has been delivered, so the reader already
            // holds every byte when it learns of the damage.
            if (pos == text.size()) {
                if (!failAtEnd)
                    return 0;
                error = "damaged";
                return -1;
            }
            // Bounded by the piece, the reader's buffer and what is left. With large enough
            // buffers, 31 bytes in pieces of 3 take ten full reads and one of a single byte.
            const size_t n = std::min({piece, size, text.size() - pos});
            std::memcpy(buffer, text.data() + pos, n);
            pos += n;
            return int64_t(n);
        };
    };
    const auto readAll = [](TScriptFileReader& reader) {
        std::vector<TScriptStatement> got;
        TScriptStatement s;
        while (reader.next(s))
            got.push_back(s);
        return texts(got);
    };
    {
        TScriptFileReader reader(piecesOf("select 1;select 'a;b';\nselect 3", 3, false), 0);
        EXPECT_EQ(readAll(reader),
                  (std::vector<std::string>{"select 1", "select 'a;b'", "select 3"}));
        EXPECT_TRUE(reader.ok()) << reader.error();
    }
    {
        TScriptFileReader reader(piecesOf("select 1;\nselect 2", 4, true), 0);
        // All 18 bytes arrive, but "select 2" has no delimiter and the input did not end normally,
        // so it may be incomplete and must not be handed out.
        EXPECT_EQ(readAll(reader), std::vector<std::string>{"select 1"});
        EXPECT_NE(reader.error().find("damaged"), std::string::npos) << reader.error();
    }
    {
        std::string text;
        // The short statements add up to 688890 bytes and the long literal alone to 3 << 20 =
        // 3145728, three times the limit of 1 << 20 set below.
        for (int i = 0; i < 50000; ++i)
            text += "select " + std::to_string(i) + ";\n";
        const std::string longOne = "select '" + std::string(3 << 20, 'x') + "'";
        TScriptFileReader reader(piecesOf(text + longOne + ";\nselect 'after';", 1 << 20, false),
                                 0);
        reader.setMaxStatementBytes(1 << 20);
        // Reading stops at the oversized statement, so "select 'after'" is not returned although
        // it is short. The error names the limit in bytes.
        EXPECT_EQ(readAll(reader).size(), 50000u);
        EXPECT_FALSE(reader.ok());
        EXPECT_NE(reader.error().find("longer than 1048576 bytes"), std::string::npos)
            << reader.error();
    }
}

} // namespace

namespace {

// The same script can appear with the mode on and off, each with its own expected split.
struct BackslashCase {
    std::string sql;
    bool backslashEscapes;
    std::vector<std::string> statements;
};

class SplitEscapesTest : public testing::TestWithParam<BackslashCase> {};

} // namespace

// Without backslash escapes (sql_mode NO_BACKSLASH_ESCAPES) a backslash in a literal is an
// ordinary byte, so a literal may end in one.
TEST_P(SplitEscapesTest, BackslashFollowsTheMode)
{
    EXPECT_EQ(texts(splitScript(GetParam().sql, GetParam().backslashEscapes)),
              GetParam().statements);
}

// With escapes off, the quote after the backslash closes 'a\' and the ';' splits. With escapes on,
// that quote belongs to the literal, which then runs to the end and leaves one statement. Doubled
// quotes work even with escapes off, and with them on a pair of backslashes stands for one, so the
// quote after it closes the literal.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitEscapesTest,
    testing::Values(
        BackslashCase{"select 'a\\';select 2", false, {"select 'a\\'", "select 2"}},
        BackslashCase{"select 'a\\';select 2", true, {"select 'a\\';select 2"}},
        BackslashCase{"select \"x\\\";select 1", false, {"select \"x\\\"", "select 1"}},
        BackslashCase{"select 'it''s;';select 1", false, {"select 'it''s;'", "select 1"}},
        BackslashCase{"select 'c:\\\\';select 1", true, {"select 'c:\\\\'", "select 1"}}));

// The mode may change between statements: it applies to the text after the last one taken.
TEST(SplitEscapes, ModeChangesBetweenStatements)
{
    TScriptSplitter splitter;
    splitter.feed("select 'a\\';\nselect 'b\\';x';\n");
    splitter.finish();
    TScriptStatement statement;
    // Set after all the text was fed and finished, yet it must still take effect: the splitter may
    // not settle the meaning of buffered bytes ahead of the statement being taken.
    splitter.setBackslashEscapes(false);
    ASSERT_TRUE(splitter.next(statement));
    EXPECT_EQ(statement.text, "select 'a\\'");
    // Now the quote after the backslash is part of the literal, so the ';' before x does not
    // split. Under the former mode the statement would have ended at "select 'b\'".
    splitter.setBackslashEscapes(true);
    ASSERT_TRUE(splitter.next(statement));
    EXPECT_EQ(statement.text, "select 'b\\';x'");
    EXPECT_FALSE(splitter.next(statement));
}
