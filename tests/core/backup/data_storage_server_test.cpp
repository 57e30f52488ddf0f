/*
 * Checks backup and restore end to end against a live test server. Each test prepares a database
 * or an archive, restores it through a TBackuper, and then asks the server for rows, checksums or
 * tables instead of relying on the return value alone. Databases are created outside the tested
 * session, so the helper that looks one up reloads the session's cached lists before it hands out
 * a reference. The index is read before a restore because its script list selects what is
 * restored.
 */
#include "core/backup/backups.h"
#include "core/backup/data_storage.h"
#include "core/backup/zip_reader.h"
#include "core/backup/zip_writer.h"
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/routines.h"
#include "core/cache/sql_names.h"
#include "core/db/my_query.h"
#include "tests/core/shell/temp_folder.h"
#include "tests/core/support/test_server.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kSource = "tessaly_backup_a";
constexpr const char* kTarget = "tessaly_backup_b";

// The second column of the result holds the checksum; the first names the table and would differ
// between two databases. With "extended" the server reads the table row by row, so the value
// reflects the stored rows. A query that does not return exactly one row gives "none".
std::string checksum(TCacheConnection& session, const std::string& table)
{
    TQueryResult result;
    session.OpenQuery("checksum table " + table + " extended", result);
    return result.DataSet && result.DataSet->recordCount() == 1
               ? std::string(result.DataSet->value(1))
               : "none";
}

// The list is reset and loaded again on each call. After a further call on the same session, the
// tests no longer use an earlier reference, nor table or routine pointers found through it, since
// the reset may have replaced them.
TCacheDatabase& database(TCacheConnection& session, const char* name)
{
    session.Databases->Reset();
    session.Databases->Load();
    TCacheDatabase* db = session.Databases->Find(name);
    // GoogleTest's ASSERT macros work only in functions that return void, so a missing database is
    // thrown; the exception is reported as a failure of the running test.
    if (!db)
        throw std::runtime_error(std::string("no database ") + name);
    db->Tables.Load(false);
    session.Databases->LoadRoutines();
    return *db;
}

} // namespace

// A table of about 2.5 MB of text is stored in three numbered parts, restoring replays them in
// order into the database the restore runs on, and the index lists what was selected.
TEST(BackupServer, LargeTableInPartsRestoresIntoAnotherDatabase)
{
    recreateTestDatabase(kSource);
    recreateTestDatabase(kTarget);
    const std::string db = quoteName(kSource);
    adminExecute("create table " + db + ".big (id int primary key, s varchar(1000)) engine=InnoDB");
    // MariaDB's sequence table supplies the ids 1 to 2500, and each row repeats one letter 1000
    // times, 2,500,000 characters in all. The letter cycles with the id: 1 gives char(66), "B",
    // and 26 gives char(65), "A".
    adminExecute("insert into " + db + ".big select seq, repeat(char(65 + seq % 26), 1000) from " +
                 db + ".seq_1_to_2500");
    adminExecute("create table " + db + ".small (id int) engine=MyISAM");
    adminExecute("create procedure " + db + ".p() begin select 1; end");

    TCacheConnection session;
    TMySQLError error;
    session.Connect(testServerParams(), false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    TCacheDatabase& source = database(session, kSource);
    std::vector<TCacheTable*> tables{source.Tables.Find("big"), source.Tables.Find("small")};
    std::vector<TRoutine*> procedures{source.Routines.Find("p", TRoutineKind::Procedure)};
    ASSERT_TRUE(tables[0] && tables[1] && procedures[0]);

    TTempFolder folder;
    TBackuper backuper(session, folder.path());
    std::vector<std::string> messages;
    backuper.OnMessage = [&](TDumper&, const std::string& text, double progress) {
        EXPECT_LE(progress, 100.0);
        messages.push_back(text);
    };
    const std::string path = backuper.Backup(source, tables, {}, procedures, {});
    EXPECT_TRUE(backuper.Succeeded());

    std::string zipError;
    const auto zip = TZipReader::Open(path, zipError);
    ASSERT_TRUE(zip) << zipError;
    const std::vector<std::string> names = zip->Names();
    // The comparison covers the order as well as the names: initialization first, then the index,
    // then the scripts, finalization last. The split table carries part numbers counted from 0;
    // the small one has none.
    const std::vector<std::string> expected{
        "__initialization.sql", "index.xml",       "table.big.0.sql", "table.big.1.sql",
        "table.big.2.sql",      "table.small.sql", "procedure.p.sql", "__finalization.sql"};
    EXPECT_EQ(names, expected);

    TBackupIndex index;
    ASSERT_TRUE(ReadIndex(path, index));
    EXPECT_EQ(index.Database, kSource);
    // The index counts objects, not entries: big, small and p make three scripts although big
    // takes three entries by itself.
    ASSERT_EQ(index.Scripts.size(), 3u);
    EXPECT_EQ(index.Scripts[2].Group, "procedure");

    TCacheDatabase& target = database(session, kTarget);
    messages.clear();
    EXPECT_TRUE(backuper.Restore(target, path, index.Scripts));
    for (const auto& o : backuper.LeftOut())
        ADD_FAILURE() << o.Kind << " " << o.Name << ": " << o.Reason;
    EXPECT_EQ(checksum(session, quoteName(kSource, "big")),
              checksum(session, quoteName(kTarget, "big")));
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find(" sec)"), std::string::npos);
    // The rows switched autocommit off while they ran; the session has it back.
    TQueryResult autocommit;
    session.OpenQuery("select @@autocommit", autocommit);
    ASSERT_TRUE(autocommit.DataSet);
    EXPECT_EQ(autocommit.DataSet->asInteger("@@autocommit"), 1);
    TQueryResult result;
    session.OpenQuery("show procedure status where db = '" + std::string(kTarget) + "'", result);
    EXPECT_EQ(result.DataSet ? result.DataSet->recordCount() : 0u, 1u);

    adminExecute("drop database " + quoteName(kSource));
    adminExecute("drop database " + quoteName(kTarget));
}

// Entries are streamed through the splitter: an entry far larger than the limit restores when its
// statements are short (on one session and on several: the parallel sessions leave it to the
// streaming run), while one statement longer than the limit is refused and listed, and the other
// entries still run. The backups list still reads the archive.
TEST(BackupServer, LargeEntriesStreamAndOverlongStatementsAreLeftOut)
{
    TTempFolder folder;
    const std::string path = folder / "large.zip";
    {
        // Each insert takes at most 33 bytes, while 150000 of them come to about 4.8 MB. The entry
        // is thus far above the limit of 1048576 bytes set below, and its statements are far under
        // it.
        std::string rows = "create table big (id int);\n";
        for (int i = 0; i < 150000; ++i)
            rows += "insert into big values (" + std::to_string(i) + ");\n";
        TZipWriter zip(path);
        zip.AddEntry("index.xml", "<vantorel_backup_index><database>x</database><scripts>"
                                  "<script group=\"table\"><name>big</name><name>long</name>"
                                  "<name>small</name></script></scripts></vantorel_backup_index>");
        zip.AddEntry("table.big.sql", rows);
        // The insert alone holds 3 << 20 = 3145728 characters of text, three times the limit. The
        // drop comes first because this script is restored a second time into the same database,
        // where the first attempt may have created the table.
        zip.AddEntry("table.long.sql", "drop table if exists long_one;\ncreate table long_one (t "
                                       "longtext);\ninsert into long_one values ('" +
                                           std::string(3 << 20, 'x') + "');\n");
        zip.AddEntry("table.small.sql", "create table small (id int);\n");
        zip.Close();
    }
    TBackups backups(folder.path());
    backups.Rescan();
    ASSERT_EQ(backups.Count(), 1u);
    EXPECT_EQ(backups.Items(0).Tables, 3);

    TCacheConnection session;
    TMySQLError error;
    session.Connect(testServerParams(), false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    TBackupIndex index;
    ASSERT_TRUE(ReadIndex(path, index));
    for (const unsigned jobs : {1u, 2u}) {
        SCOPED_TRACE(jobs);
        // The scripts of big and small create their tables without a drop, so each pass needs a
        // fresh target.
        recreateTestDatabase(kTarget);
        TBackuper backuper(session, folder.path());
        backuper.Options.Jobs = jobs;
        backuper.MaxEntryBytes = uint64_t(1) << 20;
        EXPECT_FALSE(backuper.Restore(database(session, kTarget), path, index.Scripts));
        ASSERT_EQ(backuper.LeftOut().size(), 1u);
        const TDumpOmission& left = backuper.LeftOut()[0];
        EXPECT_EQ(left.Name, "table.long.sql");
        EXPECT_NE(left.Reason.find("longer than 1048576 bytes"), std::string::npos) << left.Reason;
        TQueryResult count;
        session.OpenQuery("select count(*) as n from " + quoteName(kTarget) + ".big", count);
        ASSERT_TRUE(count.DataSet);
        EXPECT_EQ(count.DataSet->asInteger("n"), 150000);
        TCacheDatabase& target = database(session, kTarget);
        // The index lists small after long, so finding it shows that the refusal did not end the
        // restore.
        EXPECT_NE(target.Tables.Find("small"), nullptr);

        // Within the session's own limit (twice max_allowed_packet) the long statement runs.
        backuper.MaxEntryBytes = 0;
        // Selecting long alone keeps the scripts of big and small from running again over tables
        // that already exist. The server has to accept a packet of a little over 3 MiB for this
        // insert.
        EXPECT_TRUE(backuper.Restore(database(session, kTarget), path, {{"table", "long"}}));
        for (const auto& o : backuper.LeftOut())
            ADD_FAILURE() << o.Kind << " " << o.Name << ": " << o.Reason;
        EXPECT_NE(database(session, kTarget).Tables.Find("long_one"), nullptr);
    }
    adminExecute("drop database " + quoteName(kTarget));
}

namespace {

// How a protected profile meets a restore over a database that changed since its backup.
struct ProtectedRestoreCase {
    const char* name;
    bool readOnly;
    bool production;
    bool answer; // of the production question
    unsigned jobs;
    bool restored; // the restore succeeds and the rows of the backup are back
    int questions; // how often the production question is asked
};

class ProtectedRestoreServer : public testing::TestWithParam<ProtectedRestoreCase> {};

} // namespace

// A read-only profile refuses the whole restore and a production profile asks one question
// that names the server, the database and what is replaced, on one session and on several: a
// refusal or a No changes nothing and the restore fails; a Yes is not asked again per statement.
TEST_P(ProtectedRestoreServer, AsksOnceOrRefusesAsAWhole)
{
    const ProtectedRestoreCase& c = GetParam();
    recreateTestDatabase(kSource);
    const std::string db = quoteName(kSource);
    adminExecute("create table " + db + ".t (id int primary key) engine=InnoDB");
    adminExecute("create table " + db + ".u (id int primary key) engine=InnoDB");
    adminExecute("insert into " + db + ".t values (1), (2)");

    TTempFolder folder;
    std::string path;
    {
        TCacheConnection plain;
        TMySQLError error;
        plain.Connect(testServerParams(), false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
        TCacheDatabase& source = database(plain, kSource);
        TBackuper backuper(plain, folder.path());
        path =
            backuper.Backup(source, {source.Tables.Find("t"), source.Tables.Find("u")}, {}, {}, {});
        ASSERT_TRUE(backuper.Succeeded());
    }
    // This row is not in the backup, so the final count tells the outcomes apart: 2 when the
    // restore ran, 3 when nothing was touched.
    adminExecute("insert into " + db + ".t values (3)");

    TConnectParams params = testServerParams();
    params.readOnly = c.readOnly;
    params.production = c.production;
    int questions = 0;
    std::string question;
    // The handler is set before the session connects with these parameters. It collects the text
    // of all questions, so a failure shows what was asked; the variables it captures are declared
    // before the session and outlive it.
    params.confirmation->set([&](const std::vector<std::string>& lines) {
        ++questions;
        for (const std::string& line : lines)
            question += line + "\n";
        return c.answer;
    });
    TCacheConnection session;
    TMySQLError error;
    session.Connect(params, false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    TBackupIndex index;
    ASSERT_TRUE(ReadIndex(path, index));
    TBackuper backuper(session, folder.path());
    backuper.Options.Jobs = c.jobs;
    EXPECT_EQ(backuper.Restore(database(session, kSource), path, index.Scripts), c.restored);
    EXPECT_EQ(backuper.LeftOut().empty(), c.restored);
    EXPECT_EQ(questions, c.questions) << question;
    if (c.questions > 0) {
        EXPECT_NE(question.find(kSource), std::string::npos) << question;
        EXPECT_NE(question.find(std::to_string(params.port)), std::string::npos) << question;
        EXPECT_NE(question.find("t, u"), std::string::npos) << question;
    }
    TQueryResult count;
    // The rows are counted through a separate session with the plain parameters, so the check does
    // not depend on the profile under test.
    TCacheConnection admin;
    admin.Connect(testServerParams(), false, "", error);
    admin.OpenQuery("select count(*) as n from " + db + ".t", count);
    ASSERT_TRUE(count.DataSet);
    EXPECT_EQ(count.DataSet->asInteger("n"), c.restored ? 2 : 3);
    adminExecute("drop database " + db);
}

// Each outcome runs with one job and with two, and both must ask equally often. The read-only
// cases expect 0 questions, so their answer is not used; the production cases expect exactly one,
// whichever way it is answered.
INSTANTIATE_TEST_SUITE_P(
    Profiles, ProtectedRestoreServer,
    testing::Values(ProtectedRestoreCase{"ReadOnly", true, false, false, 1, false, 0},
                    ProtectedRestoreCase{"ReadOnlyJobs", true, false, false, 2, false, 0},
                    ProtectedRestoreCase{"ProductionNo", false, true, false, 1, false, 1},
                    ProtectedRestoreCase{"ProductionNoJobs", false, true, false, 2, false, 1},
                    ProtectedRestoreCase{"ProductionYes", false, true, true, 1, true, 1},
                    ProtectedRestoreCase{"ProductionYesJobs", false, true, true, 2, true, 1}),
    [](const testing::TestParamInfo<ProtectedRestoreCase>& info) {
        return std::string(info.param.name);
    });
