/*
 * Checks how field values become SQL literals, how text is escaped, how a blob is summed up in a
 * label and which texts count as numbers. The literal and number checks run over tables. The
 * escaping check for long text instead compares EscapeSQLString with a simple byte-by-byte version
 * built inside the test, over many lengths and positions. The strict number grammar matters to the
 * literals too: a value of a numeric field that is not a number must come out quoted.
 */
#include "core/sql/value_format.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>

namespace {

// One call of FieldToSQL and its result. An absent value and an empty string are different cases:
// the first gives null whatever the flags are, the second gives '' or, unquoted, nothing.
struct LiteralCase {
    const char* label;
    TFieldKind kind;
    std::optional<std::string> value;
    bool quoted;
    bool hex;
    std::string expected;
};

// Sets the kind and leaves the other members at their defaults, so the expected texts depend on
// the kind alone.
TFieldInfo fieldOf(TFieldKind kind)
{
    TFieldInfo f;
    f.kind = kind;
    return f;
}

class LiteralTest : public testing::TestWithParam<LiteralCase> {};

// The length is given because a string built from the bare literal would stop at the zero byte and
// be empty.
const std::string kNulFF = std::string("\0\xff", 2);

} // namespace

TEST_P(LiteralTest, FormsTheLiteral)
{
    const LiteralCase& c = GetParam();
    // The view borrows the bytes of the case, which outlives the call. It stays empty for a null,
    // so that null does not turn into an empty string.
    std::optional<std::string_view> value;
    if (c.value)
        value = *c.value;
    EXPECT_EQ(FieldToSQL(fieldOf(c.kind), value, c.quoted, c.hex), c.expected) << c.label;
}

// Numeric kinds ignore the quoted flag while their text is a number: -5 stays bare, and a Float
// 3,5 becomes 3.5. Other text, such as "1; drop" or "1-2", is quoted, so it reaches the server as
// a value and not as SQL. With hex the bytes 00 FF give 0x00FF, but an empty blob gives '' because
// 0x without digits is no literal. Bit is written as hex even without the flag. Escaping does not
// depend on the quotes: the unquoted "it's" still gets its backslash.
INSTANTIATE_TEST_SUITE_P(
    Values, LiteralTest,
    testing::Values(
        LiteralCase{"null string", TFieldKind::String, std::nullopt, true, false, "null"},
        LiteralCase{"null blob hex", TFieldKind::Blob, std::nullopt, true, true, "null"},
        LiteralCase{"null int unquoted", TFieldKind::Integer, std::nullopt, false, false, "null"},
        LiteralCase{"empty quoted", TFieldKind::String, "", true, false, "''"},
        LiteralCase{"empty unquoted", TFieldKind::String, "", false, false, ""},
        LiteralCase{"quote", TFieldKind::String, "O'Reilly", true, false, "'O\\'Reilly'"},
        LiteralCase{"backslash", TFieldKind::String, "C:\\temp", true, false, "'C:\\\\temp'"},
        LiteralCase{"crlf", TFieldKind::String, "a\r\nb", true, false, "'a\\r\\nb'"},
        LiteralCase{"double quote", TFieldKind::String, "say \"hi\"", true, false,
                    "'say \\\"hi\\\"'"},
        LiteralCase{"ctrl-z tab backspace", TFieldKind::String, "\x1a\t\b", true, false,
                    "'\\Z\\t\\b'"},
        LiteralCase{"high bytes pass", TFieldKind::String, "\xc3\xa9\xff", true, false,
                    "'\xc3\xa9\xff'"},
        LiteralCase{"negative int quoted", TFieldKind::Integer, "-5", true, false, "-5"},
        LiteralCase{"decimal keeps digits", TFieldKind::Decimal, "12345678901234567890.0123456789",
                    true, false, "12345678901234567890.0123456789"},
        LiteralCase{"float comma", TFieldKind::Float, "3,5", true, false, "3.5"},
        LiteralCase{"float exponent", TFieldKind::Float, "1.5e-5", true, false, "1.5e-5"},
        LiteralCase{"not numeric int text is quoted", TFieldKind::Integer, "1; drop", true, false,
                    "'1; drop'"},
        LiteralCase{"typed e is text, not the column e", TFieldKind::Integer, "e", true, false,
                    "'e'"},
        LiteralCase{"typed difference is text", TFieldKind::Integer, "1-2", true, false, "'1-2'"},
        LiteralCase{"decimal point last", TFieldKind::Decimal, "5.", true, false, "5."},
        LiteralCase{"decimal two points", TFieldKind::Decimal, "1.2.3", true, false, "'1.2.3'"},
        LiteralCase{"float comma exponent", TFieldKind::Float, "-1,5E-3", true, false, "-1.5E-3"},
        LiteralCase{"float server maximum", TFieldKind::Float, "1.7976931348623157e308", true,
                    false, "1.7976931348623157e308"},
        LiteralCase{"float bare exponent", TFieldKind::Float, "1e", true, false, "'1e'"},
        LiteralCase{"float inf", TFieldKind::Float, "inf", true, false, "'inf'"},
        LiteralCase{"datetime fraction", TFieldKind::DateTime, "2008-03-01 14:05:09.123456", true,
                    false, "'2008-03-01 14:05:09.123456'"},
        LiteralCase{"date only", TFieldKind::Date, "2008-03-01", true, false, "'2008-03-01'"},
        LiteralCase{"zero date", TFieldKind::Date, "0000-00-00", true, false, "'0000-00-00'"},
        LiteralCase{"time over 24h", TFieldKind::Time, "-838:59:59", true, false, "'-838:59:59'"},
        LiteralCase{"blob hex", TFieldKind::Blob, kNulFF, true, true, "0x00FF"},
        LiteralCase{"blob escaped", TFieldKind::Blob, kNulFF, true, false, "'\\0\xff'"},
        LiteralCase{"empty blob hex", TFieldKind::Blob, "", true, true, "''"},
        LiteralCase{"text blob hex", TFieldKind::Text, "Ab", false, true, "0x4162"},
        LiteralCase{"bit", TFieldKind::Bit, "\x02\xaa", true, false, "0x02AA"},
        LiteralCase{"binary", TFieldKind::Binary, std::string("a\0", 2), true, false, "'a\\0'"},
        LiteralCase{"report cell unquoted", TFieldKind::String, "it's", false, false, "it\\'s"}));

TEST(EscapeSQLString, CopiesTextWithoutSpecialBytes)
{
    EXPECT_EQ(EscapeSQLString("plain text ü"), "plain text ü");
    // The explicit length keeps the zero byte, which would otherwise end the literal and repeat
    // the empty case below.
    EXPECT_EQ(EscapeSQLString(std::string("\0", 1)), "\\0");
    EXPECT_EQ(EscapeSQLString(""), "");
}

// Long text is scanned in blocks; every byte to escape must be found wherever it falls: first
// and last byte, both sides of a block border, in the short tail, and next to bytes that only
// look special (other control characters, bytes above 127).
TEST(EscapeSQLString, FindsEverySpecialByteInLongText)
{
    // The bytes that need a backslash, each with its escaped form. Both the expected texts and the
    // tested bytes are drawn from this list.
    const std::pair<char, std::string_view> escapes[] = {
        {'\0', "\\0"},   {'\b', "\\b"}, {'\t', "\\t"}, {'\n', "\\n"}, {'\r', "\\r"},
        {'\x1a', "\\Z"}, {'"', "\\\""}, {'\'', "\\'"}, {'\\', "\\\\"}};
    // Works out the expected text one byte at a time, with no blocks, so it cannot share a mistake
    // at a block border with the function under test.
    const auto byteByByte = [&](std::string_view text) {
        std::string out;
        for (const char c : text) {
            const auto* hit = std::find_if(std::begin(escapes), std::end(escapes),
                                           [c](const auto& e) { return e.first == c; });
            if (hit != std::end(escapes))
                out += hit->second;
            else
                out += c;
        }
        return out;
    };
    // Joined char by char because the first entry is a zero byte, at which a C string would end.
    std::string specials;
    for (const auto& e : escapes)
        specials += e.first;
    // Runs of special bytes with one plain byte between them, 37 bytes in all: 18 + 1 + 18. Each
    // escape directly follows another here, while the loops below place one special byte at a
    // time.
    EXPECT_EQ(EscapeSQLString(specials + specials + "x" + specials + specials),
              byteByByte(specials + specials + "x" + specials + specials));
    // The lengths lie just below, at and above 16 and 32. The longer ones leave a tail after the
    // last multiple of 16: 15 bytes for 47, 4 bytes for 100.
    for (const size_t length : {15, 16, 17, 31, 32, 33, 47, 100}) {
        for (size_t at = 0; at < length; ++at) {
            for (const char special : specials) {
                std::string text(length, 'a');
                // Every third byte becomes a look-alike, in turn: '\xe9' at 0, '\x01' at 3, '\xe9'
                // at 6.
                for (size_t i = 0; i < length; i += 3)
                    text[i] = i % 2 ? '\x01' : '\xe9'; // look-alikes, copied as they are
                // Written after the look-alikes, or they would overwrite it at each position
                // divisible by three.
                text[at] = special;
                // The byte is printed as a number, since most of the special bytes are control
                // characters or hard to spot in a message.
                EXPECT_EQ(EscapeSQLString(text), byteByByte(text))
                    << "length " << length << ", byte " << int(special) << " at " << at;
            }
        }
    }
}

TEST(BlobSummary, LabelsAndSizes)
{
    // The label follows the kind. Sizes below 1024 are given in bytes, so 1023 stays "1023 B", and
    // 2048 / 1024 gives "2.0 KB". A missing size stands for null.
    EXPECT_EQ(BlobSummary(fieldOf(TFieldKind::Blob), std::nullopt), "BLOB: (null)");
    EXPECT_EQ(BlobSummary(fieldOf(TFieldKind::Text), 2048), "TEXT: 2.0 KB");
    EXPECT_EQ(BlobSummary(fieldOf(TFieldKind::Text), 1023), "TEXT: 1023 B");
    EXPECT_EQ(BlobSummary(fieldOf(TFieldKind::Blob), 100), "BLOB: 100 B");
}

struct NumberCase {
    std::string text;
    bool number;
};
class NumberTextTest : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberTextTest, FollowsTheStrictGrammar)
{
    EXPECT_EQ(isNumberText(GetParam().text), GetParam().number) << GetParam().text;
}

// The whole text must match: at most one sign, digits with at most one point and at least one
// digit on either side of it, then an optional exponent with digits of its own. So "5." and ".5"
// pass, while ".", "1e+" and " 1" fail. "1,5" fails too, although FieldToSQL accepts a comma in a
// Float. Digits must be ASCII.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberTextTest,
    testing::Values(NumberCase{"1", true}, NumberCase{"-2.5", true}, NumberCase{".5", true},
                    NumberCase{"5.", true}, NumberCase{"1e10", true}, NumberCase{"-1.5E-3", true},
                    NumberCase{"+7", true}, NumberCase{"0.000", true}, NumberCase{"2E+5", true},
                    NumberCase{"18446744073709551615", true},
                    NumberCase{"-9223372036854775808", true}, NumberCase{"", false},
                    NumberCase{"e", false}, NumberCase{"E5", false}, NumberCase{"-", false},
                    NumberCase{".", false}, NumberCase{"-.", false}, NumberCase{".e1", false},
                    NumberCase{"1-2", false}, NumberCase{"1e", false}, NumberCase{"1e+", false},
                    NumberCase{"1e1.5", false}, NumberCase{"1.2.3", false},
                    NumberCase{"--1", false}, NumberCase{"+-1", false}, NumberCase{" 1", false},
                    NumberCase{"1 ", false}, NumberCase{"0x1F", false}, NumberCase{"1,5", false},
                    NumberCase{"inf", false}, NumberCase{"nan", false},
                    NumberCase{"1e10e10", false}, NumberCase{"\xef\xbc\x91", false}));
