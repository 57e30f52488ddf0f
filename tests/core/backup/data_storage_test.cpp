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

INSTANTIATE_TEST_SUITE_P(
    Names, EncodeNameTest,
    testing::Values(EncodeCase{"orders", "orders"}, EncodeCase{"Straße 🍵", "Straße 🍵"},
                    EncodeCase{"a.b", "a.b"}, EncodeCase{"../etc/passwd", "%2E%2E%2Fetc%2Fpasswd"},
                    EncodeCase{"..", "%2E%2E"}, EncodeCase{".", "%2E"},
                    EncodeCase{".hidden", ".hidden"}, EncodeCase{"a\\b", "a%5Cb"},
                    EncodeCase{"50%", "50%25"}, EncodeCase{std::string("t\n\x01", 3), "t%0A%01"}));

TEST(EntryName, FollowsTheGroupInAnyCase)
{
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
    zip.AddEntry("__initialization.sql", "set @a = 1;\r\n");
    zip.AddEntry("index.xml", index, 0);
    zip.Close();
}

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
    EXPECT_TRUE(BelongsTo(a, "localhost", "shop"));
    EXPECT_TRUE(BelongsTo(a, "http://LOCALHOST", "SHOP"));
    EXPECT_FALSE(BelongsTo(a, "otherhost", "shop"));
    EXPECT_FALSE(BelongsTo(a, "localhost", "shop2"));
    EXPECT_EQ(backups.CountFor("localhost", "shop"), 1u);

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
    EXPECT_EQ(error, "index.xml is no backup index (its root is <other_index>)");
    writeArchive(folder / "d.zip", "<not xml");
    EXPECT_FALSE(ReadIndex(folder / "d.zip", index, error));
    EXPECT_NE(error.find("index.xml is no valid XML"), std::string::npos) << error;
}
