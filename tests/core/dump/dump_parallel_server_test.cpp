/*
 * Runs dumps, a backup with its restore and a transfer on several sessions against a live server
 * and compares the outcome with the source. The suite fills one source database once and the tests
 * share it, so a test that writes to it has to take its rows out again before it compares. Dump
 * text goes through dump() and replay(), which loads it into an emptied target database; the other
 * tests drive an engine directly. Equality is judged by extended table checksums, which compare
 * contents without fetching the rows.
 */
#include "core/backup/data_storage.h"
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/sql_names.h"
#include "core/db/my_query.h"
#include "core/dump/data_dump.h"
#include "core/dump/data_transfer.h"
#include "core/shell/cancel.h"
#include "tests/core/shell/temp_folder.h"
#include "tests/core/support/test_server.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr const char* kSource = "tessaly_par_src";
constexpr const char* kTarget = "tessaly_par_dst";

// Returns one value of the first row as text: "none" without a row, "\N" for NULL. A query error
// is reported as a test failure but does not stop the caller.
std::string scalar(TCacheConnection& session, const std::string& sql)
{
    TQueryResult result;
    session.OpenQuery(sql, result);
    EXPECT_EQ(result.LogItem.Error.Number, 0) << result.LogItem.Error.Message << " in " << sql;
    if (!result.DataSet || result.DataSet->recordCount() == 0)
        return "none";
    // CHECKSUM TABLE answers with the qualified table name and then the checksum. The name differs
    // between source and target, so the second column is taken when there is one; a plain count(*)
    // has just the first.
    const size_t column = result.DataSet->fieldCount() > 1 ? 1 : 0;
    return result.DataSet->isNull(column) ? "\\N" : std::string(result.DataSet->value(column));
}

// The extended checksum of each table of `database`, in a fixed order.
std::vector<std::string> checksums(TCacheConnection& session, const std::string& database)
{
    std::vector<std::string> out;
    // The label is the bare table name, without the database, so the lists of two databases can be
    // compared as they are.
    for (const char* table : {"keyed", "nokey", "plain", "audit"}) {
        out.push_back(
            table + std::string(" ") +
            scalar(session, "checksum table " + quoteName(database, table) + " extended"));
    }
    return out;
}

// Counts overlapping matches too, because the search goes on one character after the last hit:
// "aa" is found twice in "aaa".
size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The source: `keyed` (InnoDB, signed integer key from -500 on, about 4 MB, so a small chunk size
// splits it into key ranges and a backup into several parts) with a trigger that writes to
// `audit`, `nokey` (InnoDB without a primary key) and `plain` (MyISAM).
class DumpParallel : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        recreateTestDatabase(kSource);
        const std::string db = quoteName(kSource);
        adminExecute("create table " + db +
                     ".keyed (id int primary key, s varchar(700)) engine=InnoDB");
        // The sequence value is unsigned, so without the cast 1 - 501 would be out of range
        // instead of -500. The ids run from -500 to 5499, and 6000 rows of 600 characters give
        // about 3.6 MB.
        adminExecute("insert into " + db +
                     ".keyed select cast(seq as signed) - 501, repeat(char(65 + seq % 26)," +
                     " 600) from " + db + ".seq_1_to_6000");
        adminExecute("create table " + db + ".nokey (a int, b varchar(20)) engine=InnoDB");
        // The remainder by 7 yields just the values 0 to 6, so the table without a key is full of
        // duplicate rows, and losing or doubling one changes the checksum.
        adminExecute("insert into " + db + ".nokey select seq % 7, 'n' from " + db +
                     ".seq_1_to_500");
        adminExecute("create table " + db + ".plain (id int primary key, v int) engine=MyISAM");
        adminExecute("insert into " + db + ".plain select seq, seq * 3 from " + db +
                     ".seq_1_to_100");
        // Rows written while the trigger exists would leave a trace in `audit`.
        adminExecute("create table " + db + ".audit (id int) engine=InnoDB");
        // Created after `keyed` is filled, so `audit` starts empty. A replay that created the
        // trigger before loading the rows would write 6000 ids there and change the checksum of
        // `audit`.
        adminExecute(
            "create trigger " + db +
            ".keyed_ai after insert on keyed for each row insert into audit values (new.id)");
        // InnoDB refreshes its statistics in the background some time after a bulk insert; doing
        // it here keeps row estimates from depending on timing.
        adminExecute("analyze table " + db + ".keyed, " + db + ".nokey");
    }
    static void TearDownTestSuite()
    {
        adminExecute("drop database if exists " + quoteName(kSource));
        adminExecute("drop database if exists " + quoteName(kTarget));
    }

    // Each test gets a new session. m_source comes from the database list of that session, so the
    // list has to be loaded first and m_source is tied to it.
    void SetUp() override
    {
        TMySQLError error;
        m_session.Connect(testServerParams(), false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
        m_session.Databases->Load();
        m_source = m_session.Databases->Find(kSource);
        ASSERT_NE(m_source, nullptr);
        m_selection = SelectWholeDatabase(*m_source);
        m_selection.Views.clear();
        m_selection.Routines.clear();
    }

    // The text of a dump of the tables with `jobs` sessions and `chunkBytes`; `setup` may set
    // hooks.
    std::string dump(unsigned jobs, int64_t chunkBytes,
                     const std::function<void(TDataDump&)>& setup = {})
    {
        // The options are set before `setup` runs, so a test can still override them as well as
        // add hooks.
        TDataDump engine(m_session);
        engine.Options.Jobs = jobs;
        engine.Options.ChunkBytes = chunkBytes;
        if (setup)
            setup(engine);
        std::string text;
        engine.Dump([&](std::string_view bytes) { text.append(bytes); }, *m_source, m_selection);
        // Non-fatal checks, because the fatal ones of GoogleTest return without a value and cannot
        // be used in a function that returns a string.
        EXPECT_TRUE(engine.Succeeded());
        EXPECT_EQ(engine.JobsUsed(), jobs);
        return text;
    }

    // Loads the text into a newly created target database, so nothing of an earlier replay can
    // make up for rows missing in this one, and returns the checksums of the result.
    std::vector<std::string> replay(const std::string& text)
    {
        recreateTestDatabase(kTarget);
        TCacheConnection target;
        TMySQLError error;
        TConnectParams params = testServerParams();
        // The inserts in the text name their tables without a database, so the connection itself
        // has to select the target.
        params.database = kTarget;
        target.Connect(params, false, "", error);
        EXPECT_EQ(error.Number, 0) << error.Message;
        const TQueryLogItem item = target.Execute(text);
        EXPECT_EQ(item.Error.Number, 0) << item.Error.Message;
        return checksums(target, kTarget);
    }

    TCacheConnection m_session;
    TCacheDatabase* m_source = nullptr;
    TDumpSelection m_selection;
};

TEST_F(DumpParallel, WithoutRangesTheTextIsTheOneSessionText)
{
    // A chunk size of 2^40 bytes is far above the 4 MB of `keyed`, so no table is split. The texts
    // are compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes on a mismatch.
    EXPECT_TRUE(dump(2, int64_t(1) << 40) == dump(1, TDumpOptions::kDefaultChunkBytes));
}

TEST_F(DumpParallel, RangesReplayToTheSourceAndRepeatByteForByte)
{
    const std::string first = dump(3, 1024);
    // The same bytes twice mean that the order of the pieces does not depend on which of the three
    // sessions finishes first.
    EXPECT_TRUE(first == dump(3, 1024));
    // The keyed table is read in ranges (each its own insert), the one without a key whole.
    EXPECT_GT(count(first, "insert into `keyed`"), 2u);
    EXPECT_EQ(count(first, "insert into `nokey`"), 1u);
    // One match among several inserts shows that autocommit is switched off ahead of the first
    // range and not again for the following ones.
    EXPECT_EQ(count(first, "set autocommit = 0;\r\ninsert into `keyed`"), 1u);
    EXPECT_EQ(replay(first), checksums(m_session, kSource));
    // A small chunk size with a single session has to replay to the same rows as well.
    EXPECT_EQ(replay(dump(1, 1024)), checksums(m_session, kSource));
}

TEST_F(DumpParallel, WithoutTheLockPrivilegeOneSessionReadsAndSaysWhy)
{
    // A run that stopped early may have left the user behind, and creating it again would then
    // fail.
    adminExecute("drop user if exists tessaly_par_user@'%'");
    adminExecute("create user tessaly_par_user@'%' identified by 'pw'");
    // These rights are enough to read the rows and the triggers. RELOAD, which a global read lock
    // needs, is missing, and the reason given for using one session has to name it.
    adminExecute("grant select, trigger on " + quoteName(kSource) + ".* to tessaly_par_user@'%'");
    TConnectParams params = testServerParams();
    params.user = "tessaly_par_user";
    params.password = "pw";
    TCacheConnection limited;
    TMySQLError error;
    limited.Connect(params, false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    limited.Databases->Load();
    TCacheDatabase* source = limited.Databases->Find(kSource);
    ASSERT_NE(source, nullptr);
    TDumpSelection selection = SelectWholeDatabase(*source);
    selection.Views.clear();
    selection.Routines.clear();
    TDataDump engine(limited);
    engine.Options.Jobs = 2;
    std::string text;
    engine.Dump([&](std::string_view bytes) { text.append(bytes); }, *source, selection);
    // Dropped before the checks below; `limited` has done its work by then.
    adminExecute("drop user tessaly_par_user@'%'");
    EXPECT_TRUE(engine.Succeeded());
    EXPECT_EQ(engine.JobsUsed(), 1u);
    EXPECT_NE(engine.OneSessionReason().find("RELOAD"), std::string::npos)
        << engine.OneSessionReason();
    EXPECT_TRUE(text == dump(1, TDumpOptions::kDefaultChunkBytes));
}

TEST_F(DumpParallel, RowsCommittedAfterTheSnapshotAreInNoPiece)
{
    const std::string before =
        scalar(m_session, "select count(*) from " + quoteName(kSource, "keyed"));
    const std::string text = dump(2, 1024, [](TDataDump& engine) {
        // The hook runs between the snapshot and the end of the dump and gets one connection id
        // per reading session, here two.
        engine.OnSnapshot = [](TDumper&, const std::vector<uint64_t>& ids) {
            EXPECT_EQ(ids.size(), 2u);
            // The two ids lie outside -500 to 5499, one on either side, so a first or last range
            // without a bound would pick them up if it read outside the snapshot. The trigger also
            // adds both ids to `audit`.
            adminExecute("insert into " + quoteName(kSource, "keyed") +
                         " values (-100000, 'late'), (100000, 'late')");
            adminExecute("insert into " + quoteName(kSource, "nokey") + " values (99, 'late')");
        };
    });
    // The source has to be back to its old contents, `audit` included, before the checksums are
    // taken and before other tests use it.
    adminExecute("delete from " + quoteName(kSource, "keyed") + " where s = 'late'");
    adminExecute("delete from " + quoteName(kSource, "audit") + " where abs(id) = 100000");
    adminExecute("delete from " + quoteName(kSource, "nokey") + " where b = 'late'");
    EXPECT_EQ(text.find("'late'"), std::string::npos);
    EXPECT_EQ(replay(text), checksums(m_session, kSource));
    EXPECT_EQ(before, "6000");
}

TEST_F(DumpParallel, AKilledSessionFailsTheRunAndNothingTakesTheName)
{
    TTempFolder folder;
    const std::string path = folder.path() + "/p.sql";
    TDataDump engine(m_session);
    engine.Options.Jobs = 2;
    engine.Options.ChunkBytes = 1024;
    engine.OnSnapshot = [](TDumper&, const std::vector<uint64_t>& ids) {
        // Ends one of the two reading connections once the snapshot stands, so its share of the
        // rows can no longer be read.
        adminExecute("kill " + std::to_string(ids.front()));
    };
    EXPECT_FALSE(engine.DumpToFile(path, *m_source, m_selection));
    EXPECT_FALSE(engine.Complete());
    EXPECT_FALSE(std::filesystem::exists(path));
    // A failed run keeps what it wrote under the marked name, unlike a cancelled one, which leaves
    // the folder empty.
    EXPECT_EQ(engine.OutputPath(), path + TDumper::kIncompleteSuffix);
}

TEST_F(DumpParallel, ACancelStopsEverySessionAndLeavesNoFile)
{
    TTempFolder folder;
    const std::string path = folder.path() + "/c.sql";
    TCancelToken cancel;
    TDataDump engine(m_session);
    engine.Options.Jobs = 2;
    engine.Options.ChunkBytes = 1024;
    engine.Options.Cancel = &cancel;
    engine.OnSnapshot = [&](TDumper&, const std::vector<uint64_t>&) { cancel.Cancel(); };
    EXPECT_THROW(engine.DumpToFile(path, *m_source, m_selection), TCancelled);
    EXPECT_TRUE(engine.Cancelled());
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(DumpParallel, ARestoreOnSeveralSessionsGivesTheSourceBack)
{
    TTempFolder folder;
    TBackuper backuper(m_session, folder.path());
    backuper.Options.Jobs = 2;
    backuper.Options.ChunkBytes = 1024;
    const std::string archive = backuper.Backup(*m_source, m_selection.Tables, {}, {}, {});
    ASSERT_TRUE(backuper.Succeeded());
    TBackupIndex index;
    ASSERT_TRUE(ReadIndex(archive, index));

    recreateTestDatabase(kTarget);
    // The list was loaded before the target was created anew, so it is read again. m_source
    // belongs to the old list and is not used from here on.
    m_session.Databases->Reset();
    m_session.Databases->Load();
    TCacheDatabase* target = m_session.Databases->Find(kTarget);
    ASSERT_NE(target, nullptr);
    TBackuper restorer(m_session, folder.path());
    restorer.Options.Jobs = 2;
    EXPECT_TRUE(restorer.Restore(*target, archive, index.Scripts));
    for (const TDumpOmission& o : restorer.LeftOut())
        ADD_FAILURE() << o.Kind << " " << o.Name << ": " << o.Reason;
    // The trigger came after the rows: `audit` holds the source's rows only.
    EXPECT_EQ(checksums(m_session, kTarget), checksums(m_session, kSource));
    // Equal checksums would not reveal a missing trigger, so its presence is checked separately.
    EXPECT_EQ(scalar(m_session, "select count(*) from information_schema.triggers where "
                                "trigger_schema = '" +
                                    std::string(kTarget) + "'"),
              "1");
}

TEST_F(DumpParallel, ATransferOnSeveralSessionsCopiesTheSource)
{
    recreateTestDatabase(kTarget);
    TCacheConnection to;
    TMySQLError error;
    to.Connect(testServerParams(), false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    to.Databases->Load();
    TCacheDatabase* target = to.Databases->Find(kTarget);
    ASSERT_NE(target, nullptr);
    TDataTransfer transfer(m_session);
    transfer.Options.Jobs = 2;
    transfer.Options.ChunkBytes = 1024;
    // 16 KB is about 27 rows of `keyed`, so the 6000 rows do not fit into one batch.
    transfer.Options.BatchBytes = 16 * 1024;
    transfer.Transfer(*target, *m_source, m_selection);
    for (const TDumpOmission& o : transfer.LeftOut())
        ADD_FAILURE() << o.Kind << " " << o.Name << ": " << o.Reason;
    EXPECT_EQ(transfer.JobsUsed(), 2u);
    EXPECT_EQ(checksums(m_session, kTarget), checksums(m_session, kSource));
}

} // namespace
