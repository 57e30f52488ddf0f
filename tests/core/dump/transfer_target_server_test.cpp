#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/sql_names.h"
#include "core/db/my_query.h"
#include "core/dump/data_dump.h"
#include "core/dump/data_transfer.h"
#include "core/shell/cancel.h"
#include "tests/core/support/test_server.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// What a transfer does to its target besides copying: the objects of the selection the target
// holds already, what the run created, dropping what it created, and a cancel that stops the
// statement the target is running.

namespace {

constexpr const char* kSource = "tessaly_tt_src";
constexpr const char* kTarget = "tessaly_tt_dst";

std::unique_ptr<TCacheConnection> connect()
{
    auto session = std::make_unique<TCacheConnection>();
    TMySQLError error;
    session->Connect(testServerParams(), false, "", error);
    EXPECT_EQ(error.Number, 0) << error.Message;
    return session;
}

std::string scalar(TCacheConnection& session, const std::string& sql)
{
    TQueryResult result;
    session.OpenQuery(sql, result);
    EXPECT_EQ(result.LogItem.Error.Number, 0) << result.LogItem.Error.Message;
    if (!result.DataSet || result.DataSet->recordCount() == 0)
        return {};
    return result.DataSet->isNull(0) ? "NULL" : std::string(result.DataSet->value(0));
}

TCacheDatabase& databaseOf(TCacheConnection& session, const std::string& name)
{
    session.Databases->Reset();
    session.Databases->Load();
    TCacheDatabase* db = session.Databases->Find(name);
    if (!db)
        throw std::runtime_error("no database " + name);
    db->Tables.Load(session.SupportsViews());
    session.Databases->LoadRoutines();
    return *db;
}

class TransferTarget : public testing::Test {
protected:
    void SetUp() override
    {
        recreateTestDatabase(kSource);
        recreateTestDatabase(kTarget);
        for (const char* sql : {"create table `tessaly_tt_src`.a (id int primary key)",
                                "insert into `tessaly_tt_src`.a values (1), (2)",
                                "create table `tessaly_tt_src`.b (id int primary key)",
                                "create view `tessaly_tt_src`.v as select id from "
                                "`tessaly_tt_src`.a",
                                "create procedure `tessaly_tt_src`.p() begin end",
                                "create function `tessaly_tt_src`.f() returns int return 1"})
            adminExecute(sql);
    }
    void TearDown() override
    {
        adminExecute("drop database if exists `tessaly_tt_src`");
        adminExecute("drop database if exists `tessaly_tt_dst`");
    }
};

// Only objects of the same name and kind count as held; dropping takes the created ones, and
// passes over those the target no longer holds.
TEST_F(TransferTarget, FindsHeldObjectsAndDropsCreatedOnes)
{
    for (const char* sql :
         {"create table `tessaly_tt_dst`.b (x int)", "create table `tessaly_tt_dst`.v (x int)",
          "create procedure `tessaly_tt_dst`.P() begin end",
          "create procedure `tessaly_tt_dst`.f() begin end"})
        adminExecute(sql);
    const auto from = connect();
    const auto to = connect();
    TCacheDatabase& source = databaseOf(*from, kSource);
    const TDumpSelection selection = SelectWholeDatabase(source);
    EXPECT_EQ(ExistingTransferObjects(databaseOf(*to, kTarget), selection),
              (std::vector<TTransferObject>{{"table", "b"}, {"procedure", "p"}}));

    adminExecute("create table `tessaly_tt_dst`.a (id int)");
    adminExecute("create view `tessaly_tt_dst`.w as select 1");
    const std::vector<TDumpOmission> failed =
        DropTransferObjects(databaseOf(*to, kTarget),
                            {{"table", "a"}, {"view", "w"}, {"function", "f"}, {"view", "gone"}});
    EXPECT_TRUE(failed.empty()) << failed.front().Reason;
    EXPECT_EQ(scalar(*to, "select group_concat(table_name order by table_name) from "
                          "information_schema.tables where table_schema = 'tessaly_tt_dst'"),
              "b,v");
    EXPECT_EQ(scalar(*to, "select group_concat(routine_type order by routine_type) from "
                          "information_schema.routines where routine_schema = 'tessaly_tt_dst'"),
              "PROCEDURE,PROCEDURE");
}

// A cancel while the target waits on a lock held elsewhere stops the target's statement: the run
// ends with TCancelled while the lock is still held, and names the table it created before.
TEST_F(TransferTarget, CancelStopsTheStatementTheTargetRuns)
{
    adminExecute("create table `tessaly_tt_dst`.b (x int)");
    const auto from = connect();
    const auto to = connect();
    const auto locker = connect();
    ASSERT_EQ(locker->Execute("lock tables `tessaly_tt_dst`.b write").Error.Number, 0);
    TCacheDatabase& source = databaseOf(*from, kSource);
    const TDumpSelection selection = SelectWholeDatabase(source);
    TDataTransfer transfer(*from);
    TCancelToken cancel;
    transfer.Options.Cancel = &cancel;

    std::atomic<bool> ended{false};
    std::atomic<bool> endedUnderTheLock{false};
    std::thread watcher([&] {
        const auto watch = connect();
        // Cancels once the target's drop of b waits; lets the lock go only when the run ended or
        // much later, so a run that does not stop its statement still ends (and fails the test).
        for (int i = 0; i < 600 && !ended; ++i) {
            if (scalar(*watch, "select count(*) from information_schema.processlist where info "
                               "like 'drop table if exists `b`%'") != "0") {
                cancel.Cancel();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (int i = 0; i < 200 && !ended; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        endedUnderTheLock = ended.load();
        locker->Execute("unlock tables");
    });
    bool cancelled = false;
    try {
        transfer.Transfer(databaseOf(*to, kTarget), source, selection);
    } catch (const TCancelled&) {
        cancelled = true;
    }
    ended = true;
    watcher.join();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(endedUnderTheLock);
    ASSERT_FALSE(transfer.Written().empty());
    EXPECT_EQ(transfer.Written().front(), (TTransferObject{"table", "a"}));
    EXPECT_EQ(scalar(*to, "select 1"), "1");
}

} // namespace
