/*
 * Checks how a session's script list is found, read and stored as XML. A test lets Open pick or
 * create a file in the fixture's folder, changes the list with SetScripts, calls Write, and then
 * compares the bytes on disk or opens the folder again with a second object. Open looks for a file
 * whose content matches host, database and user, whatever its name, while Write uses the name made
 * from the values it is given. The two paths can therefore differ for one object.
 */
#include "core/shell/session_file.h"
#include "tests/core/shell/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <system_error>

namespace {

// The exact bytes of a new file: CR LF line ends, eight spaces for each level, and separate
// opening and closing tags for `scripts` although it is empty. Tests compare against it byte for
// byte, so a change of layout has to be made here too.
constexpr std::string_view kNewFile =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<vantorel_session version=\"1.0.0\" host=\"db1\" database=\"shop\" username=\"root\">\r\n"
    "        <scripts>\r\n"
    "        </scripts>\r\n"
    "</vantorel_session>\r\n";

class SessionFileTest : public testing::Test {
protected:
    // Only a path: the fixture does not create this folder, so Open finds it missing unless the
    // test has written a file into it first.
    std::string folder() const { return m_home / "sessions"; }
    std::string fileOf(std::string_view name) const { return folder() + "/" + std::string(name); }
    // Gives "db1.shop - root.xml", for the same three values that `open` passes.
    static std::string defaultName() { return TSessionFile::FileName("db1", "shop", "root"); }

    void open(TSessionFile& file) const { file.Open(folder(), "db1", "shop", "root"); }

private:
    TTempFolder m_home;
};

TEST_F(SessionFileTest, AMissingFolderAndFileAreCreatedWithAnEmptyScriptList)
{
    TSessionFile file;
    open(file);
    EXPECT_EQ(file.Path(), fileOf(defaultName()));
    EXPECT_EQ(readTestFile(file.Path()), kNewFile);
    EXPECT_TRUE(file.Scripts().empty());
    // The mask keeps the set-id and sticky bits as well as the rwx bits, so equality means that
    // group and others have no access at all.
    EXPECT_EQ(std::filesystem::status(folder()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST_F(SessionFileTest, ScriptsSurviveAWriteByteForByteInTheFileLayout)
{
    // The fields are file name, text and active flag, in that order. The first text holds
    // characters that need escaping, a CR LF and a two-byte UTF-8 letter.
    const std::vector<TSessionScript> scripts = {
        {"", "select 1 < 2 & \"x\";\r\nselect 'é'", false},
        {"/home/me/a b.sql", "", true},
        {"", "do 1", false},
    };
    {
        // Lives in its own block, so it is gone before `again` opens the folder and the scripts
        // compared there come from the disk.
        TSessionFile file;
        open(file);
        file.SetScripts(scripts);
        EXPECT_EQ(file.Scripts(), scripts);
        file.Write("db1", "shop", "root");
    }
    // The line break within the script is written as `&#x0D;&#x0A;`, because an XML parser turns a
    // raw CR LF into a single LF and the text would come back changed. A script without text
    // becomes a self-closing element, and an inactive one has no `active` attribute.
    EXPECT_EQ(readTestFile(fileOf(defaultName())),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
              "<vantorel_session version=\"1.0.0\" host=\"db1\" database=\"shop\" "
              "username=\"root\">\r\n"
              "        <scripts>\r\n"
              "                <script>select 1 &#x3C; 2 &amp; &#x22;x&#x22;;&#x0D;&#x0A;"
              "select 'é'</script>\r\n"
              "                <script filename=\"/home/me/a b.sql\" active=\"true\"/>\r\n"
              "                <script>do 1</script>\r\n"
              "        </scripts>\r\n"
              "</vantorel_session>\r\n");

    TSessionFile again;
    open(again);
    EXPECT_EQ(again.Path(), fileOf(defaultName()));
    EXPECT_EQ(again.Scripts(), scripts);
}

TEST_F(SessionFileTest, WhatTheProgramDoesNotKnowIsWrittenBackUnchanged)
{
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<vantorel_session version=\"1.0.0\" host=\"db1\" database=\"shop\" username=\"root\" "
        "extra=\"1\">\r\n"
        "        <scripts>\r\n"
        "                <script filename=\"/a.sql\" cursor=\"12\">left over</script>\r\n"
        "                <note>not a script</note>\r\n"
        "        </scripts>\r\n"
        "        <layout width=\"3\"/>\r\n"
        "</vantorel_session>\r\n";
    // The name is not the one FileName gives, so Open can find this file only by its attributes.
    writeTestFile(fileOf("kept.xml"), text);
    TSessionFile file;
    open(file);
    ASSERT_EQ(file.Path(), fileOf("kept.xml"));
    // Text beside a file name is read as well, while `cursor` has no place in TSessionScript.
    EXPECT_EQ(file.Scripts(), (std::vector<TSessionScript>{{"/a.sql", "left over", false}}));
    // With no SetScripts before it, the write must also carry `cursor`, the text and the `note`
    // element through.
    file.Write("db1", "shop", "root");
    // Written under the name of the current values; the scripts as read.
    EXPECT_EQ(readTestFile(fileOf(defaultName())), text);

    // A new list replaces the children of `scripts` and nothing else.
    file.SetScripts({{"", "select 2", true}});
    file.Write("db1", "shop", "root");
    const std::string written = readTestFile(fileOf(defaultName()));
    EXPECT_NE(written.find("<script active=\"true\">select 2</script>"), std::string::npos);
    EXPECT_EQ(written.find("note"), std::string::npos);
    EXPECT_NE(written.find("extra=\"1\""), std::string::npos);
    EXPECT_NE(written.find("<layout width=\"3\"/>"), std::string::npos);
}

// One file that is already in the folder when Open runs, and what has to come of it.
struct StoredCase {
    const char* what;
    std::string content;                 // of "a.xml", ahead of the default name
    bool used;                           // whether Open holds a.xml (else a new file)
    std::vector<TSessionScript> scripts; // what Open reads
};

class SessionFileStoredTest : public SessionFileTest,
                              public testing::WithParamInterface<StoredCase> {};

TEST_P(SessionFileStoredTest, OpenPicksOnlyAMatchingSessionAndReadsOnlyItsScripts)
{
    const StoredCase& c = GetParam();
    writeTestFile(fileOf("a.xml"), c.content);
    TSessionFile file;
    open(file);
    EXPECT_EQ(file.Path(), fileOf(c.used ? "a.xml" : defaultName())) << c.what;
    EXPECT_EQ(file.Scripts(), c.scripts) << c.what;
    if (!c.used) {
        EXPECT_EQ(readTestFile(file.Path()), kNewFile);
    }
    // A later write gives a file that opens again with the same scripts.
    file.SetScripts(c.scripts);
    // After `a.xml` was used, this goes to the default name. Whichever file `again` then picks,
    // the scripts must be the same.
    file.Write("db1", "shop", "root");
    TSessionFile again;
    open(again);
    EXPECT_EQ(again.Scripts(), c.scripts) << c.what;
}

// A file that is cut short is passed over as a whole, although its root attributes match. A root
// without `scripts` does match and gives an empty list. In the last case names and values are
// compared without regard to case, "TRUE" makes a script active but "yes" does not, the comment,
// the stray text and `scriptx` are skipped, and the empty `<script/>` still counts as an entry.
INSTANTIATE_TEST_SUITE_P(
    Files, SessionFileStoredTest,
    testing::Values(
        StoredCase{"empty file", "", false, {}},
        StoredCase{"no XML", "\x01\xff garbage <<", false, {}},
        StoredCase{"cut short",
                   "<vantorel_session host=\"db1\" database=\"shop\" username=\"root\"><scripts>"
                   "<script>sel",
                   false,
                   {}},
        StoredCase{"other root",
                   "<session host=\"db1\" database=\"shop\" username=\"root\"><scripts>"
                   "<script>x</script></scripts></session>",
                   false,
                   {}},
        StoredCase{"other user",
                   "<vantorel_session host=\"db1\" database=\"shop\" username=\"app\"/>",
                   false,
                   {}},
        StoredCase{"no scripts element",
                   "<vantorel_session host=\"db1\" database=\"shop\" username=\"root\"/>",
                   true,
                   {}},
        StoredCase{"names and values in other case",
                   "<VANTOREL_SESSION HOST=\"DB1\" Database=\"SHOP\" UserName=\"Root\"><Scripts>"
                   "<!-- note --><SCRIPT Active=\"TRUE\">a</SCRIPT>stray text<scriptx>b</scriptx>"
                   "<script active=\"yes\" FileName=\"/c.sql\"/><script/></Scripts>"
                   "</VANTOREL_SESSION>",
                   true,
                   {{"", "a", true}, {"/c.sql", "", false}, {"", "", false}}}));

TEST_F(SessionFileTest, AFolderThatCannotBeCreatedThrows)
{
    // A plain file at the folder's path makes it impossible to create the folder there.
    writeTestFile(folder(), "a file where the folder belongs");
    TSessionFile file;
    EXPECT_THROW(open(file), std::system_error);
}

struct NameCase {
    const char* host;
    const char* database;
    const char* user;
    const char* name;
};

class SessionFileNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(SessionFileNameTest, NamesTheFileAfterHostDatabaseAndUser)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(TSessionFile::FileName(c.host, c.database, c.user), c.name);
}

// Empty parts take their separators with them, so "db1" alone gives "db1.xml". In the last case
// the slash, colon, asterisk and tab each become "-", which turns "e*f" plus tab into "e-f-".
INSTANTIATE_TEST_SUITE_P(Names, SessionFileNameTest,
                         testing::Values(NameCase{"db1", "shop", "root", "db1.shop - root.xml"},
                                         NameCase{"db1", "", "", "db1.xml"},
                                         NameCase{"a/b", "c:d", "e*f\t", "a-b.c-d - e-f-.xml"}));

} // namespace
