/*
 * Exercises the translation layer: TLanguageManager scans a folder for language files, selects
 * one, and answers dotted keys with a text or hint. A lookup tries the selected language, then the
 * base file root.xml, and finally shows the key's last part behind "::". Files have to be in place
 * before the scan, and a selection works on the list the scan built. The free functions use an
 * installed manager, while other tests cover the built-in base and the translations shipped in the
 * source tree.
 */
#include "core/shell/language.h"
#include "core/shell/trace.h"
#include "core/shell/xml_layer.h"
#include "tests/core/shell/temp_folder.h"

#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace {

// Leaves the root element open, so the caller appends groups and the closing tag. The default id
// and version are the ones a scan accepts; tests pass others to get a file that is refused.
std::string header(std::string_view name, std::string_view id = "vantorel_language",
                   std::string_view version = "1.0.0")
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n<meta id=\"" + std::string(id) +
           "\" version=\"" + std::string(version) + "\" language=\"" + std::string(name) + "\"/>\n";
}

// The items cover the kinds of reference: alias points to an item for both text and hint, loop_a
// and loop_b point to each other, and dangling names a key that does not exist.
const std::string kRoot = header("English") + R"(
<group name="messages">
  <item name="drop_connection" value="Delete the connection?" hint="Asks first"/>
  <item name="alias" value="::messages.drop_connection" hint="::messages.drop_connection"/>
  <item name="loop_a" value="::messages.loop_b"/>
  <item name="loop_b" value="::messages.loop_a"/>
  <item name="dangling" value="::messages.nowhere"/>
  <item name="only_root" value="Base text"/>
  <item name="empty_in_de" value="Base for empty"/>
</group>
<GROUP NAME="Form_Main"><ITEM NAME="ActExit" VALUE="E&amp;xit" HINT="Exit"/></GROUP>
</root>
)";

// Deliberately incomplete: drop_connection has no hint, empty_in_de has an empty value and
// only_root is absent, so each needs the base. local_ref points to a key both files define, which
// shows where a reference is resolved.
const std::string kGerman = header("Deutsch") + R"(
<group name="messages">
  <item name="drop_connection" value="Verbindung löschen?"/>
  <item name="empty_in_de" value=""/>
  <item name="local_ref" value="::form_main.actExit"/>
</group>
<group name="form_main"><item name="actExit" value="&amp;Beenden"/></group>
</root>
)";

class LanguageTest : public testing::Test {
protected:
    void SetUp() override
    {
        writeTestFile(m_tmp / "root.xml", kRoot);
        writeTestFile(m_tmp / "de.xml", kGerman);
        // The scan must follow the writing of the files and precede the selection, which finds
        // only languages already listed.
        m_manager.ScanLanguages();
        ASSERT_TRUE(m_manager.SelectLanguage("root.xml"));
    }

    TTempFolder m_tmp;
    // Takes its folder from m_tmp, so it must stay declared after it.
    TLanguageManager m_manager{m_tmp.path()};
};

} // namespace

TEST_F(LanguageTest, LooksUpKeysFollowsReferencesAndFallsBack)
{
    EXPECT_EQ(m_manager.GetText("messages.drop_connection"), "Delete the connection?");
    EXPECT_EQ(m_manager.GetText("MESSAGES.Drop_Connection"), "Delete the connection?");
    EXPECT_EQ(m_manager.GetText("form_main.actExit"), "E&xit");
    EXPECT_EQ(m_manager.GetHint("form_main.actexit"), "Exit");
    EXPECT_EQ(m_manager.GetText("messages.alias"), "Delete the connection?");
    // A reference in a hint leads to the target's hint, not to its text.
    EXPECT_EQ(m_manager.GetHint("messages.alias"), "Asks first");
    EXPECT_EQ(m_manager.GetText("messages.drop_table"), "::drop_table");
    EXPECT_EQ(m_manager.GetText("nogroup"), "::nogroup");
    // The marker shows the last part of the key that could not be found, not of the "dangling" key
    // that was asked for.
    EXPECT_EQ(m_manager.GetText("messages.dangling"), "::nowhere");
    // Only the prefix is checked, which leaves open at which of the two keys the lookup gives up.
    EXPECT_EQ(m_manager.GetText("messages.loop_a").substr(0, 2), "::") << "a cycle ends";
    EXPECT_EQ(m_manager.GetHint("messages.drop_table"), "");
    EXPECT_EQ(m_manager.ResolveText("::form_main.actExit"), "E&xit");
    // The marker counts only at the start of a text; elsewhere it is ordinary content.
    EXPECT_EQ(m_manager.ResolveText("plain ::text"), "plain ::text");

    // File names are matched without regard to case, so this selects de.xml.
    ASSERT_TRUE(m_manager.SelectLanguage("DE.XML"));
    EXPECT_EQ(m_manager.Languages(m_manager.CurrentIndex()).DisplayName(), "Deutsch");
    EXPECT_EQ(m_manager.GetText("messages.drop_connection"), "Verbindung löschen?");
    EXPECT_EQ(m_manager.GetHint("messages.drop_connection"), "Asks first");
    EXPECT_EQ(m_manager.GetText("messages.only_root"), "Base text");
    // An empty translation counts as missing, so the base text is used.
    EXPECT_EQ(m_manager.GetText("messages.empty_in_de"), "Base for empty");
    // The reference is resolved in the selected language: "&Beenden" and not the base's "E&xit".
    EXPECT_EQ(m_manager.GetText("messages.local_ref"), "&Beenden");
    EXPECT_EQ(m_manager.GetText("messages.drop_table"), "::drop_table");
}

TEST_F(LanguageTest, MissingKeysAreTraced)
{
    std::vector<std::string> traces;
    SetTraceSink([&](std::string_view text) { traces.emplace_back(text); });
    // The returned text would show only "::drop_table"; the trace carries the whole key, which is
    // what identifies the missing entry.
    m_manager.GetText("messages.drop_table");
    SetTraceSink(nullptr);
    EXPECT_EQ(traces, std::vector<std::string>{"Path reading error: \"messages.drop_table\""});
}

TEST(LanguageManager, ScanListsValidFilesOnlyAndChoosesTheLastOfEqualNames)
{
    TTempFolder tmp;
    std::string late = "<?xml version=\"1.0\"?>\n<root>\n";
    // Each filler line is 16 bytes, so the meta element starts at byte 29 + 70 * 16 = 1149. The
    // file is valid but does not appear in the list, so a header has to stand near the start of
    // its file.
    for (int i = 0; i < 70; ++i)
        late += "<!-- filler -->\n";
    late += "<meta id=\"vantorel_language\" version=\"1.0.0\" language=\"Late\"/></root>";
    writeTestFile(tmp / "root.xml", kRoot);
    // These two names differ only in case, so the test needs a file system that tells them apart.
    writeTestFile(tmp / "FR.xml", header("Upper") + "</root>");
    writeTestFile(tmp / "fr.xml", header("Lower") + "</root>");
    writeTestFile(tmp / "ID.xml", header("Wrong id", "other_language"));
    writeTestFile(tmp / "ver.xml", header("Wrong version", "VANTOREL_LANGUAGE", "2.0.0"));
    writeTestFile(tmp / "late.xml", late);
    writeTestFile(tmp / "nometa.xml", "<root><group name=\"a\"/></root>");
    writeTestFile(tmp / "empty.xml", "");
    // The header is good and the body is cut off: the scan lists the file, and the fault shows
    // only when it is selected.
    writeTestFile(tmp / "broken.XML", header("Broken body") + "<group name=\"x\"><item");
    writeTestFile(tmp / "notes.txt", header("Not xml"));
    std::filesystem::create_directory(tmp / "folder.xml");

    TLanguageManager manager(tmp.path());
    manager.ScanLanguages();
    std::vector<std::string> names;
    for (int i = 0; i < manager.LanguageCount(); ++i)
        names.push_back(manager.Languages(i).FileName() + "=" + manager.Languages(i).DisplayName());
    // The order is by byte value, which puts the capital F before the lower-case b.
    EXPECT_EQ(names, (std::vector<std::string>{"FR.xml=Upper", "broken.XML=Broken body",
                                               "fr.xml=Lower", "root.xml=English"}));
    // Scanning selects nothing, and until a language is selected not even the base answers a
    // lookup.
    EXPECT_EQ(manager.CurrentIndex(), -1);
    EXPECT_EQ(manager.GetText("messages.drop_connection"), "::drop_connection");

    // Both FR.xml and fr.xml match this name, and the later one in the list is taken.
    ASSERT_TRUE(manager.SelectLanguage("Fr.Xml"));
    EXPECT_EQ(manager.Languages(manager.CurrentIndex()).DisplayName(), "Lower");
    // fr.xml contains no items at all, so this text comes from root.xml.
    EXPECT_EQ(manager.GetText("messages.only_root"), "Base text");

    EXPECT_FALSE(manager.SelectLanguage("broken.xml")) << "a body that does not parse";
    EXPECT_FALSE(manager.SelectLanguage("it.xml"));
    EXPECT_FALSE(manager.SelectLanguageIndex(99));
    // The three failed selections above leave the previous language and its texts in use.
    EXPECT_EQ(manager.Languages(manager.CurrentIndex()).DisplayName(), "Lower");
    EXPECT_EQ(manager.GetText("messages.only_root"), "Base text");
}

// A FIFO among the translations is left out, and a language whose file became a FIFO does not
// load: neither waits for a writer.
TEST(LanguageManager, FifoTranslationIsNeverOpenedForAWriter)
{
    TTempFolder tmp;
    writeTestFile(tmp / "root.xml", kRoot);
    ASSERT_EQ(::mkfifo((tmp / "pipe.xml").c_str(), 0600), 0);
    TLanguageManager manager(tmp.path());
    manager.ScanLanguages();
    ASSERT_EQ(manager.LanguageCount(), 1);
    EXPECT_EQ(manager.Languages(0).FileName(), "root.xml");
    std::string displayName;
    // The header reader and the loader are called directly as well, because the scan already drops
    // the FIFO and would never reach them with it.
    EXPECT_FALSE(ReadLanguageHeader(tmp / "pipe.xml", displayName));
    TLanguage language(tmp / "pipe.xml", "Pipe", nullptr);
    EXPECT_FALSE(language.Load());
}

TEST(LanguageManager, WithoutTranslationsEveryLookupShowsTheKeysLastPart)
{
    // A folder that does not exist gives an empty list, not an error.
    TLanguageManager manager("/nonexistent/languages");
    manager.ScanLanguages();
    EXPECT_EQ(manager.LanguageCount(), 0);
    EXPECT_FALSE(manager.SelectLanguage("root.xml"));
    EXPECT_EQ(manager.GetText("form_main.actExit"), "::actExit");

    // With no manager installed the free functions still answer: texts show the key's last part
    // and hints are empty.
    InstallLanguageManager(nullptr);
    EXPECT_EQ(GetText("messages.drop_table"), "::drop_table");
    EXPECT_EQ(ResolveText("::a.b"), "::b");
    EXPECT_EQ(GetHint("a.b"), "");
}

// Without a base file, the built-in base takes its place: listed as root.xml in its sorted
// place, the parent of the translations found, and its texts are those of languages/root.xml.
TEST(LanguageManager, BuiltInBaseStandsInForAMissingRootFile)
{
    TTempFolder tmp;
    writeTestFile(tmp / "de.xml", kGerman);
    // Has a header but no groups, so whatever it shows must come from its parent.
    writeTestFile(tmp / "sv.xml", header("Svenska") + "</root>");
    TLanguageManager manager(tmp.path());
    manager.ScanLanguages();
    // The scan does not add the base by itself; the caller has to ask for it, and a second request
    // returns false.
    EXPECT_FALSE(manager.UsesBuiltInBase());
    ASSERT_TRUE(manager.AddBuiltInBase());
    EXPECT_TRUE(manager.UsesBuiltInBase());
    EXPECT_FALSE(manager.AddBuiltInBase());
    std::vector<std::string> names;
    for (int i = 0; i < manager.LanguageCount(); ++i)
        names.push_back(manager.Languages(i).FileName() + "=" + manager.Languages(i).DisplayName());
    // The entry is inserted between de.xml and sv.xml, so indexes taken before the call may point
    // to another language afterwards.
    EXPECT_EQ(names,
              (std::vector<std::string>{"de.xml=Deutsch", "root.xml=English", "sv.xml=Svenska"}));
    EXPECT_EQ(manager.CurrentIndex(), -1);

    ASSERT_TRUE(manager.SelectLanguage("root.xml"));
    EXPECT_EQ(manager.GetText("form_main.caption"), "VANTOREL Tessaly 2.4");
    ASSERT_TRUE(manager.SelectLanguage("sv.xml"));
    EXPECT_EQ(manager.GetText("form_main.miClient"), "&Client");
    ASSERT_TRUE(manager.SelectLanguage("de.xml"));
    // The German file's own text still wins; miView, which it lacks, comes from the built-in base.
    EXPECT_EQ(manager.GetText("form_main.actExit"), "&Beenden");
    EXPECT_EQ(manager.GetText("form_main.miView"), "&View");
}

TEST(LanguageManager, BuiltInBaseIsNotAddedBesideARootFile)
{
    TTempFolder tmp;
    writeTestFile(tmp / "root.xml", kRoot);
    TLanguageManager manager(tmp.path());
    manager.ScanLanguages();
    // A root.xml on disk takes precedence, so the call returns false and the list keeps its single
    // entry.
    EXPECT_FALSE(manager.AddBuiltInBase());
    EXPECT_FALSE(manager.UsesBuiltInBase());
    EXPECT_EQ(manager.LanguageCount(), 1);
}

TEST(LanguageManager, FormatTextReplacesOnlyStringPlaceholders)
{
    // One argument fills both %s placeholders, while %d and %% stay exactly as written.
    EXPECT_EQ(FormatText("Drop \"%s\"? %d%% %s", "t1"), "Drop \"t1\"? %d%% t1");
    EXPECT_EQ(FormatText("no placeholder", "x"), "no placeholder");
    // Inserted text is not searched again, so an argument that contains a placeholder cannot be
    // expanded endlessly.
    EXPECT_EQ(FormatText("%s", "%s"), "%s");
}

// The shipped translations: valid headers, the same keys in both, and a text for every key the
// program looks up.
TEST(ShippedTranslations, HoldEveryKeyInBothLanguages)
{
    const std::string folder = std::string(TESSALY_SOURCE_DIR) + "/languages";
    TLanguageManager manager(folder);
    manager.ScanLanguages();
    ASSERT_TRUE(manager.SelectLanguage("root.xml"));

    // Reads the XML directly, because a lookup through the manager would fill a key missing in
    // de.xml from the base and hide the gap. EXPECT is used since a fatal assertion cannot appear
    // in a function that returns a value.
    auto keysOf = [&](const std::string& file) {
        pugi::xml_document doc;
        EXPECT_TRUE(LoadXmlFile(doc, folder + "/" + file)) << file;
        std::set<std::string> keys;
        for (pugi::xml_node group : doc.child("root").children("group")) {
            for (pugi::xml_node item : group.children("item"))
                keys.insert(std::string(group.attribute("name").value()) + "." +
                            item.attribute("name").value());
        }
        return keys;
    };
    const std::set<std::string> keys = keysOf("root.xml");
    EXPECT_EQ(keysOf("de.xml"), keys);

    // Checking the keys of root.xml is enough here, as the comparison above has shown de.xml to
    // hold the same set.
    for (const char* key : {"form_main.caption",
                            "form_main.miClient",
                            "form_main.miView",
                            "form_main.miWindow",
                            "form_main.miHelp",
                            "form_main.miLanguage",
                            "form_main.actExit",
                            "form_main.actFullscreen",
                            "form_main.actDisconnect",
                            "form_main.actAbout",
                            "form_main.actCheckForUpdates",
                            "form_main.wndConnections",
                            "strings.pfxByte",
                            "strings.pfxYB",
                            "strings.Yes",
                            "strings.liDefault",
                            "messages.drop_connection",
                            "unit_errors.capMySQLMessage",
                            "form_exception.butSkip",
                            "form_exception.butExit",
                            "frame_connection.actDatabase",
                            "frame_connection.actInnodbStatus",
                            "frame_connection.actLog",
                            "frame_log.actClear",
                            "frame_log.lvcTime",
                            "frame_log.lvcExecute",
                            "frame_log.lvcStatus",
                            "frame_log.lvcQuery",
                            "frame_log.lvcComment",
                            "frame_log.lsvOk",
                            "frame_log.lsvError",
                            "frame_connect_manager.actNew",
                            "frame_connect_manager.lvcSQL",
                            "frame_connect_manager.tshActiveConnections",
                            "frame_active_connections.lvcHost",
                            "frame_active_connections.actSwitch",
                            "form_connection.caption_new",
                            "form_connection.caption_edit",
                            "form_connection.gbLogin",
                            "form_connection.labDatabasename",
                            "form_connection.chkCache",
                            "unit_connections.msgPasswordUnopened"})
        EXPECT_TRUE(keys.count(key)) << key;

    for (const char* file : {"root.xml", "de.xml"}) {
        ASSERT_TRUE(manager.SelectLanguage(file));
        // Catches a reference whose target is missing, which the comparison of key names cannot
        // see.
        for (const std::string& key : keys)
            EXPECT_NE(manager.GetText(key).substr(0, 2), "::") << file << ": " << key;
    }
    // The loop ended with de.xml, so German is the current language here; reordering the list
    // would break these two checks.
    EXPECT_EQ(manager.GetText("form_main.actExit"), "&Beenden");
    EXPECT_EQ(manager.GetHint("frame_log.actClear"), "Protokoll leeren");
}
