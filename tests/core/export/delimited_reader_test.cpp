#include "core/export/delimited_reader.h"
#include "tests/core/shell/temp_folder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// The delimited reader on files: a record over the limit is read to its end without being kept and
// comes back as a bad record with its line, the next one is read as usual; a UTF-8 byte-order mark
// is no part of the first field; a pipe is read through once and then read again from the copy.

namespace {

// A record as the test compares it: its line, its fields joined by '|', or its error.
std::vector<std::string> readAll(const std::string& path, const TDelimitedFormat& format,
                                 uint64_t maxRecordBytes)
{
    const TDelimitedInput input(path);
    TDelimitedReader reader(input, format, maxRecordBytes);
    std::vector<std::string> out;
    TDelimitedRecord record;
    while (reader.next(record)) {
        std::string text = std::to_string(record.Line) + ":";
        if (!record.Error.empty()) {
            text += "error";
        } else {
            for (size_t i = 0; i < record.Fields.size(); ++i)
                text += (i > 0 ? "|" : "") + (record.Null[i] ? "NULL" : record.Fields[i]);
        }
        out.push_back(text);
    }
    EXPECT_TRUE(reader.ok()) << reader.error();
    return out;
}

struct ReaderCase {
    std::string name;
    bool tsv;
    std::string bytes;
    std::vector<std::string> records;
};

class DelimitedReaderTest : public testing::TestWithParam<ReaderCase> {
protected:
    TTempFolder m_folder;
};

TEST_P(DelimitedReaderTest, ReadsRecordsWithinTheLimit)
{
    const std::string path = m_folder / "in.txt";
    writeTestFile(path, GetParam().bytes);
    TDelimitedFormat format;
    format.Tsv = GetParam().tsv;
    format.NullText = "\\N";
    EXPECT_EQ(readAll(path, format, 160), GetParam().records);
}

// Over the limit of 160 bytes (each field also costs its string) with the record around it.
const std::string kLong(100, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, DelimitedReaderTest,
    testing::Values(
        ReaderCase{"CsvUnquotedOverLimit",
                   false,
                   "a,b\n1," + kLong + "\n2,z\n",
                   {"1:a|b", "2:error", "3:2|z"}},
        ReaderCase{"CsvQuotedOverLimitOverLines",
                   false,
                   "a\n\"" + kLong + "\n" + kLong + "\"\n\"b\nc\"\n",
                   {"1:a", "2:error", "4:b\nc"}},
        ReaderCase{"CsvManyEmptyFieldsOverLimit",
                   false,
                   "a\n" + std::string(200, ',') + "\nb\n",
                   {"1:a", "2:error", "3:b"}},
        ReaderCase{"TsvOverLimit",
                   true,
                   "a\t\\N\n" + kLong + "\\t" + kLong + "\n\\N\tb\n",
                   {"1:a|NULL", "2:error", "3:NULL|b"}},
        ReaderCase{"CsvByteOrderMark", false, "\xEF\xBB\xBFid,name\n1,x\n", {"1:id|name", "2:1|x"}},
        ReaderCase{"TsvByteOrderMark", true, "\xEF\xBB\xBF\\N\tb\n", {"1:NULL|b"}},
        ReaderCase{"ByteOrderMarkOnly", false, "\xEF\xBB\xBF", {}},
        ReaderCase{"ByteOrderMarkLaterIsData",
                   false,
                   "a\n\xEF\xBB\xBF"
                   "b\n",
                   {"1:a", "2:\xEF\xBB\xBF"
                           "b"}}),
    [](const testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

} // namespace
