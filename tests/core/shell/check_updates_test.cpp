/*
 * Checks, without a server, how a release description is classified, when its download is refused
 * and where the update settings come from. Most tests wrap a group element into a small XML text,
 * pass it to ReadUpdateInfo and look at the resulting kind first, because the kind decides which
 * other fields mean something. DownloadRefusal is a second step on a result that was read
 * successfully. The settings test works on the installed configuration, which the process shares,
 * and has to take its own out again.
 */
#include "core/shell/check_updates.h"
#include "core/shell/config.h"
#include "core/shell/server_version.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using TKind = TUpdateInfo::TKind;

// A well-formed checksum: SHA-256 has 64 hex digits.
const std::string kHash(64, 'a');

// The given group sits inside a list element while "noupdates" lies directly under the root, so
// groups have to be found at either depth.
std::string description(const std::string& group, const std::string& meta = "1.0.0")
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root><meta version=\"" + meta +
           "\"/><list>" + group +
           "</list><group name=\"noupdates\" message=\"You are up to date.\"/></root>";
}

struct ReadCase {
    const char* name;
    std::string text;
    TKind kind;
    // NewVersion: the title; NoUpdates: the message; Invalid: a part of the error.
    std::string detail;
    // Compared for NewVersion only; 0 also stands for a description that gives no size.
    uint64_t size = 0;
};

// GoogleTest finds this by argument lookup and prints the name; otherwise it would dump the raw
// bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadUpdateInfoTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadUpdateInfoTest, ClassifiesTheDescription)
{
    const ReadCase& c = GetParam();
    const TUpdateInfo info = ReadUpdateInfo(c.text);
    // Stops here on a wrong kind, since the switch below would then compare fields that were not
    // filled for it.
    ASSERT_EQ(info.kind, c.kind) << info.error;
    switch (c.kind) {
    case TKind::NewVersion:
        EXPECT_EQ(info.title, c.detail);
        EXPECT_EQ(info.size, c.size);
        break;
    case TKind::NoUpdates:
        EXPECT_EQ(info.message, c.detail);
        break;
    case TKind::Invalid:
        EXPECT_NE(info.error.find(c.detail), std::string::npos) << info.error;
        break;
    }
}

// The running version counts as 2.4.0: 2.4.1 and 2.5 are newer, while 2.4.0 and 2.3.9 are not. The
// channel name matches without regard to case, a group of another channel is ignored even at
// 9.0.0, and format version "1.0" is as good as "1.0.0". Blanks around a size are accepted, so "
// 12 " gives 12, but a unit or a sign makes the whole description invalid.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadUpdateInfoTest,
    testing::Values(
        ReadCase{"patch_newer",
                 description("<group name=\"Stable\" version=\"2.4.1\" title=\"T 2.4.1\" "
                             "size=\"1258291\"/>"),
                 TKind::NewVersion, "T 2.4.1", 1258291},
        ReadCase{"minor_newer_two_parts",
                 description("<group name=\"stable\" version=\"2.5\" title=\"T 2.5\"/>"),
                 TKind::NewVersion, "T 2.5", 0},
        ReadCase{"same_version", description("<group name=\"stable\" version=\"2.4.0\"/>"),
                 TKind::NoUpdates, "You are up to date."},
        ReadCase{"older_version", description("<group name=\"stable\" version=\"2.3.9\"/>"),
                 TKind::NoUpdates, "You are up to date."},
        ReadCase{"no_channel_group", description("<group name=\"beta\" version=\"9.0.0\"/>"),
                 TKind::NoUpdates, "You are up to date."},
        ReadCase{"no_noupdates_message",
                 "<root><meta version=\"1.0.0\"/><group name=\"stable\" version=\"1.0\"/></root>",
                 TKind::NoUpdates, ""},
        ReadCase{"meta_and_root_side_by_side",
                 "<meta version=\"1.0\"/><root><group name=\"stable\" version=\"3.0.0\" "
                 "title=\"Three\" size=\" 12 \"/></root>",
                 TKind::NewVersion, "Three", 12},
        ReadCase{"wrong_meta_version", description("", "1.1.0"), TKind::Invalid, "format version"},
        ReadCase{"no_meta", "<root><group name=\"stable\" version=\"3.0\"/></root>", TKind::Invalid,
                 "no format version"},
        ReadCase{"malformed", "<root><meta version=\"1.0.0\"><group", TKind::Invalid,
                 "not well-formed"},
        ReadCase{"empty", "", TKind::Invalid, "empty"},
        ReadCase{"oversized",
                 description("<group name=\"stable\" version=\"3.0\" comment=\"" +
                             std::string(kMaxUpdateDescriptionBytes, 'x') + "\"/>"),
                 TKind::Invalid, "longer than 1 MB"},
        ReadCase{"size_not_a_number",
                 description("<group name=\"stable\" version=\"3.0\" size=\"12kB\"/>"),
                 TKind::Invalid, "not a whole number"},
        ReadCase{"size_negative",
                 description("<group name=\"stable\" version=\"3.0\" size=\"-1\"/>"),
                 TKind::Invalid, "not a whole number"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(ReadUpdateInfo, ReadsEveryAttributeOfTheRelease)
{
    // The file name tries to climb out of the download folder, and only its last part, t.deb, may
    // remain. The checksum is given in capitals and comes back in lower case, the form that
    // computed digests have.
    const TUpdateInfo info = ReadUpdateInfo(
        description("<group name=\"stable\" version=\"2.4.1\" title=\"Tessaly 2.4.1\" size=\"10\" "
                    "url=\"https://example.org/t.deb\" filename=\"../../etc/t.deb\" sha256=\"" +
                    std::string(64, 'A') + "\" comment=\"Fixes\"/>"));
    ASSERT_EQ(info.kind, TKind::NewVersion);
    EXPECT_EQ(info.version, "2.4.1");
    EXPECT_EQ(info.url, "https://example.org/t.deb");
    EXPECT_EQ(info.fileName, "t.deb");
    EXPECT_EQ(info.sha256, std::string(64, 'a'));
    EXPECT_EQ(info.comment, "Fixes");
    // An empty text means that the download is allowed.
    EXPECT_EQ(DownloadRefusal(info), "");
}

// The last field is a fragment of the expected message, so the full wording may change around it.
struct RefusalCase {
    std::string url;
    std::string sha256;
    std::string part;
};

class DownloadRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(DownloadRefusalTest, NamesWhyADownloadIsRefused)
{
    const TUpdateInfo info =
        ReadUpdateInfo(description("<group name=\"stable\" version=\"3.0\" url=\"" +
                                   GetParam().url + "\" sha256=\"" + GetParam().sha256 + "\"/>"));
    // The release is still reported as new although its download will be refused; the two
    // questions are answered separately.
    ASSERT_EQ(info.kind, TKind::NewVersion);
    EXPECT_NE(DownloadRefusal(info).find(GetParam().part), std::string::npos)
        << DownloadRefusal(info);
}

// Each case has one flaw: the address cases carry a good checksum, and the checksum cases a good
// address. 63 digits are one too few.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadRefusalTest,
    testing::Values(RefusalCase{"", kHash, "names no download"},
                    RefusalCase{"http://example.org/t.deb", kHash, "not an https"},
                    RefusalCase{"ftp://example.org/t.deb", kHash, "not an https"},
                    RefusalCase{"https://example.org/t.deb", "", "SHA-256"},
                    RefusalCase{"https://example.org/t.deb", std::string(63, 'a'), "SHA-256"}));

TEST(UpdateVersions, ReadUpToThreeParts)
{
    // The number is major * 1000000 + minor * 1000 + patch, with missing parts as 0. So
    // "v10.11.6-rc1" gives 10000000 + 11000 + 6 = 10011006: the leading letter and the suffix do
    // not count, and a release candidate equals its release.
    EXPECT_EQ(VersionNumber("2.4.0"), 2004000);
    EXPECT_EQ(VersionNumber("2.5"), 2005000);
    EXPECT_EQ(VersionNumber("v10.11.6-rc1"), 10011006);
    EXPECT_EQ(VersionNumber(""), 0);
}

TEST(TCheckUpdates, RefusesAServerThatIsNotHttps)
{
    TUpdateSettings settings;
    settings.server = "http://127.0.0.1:1";
    const TCheckUpdates client(settings);
    // The address is put together even for a server that will be refused; the refusal comes with
    // the fetch.
    EXPECT_EQ(client.DescriptionUrl(), "http://127.0.0.1:1/agents/tessaly/updates/1.0.0.xml");
    EXPECT_THROW(client.FetchDescription(), TUpdateError);
}

TEST(ReadUpdateSettings, ComesFromClientXmlWithTheShippedDefaults)
{
    TConfig shipped;
    ASSERT_TRUE(shipped.LoadText(kShippedClientXml, "unused.xml"));
    // ReadUpdateSettings takes no argument and reads the installed configuration, so this has to
    // come before the call.
    InstallConfig(&shipped);
    TUpdateSettings settings = ReadUpdateSettings();
    EXPECT_EQ(settings.server, kDefaultUpdateServer);
    EXPECT_EQ(settings.caFile, "");

    TConfig own;
    ASSERT_TRUE(own.LoadText("<vantorel_client><group name=\"updates\"><property name=\"server\">"
                             "https://u.test/x</property><property name=\"ca_file\">/etc/ca.pem"
                             "</property></group></vantorel_client>",
                             "unused.xml"));
    InstallConfig(&own);
    settings = ReadUpdateSettings();
    // Taken out before the checks and before the local objects end, so that later tests do not
    // find this configuration still installed.
    InstallConfig(nullptr);
    EXPECT_EQ(settings.server, "https://u.test/x");
    EXPECT_EQ(settings.caFile, "/etc/ca.pem");
    EXPECT_EQ(TCheckUpdates(settings).DescriptionUrl(),
              "https://u.test/x/agents/tessaly/updates/1.0.0.xml");
}

} // namespace
