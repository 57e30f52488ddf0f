/*
 * Checks the exact bytes of exported rows in CSV, TSV, JSON, JSON Lines and SQL, and the text
 * helpers for UTF-8, hex and base64. The format helper drives a formatter over four fixed columns
 * in the order begin, rows, end, and each case compares the whole output with a literal. The
 * helpers are tested on their own with malformed input and round trips.
 */
#include "core/export/export_format.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

TFieldInfo field(const char* name, TFieldKind kind)
{
    TFieldInfo f;
    f.name = name;
    f.kind = kind;
    return f;
}

// Formats the rows with the columns id (integer), s (string), b (blob), d (decimal).
std::string format(const TExportOptions& options,
                   const std::vector<std::vector<std::optional<std::string>>>& rows)
{
    TExportFormatter formatter({field("id", TFieldKind::Integer), field("s", TFieldKind::String),
                                field("b", TFieldKind::Blob), field("d", TFieldKind::Decimal)},
                               options);
    std::string out;
    formatter.begin(out);
    for (const auto& row : rows) {
        // The pointers lead into the strings of rows, which outlive the call. A null pointer
        // stands for SQL NULL, while an empty string has a valid pointer and length 0.
        std::vector<const char*> cells;
        std::vector<unsigned long> lengths;
        for (const auto& v : row) {
            cells.push_back(v ? v->c_str() : nullptr);
            // The length has to travel along because values may hold zero bytes: the blob 00 FF
            // would end at once if read as a C string.
            lengths.push_back(v ? v->size() : 0);
        }
        formatter.row(out, cells.data(), lengths.data());
    }
    formatter.end(out);
    return out;
}

struct FormatCase {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    TExportOptions options;
    std::vector<std::vector<std::optional<std::string>>> rows;
    std::string expected;
};

class ExportFormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(ExportFormatTest, WritesTheExpectedBytes)
{
    EXPECT_EQ(format(GetParam().options, GetParam().rows), GetParam().expected);
}

// Holds the four bytes 00, 55, AA and FF. In base64 the first three give "AFWq" and the last gives
// "/w==", as the csv_base64 case expects.
const std::string kAllBytes = [] {
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>(i * 85));
    return s;
}();

// Quoting keeps values apart from NULL: with an empty null text an empty string is written as "",
// but with the null text NULL it stays bare and the string 'NULL' is quoted. JSON writes decimals
// as strings, since a double would lose digits of 12345678901234567890.5, and puts text that is
// not UTF-8 into a base64 object. In SQL an empty blob is '' because 0x without digits is no
// literal, and 20 bytes per batch give each row its own insert.
INSTANTIATE_TEST_SUITE_P(
    Formats, ExportFormatTest,
    testing::Values(
        FormatCase{"csv_quotes_only_what_needs_it",
                   {},
                   {{"1", "a,b \"q\"\r\nline", std::string("\x00\xFF", 2), "1.50"},
                    {"2", "", "", std::nullopt},
                    {std::nullopt, " pad", std::nullopt, "0.00"}},
                   "id,s,b,d\r\n1,\"a,b \"\"q\"\"\r\nline\",00FF,1.50\r\n2,\"\",\"\",\r\n"
                   ",\" pad\",,0.00\r\n"},
        FormatCase{
            "csv_null_text_and_delimiter",
            {.Delimiter = ';', .Quote = '\'', .Header = false, .NullText = "NULL", .LineEnd = "\n"},
            {{"1", "NULL", std::nullopt, "2"}, {"2", "it's;", "", std::nullopt}},
            "1;'NULL';NULL;2\n2;'it''s;';;NULL\n"},
        FormatCase{"csv_base64",
                   {.Header = false, .Binary = TBinaryEncoding::Base64},
                   {{"1", "x", kAllBytes, "1"}},
                   "1,x,AFWq/w==,1\r\n"},
        FormatCase{"tsv_escapes_and_null",
                   {.Format = TExportFormat::Tsv, .LineEnd = "\n"},
                   {{"1", std::string("t\tn\nr\rb\\z\0", 10), "\x01", std::nullopt}},
                   std::string("id\ts\tb\td\n1\tt\\tn\\nr\\rb\\\\z\\0\t01\t\\N\n")},
        FormatCase{"json_array_types",
                   {.Format = TExportFormat::Json},
                   {{"1", "\"q\" \\ \x01 🍵", "\xFF", "12345678901234567890.5"},
                    {std::nullopt, "\xC3\x28", std::nullopt, std::nullopt}},
                   "[\n{\"id\":1,\"s\":\"\\\"q\\\" \\\\ \\u0001 🍵\",\"b\":\"FF\","
                   "\"d\":\"12345678901234567890.5\"},\n"
                   "{\"id\":null,\"s\":{\"base64\":\"wyg=\"},\"b\":null,\"d\":null}\n]\n"},
        FormatCase{"json_empty", {.Format = TExportFormat::Json}, {}, "[]\n"},
        FormatCase{"json_lines",
                   {.Format = TExportFormat::JsonLines},
                   {{"1", "a", "", "0"}, {"2", "b", std::nullopt, "1"}},
                   "{\"id\":1,\"s\":\"a\",\"b\":\"\",\"d\":\"0\"}\n"
                   "{\"id\":2,\"s\":\"b\",\"b\":null,\"d\":\"1\"}\n"},
        FormatCase{"sql_batches",
                   {.Format = TExportFormat::Sql, .TableName = "t`x", .BatchBytes = 20},
                   {{"1", "it's", "\x01", "1.5"}, {"2", std::nullopt, "", std::nullopt}},
                   "insert into `t``x` (`id`, `s`, `b`, `d`) values\n  (1,'it\\'s',0x01,1.5);\n"
                   "insert into `t``x` (`id`, `s`, `b`, `d`) values\n  (2,null,'',null);\n"}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

struct Utf8Case {
    std::string text;
    bool valid;
};

class Utf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, TellsWellFormedText)
{
    EXPECT_EQ(isValidUtf8(GetParam().text), GetParam().valid);
}

// F4 8F BF BF is U+10FFFF, the last code point, and F4 90 80 80 lies just past it. The other
// refused texts are an overlong slash, a surrogate, a sequence cut short and a continuation byte
// without a start.
INSTANTIATE_TEST_SUITE_P(Texts, Utf8Test,
                         testing::Values(Utf8Case{"plain ascii text longer than eight", true},
                                         Utf8Case{"ümlaut 🍵 \xF4\x8F\xBF\xBF", true},
                                         Utf8Case{"\xC0\xAF", false},
                                         Utf8Case{"\xED\xA0\x80", false},
                                         Utf8Case{"\xF4\x90\x80\x80", false},
                                         Utf8Case{"abc\xE2\x82", false}, Utf8Case{"\x80", false}));

TEST(BinaryTextTest, HexAndBase64DecodeWhatTheyEncode)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    // Cutting 0 to 4 bytes off 256 leaves remainders 1, 0, 2, 1, 0 modulo 3, so two, one and no
    // padding signs all occur.
    for (size_t n = 0; n < 5; ++n) {
        std::string encoded;
        appendBase64(encoded, all.substr(0, all.size() - n));
        std::string decoded;
        ASSERT_TRUE(decodeBase64(encoded, decoded));
        EXPECT_EQ(decoded, all.substr(0, all.size() - n));
    }
    std::string decoded;
    // Digits of both cases are accepted, while an odd count or a letter past f is refused below.
    EXPECT_TRUE(decodeHex("00ff7Fa0", decoded));
    EXPECT_EQ(decoded, std::string("\x00\xFF\x7F\xA0", 4));
    EXPECT_FALSE(decodeHex("0", decoded));
    EXPECT_FALSE(decodeHex("0g", decoded));
    // Length and padding are in order here, so the refusal can come from the star alone.
    EXPECT_FALSE(decodeBase64("A*==", decoded));
}

} // namespace
