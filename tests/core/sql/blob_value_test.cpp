/*
 * Checks how a value's bytes decide the page it is shown on, and how the first line break found in
 * a text decides its style. Both results depend on the arguments alone, so the cases are plain
 * tables of input and outcome.
 */
#include "core/sql/blob_value.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

struct PageCase {
    const char* label;
    std::optional<std::string> value;
    TBlobPage page;
};

class BlobPage : public testing::TestWithParam<PageCase> {};

TEST_P(BlobPage, FollowsControlBytesAndUtf8)
{
    EXPECT_EQ(BlobPageOf(GetParam().value, false), GetParam().page) << GetParam().label;
}

// A control byte makes a value binary, except CR and LF; byte 127 does not count as one. Only the
// first 32000 bytes are tested for this: after 31999 letters the control byte is still inside,
// after 32000 it is not. A NUL counts at any distance. Bytes that are not strict UTF-8, such as
// overlong forms, surrogates or a cut sequence, also give Binary.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlobPage,
    testing::Values(
        PageCase{"null", std::nullopt, TBlobPage::Null},
        PageCase{"empty", std::string(), TBlobPage::Text},
        PageCase{"line ends", std::string("a\r\nb\nc\r"), TBlobPage::Text},
        PageCase{"utf-8", std::string("gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80"),
                 TBlobPage::Text},
        PageCase{"tab", std::string("a\tb"), TBlobPage::Binary},
        PageCase{"single control byte", std::string(1, '\x01'), TBlobPage::Binary},
        PageCase{"NUL", std::string(1, '\0'), TBlobPage::Binary},
        PageCase{"byte 31", std::string("x\x1f"), TBlobPage::Binary},
        PageCase{"byte 127", std::string("x\x7f"), TBlobPage::Text},
        PageCase{"control past the tested head", std::string(32000, 'a') + "\t", TBlobPage::Text},
        PageCase{"control at the end of the head", std::string(31999, 'a') + "\x0b",
                 TBlobPage::Binary},
        PageCase{"NUL past the tested head", std::string(32000, 'a') + '\0' + "b",
                 TBlobPage::Binary},
        PageCase{"latin1", std::string("gr\xfc\xdf"), TBlobPage::Binary},
        PageCase{"truncated sequence", std::string("ab\xe2\x82"), TBlobPage::Binary},
        PageCase{"overlong slash", std::string("\xc0\xaf"), TBlobPage::Binary},
        PageCase{"overlong three bytes", std::string("\xe0\x80\xaf"), TBlobPage::Binary},
        PageCase{"surrogate", std::string("\xed\xa0\x80"), TBlobPage::Binary},
        PageCase{"above U+10FFFF", std::string("\xf4\x90\x80\x80"), TBlobPage::Binary},
        PageCase{"stray continuation", std::string("a\x80"), TBlobPage::Binary}));

TEST(BlobValue, PictureWinsOverBytesButNotOverNull)
{
    // Holds the control byte 0x1a, so without the picture flag these bytes would be Binary.
    EXPECT_EQ(BlobPageOf(std::string("\x89PNG\r\n\x1a\n", 8), true), TBlobPage::Picture);
    EXPECT_EQ(BlobPageOf(std::nullopt, true), TBlobPage::Null);
}

TEST(BlobValue, FirstLineEndDecidesTheStyle)
{
    // The second argument is the fallback. In the first four checks it differs from the expected
    // style, so the result must come from the text.
    EXPECT_EQ(FirstLineEnd("a\r\nb\nc", TLineEnd::Lf), TLineEnd::CrLf);
    EXPECT_EQ(FirstLineEnd("a\nb\r\nc", TLineEnd::CrLf), TLineEnd::Lf);
    EXPECT_EQ(FirstLineEnd("a\rb", TLineEnd::Lf), TLineEnd::Cr);
    // A CR as the last byte has no successor to compare with LF.
    EXPECT_EQ(FirstLineEnd("ab\r", TLineEnd::Lf), TLineEnd::Cr);
    EXPECT_EQ(FirstLineEnd("ab", TLineEnd::CrLf), TLineEnd::CrLf);
}

} // namespace
