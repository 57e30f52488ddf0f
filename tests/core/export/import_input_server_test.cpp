/*
 * Feeds the importer difficult input and compares what it reports, such as row counts, line
 * numbers and the `Stored` value of its errors, with what a separate session then finds in the
 * table. The fixture recreates the database for each suite, and the tests make their target table
 * first, except where the import itself is to create it. Input comes from a file in a temporary
 * folder or, in one test, from a pipe filled by a second thread. Many tests run once with "load
 * data local" and once with inserts, since the same promises hold for both.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/sql_names.h"
#include "core/export/importer.h"
#include "core/shell/cancel.h"
#include "tests/core/shell/temp_folder.h"
#include "tests/core/support/test_server.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

// What an import reads and what it says it stored, against the test server: a pipe is read once
// and every record of it is loaded or reported; a file that changes while it is read fails the
// import; a table that cannot roll back reports the rows that stayed; a table made for the import
// goes again when the import fails; a record over the limit is refused by its line; a UTF-8
// byte-order mark is no part of the first column.

namespace {

constexpr const char* kDatabase = "tessaly_import_input";

// Reads on a session of its own, so under the server's usual isolation rows that an import has not
// committed are not seen. Gives "none" for no row and "NULL" for a null.
std::string firstValue(const std::string& sql)
{
    TCacheConnection session;
    TMySQLError error;
    session.Connect(testServerParams(), false, "", error);
    EXPECT_EQ(error.Number, 0) << error.Message;
    TQueryResult result;
    session.OpenQuery(sql, result);
    EXPECT_EQ(result.LogItem.Error.Number, 0) << result.LogItem.Error.Message;
    if (!result.DataSet || result.DataSet->recordCount() == 0)
        return "none";
    return result.DataSet->isNull(0) ? "NULL" : std::string(result.DataSet->value(0));
}

uint64_t rowsOf(const std::string& table)
{
    // std::stoull throws on "none" or "NULL", so a count that could not be read fails the test
    // instead of passing as 0.
    return std::stoull(firstValue("select count(*) from " + quoteName(kDatabase, table)));
}

// "id,name" and then `count` records "N,row N".
std::string numberedRows(int count)
{
    std::string text = "id,name\n";
    for (int i = 1; i <= count; ++i)
        text += std::to_string(i) + ",row " + std::to_string(i) + "\n";
    return text;
}

class ImportInputTest : public testing::Test {
protected:
    static void SetUpTestSuite() { recreateTestDatabase(kDatabase); }

    // Creates (again) `name` with `columns`.
    static void table(const std::string& name, const std::string& columns,
                      const std::string& engine = "InnoDB")
    {
        // Dropping first gives an empty table on each call, which the tests that loop over both
        // loading paths depend on.
        adminExecute("drop table if exists " + quoteName(kDatabase, name));
        adminExecute("create table " + quoteName(kDatabase, name) + " (" + columns +
                     ") engine=" + engine);
    }

    TTempFolder m_folder;
};

class ImportPipeTest : public ImportInputTest, public testing::WithParamInterface<bool> {};

TEST_P(ImportPipeTest, EveryRecordOfAPipeIsLoadedOrReported)
{
    table("piped", "id int, name varchar(8)");
    std::string text = numberedRows(5000);
    // A record with a field too many, and a value the lax SQL mode cuts.
    text.replace(text.find("\n2500,") + 1, std::string("2500,row 2500").size(), "2500,a,b");
    // The name column takes 8 characters, just the length of "row 4000", so the 13 characters of
    // "much too long" are the only value cut. Searching with the leading newline finds the record
    // at the start of its line, and the + 1 keeps that newline.
    text.replace(text.find("\n4000,") + 1, std::string("4000,row 4000").size(),
                 "4000,much too long");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A pipe holds only a limited amount, so writing the whole text before the import starts
    // reading could block for good. Writing on a second thread lets both ends proceed together.
    std::thread writer([&] {
        // A write may take only part of the data, so each round goes on from `done`. Closing the
        // write end afterwards gives the reader its end of input.
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ::close(fds[1]);
    });
    TImportOptions options;
    options.Header = true;
    options.UseLocalInfile = GetParam();
    TImportResult result;
    // An exception leaving the test here would destroy a thread that has not been joined, which
    // ends the whole process through std::terminate. It is recorded as a failure so that the join
    // is reached.
    try {
        // "/dev/fd/N" lets the importer open the read end by a path. What is read from a pipe
        // cannot be read again, so records consumed by any look-ahead must be loaded too. The
        // empty SQL mode makes the server cut a long value with a warning.
        result = ImportFile(testServerParams(), "set sql_mode = ''", kDatabase, "piped",
                            "/dev/fd/" + std::to_string(fds[0]), options);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(result.Rows, 4999u);
    EXPECT_EQ(rowsOf("piped"), 4999u);
    ASSERT_EQ(result.RejectedCount, 1u);
    EXPECT_EQ(result.Rejected[0].Line, 2501u);
    ASSERT_EQ(result.Warnings.size(), 1u);
    EXPECT_EQ(result.Warnings[0].Line, 4001u) << result.Warnings[0].Reason;
}

INSTANTIATE_TEST_SUITE_P(LocalInfileAndInserts, ImportPipeTest, testing::Bool());

// `grow` appends a record to the file; otherwise the file is cut to half its length.
struct ChangedFileCase {
    std::string name;
    bool grow;
    bool localInfile;
};

class ImportChangedFileTest : public ImportInputTest,
                              public testing::WithParamInterface<ChangedFileCase> {};

TEST_P(ImportChangedFileTest, AFileThatChangesWhileItIsReadIsNotCommitted)
{
    table("changing", "id int, name varchar(20)");
    const std::string path = m_folder / "changing.csv";
    const std::string text = numberedRows(200000); // several times the reader's buffer
    writeTestFile(path, text);
    TImportOptions options;
    options.Header = true;
    options.UseLocalInfile = GetParam().localInfile;
    bool changed = false;
    // Changes the file once, at the first progress report, when part of the text is still unread.
    // Later reports return early, so the file does not keep growing or get resized again.
    const TProgressFn change = [&](const std::string&, double) {
        if (changed)
            return;
        changed = true;
        // The appended record is well formed, so the import can fail only because the file
        // changed, not because of its content.
        if (GetParam().grow)
            std::ofstream(path, std::ios::binary | std::ios::app) << "200001,row 200001\n";
        else
            std::filesystem::resize_file(path, text.size() / 2);
    };
    try {
        ImportFile(testServerParams(), "", kDatabase, "changing", path, options, change);
        ADD_FAILURE() << "a changed file was imported as if complete";
    } catch (const TImportError& e) {
        // The message is checked because shrinking may also cut a record in two, and an error
        // about that record would not show that the change was noticed.
        EXPECT_NE(std::string(e.what()).find("while it was read"), std::string::npos) << e.what();
        EXPECT_EQ(e.Stored, 0u);
    }
    EXPECT_TRUE(changed);
    EXPECT_EQ(rowsOf("changing"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImportChangedFileTest,
                         testing::Values(ChangedFileCase{"GrowsLocalInfile", true, true},
                                         ChangedFileCase{"GrowsInserts", true, false},
                                         ChangedFileCase{"ShrinksLocalInfile", false, true},
                                         ChangedFileCase{"ShrinksInserts", false, false}),
                         [](const testing::TestParamInfo<ChangedFileCase>& info) {
                             return info.param.name;
                         });

// One storage engine with one loading path, and the number of rows expected to remain after a
// refused record.
struct NoRollbackCase {
    std::string name;
    std::string engine;
    bool localInfile;
    uint64_t stored; // rows that stay: "load data local" stores the refused value converted,
                     // an insert stops at it
};

class ImportNoRollbackTest : public ImportInputTest,
                             public testing::WithParamInterface<NoRollbackCase> {};

TEST_P(ImportNoRollbackTest, ARefusedRecordReportsTheRowsThatStayed)
{
    table("kept", "a int not null", GetParam().engine);
    const std::string path = m_folder / "refused.csv";
    writeTestFile(path, "1\n2\n3\nnot a number\n5\n");
    TImportOptions options;
    options.UseLocalInfile = GetParam().localInfile;
    try {
        ImportFile(testServerParams(), "set sql_mode = 'STRICT_ALL_TABLES'", kDatabase, "kept",
                   path, options);
        ADD_FAILURE() << "the import of a text into an int column succeeded";
    } catch (const TImportError& e) {
        EXPECT_EQ(e.Line, 4u) << e.what();
        EXPECT_EQ(e.Stored, GetParam().stored) << e.what();
    }
    // The table itself must agree with the number the error reported.
    EXPECT_EQ(rowsOf("kept"), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImportNoRollbackTest,
                         testing::Values(NoRollbackCase{"MyIsamLocalInfile", "MyISAM", true, 5},
                                         NoRollbackCase{"MyIsamInserts", "MyISAM", false, 3},
                                         NoRollbackCase{"AriaLocalInfile", "Aria", true, 5},
                                         NoRollbackCase{"AriaInserts", "Aria", false, 3},
                                         NoRollbackCase{"InnoDbLocalInfile", "InnoDB", true, 0}),
                         [](const testing::TestParamInfo<NoRollbackCase>& info) {
                             return info.param.name;
                         });

TEST_F(ImportInputTest, ACancelReportsTheRowsThatStayedInATableThatCannotRollBack)
{
    const std::string path = m_folder / "many.csv";
    writeTestFile(path, numberedRows(5000));
    for (const bool localInfile : {true, false}) {
        table("cancelled", "id int, name varchar(20)", "MyISAM");
        TCancelToken cancel;
        TImportOptions options;
        options.Header = true;
        options.UseLocalInfile = localInfile;
        options.Cancel = &cancel;
        // Small batches mean that some rows are already stored when the cancel takes effect, which
        // the check for more than 0 in the insert case needs.
        options.BatchBytes = 100;
        try {
            ImportFile(testServerParams(), "", kDatabase, "cancelled", path, options,
                       [&](const std::string&, double) { cancel.Cancel(); });
            ADD_FAILURE() << "the import was not cancelled";
        } catch (const TImportCancelled& e) {
            // How many rows get in before the cancel is not fixed, so the reported number is
            // compared with the table's actual count.
            EXPECT_EQ(e.Stored, rowsOf("cancelled"));
            if (!localInfile) {
                EXPECT_GT(e.Stored, 0u) << "batches were sent before the cancel";
            }
        }
    }
}

TEST_F(ImportInputTest, ATableMadeForAFailedImportIsDropped)
{
    const std::string path = m_folder / "made.csv";
    writeTestFile(path, "id\n1\n2\nthree\n");
    for (const bool localInfile : {true, false}) {
        TImportOptions options;
        options.Header = true;
        options.UseLocalInfile = localInfile;
        // Makes the import create the table itself. The second pass uses the same name, so it also
        // relies on the first pass having dropped it.
        options.CreateColumns = {{"id", "int"}};
        EXPECT_THROW(ImportFile(testServerParams(), "set sql_mode = 'STRICT_ALL_TABLES'", kDatabase,
                                "made", path, options),
                     TImportError);
        // Asks information_schema because counting the rows of a dropped table would be an error,
        // not a 0.
        EXPECT_EQ(firstValue("select count(*) from information_schema.tables where "
                             "table_schema = 'tessaly_import_input' and table_name = 'made'"),
                  "0");
    }
}

// With a max_allowed_packet of 16 MB, the limit of a record is 64 MB.
class ImportLongRecordTest : public ImportInputTest, public testing::WithParamInterface<bool> {
protected:
    // The variable is server-wide and is taken over by sessions opened after the change, such as
    // the import's. Its old value is read first so that TearDown can put it back, also after a
    // failed test. Other users of the server are affected meanwhile.
    void SetUp() override
    {
        m_packet = firstValue("select @@global.max_allowed_packet");
        adminExecute("set global max_allowed_packet = 16777216");
    }
    void TearDown() override { adminExecute("set global max_allowed_packet = " + m_packet); }

    std::string m_packet;
};

TEST_P(ImportLongRecordTest, ARecordOverTheLimitIsRefusedByItsLine)
{
    table("long_rows", "id int, body longtext");
    const std::string path = m_folder / "long.csv";
    // The body is 64 * 1024 * 1024 + 1 = 67108865 bytes, one more than 64 MB. The short records
    // around it show that reading finds the next record again after the refusal.
    writeTestFile(path, "1,a\n2,\"" + std::string(64 * 1024 * 1024 + 1, 'x') + "\"\n3,c\n");
    TImportOptions options;
    options.UseLocalInfile = GetParam();
    const TImportResult result =
        ImportFile(testServerParams(), "", kDatabase, "long_rows", path, options);
    EXPECT_EQ(result.Rows, 2u);
    ASSERT_EQ(result.RejectedCount, 1u);
    EXPECT_EQ(result.Rejected[0].Line, 2u);
    // Distinguishes a refusal for length from any other reason to reject the line.
    EXPECT_NE(result.Rejected[0].Reason.find("limit"), std::string::npos)
        << result.Rejected[0].Reason;
    EXPECT_EQ(
        firstValue("select group_concat(body order by id) from tessaly_import_input.long_rows"),
        "a,c");
}

INSTANTIATE_TEST_SUITE_P(LocalInfileAndInserts, ImportLongRecordTest, testing::Bool());

// `text` is the file's content without the mark, which the test puts in front.
struct ByteOrderMarkCase {
    std::string name;
    bool header;
    std::string text;
};

class ImportByteOrderMarkTest : public ImportInputTest,
                                public testing::WithParamInterface<ByteOrderMarkCase> {};

TEST_P(ImportByteOrderMarkTest, TheMarkIsNoPartOfTheFirstColumn)
{
    // In strict mode an int column refuses "7" with the mark still attached, so the case without a
    // header fails if the mark is kept. With a header, the mark would end up in the first column's
    // name.
    table("marked", "id int not null, name varchar(8)");
    const std::string path = m_folder / "marked.csv";
    writeTestFile(path, "\xEF\xBB\xBF" + GetParam().text);
    TImportOptions options;
    options.Header = GetParam().header;
    const TImportResult result =
        ImportFile(testServerParams(), "set sql_mode = 'STRICT_ALL_TABLES'", kDatabase, "marked",
                   path, options);
    EXPECT_EQ(result.Rows, 1u);
    EXPECT_EQ(firstValue("select concat(id, ':', name) from tessaly_import_input.marked"), "7:x");
    TImportOptions guess;
    guess.Header = GetParam().header;
    // Guessing has to skip the mark as well: with a header the name must be exactly "id", and
    // without one the column is named by its position. The type `int` shows that the value was
    // read as a plain 7.
    EXPECT_EQ(GuessColumns(path, guess).front().Name, GetParam().header ? "id" : "column1");
    EXPECT_EQ(GuessColumns(path, guess).front().Type, "int");
}

INSTANTIATE_TEST_SUITE_P(Cases, ImportByteOrderMarkTest,
                         testing::Values(ByteOrderMarkCase{"Header", true, "id,name\r\n7,x\r\n"},
                                         ByteOrderMarkCase{"NoHeader", false, "7,x\n"}),
                         [](const testing::TestParamInfo<ByteOrderMarkCase>& info) {
                             return info.param.name;
                         });

} // namespace
