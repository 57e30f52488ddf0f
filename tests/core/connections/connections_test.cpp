/*
 * Checks how connection profiles are kept as XML files, one per profile in a folder, and how a
 * profile becomes connect parameters. Many tests save a profile or write a raw file, call LoadAll
 * and compare the list, because saving alone does not change the list. Loaded profiles stand in
 * the order of their file names, which is what the indexes in the tests rely on. Passwords go
 * through a vault with its own key file, so a second vault can play another user.
 */
#include "core/connections/connections.h"
#include "core/connections/password_vault.h"
#include "tests/core/shell/temp_folder.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Copies just the record part, so comparisons leave out FileName and Owner, which belong to a
// loaded profile. The copy also stays valid when the profile itself leaves the list.
TConnectionRec recOf(const TConnection& profile)
{
    return static_cast<const TConnectionRec&>(profile);
}

// The directory iterator gives no fixed order, hence the sort. Hidden names are included, so a
// leftover temporary file shows up too.
std::vector<std::string> fileNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The order of the members matters: the folder must exist before the vault and the store take
// paths in it, and the store uses the vault. Destruction runs the other way round.
class ConnectionsTest : public testing::Test {
protected:
    TTempFolder m_tmp;
    TPasswordVault m_vault{m_tmp / "user.key", false};
    TConnections m_store{m_tmp / "connections", m_vault};
    // The same folder that m_store was given, with a slash at the end so that a file name can be
    // appended directly.
    std::string m_folder = m_tmp / "connections/";
};

} // namespace

struct FileNameCase {
    TConnectionRec rec;
    std::string name;
};
// Needs no folder or store, since the name is computed from the record alone.
class ProfileFileNameTest : public testing::TestWithParam<FileNameCase> {};

TEST_P(ProfileFileNameTest, BuildsAVisibleValidFileName)
{
    EXPECT_EQ(ProfileFileName(GetParam().rec), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProfileFileNameTest,
    testing::Values(
        FileNameCase{{.Host = "dbhost", .Database = "shop", .UserName = "root", .Port = 3307},
                     "dbhost(3307).shop - root"},
        FileNameCase{{.Host = "http://srv:8080"}, "srv-8080"},
        FileNameCase{{.Host = "db", .UserName = "HTTP://x"}, "db - x"},
        FileNameCase{{.Host = "a\\b*c/d:e"}, "a-b-c-d-e"},
        FileNameCase{{.Host = "a\tb\nc\x7f"}, "a-b-c-"},
        FileNameCase{{.Host = ".hidden"}, "-hidden"}, FileNameCase{{.Host = ".."}, "-."},
        FileNameCase{{.Host = ""}, "-"}, FileNameCase{{.Host = "", .Database = "x"}, "-x"},
        FileNameCase{{.Host = std::string(150, 'h'), .UserName = std::string(40, 'u') + "\xc3\xa9"},
                     std::string(150, 'h') + " - " + std::string(40, 'u') + "\xc3\xa9"},
        FileNameCase{{.Host = std::string(199, 'h') + "\xc3\xa9"}, std::string(199, 'h')}));

TEST_F(ConnectionsTest, SavesTheThirteenLineLayoutByteForByte)
{
    // The script holds an ampersand, a less-than sign and CR LF breaks, the characters that need
    // care in XML text.
    const TConnectionRec rec{.Host = "dbhost",
                             .Database = "shop",
                             .UserName = "root",
                             .Port = 3307,
                             .Compress = true,
                             .Script = "SET @a = 'x&y';\r\nSELECT 1 < 2;\r\n",
                             .Charset = "utf8"};
    const std::string path = m_store.SaveProfile(rec);
    EXPECT_EQ(path, m_folder + "dbhost(3307).shop - root.xml");
    // CR and LF inside a value are written as character references, because an XML parser turns a
    // raw CR LF into a single LF and the script would change on reading. An empty password still
    // gets its element and its encrypted mark.
    EXPECT_EQ(readTestFile(path), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                  "<vantorel_connection version=\"1.0.0\">\r\n"
                                  "        <host>dbhost</host>\r\n"
                                  "        <database>shop</database>\r\n"
                                  "        <port>3307</port>\r\n"
                                  "        <username>root</username>\r\n"
                                  "        <password encrypted=\"yes\"></password>\r\n"
                                  "        <compress>true</compress>\r\n"
                                  "        <use_cache>false</use_cache>\r\n"
                                  "        <cached_updates>false</cached_updates>\r\n"
                                  "        <charset>utf8</charset>\r\n"
                                  "        <script>SET @a = 'x&amp;y';&#x0D;&#x0A;SELECT 1 &#x3C; "
                                  "2;&#x0D;&#x0A;</script>\r\n"
                                  "</vantorel_connection>\r\n");
    // The file may hold a password, so nobody but its owner may read or write it. The mask removes
    // the file type bits from the mode.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An existing file is not overwritten; a number in parentheses is added and counted up until
    // the name is free.
    EXPECT_EQ(m_store.SaveProfile(rec), m_folder + "dbhost(3307).shop - root (1).xml");
    EXPECT_EQ(m_store.SaveProfile(rec), m_folder + "dbhost(3307).shop - root (2).xml");
    EXPECT_EQ(m_store.Count(), 0) << "saving does not add to the list";
}

TEST_F(ConnectionsTest, WritesTlsSettingsOnlyWhenTheyDifferFromTheDefaults)
{
    // The quotes in the path would end the attribute early, so they are written as &#x22;.
    TConnectionRec rec{.Host = "tls", .SslMode = TSslMode::VerifyCa, .SslCa = "/etc/ca \"1\".pem"};
    const std::string text = readTestFile(m_store.SaveProfile(rec));
    EXPECT_NE(text.find("        <script></script>\r\n"
                        "        <ssl mode=\"verify-ca\" ca=\"/etc/ca &#x22;1&#x22;.pem\"/>\r\n"
                        "</vantorel_connection>\r\n"),
              std::string::npos)
        << text;
    // The round trip shows that the escaped path and the mode name are read back to the same
    // values.
    m_store.LoadAll();
    ASSERT_EQ(m_store.Count(), 1);
    EXPECT_EQ(recOf(m_store.Items(0)), rec);
}

TEST_F(ConnectionsTest, WritesTheSshJumpOnlyWhenItNamesAHost)
{
    // All four jump values are set, so the element must carry four attributes. As with TLS, it
    // comes after the script element.
    TConnectionRec rec{.Host = "db.internal",
                       .Ssh = {.Host = "bastion",
                               .Port = 2222,
                               .User = "ops",
                               .IdentityFile = "/home/ops/.ssh/id \"work\""}};
    const std::string text = readTestFile(m_store.SaveProfile(rec));
    EXPECT_NE(text.find("        <script></script>\r\n"
                        "        <ssh host=\"bastion\" port=\"2222\" user=\"ops\" "
                        "identity=\"/home/ops/.ssh/id &#x22;work&#x22;\"/>\r\n"
                        "</vantorel_connection>\r\n"),
              std::string::npos)
        << text;
    m_store.LoadAll();
    ASSERT_EQ(m_store.Count(), 1);
    EXPECT_EQ(recOf(m_store.Items(0)), rec);

    // An alias of the user's ssh configuration alone; a jump without a host is no jump.
    rec = {.Host = "db2", .Ssh = {.Host = "prod-alias"}};
    // Port, user and identity are unset and leave no attribute behind, so the file does not
    // override what the ssh configuration says for the alias.
    EXPECT_NE(readTestFile(m_store.SaveProfile(rec)).find("<ssh host=\"prod-alias\"/>"),
              std::string::npos);
    rec = {.Host = "db3", .Ssh = {.Port = 22, .User = "ops"}};
    // The port and user alone are not written, so they are lost with the next load.
    EXPECT_EQ(readTestFile(m_store.SaveProfile(rec)).find("<ssh"), std::string::npos);
}

TEST_F(ConnectionsTest, WritesTheProtectionOnlyWhenAFlagIsSet)
{
    const TConnectionRec rec{.Host = "prod", .Production = true};
    const std::string text = readTestFile(m_store.SaveProfile(rec));
    // One flag is enough to write the element, and then both attributes are written, the false one
    // included.
    EXPECT_NE(text.find("        <protection production=\"true\" read_only=\"false\"/>\r\n"
                        "</vantorel_connection>\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(readTestFile(m_store.SaveProfile({.Host = "plain"})).find("protection"),
              std::string::npos);
    const TConnectionRec both{.Host = "both", .Production = true, .ReadOnly = true};
    m_store.SaveProfile(both);
    m_store.LoadAll();
    // The files sort as both, plain, prod, so index 0 is the profile with the two flags.
    ASSERT_EQ(m_store.Count(), 3);
    EXPECT_EQ(recOf(m_store.Items(0)), both);
}

// The parameters of a protected profile carry its protection, so every session opened with
// them (and with their copies) refuses or asks alike.
TEST(ConnectParams, CarryTheProfilesProtection)
{
    TConnectParams params;
    std::string error;
    ASSERT_TRUE(ConnectParamsOf({.Host = "h", .Production = true}, params, error)) << error;
    EXPECT_TRUE(params.production);
    EXPECT_FALSE(params.readOnly);
    // The same params object is used again on purpose: the production flag from the first call
    // must be cleared, not just the read-only flag set.
    ASSERT_TRUE(ConnectParamsOf({.Host = "h", .ReadOnly = true}, params, error)) << error;
    EXPECT_TRUE(params.readOnly);
    EXPECT_FALSE(params.production);
    const TConnectParams copy = params;
    EXPECT_EQ(copy.confirmation, params.confirmation);
}

// The text of one profile file and the outcome; rec counts only if the file is readable.
struct ReadCase {
    std::string body;
    bool readable;
    TConnectionRec rec;
};
// ConnectionsTest already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class ReadProfileTest : public ConnectionsTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadProfileTest, ReadsLenientlyButRefusesBrokenFiles)
{
    writeTestFile(m_folder + "p.xml", GetParam().body);
    // The old host must not survive: cases that expect an empty record prove that reading starts
    // from the defaults and does not merge into the caller's values.
    TConnectionRec rec{.Host = "stale"};
    EXPECT_EQ(m_store.ReadProfile(m_folder + "p.xml", rec), GetParam().readable);
    // After a refused file the contents of rec are left open, so callers should not use them.
    if (GetParam().readable) {
        EXPECT_EQ(rec, GetParam().rec);
    }
}

// Names of elements and attributes match in any letter case, the root may have any name, unknown
// elements are skipped and the first of two hosts wins. A bad port or TLS mode falls back to its
// default while its neighbours are kept, but a password marked as encrypted that is not valid
// base64 makes the whole file unreadable. A raw CR LF in the script arrives as LF, while
// &#x0D;&#x0A; keeps both characters. Port -5 is accepted here; the range is checked when
// connecting.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadProfileTest,
    testing::Values(
        ReadCase{"<other version='9'><HOST>h</HOST><Port>3307</Port></other>",
                 true,
                 {.Host = "h", .Port = 3307}},
        ReadCase{"<c><port>0x10</port></c>", true, {}},
        ReadCase{"<c><host></host><port></port></c>", true, {}},
        ReadCase{"<c><port> -5 </port></c>", true, {.Port = -5}},
        ReadCase{"<c><compress>Yes</compress><use_cache>true</use_cache>"
                 "<cached_updates>0</cached_updates></c>",
                 true,
                 {.Compress = true, .UseCache = true}},
        ReadCase{"<c><password>plain&amp;text</password></c>", true, {.Password = "plain&text"}},
        ReadCase{
            "<c><password encrypted='no'>c2VjcmV0</password></c>", true, {.Password = "c2VjcmV0"}},
        ReadCase{
            "<c><PASSWORD Encrypted='YES'>c2VjcmV0</PASSWORD></c>", true, {.Password = "secret"}},
        ReadCase{"<c><password encrypted='yes'></password></c>", true, {}},
        ReadCase{"<c><password encrypted='yes'>c2VjcmV0P</password></c>", false, {}},
        ReadCase{"<c><password encrypted='yes'>c2Vj!mV0</password></c>", false, {}},
        ReadCase{"<c><host>first</host><host>second</host><future/></c>", true, {.Host = "first"}},
        ReadCase{
            "<c><ssl mode='VERIFY_IDENTITY'/></c>", true, {.SslMode = TSslMode::VerifyIdentity}},
        ReadCase{"<c><ssl mode='bogus' ca='ca.pem'/></c>", true, {.SslCa = "ca.pem"}},
        ReadCase{"<c><script>a&#x0D;&#x0A;b\r\nc</script></c>", true, {.Script = "a\r\nb\nc"}},
        ReadCase{"<c><SSH host='b' port='22x' user='u'/></c>",
                 true,
                 {.Ssh = {.Host = "b", .User = "u"}}},
        ReadCase{"<c><ssh host='b' port='2200' identity='k'/></c>",
                 true,
                 {.Ssh = {.Host = "b", .Port = 2200, .IdentityFile = "k"}}},
        ReadCase{"not xml", false, {}}, ReadCase{"", false, {}},
        ReadCase{"<c><host>h</host>", false, {}}));

TEST_F(ConnectionsTest, EveryValueSurvivesSaveAndLoad)
{
    // The values are picked to break a careless writer or reader: quotes, a tab, tags, line
    // breaks, blanks at the end of the password and a CA path made of two blanks, which trimming
    // would empty.
    const TConnectionRec rec{.Host = "db.example.org",
                             .Database = "shop \"east\"",
                             .UserName = "r\xc3\xb6ot\t<admin>",
                             .Password = "p&ss \"w\"\r\n<rd>  ",
                             .Port = 3310,
                             .Compress = true,
                             .UseCache = true,
                             .CachedUpdates = true,
                             .Script = "SET NAMES utf8mb4;\r\nSELECT '  two lines  ';\r\n",
                             .Charset = "latin1",
                             .SslMode = TSslMode::Required,
                             .SslCa = "  "};
    const std::string path = m_store.SaveProfile(rec);
    // Looks for the escaped form, because a clear password would be written with &amp; and a
    // search for the raw text would miss it.
    EXPECT_EQ(readTestFile(path).find("p&amp;ss"), std::string::npos) << "no clear password";
    m_store.LoadAll();
    ASSERT_EQ(m_store.Count(), 1);
    EXPECT_EQ(recOf(m_store.Items(0)), rec);
    // Loading fills in both: the full path, which ties the profile to its file, and the store it
    // belongs to.
    EXPECT_EQ(m_store.Items(0).FileName, path);
    EXPECT_EQ(m_store.Items(0).Owner, &m_store);
}

TEST_F(ConnectionsTest, LegacyPasswordIsReadAndRewrittenSealed)
{
    // This password is plain base64 without a seal. It must stay readable, or users would lose the
    // passwords of older profiles.
    writeTestFile(m_folder + "legacy.xml",
                  "<vantorel_connection><host>legacy</host>"
                  "<password encrypted=\"yes\">czNjcjN0</password></vantorel_connection>");
    m_store.LoadAll();
    ASSERT_EQ(m_store.Count(), 1);
    EXPECT_EQ(m_store.Items(0).Password, "s3cr3t");

    // The values are unchanged, so the name is too, and the same file is written again, now with a
    // sealed password.
    const std::string path = m_store.ReplaceProfile(m_store.Items(0), recOf(m_store.Items(0)));
    EXPECT_EQ(path, m_folder + "legacy.xml");
    const std::string text = readTestFile(path);
    // 26 is the length of the opening tag searched for, so start is the first character of the
    // password text, which runs up to the next "<".
    const auto start = text.find("<password encrypted=\"yes\">") + 26;
    std::string sealed;
    ASSERT_TRUE(DecodeBase64(text.substr(start, text.find('<', start) - start), sealed));
    EXPECT_TRUE(TPasswordVault::IsSealed(sealed));
    // A replaced profile leaves the list, so it has to be loaded again before its password can be
    // checked.
    m_store.LoadAll();
    ASSERT_EQ(m_store.Count(), 1);
    EXPECT_EQ(m_store.Items(0).Password, "s3cr3t");
}

TEST_F(ConnectionsTest, PasswordOfAnotherUserIsLeftEmptyAndReportedOnce)
{
    // A different key file in the same folder makes this vault a stranger to m_vault; both stores
    // work on the same profiles.
    TPasswordVault otherUser(m_tmp / "other.key", false);
    TConnections otherStore(m_folder, otherUser);
    otherStore.SaveProfile({.Host = "theirs", .UserName = "u", .Password = "secret"});
    m_store.SaveProfile({.Host = "mine", .Password = "mine too"});

    std::vector<std::string> reported;
    // The callback gets the path of the file. It refers to a local vector, so no load may follow
    // once the test body has ended.
    m_store.OnPasswordUnopened = [&](const std::string& path) { reported.push_back(path); };
    // Loading twice shows that the report comes once per store and file, not once per load.
    m_store.LoadAll();
    m_store.LoadAll();
    ASSERT_EQ(m_store.Count(), 2);
    EXPECT_EQ(m_store.Items(0).Host, "mine");
    EXPECT_EQ(m_store.Items(0).Password, "mine too");
    // The profile itself is kept with its other values; just the password is missing, so the user
    // can type it again.
    EXPECT_EQ(m_store.Items(1).Host, "theirs");
    EXPECT_EQ(m_store.Items(1).Password, "");
    EXPECT_EQ(reported, std::vector<std::string>{m_folder + "theirs - u.xml"});
}

TEST_F(ConnectionsTest, ReplaceTakesTheNameOfTheNewValues)
{
    // Makes x.xml, x.db.xml and x (1).xml. They sort in the reverse of that order, as a blank
    // comes before a dot and "d" before "x", so index 0 is the one with the old charset.
    m_store.SaveProfile({.Host = "x"});
    m_store.SaveProfile({.Host = "x", .Database = "db"});
    writeTestFile(m_folder + "x (1).xml", "<c><host>x</host><charset>old</charset></c>");
    m_store.LoadAll();
    ASSERT_EQ(m_store.Count(), 3); // "x (1)", "x.db", "x"

    // "x.xml" is taken by another profile; the old name is the first free one: kept.
    EXPECT_EQ(m_store.ReplaceProfile(m_store.Items(0), {.Host = "x", .Charset = "new"}),
              m_folder + "x (1).xml");
    // The list now starts with "x.db", which is the profile the next call replaces.
    ASSERT_EQ(m_store.Count(), 2) << "the replaced profile leaves the list";
    // New values, new name; the old file is gone.
    EXPECT_EQ(m_store.ReplaceProfile(m_store.Items(0), {.Host = "y", .Port = 3307}),
              m_folder + "y(3307).xml");
    EXPECT_EQ(fileNames(m_folder), (std::vector<std::string>{"x (1).xml", "x.xml", "y(3307).xml"}));
    // Replacing writes the file but does not put the new profile in the list, so the changed
    // charset is visible only after a fresh load.
    m_store.LoadAll();
    EXPECT_EQ(m_store.Items(0).Charset, "new");
}

TEST_F(ConnectionsTest, DeleteRemovesFileAndProfileAndToleratesAGoneFile)
{
    m_store.SaveProfile({.Host = "a"});
    m_store.SaveProfile({.Host = "b"});
    m_store.LoadAll();
    // The argument refers to an entry of the very list that shrinks here, so that reference must
    // not be used after the call. Index 0 is b from now on.
    m_store.DeleteProfile(m_store.Items(0));
    ASSERT_EQ(m_store.Count(), 1);
    EXPECT_EQ(m_store.Items(0).Host, "b");
    // The file goes behind the store's back; deleting must still take the entry out of the list
    // and must not fail.
    std::filesystem::remove(m_folder + "b.xml");
    m_store.DeleteProfile(m_store.Items(0));
    EXPECT_EQ(m_store.Count(), 0);
    EXPECT_TRUE(fileNames(m_folder).empty());
}

TEST_F(ConnectionsTest, LoadAllReadsXmlFilesInNameOrderAndSkipsTheRest)
{
    // The extension is matched in any letter case, so this file counts as a profile.
    writeTestFile(m_folder + "b.XML", "<c><host>upper</host></c>");
    writeTestFile(m_folder + "a.xml", "<c><host>first</host></c>");
    writeTestFile(m_folder + "c.xml", "broken");
    writeTestFile(m_folder + "d.txt", "<c><host>text</host></c>");
    // Has the look of a temporary file left by an interrupted save: a leading dot and no .xml at
    // the end. It must not come back as a profile.
    writeTestFile(m_folder + ".d.xml.tmp-123456", "<c><host>temporary</host></c>");
    // The name fits but it is a folder, so the name alone cannot decide.
    std::filesystem::create_directory(m_folder + "e.xml");
    m_store.LoadAll();
    ASSERT_EQ(m_store.Count(), 2);
    EXPECT_EQ(m_store.Items(0).Host, "first");
    EXPECT_EQ(m_store.Items(1).Host, "upper");
    // The name is the file name without its extension, not the host stored inside.
    EXPECT_EQ(m_store.Items(1).Name(), "b");
    // The result points to the entry in the list itself, not to a copy, so a reload makes it
    // stale.
    EXPECT_EQ(m_store.FindByName("b"), &m_store.Items(1));
    // Unlike the extension, the name is matched with its letter case, as file names on Linux are.
    EXPECT_EQ(m_store.FindByName("B"), nullptr);
}

// Files left out are reported with their reason; a FIFO is never waited on.
TEST_F(ConnectionsTest, LoadAllReportsTheFilesItSkips)
{
    writeTestFile(m_folder + "a.xml", "<c><host>first</host></c>");
    writeTestFile(m_folder + "c.xml", "broken");
    std::filesystem::create_directory(m_folder + "e.xml");
    // A plain open of a FIFO for reading blocks until somebody writes to it, so the kind of file
    // has to be settled before its content is read; otherwise this test would hang.
    ASSERT_EQ(::mkfifo((m_folder + "x.xml").c_str(), 0600), 0);
    std::vector<std::string> skipped;
    // The folder is cut off the path, so the expected texts do not depend on where the temporary
    // folder lies.
    m_store.OnProfileSkipped = [&](const std::string& path, const std::string& reason) {
        skipped.push_back(path.substr(m_folder.size()) + ": " + reason);
    };
    m_store.LoadAll();
    EXPECT_EQ(m_store.Count(), 1);
    // The reports come in name order, and the readable a.xml is not among them.
    EXPECT_EQ(skipped, (std::vector<std::string>{"c.xml: not a valid profile file",
                                                 "e.xml: a folder, not a file",
                                                 "x.xml: not a regular file"}));
}

// A process killed in the middle of writing a profile leaves the old file whole.
TEST_F(ConnectionsTest, CrashWhileSavingLeavesTheOldProfileReadable)
{
    const TConnectionRec rec{.Host = "crash", .Password = "kept"};
    m_store.SaveProfile(rec);
    m_store.LoadAll();
    ASSERT_EQ(m_store.Count(), 1);
    TConnectionRec bigger = rec;
    // 1 MiB of script against a limit of 64 KiB: the write cannot finish.
    bigger.Script = std::string(size_t{1} << 20, 'x');

    // The crash happens in a child process, so neither the size limit nor the signal touches the
    // test program itself.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The file-size limit kills the process with SIGXFSZ in the middle of the write.
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The child should die in this call. If it does not, the _exit below ends it without
        // running destructors or further tests in a second copy of the program, and the parent
        // sees a normal exit and fails.
        m_store.ReplaceProfile(m_store.Items(0), bigger);
        ::_exit(0);
    }
    int status = 0;
    // Waiting first makes sure that the child has stopped touching the folder before its files are
    // listed.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was expected to die";
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);

    const std::vector<std::string> names = fileNames(m_folder);
    ASSERT_EQ(names.size(), 2u) << "the profile and the orphaned temporary file";
    // The dot sorts before letters, so the temporary file comes first. The new content went there,
    // which is why the profile under its real name is untouched.
    EXPECT_EQ(names[0].front(), '.');
    // The orphan is still in the folder during this load and must not be taken for a second
    // profile.
    m_store.LoadAll();
    ASSERT_EQ(m_store.Count(), 1);
    EXPECT_EQ(recOf(m_store.Items(0)), rec);
}

TEST(ConnectParams, TakesEveryConnectionValueOfTheProfile)
{
    const TConnectionRec rec{.Host = "h",
                             .Database = "d",
                             .UserName = "u",
                             .Password = "p",
                             .Port = 3307,
                             .Compress = true,
                             .Charset = "latin1",
                             .SslMode = TSslMode::VerifyIdentity,
                             .SslCa = "ca.pem"};
    TConnectParams params;
    std::string error;
    ASSERT_TRUE(ConnectParamsOf(rec, params, error));
    EXPECT_EQ(params.host, "h");
    EXPECT_EQ(params.database, "d");
    EXPECT_EQ(params.user, "u");
    EXPECT_EQ(params.password, "p");
    // The record keeps the port as a signed int, the parameters as an unsigned number, so the
    // range has to be checked before the conversion.
    EXPECT_EQ(params.port, 3307u);
    EXPECT_TRUE(params.compress);
    EXPECT_EQ(params.charset, "latin1");
    EXPECT_EQ(params.sslMode, TSslMode::VerifyIdentity);
    EXPECT_EQ(params.sslCa, "ca.pem");

    // The two values just outside 0 to 65535. Without the check, -1 would turn into a huge
    // unsigned port. The message must name the number, so the user can see which value was
    // refused.
    for (const int port : {-1, 65536}) {
        TConnectionRec bad = rec;
        bad.Port = port;
        EXPECT_FALSE(ConnectParamsOf(bad, params, error));
        EXPECT_NE(error.find(std::to_string(port)), std::string::npos) << error;
    }
}
