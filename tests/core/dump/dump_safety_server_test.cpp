/*
 * Provokes trouble in the middle of a dump, backup, transfer or restore on a live server and
 * checks what is left in the folder and in the databases. The fixture DumpSafety holds a source
 * large enough to be interrupted, and its run() drives one of the four engines and keeps the
 * outcome in members, so one test body serves several engines. Hooks set before a run cancel it or
 * kill its connection from inside a progress message. Results are read back over separate
 * connections, so the state of the session under test does not colour them.
 */
#include "core/backup/backups.h"
#include "core/backup/data_storage.h"
#include "core/backup/zip_reader.h"
#include "core/backup/zip_writer.h"
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/routines.h"
#include "core/cache/second_session.h"
#include "core/cache/sql_names.h"
#include "core/db/my_query.h"
#include "core/dump/data_dump.h"
#include "core/dump/data_transfer.h"
#include "core/shell/cancel.h"
#include "tests/core/shell/temp_folder.h"
#include "tests/core/support/test_server.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

// What keeps data safe in a dump, transfer, backup or restore: a cancel leaves nothing behind,
// nothing runs in another database than the chosen one, a transfer never runs onto its source,
// an incomplete output never takes the requested name, TIMESTAMP values keep their instant and
// archive entries never share a name.

namespace {

constexpr const char* kSource = "tessaly_safe_src";

// A failed connect is recorded as a test failure, yet the session is still returned, so the caller
// goes on with one that is not connected.
std::unique_ptr<TCacheConnection> connectTo(const TConnectParams& params)
{
    auto session = std::make_unique<TCacheConnection>();
    TMySQLError error;
    session->Connect(params, false, "", error);
    EXPECT_EQ(error.Number, 0) << error.Message;
    return session;
}

std::unique_ptr<TCacheConnection> connect()
{
    return connectTo(testServerParams());
}

// The first column of every row of `sql` on a fresh root connection, NULL as "\N".
std::vector<std::string> column(const std::string& sql)
{
    // The new connection has no transaction and no chosen database of its own, so it sees what is
    // committed, whatever the tested sessions have open. The SQL therefore has to name its
    // database.
    TCacheConnection session;
    TMySQLError error;
    session.Connect(testServerParams(), false, "", error);
    EXPECT_EQ(error.Number, 0) << error.Message;
    TQueryResult result;
    session.OpenQuery(sql, result);
    EXPECT_EQ(result.LogItem.Error.Number, 0) << result.LogItem.Error.Message << " in " << sql;
    std::vector<std::string> out;
    if (!result.DataSet)
        return out;
    for (result.DataSet->first(); !result.DataSet->eof(); result.DataSet->next())
        out.push_back(result.DataSet->isNull(0) ? "\\N" : std::string(result.DataSet->value(0)));
    return out;
}

// Takes the second column, since the first is the qualified table name, which would differ between
// a source and its copy. Without exactly one row the result is "none".
std::string checksum(const std::string& database, const std::string& table)
{
    TCacheConnection session;
    TMySQLError error;
    session.Connect(testServerParams(), false, "", error);
    TQueryResult result;
    session.OpenQuery("checksum table " + quoteName(database, table) + " extended", result);
    return result.DataSet && result.DataSet->recordCount() == 1
               ? std::string(result.DataSet->value(1))
               : "none";
}

// Reads the list of the session anew, so databases created since the last load are found.
// References obtained earlier from the same session belong to the old list, so finish with them
// before calling this again. It returns a reference, hence the exception when the name is missing.
TCacheDatabase& databaseOf(TCacheConnection& session, const std::string& name)
{
    session.Databases->Reset();
    session.Databases->Load();
    TCacheDatabase* db = session.Databases->Find(name);
    if (!db)
        throw std::runtime_error("no database " + name);
    return *db;
}

// Sorted, because a directory is iterated in no particular order. A folder that does not exist
// makes the iterator throw, so a caller expecting an empty list also checks that the folder is
// there.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Text for failure messages, one line per omission; "(lost)" marks those where data is missing
// rather than left out.
std::string listOmissions(const TDumper& dumper)
{
    std::string out;
    for (const TDumpOmission& o : dumper.LeftOut())
        out += o.Kind + " " + o.Name + ": " + o.Reason + (o.Lost ? " (lost)" : "") + "\n";
    return out;
}

// Binary mode keeps the line ends as they were written. A file that cannot be opened gives an
// empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A message test that is true from the 20th message about a table piece on (those carry a
// percentage). With pieces of 4 KB that is inside the rows of the big table, whatever the order
// of the tables: the small one gives four pieces at most.
std::function<bool(const std::string&)> insideBigRows()
{
    // Copying a std::function copies its captures, so the counter is shared through a pointer;
    // otherwise each copy would count from zero on its own.
    auto pieces = std::make_shared<int>(0);
    return [pieces](const std::string& text) {
        if (text.find('%') != std::string::npos)
            ++*pieces;
        // Stays true once 20 is reached, also for messages without a percentage, so a caller that
        // wants to act once needs a flag of its own.
        return *pieces >= 20;
    };
}

enum class TEngine { DumpFile, Backup, Transfer, Restore };

// GoogleTest builds the test names from this, and they may hold just letters, digits and
// underscores. The last return is there for values outside the enumeration.
std::string engineName(const testing::TestParamInfo<TEngine>& info)
{
    switch (info.param) {
    case TEngine::DumpFile:
        return "DumpFile";
    case TEngine::Backup:
        return "Backup";
    case TEngine::Transfer:
        return "Transfer";
    case TEngine::Restore:
        return "Restore";
    }
    return "?";
}

// The source database: `big` (about 20 MB, far more than a socket holds, so a kill or a cancel
// lands while its rows stream) and `small`.
class DumpSafety : public testing::Test {
protected:
    // GoogleTest calls this once for each suite derived from the fixture, so each of them starts
    // with a source built anew.
    static void SetUpTestSuite()
    {
        recreateTestDatabase(kSource);
        const std::string db = quoteName(kSource);
        adminExecute("create table " + db +
                     ".big (id int primary key, s varchar(1000)) engine=InnoDB");
        // 20000 rows of 1000 characters each give the 20 MB.
        adminExecute("insert into " + db + ".big select seq, repeat(char(65 + seq % 26), 1000)" +
                     " from " + db + ".seq_1_to_20000");
        adminExecute("create table " + db + ".small (id int primary key) engine=InnoDB");
        adminExecute("insert into " + db + ".small values (1), (2)");
    }
    static void TearDownTestSuite()
    {
        adminExecute("drop database if exists " + quoteName(kSource));
    }

    // Runs after a failed assertion too, so the databases a test made do not stay on the server.
    // The "if exists" covers those the test dropped itself and names listed twice.
    void TearDown() override
    {
        for (const std::string& name : m_created)
            adminExecute("drop database if exists " + quoteName(name));
    }

    // Creates the database empty and notes it for TearDown.
    std::string freshDatabase(const std::string& name)
    {
        recreateTestDatabase(name);
        m_created.push_back(name);
        return name;
    }

    // Runs `engine` on the whole source database (the restore: of a backup of it made first),
    // the text in `folder`, with `setup` applied to the engine before the run.
    void run(TEngine engine, TCacheConnection& session, const std::string& folder,
             const std::function<void(TDumper&)>& setup)
    {
        // The selection points into this session's database list, so the list must not be read
        // again until the engine has finished with the source.
        TCacheDatabase& source = databaseOf(session, kSource);
        const TDumpSelection selection = SelectWholeDatabase(source);
        switch (engine) {
        case TEngine::DumpFile: {
            TDataDump dump(session);
            // The hook gets the common base class, which lets one setup serve the four engines. It
            // has to come before the run, as the options and messages are used during it.
            setup(dump);
            dump.DumpToFile(folder + "/m.sql", source, selection);
            // The engine ends with this block, so its results are copied into the members. When
            // the run throws, these lines are skipped and the members keep their earlier values.
            m_last = dump.LeftOut();
            m_output = dump.OutputPath();
            m_complete = dump.Complete();
            return;
        }
        case TEngine::Backup: {
            TBackuper backuper(session, folder);
            setup(backuper);
            m_output = backuper.Backup(source, selection.Tables, {}, {}, {});
            m_last = backuper.LeftOut();
            m_complete = backuper.Complete();
            return;
        }
        case TEngine::Transfer: {
            const std::string target = freshDatabase("tessaly_safe_copy");
            // The target is looked up on a second connection, so reading that list anew leaves
            // `source` and `selection` of the first session untouched.
            const auto second = connect();
            TDataTransfer transfer(session);
            setup(transfer);
            transfer.Transfer(databaseOf(*second, target), source, selection);
            m_last = transfer.LeftOut();
            m_complete = transfer.Complete();
            return;
        }
        case TEngine::Restore: {
            // The archive lies in a folder of its own, so `folder` shows just what the restore
            // leaves there. It has to live until the restore below is done.
            TTempFolder archives;
            // This backup runs without `setup`; a cancel or kill meant for the restore would
            // otherwise hit it first.
            TBackuper backuper(session, archives.path());
            const std::string path = backuper.Backup(source, selection.Tables, {}, {}, {});
            TBackupIndex index;
            ASSERT_TRUE(ReadIndex(path, index));
            const std::string target = freshDatabase("tessaly_safe_copy");
            TBackuper restorer(session, folder);
            setup(restorer);
            // Looking up the target reads the session's list again. That is fine here, because
            // `source` and `selection` were last used for the backup above.
            restorer.Restore(databaseOf(session, target), path, index.Scripts);
            m_last = restorer.LeftOut();
            m_complete = restorer.Complete();
            return;
        }
        }
    }

    std::vector<TDumpOmission> m_last;
    // Set by the dump and the backup, the two engines that write a file; it stays empty for the
    // others.
    std::string m_output;
    // Starts as true, so a false seen by a test was reported by an engine.
    bool m_complete = true;

private:
    std::vector<std::string> m_created;
};

// The parameter pairs an engine with a number of jobs; four engines and two job counts make eight
// tests.
class DumpCancel : public DumpSafety,
                   public testing::WithParamInterface<std::tuple<TEngine, unsigned>> {};

// A cancel while the rows of the big table stream stops the run at once (the server stops
// sending them), throws TCancelled, leaves no file behind and the session usable; with two
// jobs every further session stops too.
TEST_P(DumpCancel, StopsAndLeavesNothing)
{
    const auto [kind, jobs] = GetParam();
    TTempFolder folder;
    const auto session = connect();
    TCancelToken cancel;
    const auto insideRows = insideBigRows();
    EXPECT_THROW(run(kind, *session, folder.path(),
                     [&](TDumper& engine) {
                         // Small pieces bring the 20th message early: 20 pieces of 4 KB are about
                         // 80 KB of the 20 MB, so nearly the whole table is still to come when the
                         // cancel arrives.
                         engine.Options.BatchBytes = 4096;
                         // The engine gets a pointer, so the token is declared outside the run and
                         // outlives the engine.
                         engine.Options.Cancel = &cancel;
                         engine.Options.Jobs = jobs;
                         engine.OnMessage = [&](TDumper&, const std::string& text, double) {
                             // Inside the rows of the big table; the restore at its first
                             // message.
                             if (kind == TEngine::Restore || insideRows(text))
                                 cancel.Cancel();
                         };
                     }),
                 TCancelled);
    // Checked by listing the folder, so a leftover under the marked name would show up as well as
    // one under the requested name.
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{});
    TQueryResult result;
    // An answer on the same session shows that the connection survived the cancel, and 0 shows
    // that the transaction it read in was ended.
    session->OpenQuery("select @@in_transaction, 1", result);
    ASSERT_TRUE(result.DataSet && result.DataSet->recordCount() == 1);
    EXPECT_EQ(result.DataSet->value(0), "0");
}

INSTANTIATE_TEST_SUITE_P(Engines, DumpCancel,
                         testing::Combine(testing::Values(TEngine::DumpFile, TEngine::Backup,
                                                          TEngine::Transfer, TEngine::Restore),
                                          testing::Values(1u, 2u)),
                         [](const testing::TestParamInfo<std::tuple<TEngine, unsigned>>& info) {
                             // Wraps the engine of the pair in a parameter info of its own so that
                             // engineName can be reused, which gives names such as BackupJobs2.
                             return engineName({std::get<0>(info.param), info.index}) + "Jobs" +
                                    std::to_string(std::get<1>(info.param));
                         });

class DumpLostRows : public DumpSafety, public testing::WithParamInterface<TEngine> {};

// The reading connection killed while the big table's rows stream: the rows are lost, so the
// output keeps the name that says it is incomplete, even when the run was told to keep going.
TEST_P(DumpLostRows, OutputIsNeverPublished)
{
    TTempFolder folder;
    const auto session = connect();
    // Messages may go on after the kill, and insideRows stays true, so the flag keeps the kill to
    // one.
    bool killed = false;
    const auto insideRows = insideBigRows();
    run(GetParam(), *session, folder.path(), [&](TDumper& engine) {
        engine.Options.BatchBytes = 4096;
        engine.Options.KeepGoing = true;
        engine.OnMessage = [&](TDumper&, const std::string& text, double) {
            if (!killed && insideRows(text)) {
                killed = true;
                // The kill comes from the admin connection while the reading session is busy. The
                // thread id is asked for at that moment, so it is the id of the connection then in
                // use.
                adminExecute("kill " + std::to_string(session->Connection->threadId()));
            }
        };
    });
    // Without a kill the checks below would judge an undisturbed run, so the test stops here.
    ASSERT_TRUE(killed);
    std::string left;
    for (const TDumpOmission& o : m_last)
        left += o.Kind + " " + o.Name + ": " + o.Reason + "\n";
    SCOPED_TRACE(left);
    EXPECT_FALSE(m_complete);
    bool lostRows = false;
    // One entry has to carry the kind, the name and the lost mark together. Others may stand
    // beside it, since the run was told to keep going.
    for (const TDumpOmission& o : m_last)
        lostRows = lostRows || (o.Kind == "rows" && o.Name == "big" && o.Lost);
    EXPECT_TRUE(lostRows);
    const std::vector<std::string> files = filesIn(folder.path());
    // Fatal, because files[0] is read next.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(folder.path() + "/" + files[0], m_output);
    EXPECT_TRUE(m_output.ends_with(TDumper::kIncompleteSuffix)) << m_output;
    // The file is in the folder, yet the list of backups has to ignore it, so an incomplete
    // archive is not offered as one that can be restored.
    TBackups backups(folder.path());
    backups.Rescan();
    EXPECT_EQ(backups.Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Outputs, DumpLostRows, testing::Values(TEngine::DumpFile, TEngine::Backup),
                         engineName);

struct LeftOutCase {
    TEngine engine;
    bool keepGoing;
};
// Not derived from DumpSafety, as a few empty tables are enough here and the 20 MB source would be
// built for nothing. The test therefore drops its database itself.
class DumpLeftOut : public testing::TestWithParam<LeftOutCase> {};

// An invalid view is left out for a reason the user can act on: the output takes its name only
// when the run was told to keep going.
TEST_P(DumpLeftOut, PublishedOnlyWhenKeepingGoing)
{
    const std::string name = "tessaly_safe_view";
    recreateTestDatabase(name);
    const std::string db = quoteName(name);
    adminExecute("create table " + db + ".t (a int)");
    adminExecute("create table " + db + ".gone (a int)");
    // The server checks the tables of a view when it is created, so `gone` has to exist now and is
    // dropped afterwards to make the view invalid.
    adminExecute("create view " + db + ".v_broken as select a from " + db + ".gone");
    adminExecute("drop table " + db + ".gone");
    const auto session = connect();
    TCacheDatabase& database = databaseOf(*session, name);
    const TDumpSelection selection = SelectWholeDatabase(database);
    TTempFolder folder;
    // DumpToFile and Backup belong to the concrete classes, while the checks after the branches
    // need just the base, so either engine is handed over to this pointer. It is declared after
    // the session and the folder and is therefore destroyed before them.
    std::unique_ptr<TDumper> engine;
    if (GetParam().engine == TEngine::DumpFile) {
        auto dump = std::make_unique<TDataDump>(*session);
        dump->Options.KeepGoing = GetParam().keepGoing;
        dump->DumpToFile(folder.path() + "/v.sql", database, selection);
        EXPECT_TRUE(dump->OutputPath().starts_with(folder.path() + "/v.sql"));
        engine = std::move(dump);
    } else {
        auto backuper = std::make_unique<TBackuper>(*session, folder.path());
        backuper->Options.KeepGoing = GetParam().keepGoing;
        EXPECT_EQ(backuper->Backup(database, selection.Tables, selection.Views, {}, {}),
                  backuper->OutputPath());
        engine = std::move(backuper);
    }
    // Three answers are kept apart. Something was left out, so the run did not succeed; no data
    // was lost, so it is complete; whether it may be published then depends on KeepGoing alone.
    EXPECT_FALSE(engine->Succeeded());
    EXPECT_TRUE(engine->Complete()) << listOmissions(*engine);
    ASSERT_EQ(engine->LeftOut().size(), 1u);
    EXPECT_FALSE(engine->LeftOut()[0].Lost);
    EXPECT_EQ(engine->Publishable(), GetParam().keepGoing);
    EXPECT_EQ(engine->OutputPath().ends_with(TDumper::kIncompleteSuffix), !GetParam().keepGoing)
        << engine->OutputPath();
    // Exactly one file, under the name the engine reports, so a published output leaves no marked
    // copy beside it.
    EXPECT_EQ(filesIn(folder.path()),
              std::vector<std::string>{std::filesystem::path(engine->OutputPath()).filename()});
    // Not reached when a fatal check above fails; the next run recreates the database at its start
    // and so clears the rest.
    adminExecute("drop database " + db);
}

INSTANTIATE_TEST_SUITE_P(Outputs, DumpLeftOut,
                         testing::Values(LeftOutCase{TEngine::DumpFile, false},
                                         LeftOutCase{TEngine::DumpFile, true},
                                         LeftOutCase{TEngine::Backup, false},
                                         LeftOutCase{TEngine::Backup, true}));

class DumpWrongDatabase : public DumpSafety, public testing::WithParamInterface<TEngine> {};

// The database a run works on was dropped after the lists were read, and the session sits in
// another database holding a table of the same name: the run fails without touching it.
TEST_P(DumpWrongDatabase, FailsWhenItsDatabaseIsGone)
{
    const std::string gone = freshDatabase("tessaly_safe_gone");
    const std::string other = freshDatabase("tessaly_safe_other");
    adminExecute("create table " + quoteName(gone, "t") + " (id int)");
    adminExecute("insert into " + quoteName(gone, "t") + " values (1), (2)");
    adminExecute("create table " + quoteName(other, "t") + " (id int)");
    // Both databases hold a table `t`, but with different rows: 1 and 2 in the one to be dropped,
    // 7 in the other. A statement that landed in the wrong database would show in the final
    // checks.
    adminExecute("insert into " + quoteName(other, "t") + " values (7)");
    TTempFolder folder;
    const auto session = connect();
    const auto target = connect();
    // The lists of both sessions are read while the database still exists; they go out of date
    // when it is dropped below.
    TCacheDatabase& goneDb = databaseOf(*session, gone);
    const TDumpSelection selection = SelectWholeDatabase(goneDb);
    TCacheDatabase& goneOnTarget = databaseOf(*target, gone);
    // For the restore: an archive of the database while it still exists.
    TBackuper archiver(*session, folder.path());
    const std::string archive = archiver.Backup(goneDb, selection.Tables, {}, {}, {});
    TBackupIndex index;
    ASSERT_TRUE(ReadIndex(archive, index));
    // Find without a new load, because databaseOf would reset the list that `goneDb` and
    // `selection` come from.
    TCacheDatabase& source = *session->Databases->Find(kSource);
    const TDumpSelection backSelection = SelectWholeDatabase(goneOnTarget);
    TCacheDatabase& otherDb = *session->Databases->Find(other);
    // From here on an unqualified `t` means the table of the other database in both sessions.
    session->Execute("use " + quoteName(other));
    target->Execute("use " + quoteName(other));
    // Dropped over the admin connection, so neither session's list learns of it.
    adminExecute("drop database " + quoteName(gone));

    switch (GetParam()) {
    case TEngine::DumpFile: {
        TDataDump dump(*session);
        EXPECT_THROW(dump.DumpToFile(folder.path() + "/m.sql", goneDb, selection),
                     std::runtime_error);
        break;
    }
    case TEngine::Backup: {
        // A subfolder, because `folder` already holds the archive made above. Listing it
        // afterwards also requires that it was created, even though the backup failed.
        TBackuper backuper(*session, folder.path() + "/new");
        EXPECT_THROW(backuper.Backup(goneDb, selection.Tables, {}, {}, {}), std::runtime_error);
        EXPECT_EQ(filesIn(folder.path() + "/new"), std::vector<std::string>{});
        break;
    }
    case TEngine::Transfer: {
        // Into the gone database.
        TDataTransfer transfer(*session);
        TDumpSelection small;
        // One small table is enough, as the transfer has to fail on its target before it copies
        // anything.
        small.Tables = {source.Tables.Find("small")};
        EXPECT_THROW(transfer.Transfer(goneOnTarget, source, small), std::runtime_error);
        // Out of the gone database.
        TDataTransfer back(*target);
        // Here the session that reads is the one called `target`, and the intact database is on
        // the receiving side, where its `t` must survive.
        EXPECT_THROW(back.Transfer(otherDb, goneOnTarget, backSelection), std::runtime_error);
        break;
    }
    case TEngine::Restore: {
        TBackuper restorer(*session, folder.path());
        // Unlike the other engines, a restore does not throw here. It returns false and reports a
        // single omission of kind "database".
        EXPECT_FALSE(restorer.Restore(goneDb, archive, index.Scripts));
        ASSERT_EQ(restorer.LeftOut().size(), 1u);
        EXPECT_EQ(restorer.LeftOut()[0].Kind, "database");
        break;
    }
    }
    // Holds for each engine: the row 7 is still alone in `t`, and the database has gained no
    // table.
    EXPECT_EQ(column("select id from " + quoteName(other, "t")), std::vector<std::string>{"7"});
    EXPECT_EQ(column("select count(*) from information_schema.tables where table_schema = '" +
                     other + "'"),
              std::vector<std::string>{"1"});
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/m.sql"));
}

INSTANTIATE_TEST_SUITE_P(Engines, DumpWrongDatabase,
                         testing::Values(TEngine::DumpFile, TEngine::Backup, TEngine::Transfer,
                                         TEngine::Restore),
                         engineName);

// A transfer whose target is its own source (reached under another host name) is refused before
// it drops anything.
TEST_F(DumpSafety, TransferOntoItsSourceIsRefused)
{
    const auto session = connect();
    TConnectParams other = testServerParams();
    // Reaches the same server under a different host name, so comparing the connection settings
    // would not reveal that both ends are one. This needs a test server on the local machine.
    other.host = other.host == "localhost" ? "127.0.0.1" : "localhost";
    const auto target = connectTo(other);
    TCacheDatabase& source = databaseOf(*session, kSource);
    const TDumpSelection selection = SelectWholeDatabase(source);
    // Taken before the attempt, so a table dropped and filled again with other rows would be
    // noticed; for `big` the row count is compared instead.
    const std::string before = checksum(kSource, "small");
    TDataTransfer transfer(*session);
    EXPECT_THROW(transfer.Transfer(databaseOf(*target, kSource), source, selection),
                 std::runtime_error);
    EXPECT_EQ(checksum(kSource, "small"), before);
    EXPECT_EQ(column("select count(*) from " + quoteName(kSource, "big")),
              std::vector<std::string>{"20000"});
}

class DumpTimeZones : public DumpSafety, public testing::WithParamInterface<TEngine> {};

// The source session runs in -03:00 and the target session in +05:00: every copy keeps the
// instant of each TIMESTAMP value, and both sessions keep their time zones.
TEST_P(DumpTimeZones, TimestampsKeepTheirInstant)
{
    const std::string from = freshDatabase("tessaly_safe_tz");
    const std::string into = freshDatabase("tessaly_safe_tz_copy");
    adminExecute("create table " + quoteName(from, "ts") +
                 " (id int primary key, v timestamp(3) null default null)");
    // The second value is 23:30 UTC on 31 December 1999, which reads 20:30 in -03:00 and 04:30 on
    // the next day in +05:00. Copied as bare local text, 20:30 would be taken as +05:00 and land
    // eight hours early. The first value tests the fraction of a second, the third NULL.
    adminExecute("insert into " + quoteName(from, "ts") +
                 " values (1, from_unixtime(1591012800.25)), (2, from_unixtime(946683000)),"
                 " (3, null)");
    const auto session = connect();
    const auto target = connect();
    // Set before an engine exists, so these are the zones it finds and has to leave in place.
    session->Execute("set time_zone = '-03:00'");
    target->Execute("set time_zone = '+05:00'");
    TCacheDatabase& source = databaseOf(*session, from);
    const TDumpSelection selection = SelectWholeDatabase(source);
    TTempFolder folder;
    switch (GetParam()) {
    case TEngine::DumpFile: {
        TDataDump dump(*session);
        ASSERT_TRUE(dump.DumpToFile(folder.path() + "/tz.sql", source, selection))
            << listOmissions(dump);
        // The text runs in whichever database the session has chosen, so the copy is selected
        // first.
        target->Databases->UseDatabase(databaseOf(*target, into));
        target->Execute(readFile(folder.path() + "/tz.sql"));
        break;
    }
    case TEngine::Transfer: {
        TDataTransfer transfer(*session);
        transfer.Transfer(databaseOf(*target, into), source, selection);
        EXPECT_TRUE(transfer.Succeeded()) << listOmissions(transfer);
        break;
    }
    case TEngine::Backup:
    case TEngine::Restore: {
        TBackuper backuper(*session, folder.path());
        const std::string path = backuper.Backup(source, selection.Tables, {}, {}, {});
        TBackupIndex index;
        ASSERT_TRUE(ReadIndex(path, index));
        // The restore runs on the other session, so the archive is written under -03:00 and read
        // under +05:00.
        TBackuper restorer(*target, folder.path());
        EXPECT_TRUE(restorer.Restore(databaseOf(*target, into), path, index.Scripts))
            << listOmissions(restorer);
        break;
    }
    }
    // unix_timestamp gives seconds since 1970 in UTC, which do not depend on the zone of the
    // reading connection. NULL would turn the whole concat into NULL, so it is replaced by a word,
    // and the third row reads "3 null".
    const std::string instants =
        "select concat(id, ' ', coalesce(unix_timestamp(v), 'null')) from ";
    EXPECT_EQ(column(instants + quoteName(into, "ts") + " order by id"),
              column(instants + quoteName(from, "ts") + " order by id"));
    TQueryResult zone;
    session->OpenQuery("select @@time_zone", zone);
    EXPECT_EQ(zone.DataSet ? std::string(zone.DataSet->value(0)) : "", "-03:00");
    target->OpenQuery("select @@time_zone", zone);
    EXPECT_EQ(zone.DataSet ? std::string(zone.DataSet->value(0)) : "", "+05:00");
}

// Backup is not listed, because the restore case writes a backup first and so covers both.
INSTANTIATE_TEST_SUITE_P(Copies, DumpTimeZones,
                         testing::Values(TEngine::DumpFile, TEngine::Transfer, TEngine::Restore),
                         engineName);

// A table "t" large enough to be stored in parts and a table "t.0" get entries of their own,
// and both come back whole.
TEST_F(DumpSafety, ArchiveEntriesNeverShareAName)
{
    const std::string from = freshDatabase("tessaly_safe_parts");
    const std::string into = freshDatabase("tessaly_safe_parts_copy");
    adminExecute("create table " + quoteName(from, "t") + " (id int primary key, s text)");
    // 1500 rows of 1000 characters make about 1.5 MB, which the default options store in more than
    // one part.
    adminExecute("insert into " + quoteName(from, "t") + " select seq, repeat('x', 1000) from " +
                 quoteName(from) + ".seq_1_to_1500");
    adminExecute("create table " + quoteName(from, "t.0") + " (id int primary key)");
    adminExecute("insert into " + quoteName(from, "t.0") + " values (5), (6)");
    const auto session = connect();
    TCacheDatabase& source = databaseOf(*session, from);
    const TDumpSelection selection = SelectWholeDatabase(source);
    TTempFolder folder;
    TBackuper backuper(*session, folder.path());
    const std::string path = backuper.Backup(source, selection.Tables, {}, {}, {});
    ASSERT_TRUE(backuper.Succeeded()) << listOmissions(backuper);
    std::string error;
    const auto zip = TZipReader::Open(path, error);
    ASSERT_TRUE(zip) << error;
    std::vector<std::string> names = zip->Names();
    // Proves that `t` was split. If it were stored whole, no part name could clash and the test
    // would show nothing.
    EXPECT_NE(std::find(names.begin(), names.end(), "table.t.1.sql"), names.end());
    // The dot of the table name is written as %2E. Kept as it is, the entry would be
    // table.t.0.sql, which has the form of a numbered part of `t`.
    EXPECT_NE(std::find(names.begin(), names.end(), "table.t%2E0.sql"), names.end());
    std::sort(names.begin(), names.end());
    // adjacent_find compares neighbours, so it finds duplicates just because the names were sorted
    // before.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());

    TBackupIndex index;
    ASSERT_TRUE(ReadIndex(path, index));
    // The lookup reads the session's list anew; `source` and `selection` are not used after it.
    EXPECT_TRUE(backuper.Restore(databaseOf(*session, into), path, index.Scripts))
        << listOmissions(backuper);
    for (const char* table : {"t", "t.0"})
        EXPECT_EQ(checksum(into, table), checksum(from, table)) << table;
}

// An archive written the earlier way (dots of names kept in entry names) still restores.
TEST_F(DumpSafety, EarlierArchiveNamesStillRestore)
{
    const std::string into = freshDatabase("tessaly_safe_old_archive");
    TTempFolder folder;
    const std::string path = folder.path() + "/old.zip";
    {
        // The block ends the writer before the archive is opened for reading.
        TZipWriter zip(path);
        zip.AddEntry("__initialization.sql", TDumper::GetHeader("utf8mb4"));
        // The index gives the real table name a.b, while the entry is called table.a.b.sql and not
        // table.a%2Eb.sql, so the restore has to find it by the name with the dot kept.
        zip.AddEntry("index.xml", "<?xml version=\"1.0\"?><vantorel_dump_index version=\"1.0.0\">"
                                  "<database>x</database><scripts><script group=\"table\">"
                                  "<name>a.b</name></script></scripts></vantorel_dump_index>");
        zip.AddEntry("table.a.b.sql", "drop table if exists `a.b`;\r\ncreate table `a.b` (id int);"
                                      "\r\ninsert into `a.b` values (5);\r\n");
        zip.AddEntry("__finalization.sql", TDumper::GetFooter());
        zip.Close();
    }
    TBackupIndex index;
    ASSERT_TRUE(ReadIndex(path, index));
    const auto session = connect();
    TBackuper restorer(*session, folder.path());
    EXPECT_TRUE(restorer.Restore(databaseOf(*session, into), path, index.Scripts))
        << listOmissions(restorer);
    // The value 5 appears just in the hand-written script, so finding it shows that the entry was
    // run in the chosen database.
    EXPECT_EQ(column("select id from " + quoteName(into, "a.b")), std::vector<std::string>{"5"});
}

// MariaDB packages are read as packages: a dump lists them as left out for a reason (the rest is
// written and, kept going, published), and their drop removes them.
TEST_F(DumpSafety, PackagesAreLeftOutAndDropped)
{
    const std::string name = freshDatabase("tessaly_safe_pkg");
    TConnectParams params = testServerParams();
    // The statements below name no database, so the connection has to select it.
    params.database = name;
    TMyConnection admin;
    ASSERT_EQ(admin.open(params).Number, 0);
    // The order matters: `p` is created in the normal mode, the Oracle mode is set before the
    // package syntax is used, and a package has to exist before its body. The mode stays on this
    // connection.
    for (const char* sql :
         {"create procedure p() select 1", "set sql_mode = 'oracle'",
          "create package pk as function f return int; end",
          "create package body pk as function f return int as begin return 1; end; end"}) {
        const TMySQLError e = admin.execute(sql);
        ASSERT_EQ(e.Number, 0) << e.Message << " in " << sql;
    }
    const auto session = connect();
    TCacheDatabase& database = databaseOf(*session, name);
    const TDumpSelection selection = SelectWholeDatabase(database);
    // The package and its body share the name `pk`, so the kind has to tell them apart.
    const TRoutine* spec = database.Routines.Find("pk", TRoutineKind::Package);
    const TRoutine* body = database.Routines.Find("pk", TRoutineKind::PackageBody);
    ASSERT_TRUE(spec && body && database.Routines.Find("p", TRoutineKind::Procedure));

    TTempFolder folder;
    TDataDump dump(*session);
    dump.Options.KeepGoing = true;
    dump.DumpToFile(folder.path() + "/pk.sql", database, selection);
    std::vector<std::string> left;
    for (const TDumpOmission& o : dump.LeftOut()) {
        EXPECT_FALSE(o.Lost);
        left.push_back(o.Kind + " " + o.Name);
    }
    // Sorted so that the check does not depend on the order in which the dump met the two.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"package body pk", "package pk"}));
    // Nothing was lost and the run keeps going, so the file has the requested name without the
    // suffix.
    EXPECT_EQ(dump.OutputPath(), folder.path() + "/pk.sql");
    // The ordinary procedure is still written, so leaving out the packages does not take the other
    // routines with it.
    EXPECT_NE(readFile(dump.OutputPath()).find("drop procedure if exists `p`"), std::string::npos);

    // The body goes first, because dropping a package removes its body too and the second drop
    // would then find nothing.
    for (const TRoutine* routine : {body, spec}) {
        const TQueryLogItem item = database.Routines.DropRoutine(*routine);
        EXPECT_EQ(item.Error.Number, 0) << item.Error.Message;
    }
    // The one routine left is `p`; the server lists packages and their bodies here as well.
    EXPECT_EQ(column("select count(*) from information_schema.routines where routine_schema = '" +
                     name + "'"),
              std::vector<std::string>{"1"});
    TQueryResult mode;
    // Handling the packages must not leave the Oracle mode switched on in the user's session.
    session->OpenQuery("select @@sql_mode like '%oracle%'", mode);
    EXPECT_EQ(mode.DataSet ? std::string(mode.DataSet->value(0)) : "", "0");
}

} // namespace
