/*
 * Checks paging, cell writes and cached edits of table rows against a real server. A TTablePage
 * loads part of a table and builds statements for the row its data set currently stands on;
 * ExecuteRowWrite runs such a statement and reports whether the row was changed, unchanged or not
 * found. TCachedUpdates works on the same loaded page but holds its changes until they are
 * applied. The tables are built once for the suite and the session is new for each test, so
 * written rows outlast a test while session settings do not.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cached_updates.h"
#include "core/cache/sql_names.h"
#include "core/cache/table_page.h"
#include "tests/core/support/test_server.h"

#include <gtest/gtest.h>
#include <string>

namespace {

constexpr const char* kDb = "tessaly_rows_data";

// Tables: `numbers` (250 rows, primary key), `files` (int key, BLOB), `loose` (no key), `typed`
// (int key, int columns n and e).
class RowDataTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        recreateTestDatabase(kDb);
        const std::string db = quoteName(kDb);
        adminExecute("create table " + db +
                     ".numbers (id int primary key, label varchar(20)) engine=InnoDB");
        std::string values;
        // The rows are inserted from id 250 down to 1, so the ascending ids the paging test
        // expects are not the order of insertion.
        for (int i = 250; i >= 1; --i)
            values += (values.empty() ? "(" : ", (") + std::to_string(i) + ", 'n" +
                      std::to_string(i) + "')";
        adminExecute("insert into " + db + ".numbers values " + values);
        adminExecute("create table " + db +
                     ".files (id int primary key, note text, data longblob) engine=InnoDB");
        adminExecute("insert into " + db +
                     ".files values (1, 'x', null), (2, 'y', repeat('a', 2048))");
        adminExecute("create table " + db + ".loose (a int, b varchar(10)) engine=InnoDB");
        // Both rows have a = 1, so a condition on a alone would match two rows; b is needed to
        // tell them apart.
        adminExecute("insert into " + db + ".loose values (1, 'p'), (1, 'q')");
        adminExecute("create table " + db +
                     ".typed (id int primary key, n int, e int) engine=InnoDB");
        adminExecute("insert into " + db + ".typed values (1, 5, 7)");
    }

    void SetUp() override
    {
        // A new connection per test keeps a changed sql_mode or CachedUpdates flag from reaching
        // the next test.
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        ASSERT_FALSE(IsError(error)) << error.Message;
    }

    TCacheTable& table(const std::string& name)
    {
        // The cache is filled level by level: the database must be loaded before it can be found,
        // and its tables before one of them can be. The reference returned belongs to the
        // session's cache, so it must not outlive the session.
        session.Databases->Load();
        TCacheDatabase* db = session.Databases->Find(kDb);
        EXPECT_NE(db, nullptr);
        db->Tables.Load(false);
        TCacheTable* t = db->Tables.Find(name);
        EXPECT_NE(t, nullptr);
        return *t;
    }

    // The rows of one statement, or an empty text.
    std::string cell(const std::string& sql)
    {
        TQueryResult result;
        session.OpenQuery(sql, result);
        EXPECT_FALSE(IsError(result.LogItem.Error)) << result.LogItem.Error.Message;
        std::string value;
        if (result.DataSet && result.DataSet->recordCount() > 0)
            value = std::string(result.DataSet->valueOf(0).value_or("(null)"));
        return value;
    }

    TCacheConnection session;
};

// Needs all 250 rows of numbers, so it has to run before the test that deletes id 7 from the same
// table.
TEST_F(RowDataTest, PagesForwardAndBackInKeyOrder)
{
    TCacheTable& t = table("numbers");
    TTablePage view(t);
    // With 100 rows to a page, 250 rows make pages 0 to 2, the last with 50 rows. The repeated
    // pmNext checks that moving past the end stays on page 2, and pmAll shows all rows as both
    // first and last page while the page number stays 2.
    const struct {
        TPageMove move;
        int64_t page;
        std::string firstId;
        size_t rows;
        bool first, last;
    } steps[] = {
        {TPageMove::pmFirst, 0, "1", 100, true, false},
        {TPageMove::pmNext, 1, "101", 100, false, false},
        {TPageMove::pmNext, 2, "201", 50, false, true},
        {TPageMove::pmNext, 2, "201", 50, false, true},
        {TPageMove::pmPrior, 1, "101", 100, false, false},
        {TPageMove::pmPrior, 0, "1", 100, true, false},
        {TPageMove::pmLast, 2, "201", 50, false, true},
        {TPageMove::pmAll, 2, "1", 250, true, true},
    };
    for (const auto& step : steps) {
        // One view goes through all the steps, so each expectation depends on the moves before it
        // and the steps cannot be reordered.
        view.LoadPage(step.move);
        ASSERT_NE(view.PageDataSet(), nullptr);
        view.PageDataSet()->first();
        EXPECT_EQ(view.PageNo(), step.page);
        EXPECT_EQ(view.PageDataSet()->asString("id"), step.firstId);
        EXPECT_EQ(view.PageDataSet()->recordCount(), step.rows);
        EXPECT_EQ(view.IsFirstPage(), step.first);
        EXPECT_EQ(view.IsLastPage(), step.last);
    }
}

TEST_F(RowDataTest, SummarizesAndWritesBlobByKeyByteForByte)
{
    TCacheTable& t = table("files");
    TTablePage view(t);
    view.LoadPage(TPageMove::pmReload);
    ASSERT_NE(view.PageDataSet(), nullptr);
    TMyQuery& page = *view.PageDataSet();
    page.first();
    EXPECT_EQ(page.asString("data"), "BLOB: (null)");
    page.next();
    // The page holds a size summary instead of the data: 2048 bytes divided by 1024 gives 2.0 KB.
    EXPECT_EQ(page.asString("data"), "BLOB: 2.0 KB");
    EXPECT_EQ(page.asString("note"), "TEXT: 1 B");

    // Holds 260 bytes: each byte value once, including zero and values that are not valid UTF-8,
    // then the quote, double quote, backslash and backquote once more.
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    bytes += "'\"\\`";
    // The statement is for the page's current row, which is id 2 after the call of next above.
    const TRowWriteResult written = ExecuteRowWrite(session, view.UpdateCellSQL("data", bytes));
    EXPECT_TRUE(written.ok()) << written.Failure;

    const TRowStatement select = view.SelectCellSQL("data");
    ASSERT_TRUE(select.ok()) << select.Refusal;
    EXPECT_EQ(cell(select.Text), bytes);
    // Compares a second time inside the server, so the check does not depend on how the bytes
    // travel back to the client.
    EXPECT_EQ(cell("select hex(data) = hex(" + std::string("0x") +
                   [&] {
                       std::string h;
                       // The unsigned type keeps bytes from 0x80 up positive, so c >> 4 stays
                       // within 0 to 15; 0xFF gives the digits F and F.
                       for (unsigned char c : bytes) {
                           const char* d = "0123456789ABCDEF";
                           h += d[c >> 4];
                           h += d[c & 15];
                       }
                       return h;
                   }() +
                   ") from " + quoteName(kDb, "files") + " where id = 2"),
              "1");
}

TEST_F(RowDataTest, EditsByKeyAndReportsRowsThatAreGone)
{
    TCacheTable& t = table("numbers");
    TTablePage view(t);
    view.LoadPage(TPageMove::pmFirst);
    ASSERT_NE(view.PageDataSet(), nullptr);
    view.PageDataSet()->moveTo(4); // id 5
    TRowWriteResult result = ExecuteRowWrite(session, view.UpdateCellSQL("label", "five"));
    EXPECT_TRUE(result.ok()) << result.Failure;
    EXPECT_EQ(cell("select label from " + quoteName(kDb, "numbers") + " where id = 5"), "five");

    // Writing the value it already holds changes nothing and is no failure.
    adminExecute("update " + quoteName(kDb, "numbers") + " set label = 'n6' where id = 6");
    // Positions count from zero, so row 5 is id 6.
    view.PageDataSet()->moveTo(5);
    result = ExecuteRowWrite(session, view.UpdateCellSQL("label", "n6"));
    EXPECT_TRUE(result.ok()) << result.Failure;
    // An update that sets an equal value changes no row, just like one that finds no row;
    // Unchanged tells the harmless case apart.
    EXPECT_TRUE(result.Unchanged);

    // The row was deleted behind the page's back: no row matched.
    adminExecute("delete from " + quoteName(kDb, "numbers") + " where id = 7");
    // The page was not loaded again, so it still holds id 7 and can build an update for it.
    view.PageDataSet()->moveTo(6);
    result = ExecuteRowWrite(session, view.UpdateCellSQL("label", "seven"));
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.ChangedRows, 0u);
}

TEST_F(RowDataTest, CachedEditsReachTheTableOnApply)
{
    session.CachedUpdates = true;
    TCacheTable& t = table("loose");
    TTablePage view(t);
    view.LoadPage(TPageMove::pmReload);
    ASSERT_NE(view.PageDataSet(), nullptr);
    TCachedUpdates updates(t, *view.PageDataSet());
    // Two rows share a = 1: the row is named by all its columns.
    ASSERT_TRUE(updates.SetValue(1, "b", "r").ok());
    // Column b of the new row is never set, so it takes its default null, which the query below
    // shows as a dash.
    const size_t added = updates.AppendRow();
    updates.SetInsertValue(added, "a", "3");
    // This query runs on the session that will do the writing, so even an uncommitted insert would
    // show here; two rows mean nothing has been sent.
    EXPECT_EQ(cell("select count(*) from " + quoteName(kDb, "loose")), "2");
    const TApplyResult applied = updates.ApplyUpdates();
    EXPECT_TRUE(applied.ok()) << applied.Failed.Failure;
    // Row 1 turned from q to r and its neighbour kept p, so the update hit one of the two rows
    // with a = 1.
    EXPECT_EQ(cell("select group_concat(concat(a, ifnull(b, '-')) order by a, b) from " +
                   quoteName(kDb, "loose")),
              "1p,1r,3-");
}

TEST_F(RowDataTest, TypedTextIntoAnIntColumnIsAQuotedValue)
{
    // Outside strict mode the server would turn 'e' into 0 and '1-2' into 1 with a warning, and
    // the writes below would succeed.
    session.Execute("set session sql_mode = 'STRICT_ALL_TABLES'");
    TCacheTable& t = table("typed");
    TTablePage view(t);
    view.LoadPage(TPageMove::pmReload);
    ASSERT_NE(view.PageDataSet(), nullptr);
    view.PageDataSet()->first();
    const std::string n = "select n from " + quoteName(kDb, "typed") + " where id = 1";

    // Neither the column e's value nor 1 minus 2: the server refuses the text in strict mode.
    for (const char* typed : {"e", "1-2"}) {
        const TRowStatement update = view.UpdateCellSQL("n", typed);
        // Unquoted, e would read the neighbouring column and store 7, and 1-2 would store -1. The
        // quoted form leaves n at 5.
        EXPECT_NE(update.Text.find("`n` = '" + std::string(typed) + "'"), std::string::npos)
            << update.Text;
        EXPECT_FALSE(ExecuteRowWrite(session, update).ok()) << typed;
        EXPECT_EQ(cell(n), "5") << typed;
    }
    TCachedUpdates updates(t, *view.PageDataSet());
    // The cached path accepts the text when it is entered; the server refuses it when it is
    // applied.
    ASSERT_TRUE(updates.SetValue(0, "n", "1-2").ok());
    EXPECT_FALSE(updates.ApplyUpdates().ok());
    EXPECT_EQ(cell(n), "5");

    // A number is written as one.
    const TRowWriteResult written = ExecuteRowWrite(session, view.UpdateCellSQL("n", "-3"));
    EXPECT_TRUE(written.ok()) << written.Failure;
    EXPECT_EQ(cell(n), "-3");
}

} // namespace
