/*
 * Builds ZIP archives with TZipWriter and reads them back with TZipReader. The round trips compare
 * names, sizes and contents with the entries that went in, and let python3 and unzip judge the
 * same file where they are installed. The writer tests cover a full device, refused arguments and
 * an archive that is never closed. The reader tests cut or patch the bytes of a finished archive
 * and expect an error text and empty data. An archive counts as finished only after Close(), so
 * writeArchive() closes it before anything reads the path.
 */
#include "core/backup/zip_reader.h"
#include "core/backup/zip_writer.h"
#include "tests/core/shell/temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <system_error>

namespace {

// An aggregate, so tests write entries as brace lists; one without a third value is packed at the
// writer's default level.
struct TestEntry {
    std::string name;
    std::string data;
    int level = TZipWriter::kDefaultLevel;
};

// Bytes that deflate poorly: a fixed pseudo-random sequence.
std::string noise(size_t size, uint32_t seed)
{
    std::string out(size, '\0');
    for (char& c : out) {
        // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on. The top byte is
        // taken because the low bits repeat quickly: multiplier and increment are both odd, so the
        // lowest bit just alternates between 0 and 1.
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    return out;
}

// Holds NUL, line breaks and bytes above 127, which a text conversion or a C string on the way
// would change or cut.
std::string allByteValues()
{
    std::string out;
    for (int i = 0; i < 256; ++i)
        out += char(i);
    return out;
}

std::string sqlText(size_t size)
{
    std::string out = "INSERT INTO `t` VALUES ";
    // Numbered rows share most of their text, so unlike noise() this deflates well. Labels advance
    // by 7 modulo 1000: row 143 gets 'label 1', from 1001 % 1000.
    for (int row = 1; out.size() < size; ++row)
        out += "(" + std::to_string(row) + ",'label " + std::to_string(row * 7 % 1000) + "'),";
    // The loop stops at or past `size`, so this cuts to exactly `size` bytes, often in the middle
    // of a row. That is fine here, as the text is only stored and compared.
    out.resize(size);
    return out;
}

// Entry 12 is "table.t.12.sql" holding "12;" and a newline. Different contents make a mix-up
// between entries visible.
std::vector<TestEntry> manyEntries(int count)
{
    std::vector<TestEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back({"table.t." + std::to_string(i) + ".sql", std::to_string(i) + ";\n"});
    return entries;
}

void writeArchive(const std::string& path, const std::vector<TestEntry>& entries)
{
    TZipWriter zip(path);
    for (const TestEntry& entry : entries)
        zip.AddEntry(entry.name, entry.data, entry.level);
    // Without this call the writer's destructor would remove the file, as UnclosedArchiveIsRemoved
    // shows.
    zip.Close();
}

std::string runCommand(const std::string& command, int& status)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        // Not 0, so callers that compare the status with 0 take a pipe that could not be opened as
        // a failure.
        status = -1;
        return out;
    }
    char buffer[4096];
    // Reads to the end of the output before pclose(); a short last block is appended with its real
    // length.
    while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    // This is a wait status and not the plain exit code, so compare it with 0 only.
    status = ::pclose(pipe);
    return out;
}

bool haveTool(const std::string& name)
{
    int status = 0;
    runCommand("command -v " + name + " >/dev/null 2>&1", status);
    return status == 0;
}

// Python's zipfile as a second, independent reader: every `step`th entry is read (its CRC
// checked), and each entry is listed as "method size name".
std::string pythonListing(const TTempFolder& folder, const std::string& path, size_t step)
{
    // Kept in a file, the script needs no escaping for the shell. It writes encoded bytes, so
    // names outside ASCII do not depend on the locale.
    writeTestFile(folder / "list.py",
                  "import sys, zipfile\n"
                  "z = zipfile.ZipFile(sys.argv[1])\n"
                  "for i in z.infolist()[::int(sys.argv[2])]: z.read(i)\n"
                  "sys.stdout.buffer.write(''.join('%d %d %s\\n' % (i.compress_type, "
                  "i.file_size, i.filename) for i in z.infolist()).encode())\n");
    int status = 0;
    // The single quotes allow spaces in the paths, but a path must not hold a single quote itself.
    // Error output is merged in, so a Python traceback appears in the failure message.
    const std::string out = runCommand("python3 '" + folder / "list.py" + "' '" + path + "' " +
                                           std::to_string(step) + " 2>&1",
                                       status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

// The label becomes part of the test name, so it may hold only letters, digits and underscores.
struct RoundTripCase {
    std::string label;
    std::vector<TestEntry> entries;
};

// GoogleTest finds this overload by argument-dependent lookup. Without it a failing case would be
// shown as the raw bytes of the struct.
void PrintTo(const RoundTripCase& param, std::ostream* out)
{
    *out << param.label;
}

class ZipRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(ZipRoundTrip, ReadsBackEveryEntryAndPassesOtherReaders)
{
    const std::vector<TestEntry>& entries = GetParam().entries;
    TTempFolder folder;
    const std::string path = folder / "a.zip";
    writeArchive(path, entries);

    std::string error;
    const std::unique_ptr<TZipReader> zip = TZipReader::Open(path, error);
    ASSERT_NE(zip, nullptr) << error;
    std::vector<std::string> names;
    std::ostringstream expectedListing;
    for (const TestEntry& entry : entries) {
        names.push_back(entry.name);
        // Method 8 is deflate and 0 is stored. Only empty entries are expected as stored: an entry
        // written at level 0 is still a deflate stream, one that carries its bytes uncompressed.
        expectedListing << (entry.data.empty() ? 0 : 8) << ' ' << entry.data.size() << ' '
                        << entry.name << '\n';
    }
    EXPECT_EQ(zip->Names(), names);
    // Entries are checked in a sample for large archives, to keep the test quick.
    const size_t step = std::max<size_t>(1, entries.size() / 50);
    // The lower bound of 1 keeps this loop moving: 8 entries / 50 gives 0. With 70000 entries the
    // step is 1400 and 50 of them are checked.
    for (size_t i = 0; i < entries.size(); i += step) {
        const TestEntry& entry = entries[i];
        EXPECT_TRUE(zip->Has(entry.name));
        EXPECT_EQ(zip->Size(entry.name), entry.data.size()) << entry.name;
        std::string data;
        ASSERT_TRUE(zip->Read(entry.name, data, error)) << entry.name << ": " << error;
        EXPECT_EQ(data, entry.data) << entry.name;
    }
    EXPECT_FALSE(zip->Has("missing"));
    // A missing entry has no size at all, which keeps it apart from an empty one with size 0.
    EXPECT_EQ(zip->Size("missing"), std::nullopt);

    if (haveTool("python3")) {
        EXPECT_EQ(pythonListing(folder, path, step), expectedListing.str());
    }
    // unzip warns about an empty archive.
    if (haveTool("unzip") && !entries.empty()) {
        int status = 0;
        const std::string out = runCommand("unzip -tq '" + path + "' 2>&1", status);
        EXPECT_EQ(status, 0) << out;
    }
}

// "Backup" mixes entries that differ in kind: a name outside ASCII, no data, all byte values, 5
// MiB of text, and data at level 0, level 9 and the default.
INSTANTIATE_TEST_SUITE_P(
    Archives, ZipRoundTrip,
    testing::Values(RoundTripCase{"Backup",
                                  {{"__initialization.sql", "SET NAMES utf8mb4;\r\n"},
                                   {"index.xml", "<?xml version=\"1.0\"?>\r\n<index/>\r\n", 0},
                                   {"table.Straße 🍵.sql", sqlText(3000)},
                                   {"table.empty.sql", ""},
                                   {"view.bytes.sql", allByteValues()},
                                   {"table.big.1.sql", sqlText(size_t(5) << 20)},
                                   {"table.noise.sql", noise(size_t(300) << 10, 7), 0},
                                   {"__finalization.sql", "COMMIT;\r\n", 9}}},
                    RoundTripCase{"Empty", {}},
                    // More than 65535 entries: the ZIP64 end records carry the count.
                    RoundTripCase{"Zip64Count", manyEntries(70000)}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.label; });

TEST(ZipWriter, FailedWriteThrowsAndLeavesTheDeviceAlone)
{
    // On Linux this device can be opened, but each write to it fails for lack of space, which
    // gives a full disk without filling one.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    {
        TZipWriter zip("/dev/full");
        // Output may be buffered, so the error may come from AddEntry or only from Close; the
        // block accepts either.
        EXPECT_THROW(
            {
                zip.AddEntry("a.sql", sqlText(size_t(2) << 20));
                zip.Close();
            },
            std::system_error);
        // The failure sticks: nothing after it reports success.
        EXPECT_THROW(zip.Close(), std::system_error);
        EXPECT_THROW(zip.AddEntry("b.sql", "x"), std::system_error);
    }
    // The writer was destroyed without a successful Close, the case in which a regular file is
    // removed. A device must stay.
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

TEST(ZipWriter, RejectsBadArgumentsAndPaths)
{
    TTempFolder folder;
    EXPECT_THROW(TZipWriter(folder / "missing/a.zip"), std::system_error);
    TZipWriter zip(folder / "a.zip");
    EXPECT_THROW(zip.AddEntry("", "x"), std::invalid_argument);
    // ZIP stores the length of a name in 16 bits, so 65535 bytes is the most it can express.
    EXPECT_THROW(zip.AddEntry(std::string(70000, 'n'), "x"), std::invalid_argument);
    EXPECT_THROW(zip.AddEntry("a", "x", 10), std::invalid_argument);
    // The refused calls above must leave the writer usable: this Close has to succeed, and only
    // then does AddEntry become a logic error.
    zip.Close();
    EXPECT_THROW(zip.AddEntry("a", "x"), std::logic_error);
}

TEST(ZipWriter, UnclosedArchiveIsRemoved)
{
    TTempFolder folder;
    const std::string path = folder / "a.zip";
    {
        TZipWriter zip(path);
        zip.AddEntry("a.sql", sqlText(size_t(3) << 20));
        // The file exists while it is being written, so its absence below is the destructor's
        // work.
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ZipReader, RefusesFilesThatAreNoZip)
{
    TTempFolder folder;
    writeArchive(folder / "good.zip", {{"a.sql", noise(5000, 1)}, {"b.sql", "b"}});
    const std::string good = readTestFile(folder / "good.zip");
    writeTestFile(folder / "text.zip", "SELECT 1;\n");
    // The 5000 bytes of noise make up nearly the whole file, so half of it ends inside the first
    // entry and the central directory is gone.
    writeTestFile(folder / "truncated.zip", good.substr(0, good.size() / 2));
    // The end record takes 22 bytes without a comment, so cutting 10 leaves its signature but not
    // the whole record.
    writeTestFile(folder / "no-end.zip", good.substr(0, good.size() - 10));

    for (const char* name : {"missing.zip", "text.zip", "truncated.zip", "no-end.zip"}) {
        std::string error;
        EXPECT_EQ(TZipReader::Open(folder / name, error), nullptr) << name;
        EXPECT_NE(error, "") << name;
    }
}

TEST(ZipReader, DamagedEntryFailsToRead)
{
    TTempFolder folder;
    const std::string path = folder / "a.zip";
    const std::string marker = "the quick brown fox jumps over the lazy dog";
    // Level 0 keeps the bytes as they are, so one of them can be changed in the file.
    writeArchive(path, {{"a.sql", marker, 0}, {"b.sql", "intact"}});
    std::string bytes = readTestFile(path);
    const size_t at = bytes.find(marker);
    ASSERT_NE(at, std::string::npos);
    // Offset 4 is the 'q' of "quick". The length and the headers stay the same, so only the
    // checksum can reveal the change.
    bytes[at + 4] = 'Q';
    writeTestFile(path, bytes);

    std::string error;
    const std::unique_ptr<TZipReader> zip = TZipReader::Open(path, error);
    ASSERT_NE(zip, nullptr) << error;
    std::string data;
    EXPECT_FALSE(zip->Read("a.sql", data, error));
    EXPECT_NE(error, "");
    // A failed read hands out no partial data, and the entry after it can still be read.
    EXPECT_EQ(data, "");
    EXPECT_FALSE(zip->Read("missing.sql", data, error));
    ASSERT_TRUE(zip->Read("b.sql", data, error)) << error;
    EXPECT_EQ(data, "intact");
}

} // namespace

namespace {

// Writes `size` into the uncompressed-size fields of the first entry's local and central headers.
void claimSize(std::string& bytes, uint32_t size)
{
    // Writes four bytes with the lowest first, as ZIP does: 100 becomes 64 00 00 00 in
    // hexadecimal.
    const auto put = [&](size_t at) {
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = char((size >> (8 * i)) & 0xFF);
    };
    ASSERT_EQ(bytes.compare(0, 4, std::string("PK\x03\x04", 4)), 0);
    // The uncompressed size stands at offset 22 of a local header and, below, at offset 24 of a
    // central one. Both are changed so that the two headers agree.
    put(22);
    const size_t central = bytes.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    put(central + 24);
}

} // namespace

// An entry inflating to more than the limit is refused by its header, and, when the header
// claims less, while it is inflated; the other entries still read.
TEST(ZipReader, EntryLargerThanTheLimitIsRefused)
{
    TTempFolder folder;
    const std::string path = folder / "bomb.zip";
    constexpr uint64_t kLimit = uint64_t(1) << 20;
    writeArchive(path, {{"big.sql", std::string(3 << 20, '\0')}, {"small.sql", "intact"}});
    // The honest pass must come first, because the other one rewrites the archive on disk.
    for (const bool lying : {false, true}) {
        if (lying) {
            std::string bytes = readTestFile(path);
            claimSize(bytes, 100);
            writeTestFile(path, bytes);
        }
        std::string error;
        const std::unique_ptr<TZipReader> zip = TZipReader::Open(path, error);
        ASSERT_NE(zip, nullptr) << error;
        EXPECT_EQ(zip->Size("big.sql"), lying ? uint64_t(100) : uint64_t(3) << 20);
        std::string data;
        // With the claimed size of 100 the header is below the limit, so the refusal has to come
        // from counting the bytes as they are inflated.
        EXPECT_FALSE(zip->Read("big.sql", data, error, kLimit)) << lying;
        EXPECT_NE(error.find("\"big.sql\" inflates to more than 1048576 bytes"), std::string::npos)
            << error;
        EXPECT_EQ(data, "");
        ASSERT_TRUE(zip->Read("small.sql", data, error, kLimit)) << error;
        EXPECT_EQ(data, "intact");
        if (!lying) {
            // The limit is inclusive: an entry of exactly 3 MiB passes a limit of 3 MiB.
            ASSERT_TRUE(zip->Read("big.sql", data, error, uint64_t(3) << 20)) << error;
            EXPECT_EQ(data.size(), size_t(3) << 20);
        }
    }
}
