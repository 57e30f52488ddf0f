/*
 * Checks, without a server, how backup archives are named, indexed, listed and matched to a
 * server. The archives are written into a temporary folder with index text built here; then Rescan
 * fills a TBackups list from the folder, or ReadIndex reads a single index. MatchBackup and
 * CountFor decide from a listed archive's index whether it belongs to a given host, server and
 * database. A list shows the files on disk only after a Rescan.
 */
#include "core/backup/backups.h"
#include "core/backup/data_storage.h"
#include "core/backup/zip_writer.h"
#include "core/shell/atomic_file.h"
#include "tests/core/shell/temp_folder.h"

#include <gtest/gtest.h>

struct EncodeCase {
    std::string name;
    std::string encoded;
};
class EncodeNameTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeNameTest, NamesNeverLeaveTheirFolder)
{
    EXPECT_EQ(EncodeNameForFile(GetParam().name), GetParam().encoded);
}

// Path separators, control bytes and the percent sign become % and two hex digits, as a newline,
// 0x0A, becomes %0A. Dots are replaced where they form "." or ".." as a path step, while "a.b" and
// ".hidden" keep theirs. UTF-8 text stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Names, EncodeNameTest,
    testing::Values(EncodeCase{"orders", "orders"}, EncodeCase{"Straße 🍵", "Straße 🍵"},
                    EncodeCase{"a.b", "a.b"}, EncodeCase{"../etc/passwd", "%2E%2E%2Fetc%2Fpasswd"},
                    EncodeCase{"..", "%2E%2E"}, EncodeCase{".", "%2E"},
                    EncodeCase{".hidden", ".hidden"}, EncodeCase{"a\\b", "a%5Cb"},
                    EncodeCase{"50%", "50%25"}, EncodeCase{std::string("t\n\x01", 3), "t%0A%01"}));

TEST(EntryName, FollowsTheGroupInAnyCase)
{
    // A part of -1 adds no number, while 2 puts ".2" before the extension. The group comes out in
    // lower case however it is spelled.
    EXPECT_EQ(GetEntryName({"table", "t"}, -1), "table.t.sql");
    EXPECT_EQ(GetEntryName({"TABLE", "t"}, 2), "table.t.2.sql");
    EXPECT_EQ(GetEntryName({"View", "v"}, -1), "view.v.sql");
    EXPECT_EQ(GetEntryName({"procedure", "p/q"}, -1), "procedure.p%2Fq.sql");
    EXPECT_EQ(GetEntryName({"function", "f"}, -1), "function.f.sql");
    EXPECT_EQ(GetEntryName({"trigger", "g"}, -1), "trigger.g.sql");
    EXPECT_EQ(GetEntryName({"event", "e"}, -1), "");
}

namespace {

void writeArchive(const std::string& path, const std::string& index)
{
    TZipWriter zip(path);
    // The index is the second entry, so a reader has to find it by its name and not by its place.
    zip.AddEntry("__initialization.sql", "set @a = 1;\r\n");
    zip.AddEntry("index.xml", index, 0);
    zip.Close();
}

// The root name and the host vary by caller; the rest is fixed so that the tests can check it. It
// holds values that are easy to misread: a size above 32 bits, an escaped "&" and a group spelled
// "Trigger".
std::string indexText(const std::string& root, const std::string& host)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<" + root +
           " version=\"9\">\r\n        <server_version>10.11.6</server_version>\r\n"
           "        <host>" +
           host +
           "</host>\r\n        <database>Shop</database>\r\n"
           "        <datasize>123456789012</datasize>\r\n"
           "        <datetime>2007-03-01 14:05:09.123</datetime>\r\n        <scripts>\r\n"
           "                <script group=\"table\">\r\n"
           "                        <name>a &amp; b</name>\r\n"
           "                        <name>c</name>\r\n                </script>\r\n"
           "                <script group=\"Trigger\">\r\n"
           "                        <name>t</name>\r\n                </script>\r\n"
           "        </scripts>\r\n</" +
           root + ">\r\n";
}

} // namespace

TEST(BackupList, ReadsAcceptedIndexesAndSkipsEverythingElse)
{
    TTempFolder folder;
    writeArchive(folder / "a.zip", indexText("VANTOREL_BACKUP_INDEX", "www.LocalHost"));
    writeArchive(folder / "b.zip", indexText("vantorel_dump_index", "db.example.org"));
    // This archive and the next three files must be skipped, each for another reason: an
    // unaccepted root, text that is not XML, an archive without index.xml and a file that is not a
    // zip.
    writeArchive(folder / "c.zip", indexText("other_index", "localhost"));
    writeArchive(folder / "d.zip", "<not xml");
    {
        TZipWriter zip(folder / "e.zip");
        zip.AddEntry("readme.txt", "no index");
        zip.Close();
    }
    writeFileAtomically(folder / "f.zip", "not a zip at all", 0644);

    TBackups backups(folder.path());
    backups.Rescan();
    ASSERT_EQ(backups.Count(), 2u);
    // What is not listed is named with its reason, for the user to see.
    ASSERT_EQ(backups.Skipped().size(), 4u);
    // Both lists are expected in file name order, so c.zip is the first skipped and a.zip the
    // first listed.
    EXPECT_EQ(std::filesystem::path(backups.Skipped()[0].Path).filename(), "c.zip");
    for (const auto& skipped : backups.Skipped())
        EXPECT_FALSE(skipped.Reason.empty()) << skipped.Path;
    const TBackup& a = backups.Items(0);
    EXPECT_EQ(a.Index.Database, "Shop");
    EXPECT_EQ(a.Index.DataSize, 123456789012);
    EXPECT_EQ(a.Tables, 2);
    EXPECT_EQ(a.Triggers, 1);
    ASSERT_EQ(a.Index.Scripts.size(), 3u);
    EXPECT_EQ(a.Index.Scripts[0].Name, "a & b");
    EXPECT_EQ(a.Year, 2007);
    EXPECT_EQ(a.Month, 3);
    EXPECT_EQ(a.Second, 9);
    EXPECT_EQ(a.Millisecond, 123);

    // Hosts compare without "http://" and "www." and without regard to case; so do databases.
    // This index names no server: it is matched by the host name.
    EXPECT_EQ(MatchBackup(a, "localhost", {}, "shop"), TBackupMatch::HostName);
    EXPECT_EQ(MatchBackup(a, "http://LOCALHOST", {}, "SHOP"), TBackupMatch::HostName);
    EXPECT_EQ(MatchBackup(a, "otherhost", {}, "shop"), TBackupMatch::None);
    EXPECT_EQ(MatchBackup(a, "localhost", {}, "shop2"), TBackupMatch::None);
    EXPECT_EQ(backups.CountFor("localhost", {}, "shop"), 1u);

    // The count falls at once, and the new scan still finds one, which shows that the file itself
    // is gone. The reference to the deleted backup is not used after this call.
    EXPECT_TRUE(backups.DeleteBackup(a));
    EXPECT_EQ(backups.Count(), 1u);
    backups.Rescan();
    EXPECT_EQ(backups.Count(), 1u);
}

// An index.xml larger than the limit is refused with a message that names it; a missing one, an
// index of another kind and one that does not parse are named too.
TEST(BackupIndex, OversizedOrMissingIndexIsRefusedWithAMessage)
{
    TTempFolder folder;
    const std::string text = indexText("vantorel_backup_index", "localhost");
    // The padding is a comment of 5007 characters after the root element, which XML allows. The
    // index stays valid, so with the limit set to the length of the text alone it is refused for
    // its size and nothing else.
    writeArchive(folder / "a.zip", text + "<!--" + std::string(5000, ' ') + "-->");
    writeArchive(folder / "c.zip", indexText("other_index", "localhost"));
    {
        TZipWriter zip(folder / "b.zip");
        zip.AddEntry("readme.txt", "no index");
        zip.Close();
    }
    TBackupIndex index;
    std::string error;
    EXPECT_FALSE(ReadIndex(folder / "a.zip", index, error, text.size()));
    EXPECT_NE(error.find("\"index.xml\" inflates to more than " + std::to_string(text.size())),
              std::string::npos)
        << error;
    EXPECT_TRUE(ReadIndex(folder / "a.zip", index, error)) << error;
    EXPECT_EQ(index.Database, "Shop");
    EXPECT_FALSE(ReadIndex(folder / "b.zip", index, error));
    EXPECT_NE(error.find("holds no index.xml"), std::string::npos) << error;
    EXPECT_FALSE(ReadIndex(folder / "c.zip", index, error));
    // Comparing the whole text also shows that a failing call replaces the message of the call
    // before it.
    EXPECT_EQ(error, "index.xml is no backup index (its root is <other_index>)");
    writeArchive(folder / "d.zip", "<not xml");
    EXPECT_FALSE(ReadIndex(folder / "d.zip", index, error));
    EXPECT_NE(error.find("index.xml is no valid XML"), std::string::npos) << error;
}

namespace {

TServerIdentity identity(std::string hostname, unsigned port, std::string uuid, std::string id)
{
    TServerIdentity server;
    server.Hostname = std::move(hostname);
    server.Port = port;
    server.Uuid = std::move(uuid);
    server.ServerId = std::move(id);
    return server;
}

// An archive (the server its index names, empty for an index of an earlier version) against the
// server a list is made for: the host name its connection used and the server's identity.
struct MatchCase {
    const char* name;
    TServerIdentity archive;
    std::string host;
    TServerIdentity server;
    TBackupMatch match;
};

class BackupMatchTest : public testing::TestWithParam<MatchCase> {};

} // namespace

// Two servers behind SSH jumps are both "127.0.0.1": an archive that names its server belongs
// only to that server, whatever host name the connection used; one that names none is matched
// by the host name, and says so.
TEST_P(BackupMatchTest, NamedServerDecidesElseTheHostName)
{
    const MatchCase& c = GetParam();
    TTempFolder folder;
    std::string server;
    if (c.archive.Known()) {
        // A named server is written with its hostname and port, then its uuid when it has one and
        // its id otherwise, not both.
        server = "<server_hostname>" + c.archive.Hostname + "</server_hostname><server_port>" +
                 std::to_string(c.archive.Port) + "</server_port>" +
                 (c.archive.Uuid.empty() ? "<server_id>" + c.archive.ServerId + "</server_id>"
                                         : "<server_uuid>" + c.archive.Uuid + "</server_uuid>");
    }
    // The host is the same in each archive, so a match by host name depends only on the host of
    // the case.
    writeArchive(folder / "a.zip", "<vantorel_dump_index><host>127.0.0.1</host>" + server +
                                       "<database>shop</database><scripts/></vantorel_dump_index>");
    TBackups backups(folder.path());
    backups.Rescan();
    ASSERT_EQ(backups.Count(), 1u);
    EXPECT_EQ(MatchBackup(backups.Items(0), c.host, c.server, "Shop"), c.match);
    EXPECT_EQ(MatchBackup(backups.Items(0), c.host, c.server, "other"), TBackupMatch::None);
    EXPECT_EQ(backups.CountFor(c.host, c.server, "shop"), c.match == TBackupMatch::None ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, BackupMatchTest,
    testing::Values(
        MatchCase{"SameServer", identity("db1", 3306, "", "1"), "127.0.0.1",
                  identity("DB1", 3306, "", "1"), TBackupMatch::Server},
        MatchCase{"SameServerOtherHostName", identity("db1", 3306, "", "1"), "db1.example.org",
                  identity("db1", 3306, "", "1"), TBackupMatch::Server},
        MatchCase{"OtherMachineBehindTheSameName", identity("laptop", 3306, "", "1"), "127.0.0.1",
                  identity("prod", 3306, "", "1"), TBackupMatch::None},
        MatchCase{"OtherPort", identity("db1", 3307, "", "1"), "127.0.0.1",
                  identity("db1", 3306, "", "1"), TBackupMatch::None},
        MatchCase{"OtherServerId", identity("db1", 3306, "", "2"), "127.0.0.1",
                  identity("db1", 3306, "", "1"), TBackupMatch::None},
        MatchCase{"OtherUuid", identity("db1", 3306, "a-1", ""), "127.0.0.1",
                  identity("db1", 3306, "b-2", ""), TBackupMatch::None},
        MatchCase{
            "ServerNotKnown", identity("db1", 3306, "", "1"), "127.0.0.1", {}, TBackupMatch::None},
        MatchCase{"EarlierVersionSameHost",
                  {},
                  "127.0.0.1",
                  identity("prod", 3306, "", "1"),
                  TBackupMatch::HostName},
        MatchCase{"EarlierVersionOtherHost",
                  {},
                  "localhost",
                  identity("prod", 3306, "", "1"),
                  TBackupMatch::None}),
    [](const testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });
