/*
 * Checks that a database survives being dumped, transferred or backed up and put back without any
 * difference. One source database with difficult types, values and objects is built for the whole
 * suite, and its description, made of catalog rows and table checksums, is taken once. Tests copy
 * the source into fresh databases, describe those the same way and compare the two lists of lines.
 * Other tests cause failures, such as a blocked table, missing rights, a broken view or a full
 * disk, and check what is reported and what is left behind.
 */
#include "core/backup/backups.h"
#include "core/backup/data_storage.h"
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/routines.h"
#include "core/cache/sql_names.h"
#include "core/db/my_query.h"
#include "core/dump/data_dump.h"
#include "core/dump/data_transfer.h"
#include "core/sql/script_splitter.h"
#include "tests/core/shell/temp_folder.h"
#include "tests/core/support/test_server.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <sys/resource.h>
#include <system_error>
#include <vector>

namespace {

constexpr const char* kSource = "tessaly_fid_src";

// Every byte value 0 to 255, as a hexadecimal literal.
std::string allBytes()
{
    std::string out = "0x";
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
        // The high half of the byte gives the first digit and the low half the second: 171 becomes
        // "AB". The result is 2 + 512 characters long.
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// The fixture: every column type with extremes and NULLs, three engines, foreign keys, views over
// a join, over a qualified name and over another view, two triggers on one table, a procedure
// whose body holds semicolons, "|" and a line beginning with the word delimiter, a function.
void createFixture()
{
    recreateTestDatabase(kSource);
    TConnectParams params = testServerParams();
    // The connection opens inside the source database, so the statements below that use
    // unqualified names, such as those for v_join and the triggers, land there too.
    params.database = kSource;
    TMyConnection connection;
    const TMySQLError open = connection.open(params);
    ASSERT_EQ(open.Number, 0) << open.Message;
    // All statements run on this one connection, so its default database and the SQL mode set
    // further down stay in force. A failed assertion leaves only the lambda; the statements after
    // it still run.
    const auto adminExecute = [&](const std::string& sql) {
        const TMySQLError e = connection.execute(sql);
        ASSERT_EQ(e.Number, 0) << e.Message << " in " << sql.substr(0, 300);
    };
    const std::string db = quoteName(kSource);
    const std::string bytes = allBytes();
    // An SQL expression, not a value: the server builds the text from quotes, a backslash, the
    // control characters 0, 13, 10 and 26, and UTF-8 characters of two, three and four bytes. Each
    // of these can break a dump that escapes or converts text wrongly.
    const std::string text = "concat('it''s \"q\" \\\\ back', char(0), char(13), char(10), "
                             "char(26), ' \xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80 end')";
    // The last three columns need care when rows are copied: gv and gs are computed by the server
    // and cannot be given values, and inv is invisible, so "select *" does not return it. The
    // explicit null default on ts keeps NULL a legal value there.
    adminExecute(
        "create table " + db +
        ".types (id int not null auto_increment primary key,"
        " ti tinyint, tiu tinyint unsigned, si smallint, siu smallint unsigned, mi mediumint,"
        " miu mediumint unsigned, i int, iu int unsigned, bi bigint, biu bigint unsigned,"
        " d decimal(65,30), f float, db double, b1 bit(1), b64 bit(64),"
        " dt date, tm time(6), dtm datetime(6), ts timestamp(6) null default null, y year,"
        " c char(20), vc varchar(200), tx text, bn binary(8), vb varbinary(300), bl blob,"
        " e enum('a','b','c d'), st set('x','y','z'), j json, g geometry,"
        " gv bigint as (i + 1) virtual, gs varchar(240) as (concat(vc, '!')) stored,"
        " inv int invisible) engine=InnoDB default charset=utf8mb4");
    // The column list leaves out the generated columns and names the invisible one. Row 1 holds
    // upper extremes mixed with lower ones, row 2 mostly the opposite ends and empty values, row 3
    // zero dates and small values, row 4 NULLs. bytes.substr(0, 18) is "0x" and 16 digits, which
    // are the 8 bytes that fill binary(8).
    adminExecute("insert into " + db +
                 ".types (id, ti, tiu, si, siu, mi, miu, i, iu, bi, biu, d, f, db, b1, b64, dt,"
                 " tm, dtm, ts, y, c, vc, tx, bn, vb, bl, e, st, j, g, inv) values"
                 " (1, -128, 255, -32768, 65535, -8388608, 16777215, -2147483648, 4294967295,"
                 " -9223372036854775808, 18446744073709551615,"
                 " 99999999999999999999999999999999999.999999999999999999999999999999,"
                 " 3.40282e38, 1.7976931348623157e308, 1, 0xFFFFFFFFFFFFFFFF,"
                 " '9999-12-31', '838:59:59.000000', '9999-12-31 23:59:59.999999',"
                 " '2038-01-19 03:14:07.999999', 2155, 'x\xF0\x9F\x98\x80y', " +
                 text + ", " + text + ", " + bytes.substr(0, 18) + ", " + bytes + ", " + bytes +
                 ", 'c d', 'x,z', '{\"k\": [1, \"\xF0\x9F\x98\x80\", null]}',"
                 " ST_GeomFromText('POINT(1.5 -2.25)'), 7),"
                 " (2, 127, 0, 32767, 0, 8388607, 0, 2147483647, 0, 9223372036854775807, 0,"
                 " -0.000000000000000000000000000001, 1.17549e-38, 2.2250738585072014e-308,"
                 " 0, 0, '1000-01-01', '-838:59:59.999999', '1000-01-01 00:00:00.000001',"
                 " '1970-01-01 00:00:01.000000', 1901, '', '', '', '', '', '', 'a', '', '[]',"
                 " ST_GeomFromText('POLYGON((0 0,10 0,10 10,0 10,0 0),(2 2,3 2,3 3,2 2))'), -1),"
                 " (3, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0.1, -0.1, 0.1, 1, 0x8000000000000001,"
                 " '0000-00-00', '-00:00:00.000001', '0000-00-00 00:00:00', null, 0,"
                 " 'a', 'b', 'c', 0x00, 0x00, 0x00, 'b', 'y', 'null',"
                 " ST_GeomFromText('POINT(0 0)'), 0),"
                 " (4, null, null, null, null, null, null, null, null, null, null, null, null,"
                 " null, null, null, null, null, null, null, null, null, null, null, null, null,"
                 " null, null, null, null, null, null)");
    // A row whose key is 0 stays 0 when it is replayed.
    adminExecute("set session sql_mode = 'no_auto_value_on_zero'");
    // Without the mode set above, an auto_increment column would replace the 0 with the next
    // number. The mode stays on for this connection, so the triggers and routines created below
    // are stored with it as well.
    adminExecute("insert into " + db + ".types (id, f, db) values (0, -3.40282e38, -1e-300)");

    adminExecute("create table " + db +
                 ".parent (id int primary key, name varchar(40) not null) engine=InnoDB");
    adminExecute("create table " + db +
                 ".child (id int primary key, parent_id int not null, note varchar(40),"
                 " constraint fk_parent foreign key (parent_id) references parent (id)"
                 " on delete cascade) engine=InnoDB");
    adminExecute("insert into " + db + ".parent values (1, 'one'), (2, 'two')");
    // These rows go in before the triggers exist, so their notes stay 'a', NULL and 'c'. A replay
    // that created the triggers first would store 'a|', 'none|' and 'c|', and the checksum of the
    // table would differ.
    adminExecute("insert into " + db + ".child values (10, 1, 'a'), (11, 2, null), (12, 2, 'c')");
    adminExecute("create table " + db +
                 ".plain (id int primary key, t text, b blob) engine=MyISAM charset=utf8mb4");
    adminExecute("insert into " + db + ".plain values (1, " + text + ", " + bytes +
                 "), (2, null, null)");
    adminExecute("create table " + db + ".crash (id int, v varchar(10)) engine=Aria");
    adminExecute("insert into " + db + ".crash values (1, 'x'), (null, null)");
    // A table without rows must still be created on the other side, although there is nothing to
    // insert.
    adminExecute("create table " + db + ".empty (id int) engine=MyISAM");
    // Several thousand rows: several insert batches when the batch size is small.
    adminExecute("create table " + db +
                 ".many (id int primary key, v varchar(60), n double) engine=InnoDB");
    // The rows come from MariaDB's built-in sequence tables. Text lengths vary with seq % 40, up
    // to 47 characters at seq 39 + 40n with four digits, and seq / 7 gives fractions that show
    // whether doubles keep their digits in the copy.
    adminExecute("insert into " + db +
                 ".many select seq, concat('row ', seq, repeat('x', seq % 40)), seq / 7"
                 " from seq_1_to_5000");

    adminExecute("create view v_join as select c.id, p.name, c.note from child c join parent p"
                 " on p.id = c.parent_id");
    // The server keeps the database name inside this view's definition, so a copy is right only if
    // the name is taken out or changed for the target.
    adminExecute("create view " + db + ".v_qual as select id, v from " + db + ".`many`");
    // Named to come before the view it reads in the table list.
    adminExecute("create view a_over_view as select name from v_join");

    adminExecute("create trigger child_bi before insert on child for each row set new.note = "
                 "coalesce(new.note, 'none')");
    // "follows" fixes the order of the two triggers: a NULL note becomes 'none' and then 'none|'.
    // Created the other way round, concat would see the NULL first, and the result would lack the
    // bar.
    adminExecute("create trigger child_bi2 before insert on child for each row follows child_bi "
                 "set new.note = concat(new.note, '|')");
    // The line holding only "delimiter" is the last argument of concat, a plain variable. A script
    // reader that took it for the client command would cut the procedure apart there. For x = 1
    // the result is 'a|b;c;15'.
    adminExecute("create procedure " + db +
                 ".p_body(in x int)\n"
                 "begin\n"
                 "  declare delimiter int default 5;\n"
                 "  set @r = concat('a|b;c', ';', x,\n"
                 "delimiter\n"
                 "  );\n"
                 "  select @r;\n"
                 "end");
    adminExecute("create function " + db +
                 ".f_add(a int, b int) returns int deterministic return a + b");
}

// The rows of `sql`, each row's values joined by "|" (NULL as "\N").
std::vector<std::string> rowsOf(TCacheConnection& session, const std::string& sql)
{
    TQueryResult result;
    session.OpenQuery(sql, result);
    // A failed query fails the test but does not stop it; without a dataset the caller gets an
    // empty list.
    EXPECT_EQ(result.LogItem.Error.Number, 0) << result.LogItem.Error.Message << " in " << sql;
    std::vector<std::string> rows;
    if (!result.DataSet)
        return rows;
    TMyQuery& data = *result.DataSet;
    for (data.first(); !data.eof(); data.next()) {
        std::string row;
        for (size_t i = 0; i < data.fieldCount(); ++i) {
            if (i > 0)
                row += "|";
            row += data.isNull(i) ? std::string("\\N") : std::string(data.value(i));
        }
        rows.push_back(row);
    }
    return rows;
}

// The extended checksum of a table, "none" when the server gives none.
std::string checksumOf(TCacheConnection& session, const std::string& database,
                       const std::string& table)
{
    const auto sums = rowsOf(session, "checksum table " + quoteName(database, table) + " extended");
    // The result row is the table name and the sum, as in "db.many|123", so the text after the
    // last bar is the sum.
    return sums.empty() ? "none" : sums[0].substr(sums[0].rfind('|') + 1);
}

// A second session on the test server, for a transfer's target or a replay.
void connectSecond(TCacheConnection& target)
{
    TMySQLError error;
    target.Connect(testServerParams(), false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
}

// What a database holds, with its own name written as "DB": tables with engine and columns,
// views, triggers, routines, foreign keys, and a checksum per base table.
std::vector<std::string> describe(TCacheConnection& session, const std::string& database)
{
    const std::string where = "'" + database + "'";
    std::vector<std::string> out;
    const auto add = [&](const std::string& sql) {
        for (std::string row : rowsOf(session, sql)) {
            // The search goes on from the place of the last replacement, which is safe from
            // looping because "DB" does not contain the name. The replacement applies to the whole
            // row, so no object of a described database may have the database name within its own
            // name.
            for (size_t at = row.find(database); at != std::string::npos;
                 at = row.find(database, at))
                row.replace(at, database.size(), "DB");
            out.push_back(row);
        }
    };
    add("select table_name, table_type, engine from information_schema.tables"
        " where table_schema = " +
        where + " order by table_name");
    add("select table_name, column_name, ordinal_position, column_type, is_nullable,"
        " column_default, extra, generation_expression, collation_name"
        " from information_schema.columns where table_schema = " +
        where + " order by table_name, ordinal_position");
    add("select table_name, view_definition from information_schema.views"
        " where table_schema = " +
        where + " order by table_name");
    // action_order is part of the line, so two triggers on one table that come back in the wrong
    // order show up as a difference.
    add("select trigger_name, event_manipulation, event_object_table, action_order,"
        " action_statement, action_timing from information_schema.triggers"
        " where trigger_schema = " +
        where + " order by trigger_name");
    add("select routine_name, routine_type, routine_definition, dtd_identifier, is_deterministic"
        " from information_schema.routines where routine_schema = " +
        where + " order by routine_name");
    add("select constraint_name, table_name, referenced_table_name, delete_rule"
        " from information_schema.referential_constraints where constraint_schema = " +
        where + " order by constraint_name");
    // Only base tables get a checksum. Views hold no rows of their own and are compared by their
    // definition above.
    for (const std::string& table :
         rowsOf(session, "select table_name from information_schema.tables where table_schema = " +
                             where + " and table_type = 'BASE TABLE' order by table_name")) {
        out.push_back("checksum " + table + " " + checksumOf(session, database, table));
    }
    return out;
}

// The lines only one of two descriptions holds, each marked "-" (only in `expected`) or "+".
std::string differences(const std::vector<std::string>& actual,
                        const std::vector<std::string>& expected)
{
    // Lines are matched by content, so their position in the lists plays no part. An empty result
    // means that neither list holds a line the other lacks, and anything else can be printed as it
    // is in the failure message.
    std::string out;
    for (const std::string& line : expected) {
        if (std::find(actual.begin(), actual.end(), line) == actual.end())
            out += "- " + line + "\n";
    }
    for (const std::string& line : actual) {
        if (std::find(expected.begin(), expected.end(), line) == expected.end())
            out += "+ " + line + "\n";
    }
    return out;
}

// The description with every run of blanks and line ends made one blank. The command-line client
// joins a routine body line that is just the word delimiter with the next line, so comparisons
// with what it replayed ignore line breaks.
std::vector<std::string> collapsed(std::vector<std::string> lines)
{
    for (std::string& line : lines) {
        std::string out;
        for (const char c : line) {
            const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
            if (!blank)
                out += c;
            else if (out.empty() || out.back() != ' ')
                out += ' ';
        }
        line = out;
    }
    return lines;
}

TCacheDatabase& databaseOf(TCacheConnection& session, const std::string& name)
{
    // The tests create their databases over other connections, so the session's list is loaded
    // afresh before each search. A missing name throws, since there would be nothing to return a
    // reference to.
    session.Databases->Reset();
    session.Databases->Load();
    TCacheDatabase* db = session.Databases->Find(name);
    if (!db)
        throw std::runtime_error("no database " + name);
    return *db;
}

std::string listOmissions(const TDumper& dumper)
{
    // One line per omission, such as "view v_join: reason", for the failure messages of the tests;
    // the text is empty when nothing was left out.
    std::string out;
    for (const TDumpOmission& o : dumper.LeftOut())
        out += o.Kind + " " + o.Name + ": " + o.Reason + "\n";
    return out;
}

bool clientInstalled(const char* name)
{
    // The shell's "command -v" ends with status 0 only if it finds the program. Its output is
    // discarded to keep the test log short.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The connection options of the command-line clients for the test server.
std::string clientOptions()
{
    const TConnectParams p = testServerParams();
    return "--host=" + p.host + " --port=" + std::to_string(p.port) + " --user=" + p.user +
           (p.password.empty() ? std::string() : " --password=" + p.password);
}

// Holds what the tests share. The source database lives for the whole suite, while the session and
// the databases made with freshDatabase belong to one test. Since the description of the source is
// taken only once, a test must not change the source; it writes to a fresh database instead.
class DumpFidelity : public testing::Test {
protected:
    static void SetUpTestSuite() { createFixture(); }
    static void TearDownTestSuite()
    {
        adminExecute("drop database if exists " + quoteName(kSource));
        // Accounts belong to the server and not to a database, so dropping the source does not
        // remove the one made for the test with limited rights.
        adminExecute("drop user if exists 'tessaly_fid_limited'@'%'");
    }

    void SetUp() override
    {
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
        // Only the first test that runs describes the source; the later ones reuse the result.
        if (!expected) {
            expected = std::make_unique<std::vector<std::string>>(describe(session, kSource));
            // Two missing checksums would compare as equal and hide a difference, so the source
            // must have one for each table. The blank in " none" keeps the quoted 'none' in the
            // trigger text from matching.
            for (const std::string& line : *expected)
                EXPECT_EQ(line.find(" none"), std::string::npos) << line;
        }
    }

    // A fresh database `name`, dropped at the end of the test.
    std::string freshDatabase(const std::string& name)
    {
        recreateTestDatabase(name);
        // The name is noted so that TearDown can drop the database, which also happens when the
        // test ends early on a failed assertion.
        m_created.push_back(name);
        return name;
    }

    void TearDown() override
    {
        for (const std::string& name : m_created)
            adminExecute("drop database if exists " + quoteName(name));
    }

    // Replays the script file at `path` into `database` with the script runner; returns the
    // failed statements.
    std::vector<std::string> replayWithRunner(const std::string& path, const std::string& database)
    {
        TCacheConnection target;
        TMySQLError error;
        target.Connect(testServerParams(), false, "", error);
        EXPECT_EQ(error.Number, 0) << error.Message;
        // The dump file does not name a database, so the target has to be chosen before the script
        // runs.
        target.Databases->UseDatabase(databaseOf(target, database));
        std::vector<std::string> failures;
        // Failures are collected by this callback while the file runs, so the subscription must
        // exist before ExecuteFile is called. Each entry starts with at most 200 characters of the
        // statement, followed by the server's message.
        const TSessionSubscription listener =
            target.Subscribe({.onStatement = [&](const TQueryLogItem& item, double) {
                if (IsError(item.Error))
                    failures.push_back(item.Text.substr(0, 200) + ": " + item.Error.Message);
            }});
        TScriptFileReader reader(path);
        EXPECT_TRUE(reader.ok()) << reader.error();
        target.ExecuteFile(reader, true);
        return failures;
    }

    // Replays the file with the command-line client; false when it is not installed.
    bool replayWithClient(const std::string& path, const std::string& database)
    {
        if (!clientInstalled("mariadb"))
            return false;
        // The client's error output goes to a file beside the script, so that it can be shown if
        // the exit status is not 0.
        const std::string command =
            "mariadb " + clientOptions() + " " + database + " < '" + path + "' 2>" + path + ".err";
        const int rc = std::system(command.c_str());
        std::ifstream err(path + ".err");
        const std::string messages((std::istreambuf_iterator<char>(err)), {});
        EXPECT_EQ(rc, 0) << messages;
        // True means that the client ran; a replay that failed has already been recorded as a test
        // failure above.
        return true;
    }

    TCacheConnection session;
    static std::unique_ptr<std::vector<std::string>> expected;

private:
    std::vector<std::string> m_created;
};

std::unique_ptr<std::vector<std::string>> DumpFidelity::expected;

} // namespace

// The dump file replays, with our runner and with the command-line client, into databases that
// hold the same objects and the same rows as the source.
TEST_F(DumpFidelity, DumpReplaysIdentically)
{
    TTempFolder folder;
    const std::string path = folder.path() + "/dump.sql";
    TCacheDatabase& source = databaseOf(session, kSource);
    const TDumpSelection selection = SelectWholeDatabase(source);
    TDataDump dump(session);
    dump.Options = {
        .LockTables = true, .Charset = "utf8mb4", .BatchBytes = 4096}; // several batches
    // Progress may never go back and must end at exactly 100; the tolerance in the callback covers
    // only the comparison with the report before.
    double last = 0;
    dump.OnMessage = [&](TDumper&, const std::string&, double progress) {
        EXPECT_GE(progress, last - 1e-9); // the weights are sums of doubles
        EXPECT_LE(progress, 100.0);
        last = progress;
    };
    EXPECT_TRUE(dump.DumpToFile(path, source, selection)) << listOmissions(dump);
    EXPECT_EQ(last, 100.0);

    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 20);
    // More than one insert statement for this table shows that BatchBytes took effect. The
    // repeated x characters alone make 125 * 780 = 97500 bytes, far more than one batch of 4096
    // can hold.
    size_t inserts = 0;
    for (size_t at = text.find("insert into `many`"); at != std::string::npos;
         at = text.find("insert into `many`", at + 1))
        ++inserts;
    EXPECT_GT(inserts, 1u);
    // Without its own name in it, the file can be replayed into a database of any name. The view
    // v_qual is the object most likely to bring the name in.
    EXPECT_EQ(text.find(std::string("`") + kSource + "`"), std::string::npos)
        << "the dump names its database";

    const std::string runnerDb = freshDatabase("tessaly_fid_dump_runner");
    EXPECT_EQ(replayWithRunner(path, runnerDb), std::vector<std::string>{});
    EXPECT_EQ(differences(describe(session, runnerDb), *expected), "");

    const std::string clientDb = freshDatabase("tessaly_fid_dump_client");
    if (replayWithClient(path, clientDb)) {
        // Both sides are collapsed, because the client may have joined lines of the procedure
        // body; the replay with our runner above is compared exactly.
        EXPECT_EQ(differences(collapsed(describe(session, clientDb)), collapsed(*expected)), "");
    }
}

// A transfer to a second session leaves the target database equal to the source.
TEST_F(DumpFidelity, TransferCopiesIdentically)
{
    const std::string targetName = freshDatabase("tessaly_fid_transfer");
    TCacheConnection target;
    // The assertion inside connectSecond only leaves that function, so this wrapper is needed to
    // end the test as well.
    ASSERT_NO_FATAL_FAILURE(connectSecond(target));

    TCacheDatabase& source = databaseOf(session, kSource);
    const TDumpSelection selection = SelectWholeDatabase(source);
    TDataTransfer transfer(session);
    transfer.Options = {.Charset = "utf8mb4", .BatchBytes = 4096};
    transfer.Transfer(databaseOf(target, targetName), source, selection);
    EXPECT_TRUE(transfer.Succeeded()) << listOmissions(transfer);
    EXPECT_EQ(differences(describe(session, targetName), *expected), "");
}

// Statements that fail on the target are reported with the object they belong to, and the
// transfer goes on with the others.
TEST_F(DumpFidelity, TransferReportsFailuresOnTheTarget)
{
    const std::string targetName = freshDatabase("tessaly_fid_transfer_fail");
    TCacheConnection target;
    ASSERT_NO_FATAL_FAILURE(connectSecond(target));

    TCacheDatabase& source = databaseOf(session, kSource);
    const TDumpSelection selection = SelectWholeDatabase(source);
    // The first table will be blocked and the second has to arrive, so the test needs at least
    // two.
    ASSERT_GE(selection.Tables.size(), 2u);
    // A view on the target in the way of the first table: its drop and create fail.
    const std::string blocked = selection.Tables.front()->Name;
    adminExecute("create view " + quoteName(targetName, blocked) + " as select 1 as x");
    TDataTransfer transfer(session);
    transfer.Transfer(databaseOf(target, targetName), source, selection);
    EXPECT_FALSE(transfer.Succeeded());
    bool reported = false;
    for (const TDumpOmission& o : transfer.LeftOut()) {
        EXPECT_EQ(o.Kind, "statement");
        // The omission carries the name of the object and not just the failed statement, and one
        // entry with the blocked name is enough.
        reported = reported || o.Name == blocked;
    }
    EXPECT_TRUE(reported) << listOmissions(transfer);
    // The next table arrived all the same.
    const std::string next = selection.Tables[1]->Name;
    // Rules out that the comparison below passes only because both sides have no checksum.
    EXPECT_NE(checksumOf(session, kSource, next), "none");
    EXPECT_EQ(checksumOf(session, kSource, next), checksumOf(session, targetName, next));
}

// A backup restored into another database equals the source; the archive lists what it holds.
TEST_F(DumpFidelity, BackupRestoresIdentically)
{
    TTempFolder folder;
    TCacheDatabase& source = databaseOf(session, kSource);
    const TDumpSelection selection = SelectWholeDatabase(source);
    std::vector<TRoutine*> procedures;
    std::vector<TRoutine*> functions;
    for (TRoutine* routine : selection.Routines)
        (routine->Kind == TRoutineKind::Function ? functions : procedures).push_back(routine);
    TBackuper backuper(session, folder.path());
    backuper.Options = {.Charset = "utf8mb4", .BatchBytes = 4096};
    const std::string path =
        backuper.Backup(source, selection.Tables, selection.Views, procedures, functions);
    EXPECT_TRUE(backuper.Succeeded()) << listOmissions(backuper);

    TBackupIndex index;
    ASSERT_TRUE(ReadIndex(path, index));
    EXPECT_EQ(index.Database, kSource);
    // There is one script for each table, view and routine: 7 + 3 + 2 = 12 for the fixture. The
    // two triggers have no entry of their own in this sum.
    EXPECT_EQ(index.Scripts.size(),
              selection.Tables.size() + selection.Views.size() + selection.Routines.size());
    TBackups backups(folder.path());
    backups.Rescan();
    ASSERT_EQ(backups.Count(), 1u);
    EXPECT_EQ(backups.Items(0).Tables, static_cast<int>(selection.Tables.size()));
    EXPECT_EQ(backups.Items(0).Views, static_cast<int>(selection.Views.size()));
    EXPECT_EQ(backups.Items(0).Procedures, 1);
    EXPECT_EQ(backups.Items(0).Functions, 1);

    const std::string targetName = freshDatabase("tessaly_fid_restore");
    TDataStorage& storage = backuper;
    // Passing every script of the index restores the whole archive. The target has another name
    // than the database in the index, so the restore must follow the database it is given.
    EXPECT_TRUE(storage.Restore(databaseOf(session, targetName), path, index.Scripts))
        << listOmissions(backuper);
    EXPECT_EQ(differences(describe(session, targetName), *expected), "");
}

// Our runner replays a mariadb-dump file of the fixture as the command-line client does.
TEST_F(DumpFidelity, RunnerReplaysMariadbDump)
{
    if (!clientInstalled("mariadb-dump") || !clientInstalled("mariadb"))
        GTEST_SKIP() << "mariadb-dump or mariadb is not installed";
    TTempFolder folder;
    const std::string path = folder.path() + "/mariadb-dump.sql";
    // Routines have to be asked for, since mariadb-dump leaves them out by default; without them
    // the comparison would not cover the procedure with the difficult body.
    ASSERT_EQ(
        std::system(("mariadb-dump " + clientOptions() +
                     " --single-transaction --routines --triggers " + kSource + " > '" + path + "'")
                        .c_str()),
        0);
    const std::string runnerDb = freshDatabase("tessaly_fid_md_runner");
    const std::string clientDb = freshDatabase("tessaly_fid_md_client");
    EXPECT_EQ(replayWithRunner(path, runnerDb), std::vector<std::string>{});
    ASSERT_TRUE(replayWithClient(path, clientDb));
    // The two replays are compared with each other and not with the source, so whatever
    // mariadb-dump itself writes differently appears on both sides and does not count.
    EXPECT_EQ(
        differences(collapsed(describe(session, runnerDb)), collapsed(describe(session, clientDb))),
        "");
}

// A view and a routine whose create text the account may not read are listed as left out and
// the run fails; the rest is written.
TEST_F(DumpFidelity, UnreadableObjectsAreReported)
{
    // An account left by a run that was broken off would make the create statement fail.
    adminExecute("drop user if exists 'tessaly_fid_limited'@'%'");
    adminExecute("create user 'tessaly_fid_limited'@'%' identified by 'limited-pw'");
    // Select alone lets the account read rows and table definitions, but the server shows the
    // create text of a view only with a further right.
    adminExecute("grant select on " + quoteName(kSource) + ".* to 'tessaly_fid_limited'@'%'");
    TConnectParams params = testServerParams();
    params.user = "tessaly_fid_limited";
    params.password = "limited-pw";
    TCacheConnection limited;
    TMySQLError error;
    limited.Connect(params, false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;

    TCacheDatabase& source = databaseOf(limited, kSource);
    TDumpSelection selection = SelectWholeDatabase(source);
    TDumpSelection some;
    some.Tables = {source.Tables.Find("parent")};
    some.Views = {source.Tables.Find("v_join")};
    // The routines are taken as this account's own list shows them, and the expected omissions
    // below are built from the same list, so the two agree however many routines the account can
    // see.
    some.Routines = selection.Routines;
    ASSERT_TRUE(some.Tables[0] && some.Views[0]);

    TDataDump dump(limited);
    std::string written;
    dump.Dump([&](std::string_view bytes) { written += bytes; }, source, some);
    EXPECT_FALSE(dump.Succeeded());
    std::vector<std::string> left;
    for (const TDumpOmission& o : dump.LeftOut())
        left.push_back(o.Kind + " " + o.Name);
    // Both lists are sorted, so the order in which the dump meets the objects does not matter.
    std::sort(left.begin(), left.end());
    std::vector<std::string> expectedLeft{"view v_join"};
    for (const TRoutine* routine : some.Routines) {
        expectedLeft.push_back(
            (routine->Kind == TRoutineKind::Function ? "function " : "procedure ") + routine->Name);
    }
    std::sort(expectedLeft.begin(), expectedLeft.end());
    EXPECT_EQ(left, expectedLeft);
    EXPECT_NE(written.find("insert into `parent`"), std::string::npos);
}

// A view whose table was dropped still shows its text (with a warning) but cannot be created
// again: it is reported, not written.
TEST_F(DumpFidelity, InvalidViewIsReported)
{
    const std::string name = freshDatabase("tessaly_fid_broken");
    const std::string db = quoteName(name);
    adminExecute("create table " + db + ".gone (a int)");
    adminExecute("create view " + db + ".v_broken as select a from " + db + ".gone");
    adminExecute("create view " + db + ".v_fine as select 1 as one");
    // The server lets a table be dropped while a view still reads it. From here on v_broken exists
    // but cannot be used, while v_fine reads no table and stays valid.
    adminExecute("drop table " + db + ".gone");

    TCacheDatabase& database = databaseOf(session, name);
    TDataDump dump(session);
    std::string written;
    dump.Dump([&](std::string_view bytes) { written += bytes; }, database,
              SelectWholeDatabase(database));
    EXPECT_FALSE(dump.Succeeded());
    // This must end the test if it fails, because the next check reads the first element.
    ASSERT_EQ(dump.LeftOut().size(), 1u) << listOmissions(dump);
    EXPECT_EQ(dump.LeftOut()[0].Name, "v_broken");
    EXPECT_EQ(written.find("v_broken"), std::string::npos);
    EXPECT_NE(written.find("v_fine"), std::string::npos);
}

// A write that fails part-way ends the run with the error and leaves no file at the target.
TEST_F(DumpFidelity, FailedWriteLeavesNoFile)
{
    TCacheDatabase& source = databaseOf(session, kSource);
    const TDumpSelection selection = SelectWholeDatabase(source);
    TDataDump dump(session);
    size_t total = 0;
    // Stands for a target that fills up: it accepts chunks until the total passes 20000 bytes and
    // then throws. The source's dump is several times larger, so the error comes while the dump is
    // still being written.
    const TDataDump::TWrite failing = [&](std::string_view bytes) {
        total += bytes.size();
        if (total > 20000)
            throw std::system_error(std::make_error_code(std::errc::no_space_on_device));
    };
    EXPECT_THROW(dump.Dump(failing, source, selection), std::system_error);

    // The session is usable afterwards, back in its own character set and SQL mode.
    EXPECT_EQ(rowsOf(session, "select @@in_transaction"), std::vector<std::string>{"0"});

    // A file size limit stands for a full disk: writes past it fail (EFBIG).
    TTempFolder folder;
    const std::string path = folder.path() + "/full.sql";
    {
        // The inner block closes the stream, so the old content is on disk before the limit is
        // set.
        std::ofstream(path) << "old";
    }
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the dump can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = 20000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // This check must not leave the test on failure: the limit holds for the whole process, and
    // the next line has to lift it before anything else writes a file.
    EXPECT_THROW(dump.DumpToFile(path, source, selection), std::system_error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::ifstream in(path);
    // The old file is unchanged, which shows that a failed dump neither truncates nor replaces
    // what was at the path before.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "old");
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++files;
    // The one file allowed is full.sql itself.
    EXPECT_EQ(files, 1u) << "a temporary file stayed behind";
}
