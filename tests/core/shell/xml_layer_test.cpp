/*
 * Tests the layer over pugixml in both directions. Values are escaped, parsed back with
 * kXmlParseOptions and compared; readers that take a default are given missing, empty and unusable
 * values; and a parsed document is formatted and compared as a whole. The parse options matter
 * throughout, since they decide whether blank text survives parsing.
 */
#include "core/shell/xml_layer.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

struct EscapeCase {
    std::string text;
    std::string escaped;
};
class EscapeXmlTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeXmlTest, EscapesWhatXmlCannotHoldAsItStands)
{
    EXPECT_EQ(EscapeXml(GetParam().text), GetParam().escaped);
}

// An ampersand is escaped even where it already starts an entity, so "&amp;" becomes "&amp;amp;"
// and reads back as typed. ">" and "'" stay as they are, a NUL is dropped, and bytes from 0x80 up
// pass through even when they are not valid UTF-8. The `s` suffix on "a\0b" keeps the literal from
// ending at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, EscapeXmlTest,
    testing::Values(EscapeCase{"a & b < c > d", "a &amp; b &#x3C; c > d"},
                    EscapeCase{"line1\r\nline2", "line1&#x0D;&#x0A;line2"},
                    EscapeCase{"say \"hi\" 'there'", "say &#x22;hi&#x22; 'there'"},
                    EscapeCase{"\tx\x01\x1f", "&#x09;x&#x01;&#x1F;"}, EscapeCase{"a\0b"s, "ab"},
                    EscapeCase{"caf\xc3\xa9 \xff\xfe", "caf\xc3\xa9 \xff\xfe"},
                    EscapeCase{"&amp;", "&amp;amp;"}, EscapeCase{"", ""}));

// Every value the program writes comes back unchanged, as element text and as attribute value.
class XmlRoundTripTest : public testing::TestWithParam<std::string> {};

TEST_P(XmlRoundTripTest, ValueSurvivesWriteAndParse)
{
    const std::string& value = GetParam();
    // The value is used in both places because parsers treat them differently: white space in
    // attributes may be normalized, and pugixml by default drops text that is only white space.
    const std::string text =
        "<r a=\"" + EscapeXml(value) + "\"><t>" + EscapeXml(value) + "</t></r>";
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(text.c_str(), kXmlParseOptions));
    EXPECT_EQ(std::string(doc.child("r").attribute("a").value()), value);
    EXPECT_EQ(std::string(doc.child("r").child("t").text().get()), value);
}

// A lone CR survives only because it is written as a character reference; a raw one would be read
// as LF. The two spaces check that blank text is kept.
INSTANTIATE_TEST_SUITE_P(Values, XmlRoundTripTest,
                         testing::Values("  ", " lead and trail ", "a\r\nb\rc\nd", "\tx\t",
                                         "\"quoted\" & <tagged>", "]]>", "x\x01y\x1f",
                                         "\xff\xfe not utf-8", "&amp; stays literal"));

TEST(XmlLayer, ReadsFilesWrittenWithoutTheNewEscapes)
{
    pugi::xml_document doc;
    // A raw ">" and raw quotes are legal in element text, so such files must still load.
    ASSERT_TRUE(doc.load_string("<r><t>x > \"y\" 'z'</t></r>", kXmlParseOptions));
    EXPECT_EQ(ReadXmlText(doc.child("r").child("t"), "d"), "x > \"y\" 'z'");
}

struct NumberCase {
    std::string text;
    bool ok;
    int value;
};
class WholeNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(WholeNumberTest, AcceptsDecimalWholeNumbersOnly)
{
    // An unlikely start value, so that the second check can show that a failed parse leaves the
    // variable alone.
    int value = -12345;
    EXPECT_EQ(ParseWholeNumber(GetParam().text, value), GetParam().ok);
    EXPECT_EQ(value, GetParam().ok ? GetParam().value : -12345);
}

// White space is allowed around the number but not within it, and one sign may stand directly
// before the digits. 2147483647 is the largest 32-bit int; the next number is refused and does not
// wrap round.
INSTANTIATE_TEST_SUITE_P(Table, WholeNumberTest,
                         testing::Values(NumberCase{"3307", true, 3307},
                                         NumberCase{" 42\r\n", true, 42},
                                         NumberCase{"-5", true, -5}, NumberCase{"+7", true, 7},
                                         NumberCase{"2147483647", true, 2147483647},
                                         NumberCase{"0x10", false, 0}, NumberCase{"", false, 0},
                                         NumberCase{"12abc", false, 0},
                                         NumberCase{"2147483648", false, 0},
                                         NumberCase{"+-1", false, 0}, NumberCase{"- 1", false, 0},
                                         NumberCase{"1 2", false, 0}, NumberCase{"+", false, 0}));

struct BoolCase {
    std::string text;
    bool fallback;
    bool value;
};
class BooleanTest : public testing::TestWithParam<BoolCase> {};

TEST_P(BooleanTest, DecidesByTheFirstCharacter)
{
    EXPECT_EQ(ParseBoolean(GetParam().text, GetParam().fallback), GetParam().value);
}

// "Yes", "true" and "y" all pass on their first letter. A digit, a space or an empty text decides
// nothing and gives the fallback, which is why "0" appears with both fallbacks and " true" gives
// false.
INSTANTIATE_TEST_SUITE_P(Table, BooleanTest,
                         testing::Values(BoolCase{"Yes", false, true},
                                         BoolCase{"true", false, true}, BoolCase{"y", false, true},
                                         BoolCase{"No", true, false},
                                         BoolCase{"False", true, false}, BoolCase{"f", true, false},
                                         BoolCase{"0", true, true}, BoolCase{"0", false, false},
                                         BoolCase{"", true, true},
                                         BoolCase{" true", false, false}));

TEST(XmlLayer, ReadersGiveDefaultsForMissingOrEmptyValues)
{
    pugi::xml_document doc;
    ASSERT_TRUE(
        doc.load_string("<r><Empty/><Num>x</Num><B>maybe</B><T a=''>v</T></r>", kXmlParseOptions));
    const pugi::xml_node r = doc.child("r");
    // The element is called `Empty` in the document, so the search ignores case. An element
    // without text counts as missing.
    EXPECT_EQ(ReadXmlText(FindChildElement(r, "empty"), "def"), "def");
    // The search gives a null node here, which the readers accept and answer with the default.
    EXPECT_EQ(ReadXmlText(FindChildElement(r, "missing"), "def"), "def");
    EXPECT_EQ(ReadXmlText(FindChildElement(r, "t"), "def"), "v");
    EXPECT_EQ(ReadXmlInt(FindChildElement(r, "NUM"), 7), 7);
    EXPECT_TRUE(ReadXmlBool(FindChildElement(r, "b"), true));
    // An attribute that is present but empty gives the default too.
    EXPECT_EQ(ReadXmlAttribute(FindChildElement(r, "t"), "A", "def"), "def");
    // There is no element to hold the text, so the write reports failure and does not create one.
    EXPECT_FALSE(WriteXmlText(FindChildElement(r, "missing"), "x"));
    EXPECT_TRUE(WriteXmlBool(FindChildElement(r, "b"), false));
    EXPECT_EQ(ReadXmlText(FindChildElement(r, "b"), ""), "False");
}

TEST(XmlLayer, FormatsWithIndentationAndLineEnds)
{
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<?xml version='1.0' encoding='latin1'?>"
                                "<c v='1'><!-- note --><g name='a&quot;'><p name='x'>1 &amp; 2</p>"
                                "<p name='e'/></g><m>t<b>u</b>w</m></c>",
                                kXmlParseOptions | pugi::parse_comments | pugi::parse_declaration));
    // The declaration comes out as utf-8 whatever the input named, and attributes get double
    // quotes. `m` mixes text with an element and stays on one line, because line breaks and
    // indentation there would become part of its text.
    EXPECT_EQ(FormatXmlDocument(doc, "  ", "\r\n"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                                    "<c v=\"1\">\r\n"
                                                    "  <!-- note -->\r\n"
                                                    "  <g name=\"a&#x22;\">\r\n"
                                                    "    <p name=\"x\">1 &amp; 2</p>\r\n"
                                                    "    <p name=\"e\"/>\r\n"
                                                    "  </g>\r\n"
                                                    "  <m>t<b>u</b>w</m>\r\n"
                                                    "</c>\r\n");
}

TEST(XmlLayer, FormatsDeeplyNestedDocumentsInLinearSize)
{
    // Indentation that grew with every level would need about 4 * 100000 * 100000 spaces, some 40
    // GB.
    constexpr size_t kDepth = 100000;
    std::string text;
    for (size_t i = 0; i < kDepth; ++i)
        text += "<a>";
    text += "<b/>";
    for (size_t i = 0; i < kDepth; ++i)
        text += "</a>";
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(text.data(), text.size(), kXmlParseOptions));
    const std::string out = FormatXmlDocument(doc, "    ", "\n");
    // Allows 134 bytes, that is 32 levels of four spaces plus 6, for each of the 200000 `a` tags:
    // 26.8 MB in all. It holds only if indentation stops growing at some depth.
    EXPECT_LT(out.size(), kDepth * 2 * (32 * 4 + 6));

    pugi::xml_document again;
    ASSERT_TRUE(again.load_buffer(out.data(), out.size(), kXmlParseOptions));
    // Formatting the output again must change nothing, so the added line breaks and spaces are not
    // taken for content when read back.
    EXPECT_EQ(FormatXmlDocument(again, "    ", "\n"), out);
}
