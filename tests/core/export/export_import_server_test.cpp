/*
 * Runs exports and imports against a live server and judges them by what the server holds
 * afterwards, read back as checksums and aggregate queries. The suite set-up fills one source
 * table, which the round-trip and replay tests export, load into a copy and compare with the
 * original by checksum. Exports run on a session the test has opened, while imports get the server
 * parameters and a string of session SQL. Files go into a temporary folder owned by the fixture
 * object, and the helper functions open a new session per call, so no session state passes between
 * steps.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/sql_names.h"
#include "core/db/local_infile.h"
#include "core/export/exporter.h"
#include "core/export/importer.h"
#include "core/shell/cancel.h"
#include "tests/core/shell/temp_folder.h"
#include "tests/core/support/test_server.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// Export and import against the test server: a table of every column type survives an export and
// an import byte for byte, bad records are reported by line, a cancel leaves nothing behind, and
// the server can read no local file but the one chosen.

namespace {

constexpr const char* kDatabase = "tessaly_export";

// A failed connect is recorded with EXPECT_EQ, which does not stop the test, so the session is
// returned in that case too and later statements on it add failures of their own.
std::unique_ptr<TCacheConnection> connect()
{
    auto session = std::make_unique<TCacheConnection>();
    TMySQLError error;
    session->Connect(testServerParams(), false, "", error);
    EXPECT_EQ(error.Number, 0) << error.Message;
    return session;
}

// Runs a script (any number of statements) in the test's database on a fresh root session; fails
// the test on an error.
void run(const std::string& sql)
{
    const auto session = connect();
    // The `use` is part of the same script because the session is new and has no current database.
    // It lets a script name its tables without the database, as the replayed SQL export does.
    const TQueryLogItem item = session->Execute("use " + std::string(kDatabase) + ";\n" + sql);
    EXPECT_EQ(item.Error.Number, 0) << item.Error.Message << " in " << item.Text;
}

// Returns the last column of the first row, "none" when there is no row and "NULL" for a null. The
// last column matters for `checksum table`, which answers with the table name first and the
// checksum second; for a query with one column it is the only one.
std::string firstValue(const std::string& sql)
{
    const auto session = connect();
    TQueryResult result;
    session->OpenQuery(sql, result);
    EXPECT_EQ(result.LogItem.Error.Number, 0) << result.LogItem.Error.Message;
    if (!result.DataSet || result.DataSet->recordCount() == 0)
        return "none";
    const size_t col = result.DataSet->fieldCount() - 1;
    return result.DataSet->isNull(col) ? "NULL" : std::string(result.DataSet->value(col));
}

std::string checksum(const std::string& table)
{
    // With `extended` the server computes the checksum by reading every row, so two tables with
    // the same content can be compared without fetching their rows.
    return firstValue("checksum table " + quoteName(kDatabase, table) + " extended");
}

// Binary mode keeps "\n" and "\r\n" exactly as given, which the line counts in the tests rest on.
// The stream is a temporary that closes at the end of the statement, so the file is complete when
// the function returns, and an earlier file of that name is replaced.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class ExportImportTest : public testing::Test {
protected:
    // Runs once for each suite built on this fixture, so the parameterised round-trip suite also
    // starts from a recreated database holding the same three source rows.
    static void SetUpTestSuite()
    {
        recreateTestDatabase(kDatabase);
        // Row 1 is null in every column but the key and the generated one. Row 2 holds extreme
        // values and the characters that separate, quote or escape fields. Row 3 holds zeros,
        // empty strings and the text 'NULL', which must not come back as a null; the update then
        // gives it a blob of all 256 byte values and one of 6 * 50000 = 300000 bytes. In a raw
        // string, sequences such as \n stay as they are and are decoded by the server's SQL
        // parser.
        run(R"sql(
create table tessaly_export.every_type (
  id int primary key, ti tinyint, si smallint unsigned, mi mediumint, bi bigint,
  de decimal(30,10), fl float, db double, d date, t time(3), dt datetime(6),
  ts timestamp(6) null default null, y year, bt bit(12), ch char(10), vc varchar(200),
  tx text, lt longtext, bn binary(4), vb varbinary(300), bl blob, lb longblob,
  en enum('a','b,c','d"e'), st set('x','y','z'), js json, g geometry,
  gen int as (id * 2) virtual
) engine=InnoDB default charset=utf8mb4;
insert into tessaly_export.every_type (id) values (1);
insert into tessaly_export.every_type (id, ti, si, mi, bi, de, fl, db, d, t, dt, ts, y, bt, ch,
  vc, tx, lt, bn, vb, bl, lb, en, st, js, g) values
 (2, -128, 65535, -8388608, -9223372036854775808, -12345678901234567890.0123456789, 1.5,
  -1.2345678901234567e-300, '1000-01-01', '-838:59:59.000', '2020-02-29 23:59:59.999999',
  '2021-06-01 12:00:00.5', 1901, b'101010101010', 'a,b', 'quote " and, comma',
  'line\nbreak\r\nand tab\tand backslash \\ end', '🍵 four-byte 𝄞 utf-8',
  x'00FF0A0D', x'2C220A5C', x'', x'00', 'b,c', 'x,z', '{"k": "v\\"q"}',
  ST_GeomFromText('POINT(1 2)')),
 (3, 0, 0, 0, 0, 0, 0, 0, '0000-00-00', '00:00:00', '0000-00-00 00:00:00', null, 0, b'0', '',
  '', '', 'NULL', x'20202020', ' lead and trail ', 'x', 'y', 'd"e', '', '[]', null);
update tessaly_export.every_type set bl = (
  select group_concat(char(seq) order by seq separator '') from seq_0_to_255), lb = repeat(
  x'00010203FEFF', 50000) where id = 3;
)sql");
    }

    std::string tempPath(const std::string& name) { return m_folder.path() + "/" + name; }

    // Creates an empty copy of every_type named `name`.
    static void createCopy(const std::string& name)
    {
        // `create table ... like` takes over the column definitions, the generated one included,
        // so the copy computes `gen` itself. The drop comes first so that rows of an earlier run
        // cannot enter the checksum.
        run("drop table if exists tessaly_export." + name + "; create table tessaly_export." +
            name + " like tessaly_export.every_type");
    }

    // GoogleTest builds a new fixture object for each test, so file names may repeat between tests
    // without meeting.
    TTempFolder m_folder;
};

// One way through export and import. `name` becomes both the test's suffix and part of the copy's
// table name, so it has to be unique and made of letters, digits and underscores.
struct RoundTripCase {
    const char* name;
    TExportFormat format;
    TBinaryEncoding binary;
    bool localInfile;
};

class ExportRoundTripTest : public ExportImportTest,
                            public testing::WithParamInterface<RoundTripCase> {};

TEST_P(ExportRoundTripTest, ImportOfTheExportHasTheSourceChecksum)
{
    const RoundTripCase& c = GetParam();
    const std::string path = tempPath("every_type.txt");
    const auto session = connect();
    TExportOptions exportOptions;
    exportOptions.Format = c.format;
    exportOptions.Binary = c.binary;
    const TExportResult exported =
        ExportTable(*session, kDatabase, "every_type", path, exportOptions);
    EXPECT_EQ(exported.Rows, 3u);
    EXPECT_EQ(exported.Bytes, std::filesystem::file_size(path));

    const std::string copy = std::string("copy_") + c.name;
    createCopy(copy);
    TImportOptions importOptions;
    importOptions.Format.Tsv = c.format == TExportFormat::Tsv;
    // The export ran with its default for column names, and the file is expected to open with a
    // line of them. Read as data, that line would be a fourth record.
    importOptions.Header = true;
    // Has to match the export's setting, because the same characters decode to different bytes as
    // hex and as base64.
    importOptions.Binary = c.binary;
    importOptions.UseLocalInfile = c.localInfile;
    const TImportResult imported =
        ImportFile(testServerParams(), "", kDatabase, copy, path, importOptions);
    EXPECT_EQ(imported.Rows, 3u);
    EXPECT_EQ(imported.RejectedCount, 0u)
        << (imported.Rejected.empty() ? "" : imported.Rejected[0].Reason);
    // Shows that the requested loading path was the one taken; a silent switch to the other path
    // would still give equal checksums.
    EXPECT_EQ(imported.UsedLocalInfile, c.localInfile);
    const std::string source = checksum("every_type");
    // Without this check, two checksum queries that return no row would both give "none" and
    // compare as equal.
    EXPECT_NE(source, "none");
    EXPECT_EQ(checksum(copy), source);
}

// Four of the eight combinations, chosen so that each format meets both loading paths and both
// encodings, and each loading path meets both encodings.
INSTANTIATE_TEST_SUITE_P(
    Formats, ExportRoundTripTest,
    testing::Values(
        RoundTripCase{"csv_local_infile", TExportFormat::Csv, TBinaryEncoding::Hex, true},
        RoundTripCase{"csv_inserts", TExportFormat::Csv, TBinaryEncoding::Base64, false},
        RoundTripCase{"tsv_local_infile", TExportFormat::Tsv, TBinaryEncoding::Base64, true},
        RoundTripCase{"tsv_inserts", TExportFormat::Tsv, TBinaryEncoding::Hex, false}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

TEST_F(ExportImportTest, SqlExportReplaysToTheSourceChecksum)
{
    const std::string path = tempPath("every_type.sql");
    const auto session = connect();
    TExportOptions options;
    options.Format = TExportFormat::Sql;
    // The name carries no database; the `use` that run() puts before the script decides where the
    // rows go.
    options.TableName = "copy_sql";
    // The generated column is computed again by the server.
    ExportQuery(*session,
                "select id, ti, si, mi, bi, de, fl, db, d, t, dt, ts, y, bt, ch, vc, tx, lt, bn, "
                "vb, bl, lb, en, st, js, g from tessaly_export.every_type",
                path, options);
    createCopy("copy_sql");
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    run(text);
    EXPECT_EQ(checksum("copy_sql"), checksum("every_type"));
}

TEST_F(ExportImportTest, BadRecordsAreReportedByLineAndTheRestIsStored)
{
    run("create table if not exists tessaly_export.pairs (a int, b varchar(20))");
    run("truncate table tessaly_export.pairs");
    const std::string path = tempPath("bad.csv");
    writeFile(path, "a,b\r\n1,one\r\n2,two,extra\r\n3,\"multi\nline\"\r\n4,\"x\"y\r\n5,five\r\n"
                    "6,\"open");
    TImportOptions options;
    options.Header = true;
    const TImportResult result =
        ImportFile(testServerParams(), "", kDatabase, "pairs", path, options);
    EXPECT_EQ(result.Rows, 3u);
    ASSERT_EQ(result.RejectedCount, 3u);
    EXPECT_EQ(result.Rejected[0].Line, 3u);
    EXPECT_EQ(result.Rejected[1].Line, 6u);
    EXPECT_EQ(result.Rejected[2].Line, 8u);
    EXPECT_EQ(firstValue("select group_concat(a order by a) from tessaly_export.pairs"), "1,3,5");
}

TEST_F(ExportImportTest, ARecordTheServerRefusesNamesItsLineAndStoresNothing)
{
    run("create table if not exists tessaly_export.numbers (a int not null)");
    run("truncate table tessaly_export.numbers");
    const std::string path = tempPath("refused.csv");
    writeFile(path, "1\n2\n\n3\nnot a number\n5\n");
    for (const bool localInfile : {true, false}) {
        TImportOptions options;
        options.UseLocalInfile = localInfile;
        try {
            ImportFile(testServerParams(), "set sql_mode = 'STRICT_ALL_TABLES'", kDatabase,
                       "numbers", path, options);
            ADD_FAILURE() << "the import of a text into an int column succeeded";
        } catch (const TImportError& e) {
            EXPECT_EQ(e.Line, 5u) << e.what();
        }
        // The three numbers before the refused record must be gone as well. This also leaves the
        // table empty for the second pass of the loop.
        EXPECT_EQ(firstValue("select count(*) from tessaly_export.numbers"), "0");
    }
}

TEST_F(ExportImportTest, CancelLeavesNoFileAndNoRows)
{
    run("create table if not exists tessaly_export.many (a int)");
    run("truncate table tessaly_export.many");
    // `seq_1_to_5000` is a virtual table of MariaDB's Sequence engine, so these tests need a
    // MariaDB server with that engine.
    run("insert into tessaly_export.many select seq from seq_1_to_5000");
    const std::string path = tempPath("many.csv");
    // Puts a file where the export is to write, so that the test can tell whether a cancelled
    // export touches what was there before.
    writeFile(path, "earlier file");
    const auto session = connect();
    TCancelToken cancel;
    TExportOptions options;
    options.Cancel = &cancel;
    const TProgressFn cancelAtFirstReport = [&](const std::string&, double) { cancel.Cancel(); };
    EXPECT_THROW(ExportTable(*session, kDatabase, "many", path, options, cancelAtFirstReport),
                 TCancelled);
    // The one entry is the earlier file; a partial export left under another name would make it
    // two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.path()), {}), 1);
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier file");
    EXPECT_EQ(session->Execute("select 1").Error.Number, 0) << "the session stays usable";

    // An import cancelled half way stores nothing.
    cancel.Reset();
    ExportTable(*session, kDatabase, "many", path, {});
    run("truncate table tessaly_export.many");
    for (const bool localInfile : {true, false}) {
        cancel.Reset();
        TImportOptions importOptions;
        importOptions.Header = true;
        importOptions.UseLocalInfile = localInfile;
        importOptions.Cancel = &cancel;
        // A small batch size splits the records into many batches, so a cancel at the first report
        // comes before all of them are sent.
        importOptions.BatchBytes = 100;
        EXPECT_THROW(ImportFile(testServerParams(), "", kDatabase, "many", path, importOptions,
                                cancelAtFirstReport),
                     TCancelled);
        EXPECT_EQ(firstValue("select count(*) from tessaly_export.many"), "0");
    }
}

// The bytes of a file the server must never receive.
class TSecretSource : public TLocalInfileSource {
public:
    // Hands over all six bytes in one call and then returns 0, which ends the data. A buffer under
    // six bytes gets 0 as well, since the bytes are not split. The numbers differ from those in
    // both files, so the table shows where its rows came from.
    long read(char* buffer, size_t size) override
    {
        if (m_done || size < 6)
            return 0;
        m_done = true;
        std::memcpy(buffer, "42\n43\n", 6);
        return 6;
    }
    std::string error() const override { return {}; }

private:
    bool m_done = false;
};

TEST_F(ExportImportTest, OnlyTheChosenFileIsSentAndOnlyUnderAGrant)
{
    run("create table if not exists tessaly_export.secret (a int)");
    const std::string chosen = tempPath("chosen.txt");
    const std::string other = tempPath("other.txt");
    writeFile(chosen, "1\n");
    writeFile(other, "2\n");
    const auto load = [](const std::string& file) {
        return "load data local infile '" + file + "' into table tessaly_export.secret";
    };

    // An ordinary session does not even announce local files.
    const auto ordinary = connect();
    EXPECT_NE(ordinary->Connection->execute(load(chosen)).Number, 0);

    TCacheConnection capable;
    // Has to come before Connect, because client and server agree on local file support during the
    // handshake.
    capable.Connection->setLocalInfileCapable(true);
    TMySQLError error;
    capable.Connect(testServerParams(), false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    EXPECT_NE(capable.Connection->execute(load(chosen)).Number, 0) << "no grant, no file";
    TSecretSource source;
    {
        // The grant counts for this connection and only as long as the object lives, so the
        // enclosing block sets its extent.
        const TLocalInfileGrant grant(*capable.Connection, chosen, source);
        EXPECT_TRUE(grant.allows(chosen));
        // Names are compared exactly; one trailing space is enough for a refusal.
        EXPECT_FALSE(grant.allows(chosen + " "));
        EXPECT_FALSE(grant.allows(other));
        EXPECT_NE(capable.Connection->execute(load(other)).Number, 0);
        // Only the name the server asked for is recorded. The two allows() calls that returned
        // false leave no entry.
        EXPECT_EQ(grant.refused(), std::vector<std::string>{other});
        EXPECT_EQ(firstValue("select count(*) from tessaly_export.secret"), "0");
        // The chosen name gets the grant's bytes, never the file's.
        EXPECT_EQ(capable.Connection->execute(load(chosen)).Number, 0);
        EXPECT_EQ(firstValue("select group_concat(a order by a) from tessaly_export.secret"),
                  "42,43");
    }
    EXPECT_NE(capable.Connection->execute(load(chosen)).Number, 0) << "the grant has ended";
    // Still the two rows of the granted load, so none of the refused loads stored anything.
    EXPECT_EQ(firstValue("select count(*) from tessaly_export.secret"), "2");
}

TEST_F(ExportImportTest, GuessedColumnsCreateATableThatTakesTheFile)
{
    const std::string path = tempPath("guess.csv");
    // Each type has to fit both records: 20000000000 is beyond a 32-bit int, 12.50 and -3.125 need
    // two digits before the point and three after, 1e3 has an exponent, and only the second time
    // has a fraction. The quoted comma in "b,c" must not produce a seventh column.
    writeFile(path, "id,amount,ratio,day,at,name\n1,12.50,1e3,2024-01-31,2024-01-31 10:00:00,"
                    "alpha\n20000000000,-3.125,2.5,2024-02-01,2024-02-01 11:00:00.25,\"b,c\"\n");
    TImportOptions options;
    options.Header = true;
    const std::vector<TGuessedColumn> columns = GuessColumns(path, options);
    ASSERT_EQ(columns.size(), 6u);
    EXPECT_EQ(columns[0].Type, "bigint");
    EXPECT_EQ(columns[1].Type, "decimal(5,3)");
    EXPECT_EQ(columns[2].Type, "double");
    EXPECT_EQ(columns[3].Type, "date");
    EXPECT_EQ(columns[4].Type, "datetime(6)");
    EXPECT_EQ(columns[5].Type, "varchar(16)");
    run("drop table if exists tessaly_export.guessed; " +
        CreateTableSQL(kDatabase, "guessed", columns));
    const TImportResult result =
        ImportFile(testServerParams(), "", kDatabase, "guessed", path, options);
    EXPECT_EQ(result.Rows, 2u);
    // 12.50 - 3.125 = 9.375, so the guessed decimal type kept all three decimal places.
    EXPECT_EQ(firstValue("select sum(amount) from tessaly_export.guessed"), "9.375");
}

} // namespace
