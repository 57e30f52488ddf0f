/*
 * Checks that readJson builds a tree of TJsonValue nodes that keeps member order, the source text
 * of scalars and byte ranges, and that it rejects malformed text with a message giving a byte
 * position.
 */
#include "core/shell/json_reader.h"

#include <gtest/gtest.h>

TEST(JsonReaderTest, ReadsValuesInOrderWithTheirRanges)
{
    const std::string text = R"( {"b": [1, -2.5e3, true, null], "a": "x\u00e9\ud83d\ude00\n"} )";
    TJsonValue value;
    std::string error;
    ASSERT_TRUE(readJson(text, value, error)) << error;
    ASSERT_EQ(value.members.size(), 2u);
    EXPECT_EQ(value.members[0].name, "b");
    const TJsonValue* b = value.member("b");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->items.size(), 4u);
    // Numbers keep their spelling, so no precision or notation is lost by a conversion.
    EXPECT_EQ(b->items[1].scalarText(), "-2.5e3");
    EXPECT_EQ(b->items[2].scalarText(), "true");
    EXPECT_EQ(b->items[3].scalarText(), "null");
    // begin and end are offsets into the input, with end one past the closing bracket.
    EXPECT_EQ(text.substr(b->begin, b->end - b->begin), "[1, -2.5e3, true, null]");
    EXPECT_EQ(value.member("a")->text, "x\xC3\xA9\xF0\x9F\x98\x80\n");
    EXPECT_EQ(value.member("c"), nullptr);
}

class JsonReaderErrorTest : public testing::TestWithParam<std::string> {};
TEST_P(JsonReaderErrorTest, RejectsWithAnOffset)
{
    TJsonValue value;
    std::string error;
    EXPECT_FALSE(readJson(GetParam(), value, error));
    EXPECT_NE(error.find("byte"), std::string::npos);
}
// Among these are a number with a leading zero, a second value after the first and a cut-off
// escape. The 600 brackets nest deeply and never close, so they must end in an error too.
INSTANTIATE_TEST_SUITE_P(Texts, JsonReaderErrorTest,
                         testing::Values("", "{", "[1,]", R"({"a" 1})", "01x", "\"ab", "{} {}", "-",
                                         "1.", R"("\u12")", std::string(600, '[')));
