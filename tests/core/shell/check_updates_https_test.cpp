// The update check against a throwaway HTTPS server on 127.0.0.1 (tests/core/shell/
// update_server.py) whose certificate is signed by a CA made for the test run; the client trusts
// that CA through its CA-file setting only.

#include "core/shell/check_updates.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sodium.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using TKind = TUpdateInfo::TKind;

// Gives 64 lower-case hex digits. The buffer has one more place because sodium_bin2hex also writes
// a closing NUL, which the conversion to std::string relies on.
std::string sha256Of(const std::string& bytes)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

// A file that cannot be opened reads as an empty string, so a missing download shows up as a
// content mismatch.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates missing parent folders first. The temporary stream is closed at the end of its
// statement, so the bytes are on file before the server can be asked for them.
void writeFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Makes repeatable binary data: with seed 'a' (97) the first bytes are 97, 104 and 111. Since 7
// and 256 share no factor, each run of 256 bytes holds every byte value once, including NUL and
// line ends, so text handling on the way would damage it.
std::string payload(size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + static_cast<char>(i * 7));
    return bytes;
}

// Keeps one server process and one folder for a whole suite, held in static members. GoogleTest
// runs the suite setup separately for UpdateFetchTest, which derives from this class, so the same
// members are filled and torn down more than once in a run.
class UpdateServerTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without the tools the reason is stored and the setup ends early; SetUp then skips the
        // tests instead of failing them.
        if (std::system("command -v openssl >/dev/null && command -v python3 >/dev/null") != 0) {
            s_skip = "openssl or python3 is missing";
            return;
        }
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/tessaly-updates.XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        s_dir = folder;
        const std::string d = s_dir.string();
        // The -nodes option leaves the keys unencrypted; otherwise openssl would ask for a
        // passphrase and the server could not start unattended.
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
        writeFile(s_dir / "ext.cnf", "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n");
        // Three steps joined by &&, so the first failure stops the chain: a self-signed CA, a key
        // and signing request for the server, and the server certificate signed by that CA. The
        // closing parenthesis matches the one put in front when the command is run, so the
        // redirection covers the output of all steps.
        const std::string commands =
            "cd " + d + " && openssl req -x509" + ec +
            "-keyout ca.key -out ca.pem -days 2 -subj /CN=Tessaly-Test-CA && openssl req" + ec +
            "-keyout server.key -out server.csr -subj /CN=127.0.0.1 && openssl x509 -req -in "
            "server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile "
            "ext.cnf) >/dev/null 2>&1";
        ASSERT_EQ(std::system(("(" + commands).c_str()), 0) << "openssl failed";

        // The first pipe stays open for as long as the server should live; the second carries one
        // line back, the port it listens on.
        int toServer[2];
        int fromServer[2];
        ASSERT_EQ(::pipe(toServer), 0);
        ASSERT_EQ(::pipe(fromServer), 0);
        const std::string script =
            std::string(TESSALY_SOURCE_DIR) + "/tests/core/shell/update_server.py";
        const std::string root = d + "/www";
        fs::create_directories(root);
        const std::string cert = d + "/server.pem";
        const std::string key = d + "/server.key";
        s_pid = ::fork();
        ASSERT_GE(s_pid, 0);
        // The child has to close its copy of the writing end of its own input, or it would never
        // see the end of that input and never stop. If python3 cannot be started, _exit ends the
        // child at once so that it does not go on running tests.
        if (s_pid == 0) {
            ::dup2(toServer[0], 0);
            ::dup2(fromServer[1], 1);
            ::close(toServer[1]);
            ::close(fromServer[0]);
            ::execlp("python3", "python3", script.c_str(), root.c_str(), cert.c_str(), key.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toServer[0]);
        ::close(fromServer[1]);
        s_stdin = toServer[1];
        std::string port;
        char c = 0;
        // Waits for the server's first line, one byte at a time. The parent has closed its copy of
        // the writing end, so a server that dies early ends the loop and leaves the port empty
        // instead of blocking forever.
        while (::read(fromServer[0], &c, 1) == 1 && c != '\n')
            port += c;
        ::close(fromServer[0]);
        ASSERT_FALSE(port.empty()) << "the update server did not start";
        // Set last, so a value here means that the certificates and the server are ready.
        s_base = "https://127.0.0.1:" + port;
    }

    static void TearDownTestSuite()
    {
        // Closing the pipe has to come before waitpid, which would otherwise wait for a server
        // that is still waiting for input.
        if (s_stdin >= 0)
            ::close(s_stdin); // the server stops at end of input
        if (s_pid > 0)
            ::waitpid(s_pid, nullptr, 0);
        // Removed only after the server has ended, since it serves files from this folder.
        if (!s_dir.empty())
            fs::remove_all(s_dir);
        // Back to the starting values, so that a later suite's teardown does not close or wait for
        // something already gone.
        s_stdin = -1;
        s_pid = -1;
        s_dir.clear();
    }

    void SetUp() override
    {
        if (!s_skip.empty())
            GTEST_SKIP() << s_skip;
        ASSERT_FALSE(s_base.empty());
    }

    // A client of the server folder `prefix` that trusts the test CA.
    static TCheckUpdates client(const std::string& prefix, uint64_t maxDownloadBytes = 0)
    {
        TUpdateSettings settings;
        // Zero keeps the default maximum of the settings.
        if (maxDownloadBytes != 0)
            settings.maxDownloadBytes = maxDownloadBytes;
        settings.server = s_base + "/" + prefix + "/";
        settings.caFile = (s_dir / "ca.pem").string();
        return TCheckUpdates(settings);
    }

    // The path below the prefix is the one the client appends to its server address. A prefix of
    // its own keeps each test's description apart from the others on the shared server.
    static void serveDescription(const std::string& prefix, const std::string& text)
    {
        writeFile(s_dir / "www" / prefix / "agents/tessaly/updates/1.0.0.xml", text);
    }

    static std::string description(const std::string& group, const std::string& meta = "1.0.0")
    {
        return "<?xml version=\"1.0\"?><root><meta version=\"" + meta + "\"/>" + group +
               "<group name=\"noupdates\" message=\"Nothing new.\"/></root>";
    }

    // A release of `bytes` served under files/`name` (through /slow/ when `slow`), described with
    // `size` and the checksum `sha256`.
    static TUpdateInfo release(const std::string& name, const std::string& bytes,
                               const std::string& size, const std::string& sha256,
                               bool slow = false)
    {
        // The file always lies in www/files; only the address differs for a slow download. The
        // result is read from a real description instead of being filled in by hand, so a download
        // test gets the same values as a real update. Version 2.5.0 is there to count as newer
        // than the running one.
        writeFile(s_dir / "www/files" / name, bytes);
        const std::string url = s_base + (slow ? "/slow" : "") + "/files/" + name;
        TUpdateInfo info = ReadUpdateInfo(description(
            "<group name=\"stable\" version=\"2.5.0\" title=\"T\" size=\"" + size + "\" url=\"" +
            url + "\" filename=\"" + name + "\" sha256=\"" + sha256 + "\"/>"));
        EXPECT_EQ(info.kind, TKind::NewVersion) << info.error;
        return info;
    }

    // A fresh folder for downloads.
    fs::path downloads()
    {
        // The counter is never reset, so folder names such as dl-1 and dl-2 do not repeat within a
        // run, and a count of entries sees one test's files only.
        const fs::path folder = s_dir / ("dl-" + std::to_string(++s_downloads));
        fs::create_directories(folder);
        return folder;
    }

    static size_t entries(const fs::path& folder)
    {
        return static_cast<size_t>(
            std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    static inline std::string s_skip;
    static inline fs::path s_dir;
    static inline std::string s_base;
    // -1 means that no server was started; the teardown checks for it.
    static inline pid_t s_pid = -1;
    static inline int s_stdin = -1;
    static inline int s_downloads = 0;
};

// The name serves as both test name and server folder, so it must be unique and use only
// characters GoogleTest accepts in names.
struct FetchCase {
    const char* name;
    std::string text;
    TKind kind;
    std::string detail; // the title, the "noupdates" message or a part of the error
};

// Takes the parameter interface alone, because TestWithParam would bring in testing::Test a second
// time beside the one from UpdateServerTest.
class UpdateFetchTest : public UpdateServerTest, public testing::WithParamInterface<FetchCase> {};

TEST_P(UpdateFetchTest, FetchesAndReadsTheDescription)
{
    const FetchCase& c = GetParam();
    serveDescription(c.name, c.text);
    // Goes the whole way: the text is fetched over HTTPS and then classified. A text that cannot
    // be read still arrives without an exception and becomes Invalid only in ReadUpdateInfo.
    const TUpdateInfo info = ReadUpdateInfo(client(c.name).FetchDescription());
    ASSERT_EQ(info.kind, c.kind) << info.error;
    if (c.kind == TKind::NewVersion)
        EXPECT_EQ(info.title, c.detail);
    else if (c.kind == TKind::NoUpdates)
        EXPECT_EQ(info.message, c.detail);
    else
        EXPECT_NE(info.error.find(c.detail), std::string::npos) << info.error;
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, UpdateFetchTest,
    testing::Values(
        FetchCase{"newer",
                  "<root><meta version=\"1.0.0\"/><group name=\"stable\" version=\"2.4.1\" "
                  "title=\"Tessaly 2.4.1\"/></root>",
                  TKind::NewVersion, "Tessaly 2.4.1"},
        FetchCase{"same",
                  "<root><meta version=\"1.0.0\"/><group name=\"stable\" version=\"2.4.0\"/>"
                  "<group name=\"noupdates\" message=\"Nothing new.\"/></root>",
                  TKind::NoUpdates, "Nothing new."},
        FetchCase{"wrongmeta",
                  "<root><meta version=\"2.0.0\"/><group name=\"stable\" version=\"3\"/></root>",
                  TKind::Invalid, "format version"},
        FetchCase{"malformed", "<root><meta version=\"1.0.0\"/><group name=\"stable\"",
                  TKind::Invalid, "not well-formed"}),
    [](const testing::TestParamInfo<FetchCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateServerTest, RefusesAnOversizedDescription)
{
    // The comment alone has as many bytes as the limit allows, so the tags around it push the text
    // over.
    serveDescription("big", description("<group name=\"stable\" comment=\"" +
                                        std::string(kMaxUpdateDescriptionBytes, 'x') + "\"/>"));
    try {
        // The fetch itself has to throw; the text never gets as far as ReadUpdateInfo.
        client("big").FetchDescription();
        FAIL() << "an oversized description was accepted";
    } catch (const TUpdateError& e) {
        EXPECT_NE(std::string(e.what()).find("longer than 1 MB"), std::string::npos) << e.what();
    }
}

TEST_F(UpdateServerTest, AMissingDescriptionIsAnError)
{
    // Nothing was stored under this prefix. That must not pass for "no updates", or a wrong server
    // address would go unnoticed.
    EXPECT_THROW(client("nowhere").FetchDescription(), TUpdateError);
}

TEST_F(UpdateServerTest, AServerOfAnUntrustedCaIsRefused)
{
    // A valid description is in place, so a missing file cannot be the cause of the exception. The
    // settings below leave out the CA file, and the system does not know the test CA.
    serveDescription("untrusted", description(""));
    TUpdateSettings settings;
    settings.server = s_base + "/untrusted";
    EXPECT_THROW(TCheckUpdates(settings).FetchDescription(), TUpdateError);
}

TEST_F(UpdateServerTest, KeepsADownloadWithTheRightChecksum)
{
    const std::string bytes = payload(300000, 'a');
    const TUpdateInfo info =
        release("good.deb", bytes, std::to_string(bytes.size()), sha256Of(bytes));
    const fs::path target = downloads() / "good.deb";
    uint64_t lastReceived = 0;
    uint64_t lastTotal = 0;
    const uint64_t written = client("files").Download(
        info, target,
        [&](uint64_t received, uint64_t total) {
            // Progress may repeat a value but must not go back, and the last report has to reach
            // the full size.
            EXPECT_GE(received, lastReceived);
            lastReceived = received;
            lastTotal = total;
        },
        nullptr);
    EXPECT_EQ(written, bytes.size());
    EXPECT_EQ(lastReceived, bytes.size());
    EXPECT_EQ(lastTotal, bytes.size());
    EXPECT_EQ(readFile(target), bytes);
    // The finished file is 0644, readable by others, and not left with the tighter mode a
    // temporary file may have.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    EXPECT_EQ(entries(target.parent_path()), 1u);
}

TEST_F(UpdateServerTest, DeletesADownloadWithAWrongChecksumAndKeepsTheEarlierFile)
{
    const std::string bytes = payload(50000, 'b');
    // The size is right and only the checksum belongs to other bytes, so nothing but the hash
    // comparison can refuse the download.
    const TUpdateInfo info =
        release("bad.deb", bytes, std::to_string(bytes.size()), sha256Of(bytes + "tampered"));
    const fs::path target = downloads() / "bad.deb";
    writeFile(target, "earlier");
    // The mismatch has an exception type of its own, which lets a caller tell it from other
    // failures. The file already at the target must survive it.
    EXPECT_THROW(client("files").Download(info, target, {}, nullptr), TUpdateHashMismatch);
    EXPECT_EQ(readFile(target), "earlier");
    EXPECT_EQ(entries(target.parent_path()), 1u);
}

TEST_F(UpdateServerTest, ACancelDuringASlowDownloadLeavesNothing)
{
    const std::string bytes = payload(2000000, 'c');
    const TUpdateInfo info =
        release("slow.deb", bytes, std::to_string(bytes.size()), sha256Of(bytes), true);
    const fs::path folder = downloads();
    TCancelToken token;
    uint64_t seen = 0;
    // Cancelling from the progress callback ties the cancel to received data and not to a timer,
    // so the test does not depend on the speed of the machine.
    EXPECT_THROW(client("files").Download(
                     info, folder / "slow.deb",
                     [&](uint64_t received, uint64_t) {
                         seen = received;
                         token.Cancel();
                     },
                     &token),
                 TCancelled);
    // Some bytes had arrived but not all of them, so the cancel really struck in the middle of the
    // transfer.
    EXPECT_GT(seen, 0u);
    EXPECT_LT(seen, bytes.size());
    EXPECT_EQ(entries(folder), 0u);
}

TEST_F(UpdateServerTest, ASizeOfZeroReportsAnUnknownTotal)
{
    const std::string bytes = payload(70000, 'd');
    // A size of 0 stands for "not given": the release is still valid, and each progress report has
    // to pass on 0 as the total.
    const TUpdateInfo info = release("nosize.tar.gz", bytes, "0", sha256Of(bytes));
    ASSERT_EQ(info.size, 0u);
    const fs::path target = downloads() / "nosize.tar.gz";
    int reports = 0;
    client("files").Download(
        info, target,
        [&](uint64_t, uint64_t total) {
            ++reports;
            EXPECT_EQ(total, 0u);
        },
        nullptr);
    EXPECT_GT(reports, 0);
    EXPECT_EQ(readFile(target), bytes);
}

TEST_F(UpdateServerTest, ADownloadWithoutASizeStopsAtTheMaximum)
{
    const std::string bytes = payload(40000, 'f');
    const TUpdateInfo info = release("unsized.deb", bytes, "0", sha256Of(bytes));
    const fs::path folder = downloads();
    try {
        // The checksum fits all 40000 bytes, so only the maximum of 30000 can stop this download.
        client("files", 30000).Download(info, folder / "unsized.deb", {}, nullptr);
        FAIL() << "a download beyond the maximum was kept";
    } catch (const TUpdateError& e) {
        EXPECT_NE(std::string(e.what()).find("longer than 30000 bytes"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(entries(folder), 0u);
    // Shifting by 20 turns megabytes into bytes: 1 becomes 1048576.
    EXPECT_EQ(TUpdateSettings{}.maxDownloadBytes, uint64_t(kDefaultMaxDownloadMegabytes) << 20);
}

TEST_F(UpdateServerTest, ADownloadLongerThanDescribedIsRefused)
{
    const std::string bytes = payload(40000, 'e');
    // Described as 1000 bytes but served with 40000. The checksum is that of the full file, so the
    // refusal has to come from the length.
    const TUpdateInfo info = release("long.deb", bytes, "1000", sha256Of(bytes));
    const fs::path folder = downloads();
    EXPECT_THROW(client("files").Download(info, folder / "long.deb", {}, nullptr), TUpdateError);
    EXPECT_EQ(entries(folder), 0u);
}

} // namespace
