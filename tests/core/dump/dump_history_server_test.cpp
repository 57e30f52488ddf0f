// System-versioned tables: a copy says that it holds only their current rows, or, asked to,
// copies their history too.

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/sql_names.h"
#include "core/db/my_query.h"
#include "core/dump/data_dump.h"
#include "tests/core/support/database_copy.h"
#include "tests/core/support/test_server.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Copies a database of system-versioned tables by each of the three copy kinds, once without and
// once with their history, and checks what arrives. The suite builds the source once; before each
// test the target is recreated and both databases are looked up afresh, each through its own
// connection. The tests run the copy, then read source and target back as sorted lists of row
// versions and compare them. Servers too old to have history rows written skip the tests.
constexpr const char* kSource = "tessaly_history_src";
constexpr const char* kTarget = "tessaly_history_dst";

// Every version of the rows of `table` in `database`, row start and end included, in a fixed
// order.
std::vector<std::string> versions(TCacheConnection& session, const std::string& database,
                                  const std::string& table, const std::string& period)
{
    // `period` is pasted into the select list unquoted, so it may be one column, several separated
    // by commas, or a constant such as "0" where the times don't matter. Each version becomes one
    // string, and sorting by it makes lists from two databases comparable.
    TQueryResult result;
    session.OpenQuery("select concat_ws(' ', id, x, " + period + ") from " +
                          quoteName(database, table) + " for system_time all order by 1",
                      result);
    EXPECT_EQ(result.LogItem.Error.Number, 0) << result.LogItem.Error.Message;
    std::vector<std::string> out;
    if (const TMyQuery* rows = result.DataSet.get()) {
        for (size_t i = 0; i < rows->recordCount(); ++i)
            out.emplace_back(rows->rows().cell(i, 0));
    }
    return out;
}

// Reloads the session's list before searching, because the databases are recreated over other
// connections and a list loaded earlier would not show that. Callers check the result for null
// before using it.
TCacheDatabase* findDatabase(TCacheConnection& session, const char* name)
{
    session.Databases->Reset();
    session.Databases->Load();
    return session.Databases->Find(name);
}

// The source: `implicit` (versioned with the hidden period columns), `named` (its own period
// columns, the start invisible), each with a history of updates and a delete, and `plain`.
class DumpHistory : public testing::TestWithParam<TCopyKind> {
protected:
    static void SetUpTestSuite()
    {
        recreateTestDatabase(kSource);
        const std::string db = quoteName(kSource);
        adminExecute("create table " + db +
                     ".implicit (id int primary key, x int) with system versioning");
        adminExecute("insert into " + db + ".implicit values (1, 1), (2, 2), (3, 3)");
        // Ids 1 and 2 become 11 and 12, leaving (1, 1) and (2, 2) as history; the delete below
        // then moves (2, 12) there too. That makes two current rows, (1, 11) and (3, 3), and three
        // old ones.
        adminExecute("update " + db + ".implicit set x = x + 10 where id < 3");
        adminExecute("delete from " + db + ".implicit where id = 2");
        adminExecute("create table " + db +
                     ".named (id int primary key, x int, s timestamp(6) generated always as row "
                     "start invisible, e timestamp(6) generated always as row end, period for "
                     "system_time(s, e)) with system versioning");
        adminExecute("insert into " + db + ".named (id, x) values (1, 1), (2, 2)");
        // One update leaves one old version, (1, 1), beside the current rows (1, 7) and (2, 2):
        // three versions in all.
        adminExecute("update " + db + ".named set x = 7 where id = 1");
        adminExecute("create table " + db + ".plain (id int primary key)");
    }
    static void TearDownTestSuite()
    {
        adminExecute("drop database if exists " + quoteName(kSource));
        adminExecute("drop database if exists " + quoteName(kTarget));
    }

    void SetUp() override
    {
        TMySQLError error;
        m_session.Connect(testServerParams(), false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
        m_to.Connect(testServerParams(), false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
        // The skip comes before the target and the pointers are set up; gtest does not run the
        // test body after a skip in SetUp.
        if (m_session.CompareVersion("10.11.0") < 0)
            GTEST_SKIP() << "history rows are written from MariaDB 10.11 on";
        recreateTestDatabase(kTarget);
        m_source = findDatabase(m_session, kSource);
        ASSERT_NE(m_source, nullptr);
        m_target = findDatabase(m_to, kTarget);
        ASSERT_NE(m_target, nullptr);
        m_selection = SelectWholeDatabase(*m_source);
    }

    TCopyResult copy(bool history)
    {
        // The option is set through the callback, which receives the engine. Failures are reported
        // without ending the test, so the later checks still show what arrived.
        TCopyResult result =
            copyDatabase(GetParam(), *m_source, m_selection, *m_target,
                         [history](TDumper& engine) { engine.Options.DumpHistory = history; });
        for (const TDumpOmission& o : result.Failures)
            ADD_FAILURE() << o.Kind << " " << o.Name << ": " << o.Reason;
        return result;
    }

    TCacheConnection m_session;
    TCacheConnection m_to;
    TCacheDatabase* m_source = nullptr;
    TCacheDatabase* m_target = nullptr;
    TDumpSelection m_selection;
};

TEST_P(DumpHistory, ACopySaysPerVersionedTableThatItHoldsOnlyTheCurrentRows)
{
    const TCopyResult result = copy(false);
    std::vector<std::string> tables;
    for (const TDumpNote& note : result.Notes) {
        EXPECT_EQ(note.Kind, "table");
        EXPECT_TRUE(note.HistoryAvailable) << note.Name;
        tables.push_back(note.Name);
    }
    // The comparison covers order and number as well: one note per versioned table, and none for
    // `plain`.
    EXPECT_EQ(tables, (std::vector<std::string>{"implicit", "named"}));
    // Even when asked for all system time the target gives only (1, 11) and (3, 3), so no old
    // version came along.
    EXPECT_EQ(versions(m_session, kTarget, "implicit", "0").size(), 2u);
}

TEST_P(DumpHistory, WithHistoryEveryVersionIsCopied)
{
    const TCopyResult result = copy(true);
    EXPECT_TRUE(result.Notes.empty());
    const std::vector<std::string> implicit =
        versions(m_session, kSource, "implicit", "row_start, row_end");
    // Pinning the source's count first keeps the comparison below from passing on two empty lists.
    // The strings include the period columns, so the copy must keep the original start and end
    // times, not stamp new ones.
    EXPECT_EQ(implicit.size(), 5u);
    EXPECT_EQ(versions(m_session, kTarget, "implicit", "row_start, row_end"), implicit);
    const std::vector<std::string> named = versions(m_session, kSource, "named", "s, e");
    EXPECT_EQ(named.size(), 3u);
    EXPECT_EQ(versions(m_session, kTarget, "named", "s, e"), named);
}

INSTANTIATE_TEST_SUITE_P(Copies, DumpHistory,
                         testing::Values(TCopyKind::Dump, TCopyKind::Backup, TCopyKind::Transfer),
                         [](const testing::TestParamInfo<TCopyKind>& info) {
                             // The name becomes part of the test's name, where gtest accepts only
                             // letters, digits and underscores and wants no duplicates.
                             return copyKindName(info.param);
                         });

} // namespace
