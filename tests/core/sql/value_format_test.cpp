#include "sql/value_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct LiteralCase {
    const char* label;
    TFieldKind kind;
    std::optional<std::string> value;
    bool quoted;
    bool hex;
    std::string expected;
};

TFieldInfo fieldOf(TFieldKind kind)
{
    TFieldInfo f;
    f.kind = kind;
    return f;
}

class LiteralTest : public testing::TestWithParam<LiteralCase> {};

const std::string kNulFF = std::string("\0\xff", 2);

} // namespace

TEST_P(LiteralTest, FormsTheLiteral)
{
    const LiteralCase& c = GetParam();
    std::optional<std::string_view> value;
    if (c.value)
        value = *c.value;
    EXPECT_EQ(FieldToSQL(fieldOf(c.kind), value, c.quoted, c.hex), c.expected) << c.label;
}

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
        LiteralCase{"decimal keeps digits", TFieldKind::Decimal,
                    "12345678901234567890.0123456789", true, false,
                    "12345678901234567890.0123456789"},
        LiteralCase{"float comma", TFieldKind::Float, "3,5", true, false, "3.5"},
        LiteralCase{"float exponent", TFieldKind::Float, "1.5e-5", true, false, "1.5e-5"},
        LiteralCase{"not numeric int text is quoted", TFieldKind::Integer, "1; drop", true, false,
                    "'1; drop'"},
        LiteralCase{"datetime fraction", TFieldKind::DateTime, "2008-03-01 14:05:09.123456", true,
                    false, "'2008-03-01 14:05:09.123456'"},
        LiteralCase{"date only", TFieldKind::Date, "2008-03-01", true, false, "'2008-03-01'"},
        LiteralCase{"zero date", TFieldKind::Date, "0000-00-00", true, false, "'0000-00-00'"},
        LiteralCase{"time over 24h", TFieldKind::Time, "-838:59:59", true, false,
                    "'-838:59:59'"},
        LiteralCase{"blob hex", TFieldKind::Blob, kNulFF, true, true, "0x00FF"},
        LiteralCase{"blob escaped", TFieldKind::Blob, kNulFF, true, false, "'\\0\xff'"},
        LiteralCase{"empty blob hex", TFieldKind::Blob, "", true, true, "''"},
        LiteralCase{"text blob hex", TFieldKind::Text, "Ab", false, true, "0x4162"},
        LiteralCase{"bit", TFieldKind::Bit, "\x02\xaa", true, false, "0x02AA"},
        LiteralCase{"binary", TFieldKind::Binary, std::string("a\0", 2), true, false, "'a\\0'"},
        LiteralCase{"report cell unquoted", TFieldKind::String, "it's", false, false,
                    "it\\'s"}));

TEST(EscapeSQLString, CopiesTextWithoutSpecialBytes)
{
    EXPECT_EQ(EscapeSQLString("plain text ü"), "plain text ü");
    EXPECT_EQ(EscapeSQLString(std::string("\0", 1)), "\\0");
    EXPECT_EQ(EscapeSQLString(""), "");
}

TEST(BlobSummary, LabelsAndSizes)
{
    EXPECT_EQ(BlobSummary(fieldOf(TFieldKind::Blob), std::nullopt), "BLOB: (null)");
    EXPECT_EQ(BlobSummary(fieldOf(TFieldKind::Text), 2048), "TEXT: 2.0 KB");
    EXPECT_EQ(BlobSummary(fieldOf(TFieldKind::Text), 1023), "TEXT: 1023 B");
    EXPECT_EQ(BlobSummary(fieldOf(TFieldKind::Blob), 100), "BLOB: 100 B");
}
