// Applying held changes: all or nothing on a table that can roll back, and an honest count of
// what was saved on one that cannot.

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cached_updates.h"
#include "core/cache/sql_names.h"
#include "core/cache/table_page.h"
#include "tests/core/support/test_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

constexpr const char* kDb = "tessaly_apply_atomic";

class ApplyTest : public testing::Test {
protected:
    static void SetUpTestSuite() { recreateTestDatabase(kDb); }

    // `name` (id primary key, v unique) holding (1, 10), (2, 20), (3, 30).
    void createTable(const std::string& name, const std::string& engine)
    {
        const std::string t = quoteName(kDb, name);
        adminExecute("drop table if exists " + t);
        adminExecute("create table " + t + " (id int primary key, v int, unique key (v)) engine=" +
                     engine);
        adminExecute("insert into " + t + " values (1, 10), (2, 20), (3, 30)");
    }

    void connect(TCacheConnection& session)
    {
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        ASSERT_FALSE(IsError(error)) << error.Message;
    }

    TCacheTable& table(const std::string& name)
    {
        session.Databases->Load();
        TCacheDatabase* db = session.Databases->Find(kDb);
        EXPECT_NE(db, nullptr);
        db->Tables.Load(false);
        TCacheTable* t = db->Tables.Find(name);
        EXPECT_NE(t, nullptr);
        return *t;
    }

    std::string values(const std::string& name)
    {
        TCacheConnection reader;
        connect(reader);
        TQueryResult result;
        reader.OpenQuery("select group_concat(v order by id) from " + quoteName(kDb, name),
                         result);
        EXPECT_FALSE(IsError(result.LogItem.Error)) << result.LogItem.Error.Message;
        return std::string(result.DataSet->valueOf(0).value_or("(null)"));
    }

    void SetUp() override
    {
        connect(session);
        session.CachedUpdates = true;
    }

    TCacheConnection session;
};

struct TEngineCase {
    const char* engine;
    // The table after an apply whose second change fails.
    const char* after;
    size_t applied;
    size_t stillHeld;
    bool rolledBack;
};

class ApplyEngineTest : public ApplyTest, public testing::WithParamInterface<TEngineCase> {};

TEST_P(ApplyEngineTest, AFailureUndoesTheApplyOrSaysWhatWasSaved)
{
    const TEngineCase& c = GetParam();
    const std::string name = std::string("pairs_") + c.engine;
    createTable(name, c.engine);
    TCacheTable& t = table(name);
    TTablePage view(t);
    view.LoadPage(TPageMove::pmReload);
    ASSERT_NE(view.PageDataSet(), nullptr);
    TCachedUpdates updates(t, *view.PageDataSet());
    ASSERT_TRUE(updates.SetValue(0, "v", "11").ok());
    ASSERT_TRUE(updates.SetValue(1, "v", "30").ok()); // the unique value of row 3: refused
    ASSERT_TRUE(updates.SetValue(2, "v", "33").ok());

    const TApplyResult result = updates.ApplyUpdates();
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.Applied, c.applied);
    EXPECT_EQ(result.StillHeld, c.stillHeld);
    EXPECT_EQ(result.RolledBack, c.rolledBack);
    EXPECT_FALSE(ApplyOutcomeText(result).empty());
    EXPECT_EQ(values(name), c.after);
    EXPECT_TRUE(updates.HasUpdates());
    EXPECT_EQ(updates.IsModified(0), c.applied == 0);
    EXPECT_TRUE(updates.IsModified(2));
}

INSTANTIATE_TEST_SUITE_P(Engines, ApplyEngineTest,
                         testing::Values(TEngineCase{"InnoDB", "10,20,30", 0, 3, true},
                                         TEngineCase{"MyISAM", "11,20,30", 1, 2, false},
                                         TEngineCase{"Aria", "11,20,30", 1, 2, false}),
                         [](const auto& info) { return std::string(info.param.engine); });

// The connection is lost in the middle of an apply (killed while its second change waits for a
// row lock): the change written before it is not left saved.
TEST_F(ApplyTest, ALostConnectionInTheMiddleSavesNothing)
{
    createTable("pairs_lost", "InnoDB");
    TCacheTable& t = table("pairs_lost");
    TTablePage view(t);
    view.LoadPage(TPageMove::pmReload);
    ASSERT_NE(view.PageDataSet(), nullptr);
    TCachedUpdates updates(t, *view.PageDataSet());
    ASSERT_TRUE(updates.SetValue(0, "v", "11").ok());
    ASSERT_TRUE(updates.SetValue(1, "v", "22").ok());

    TCacheConnection holder;
    connect(holder);
    holder.Execute("start transaction");
    holder.Execute("select * from " + quoteName(kDb, "pairs_lost") + " where id = 2 for update");
    const uint64_t applier = session.Connection->threadId();

    TApplyResult result;
    std::thread apply([&] { result = updates.ApplyUpdates(); });
    // Wait until the apply waits for the held row, then end its connection.
    bool waiting = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!waiting && std::chrono::steady_clock::now() < deadline) {
        TQueryResult state;
        // The update of row 2 cannot end while the holder keeps its lock: once the applier
        // runs it, row 1 has been written.
        holder.OpenQuery("select count(*) from information_schema.processlist where id = " +
                             std::to_string(applier) + " and info like 'update%(`id` = 2)%'",
                         state);
        waiting = state.DataSet && state.DataSet->valueOf(0).value_or("0") != "0";
        if (!waiting)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(waiting);
    adminExecute("kill connection " + std::to_string(applier));
    apply.join();
    holder.Execute("rollback");

    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.Applied, 0u);
    EXPECT_EQ(result.StillHeld, 2u);
    EXPECT_EQ(values("pairs_lost"), "10,20,30");
    EXPECT_TRUE(updates.IsModified(0));
    EXPECT_TRUE(updates.IsModified(1));
}

} // namespace
