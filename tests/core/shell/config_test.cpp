/*
 * Exercises TConfig, an XML settings store read and written through dotted, case-insensitive keys,
 * from loading through typed reads and writes to saving. The fixture loads one sample document
 * from a temporary folder before a test runs, while the plain tests build their own files and
 * objects. Reads take a fallback for values that are absent or unusable, and writes change only
 * what the document already holds. The last test covers the free functions, which work on one
 * installed TConfig pointer shared by the whole program, so it clears that pointer and the trace
 * sink before its locals go away.
 */
#include "core/shell/config.h"
#include "core/shell/trace.h"
#include "tests/core/shell/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace {

// The tests rely on these exact values: tags and names in mixed case, an empty property, values
// that do not fit the type they are read as ("wide", "maybe"), an escaped ampersand, and a second
// SQL group whose name differs only in case.
constexpr std::string_view kSample = R"(<?xml version="1.0" encoding="utf-8"?>
<Settings>
  <!-- kept on write -->
  <PROPERTY NAME="FullScreen">yes</PROPERTY>
  <property name="language">de.xml</property>
  <property name="empty"></property>
  <group name="SQL">
    <group name="left_panel">
      <property name="visible">N</property>
      <property name="width">wide</property>
      <group name="bottom_panel">
        <property name="height">300</property>
        <property name="visible">maybe</property>
        <group name="files"><property name="folder">/tmp/a &amp; b</property></group>
      </group>
    </group>
  </group>
  <group name="sql"><property name="extra">second group of the same name</property></group>
</Settings>
)";

class ConfigTest : public testing::Test {
protected:
    void SetUp() override
    {
        writeTestFile(m_path, kSample);
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs on an
        // unloaded document.
        ASSERT_TRUE(m_config.Load(m_path));
    }

    TTempFolder m_tmp;
    // Built from m_tmp, so it has to stay declared after it: members are initialised in
    // declaration order.
    std::string m_path = m_tmp / "client.xml";
    TConfig m_config;
};

} // namespace

TEST_F(ConfigTest, ReadsValuesByDottedKeysInAnyCase)
{
    EXPECT_TRUE(m_config.ReadBool("fullscreen", false));
    EXPECT_EQ(m_config.ReadString("Language", "root.xml"), "de.xml");
    // An empty property reads like a missing one, so both calls return the fallback.
    EXPECT_EQ(m_config.ReadString("empty", "fallback"), "fallback");
    EXPECT_EQ(m_config.ReadString("missing", "fallback"), "fallback");
    // The fallback is the opposite of the stored "N", so a false result can only come from the
    // file.
    EXPECT_FALSE(m_config.ReadBool("sql.left_panel.visible", true));
    // "wide" is no number, so the caller's 273 comes back instead of 0 or an error.
    EXPECT_EQ(m_config.ReadInt("sql.left_panel.width", 273), 273);
    EXPECT_EQ(m_config.ReadInt("sql.left_panel.bottom_panel.height", 292), 300);
    // "maybe" is neither a yes nor a no, so the fallback decides.
    EXPECT_TRUE(m_config.ReadBool("sql.left_panel.bottom_panel.visible", true));
    EXPECT_EQ(m_config.ReadString("sql.left_panel.bottom_panel.files.folder", ""), "/tmp/a & b");
    // The first group of a name counts.
    EXPECT_EQ(m_config.ReadString("sql.extra", "fallback"), "fallback");
}

TEST_F(ConfigTest, WritesOnlyExistingPropertiesAndShowsThemAtOnce)
{
    EXPECT_TRUE(m_config.WriteString("language", "root.xml"));
    EXPECT_TRUE(m_config.WriteBool("FULLSCREEN", false));
    EXPECT_TRUE(m_config.WriteInt("sql.left_panel.width", 150));
    EXPECT_TRUE(m_config.WriteString("empty", "now set"));
    // A write never adds a property or group: it returns false, and the read of active_panel at
    // the end still gets its fallback.
    EXPECT_FALSE(m_config.WriteString("active_panel", "log"));
    EXPECT_FALSE(m_config.WriteInt("sql.nothing.width", 1));

    // The fallbacks differ from the values just written, so a write that was not visible at once
    // would show up here.
    EXPECT_EQ(m_config.ReadString("language", ""), "root.xml");
    EXPECT_FALSE(m_config.ReadBool("fullscreen", true));
    EXPECT_EQ(m_config.ReadInt("sql.left_panel.width", 0), 150);
    EXPECT_EQ(m_config.ReadString("empty", ""), "now set");
    EXPECT_EQ(m_config.ReadString("active_panel", "database"), "database");
}

TEST_F(ConfigTest, SaveWritesTheWholeDocumentBack)
{
    // XML parsers normally turn a carriage return and line feed in text into a single line feed,
    // so this value also checks that the pair survives writing and reading.
    ASSERT_TRUE(m_config.WriteString("sql.left_panel.bottom_panel.files.folder", "C:\\x\r\ny\""));
    m_config.Save();
    const std::string text = readTestFile(m_path);
    // The sample is indented by two spaces and bare line feeds; the saved text uses eight spaces
    // for this first level and ends its lines with both characters.
    EXPECT_NE(text.find("\r\n        <property name=\"language\">de.xml</property>\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<!-- kept on write -->"), std::string::npos);
    EXPECT_NE(text.find(">second group of the same name<"), std::string::npos);
    // rfind with position 0 can match only at the very start, so this is a test for a prefix.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Settings>\r\n"
                         "        <!-- kept on write -->\r\n",
                         0),
              0u)
        << text;
    for (size_t pos = text.find('\n'); pos != std::string::npos; pos = text.find('\n', pos + 1))
        ASSERT_EQ(text[pos - 1], '\r') << "every line ends in carriage return and line feed";

    TConfig again;
    ASSERT_TRUE(again.Load(m_path));
    EXPECT_EQ(again.ReadString("sql.left_panel.bottom_panel.files.folder", ""), "C:\\x\r\ny\"");
    EXPECT_EQ(again.Text(), text) << "a second write changes nothing";
}

TEST(Config, MissingOrBrokenFileGivesDefaultsAndIsNeverWritten)
{
    TTempFolder tmp;
    // The broken text lacks its closing tag. The binary one starts with a zero byte, so its length
    // of 4 is given explicitly; as a plain C string it would be empty.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"missing.xml", ""},
        {"empty.xml", ""},
        {"broken.xml", "<c><property name=\"fullscreen\">True</property>"},
        {"binary.xml", std::string("\0\xff\xfe<", 4)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const std::string path = tmp / name;
        if (name != "missing.xml")
            writeTestFile(path, bytes);
        TConfig config;
        EXPECT_FALSE(config.Load(path));
        EXPECT_FALSE(config.ReadBool("fullscreen", false));
        EXPECT_FALSE(config.WriteBool("fullscreen", true));
        // After a failed load Save must do nothing: it neither creates the missing file nor
        // replaces the bytes of an unreadable one.
        config.Save();
        EXPECT_EQ(std::filesystem::exists(path), name != "missing.xml");
        if (name != "missing.xml") {
            EXPECT_EQ(readTestFile(path), bytes);
        }
    }
}

// A FIFO in place of the file is refused at once (never waited on), with a message naming it.
TEST(Config, FileThatIsNotARegularFileIsRefusedWithItsReason)
{
    TTempFolder tmp;
    const std::string path = tmp / "client.xml";
    // No process ever opens this FIFO for writing, so an ordinary blocking open for reading would
    // hang the test.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    TConfig config;
    EXPECT_FALSE(config.LoadOrSeed(path));
    EXPECT_EQ(config.LoadError(), "Cannot read \"" + path + "\": not a regular file");
    EXPECT_TRUE(std::filesystem::is_fifo(path));
    writeTestFile(tmp / "broken.xml", "<c>");
    EXPECT_FALSE(config.Load(tmp / "broken.xml"));
    // Only the file name and the punctuation after it are checked; the parser's own wording
    // follows and is left open.
    EXPECT_NE(config.LoadError().find("broken.xml\": "), std::string::npos) << config.LoadError();
    // The path still names the FIFO, yet loading succeeds because the text comes from the
    // argument. Success also clears the error left by the previous load.
    EXPECT_TRUE(config.LoadText("<c/>", path));
    EXPECT_EQ(config.LoadError(), "");
}

TEST(Config, SeedingStartsFromTheShippedSettingsOnlyWhenTheFileIsMissing)
{
    TTempFolder tmp;
    TConfig seeded;
    ASSERT_TRUE(seeded.LoadOrSeed(tmp / "client.xml"));
    EXPECT_EQ(seeded.ReadString("language", ""), "root.xml");
    EXPECT_EQ(seeded.ReadString("active_panel", ""), "database");
    EXPECT_EQ(seeded.ReadInt("sql.left_panel.width", 0), 273);
    EXPECT_EQ(seeded.ReadInt("sql.left_panel.bottom_panel.height", 0), 292);
    EXPECT_TRUE(seeded.ReadBool("sql.left_panel.bottom_panel.visible", false));
    // The shipped property exists but is empty: reading gives the fallback, while the write to the
    // same key below succeeds.
    EXPECT_EQ(seeded.ReadString("sql.left_panel.bottom_panel.files.folder", "cwd"), "cwd");
    EXPECT_TRUE(seeded.WriteBool("fullscreen", true));
    EXPECT_TRUE(seeded.WriteString("sql.left_panel.bottom_panel.files.folder", "/srv"));
    seeded.Save();
    TConfig reread;
    ASSERT_TRUE(reread.Load(tmp / "client.xml"));
    EXPECT_TRUE(reread.ReadBool("fullscreen", false));
    EXPECT_EQ(reread.ReadString("sql.left_panel.bottom_panel.files.folder", ""), "/srv");

    writeTestFile(tmp / "broken.xml", "<c>");
    TConfig broken;
    // A file that exists but does not parse is no reason to seed, so the shipped settings do not
    // take its place, even after Save.
    EXPECT_FALSE(broken.LoadOrSeed(tmp / "broken.xml"));
    broken.Save();
    EXPECT_EQ(readTestFile(tmp / "broken.xml"), "<c>");
}

TEST(Config, ProgramWideFunctionsUseTheInstalledDocument)
{
    std::vector<std::string> traces;
    // The sink holds a reference to the local vector, so it must be removed before the test
    // returns.
    SetTraceSink([&](std::string_view text) { traces.emplace_back(text); });
    // With no document installed, reads return their fallback and writes return false, and each
    // such call leaves a trace.
    InstallConfig(nullptr);
    EXPECT_EQ(ReadConfigString("language", "root.xml"), "root.xml");
    EXPECT_FALSE(WriteConfigInt("sql.left_panel.width", 1));

    TConfig config;
    ASSERT_TRUE(config.LoadText(kShippedClientXml, "unused.xml"));
    InstallConfig(&config);
    EXPECT_TRUE(WriteConfigString("active_panel", "log"));
    EXPECT_EQ(ReadConfigString("active_panel", "database"), "log");
    EXPECT_EQ(ReadConfigInt("sql.left_panel.width", 0), 273);
    EXPECT_EQ(ReadConfigInt("sql.right_panel.width", 5), 5);
    // The installed pointer refers to a local object, so it is cleared before that object is
    // destroyed.
    InstallConfig(nullptr);
    SetTraceSink(nullptr);

    // Two traces come from the calls without a document and one from the missing key; the
    // successful calls leave none.
    EXPECT_EQ(traces, (std::vector<std::string>{"Path reading error: config not found!",
                                                "Path reading error: config not found!",
                                                "Path reading error: \"sql.right_panel.width\""}));
}
