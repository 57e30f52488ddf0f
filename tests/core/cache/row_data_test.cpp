/*
 * Checks the exact SQL and the page state behind table browsing and row editing, with scripted
 * answers in place of a server. Scripted sets up one table with the columns and indexes a test
 * gives and answers its row queries from page; take returns the statements sent since the last
 * look, so a test can also prove that nothing was sent. On top of that the tests follow a row from
 * loading, through the condition that names it, to the write, its row count and the recheck, and
 * finally to cached changes written in one go.
 */
#include "core/cache/cache_databases.h"
#include "core/cache/cached_updates.h"
#include "core/cache/table_page.h"
#include "tests/core/support/scripted_session.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using Row = std::vector<std::optional<std::string>>;
using Rows = std::vector<Row>;

// One column of "show full columns": name, type, null ("YES"/"NO"), key ("PRI", "UNI", "").
struct Column {
    std::string name, type, null, key;
};
// One row of "show index": index name, non_unique, column.
struct IndexPart {
    std::string name, nonUnique, column;
};

// A scripted session with table `shop`.`t` whose columns, indexes and page rows the test sets.
struct Scripted : TScriptedSession {
    Scripted(std::vector<Column> columns, std::vector<IndexPart> indexes)
        : TScriptedSession("5.0.96")
    {
        Rows columnRows;
        for (const Column& c : columns)
            columnRows.push_back(
                {c.name, c.type, std::nullopt, c.null, c.key, std::nullopt, "", "select", ""});
        // Answers are looked up by statement text, so this key has to match what the column
        // loading sends.
        answers["show full columns from `shop`.`t`"] =
            scriptedRows({"Field", "Type", "Collation", "Null", "Key", "Default", "Extra",
                          "Privileges", "Comment"},
                         columnRows);
        Rows indexRows;
        // The reply lists non_unique before the index name, the reverse of the field order in
        // IndexPart.
        for (const IndexPart& i : indexes)
            indexRows.push_back({"t", i.nonUnique, i.name, "1", i.column, "A", "0", std::nullopt,
                                 std::nullopt, "", "BTREE", ""});
        answers["show index from `shop`.`t`"] = scriptedRows(
            {"Table", "Non_unique", "Key_name", "Seq_in_index", "Column_name", "Collation",
             "Cardinality", "Sub_part", "Packed", "Null", "Index_type", "Comment"},
            indexRows);
        for (const Column& c : columns)
            names.push_back(c.name);
        // Reads names and page when a query arrives, so a test can swap page between two loads. It
        // ignores the limit clause: the test has to supply as many rows as the page should get.
        // The lambda holds this, so a Scripted object must stay where it was built.
        answer = [this](std::string_view sql) -> std::optional<TScriptedResult> {
            // Counting queries are left to answers, so a test can script a row count that differs
            // from the number of rows in page.
            if (sql.starts_with("select") &&
                sql.find("from `shop`.`t`") != std::string_view::npos &&
                !sql.starts_with("select count(*)"))
                return scriptedRows(names, page);
            return std::nullopt;
        };
        // The table is put into the cache directly, so no test has to script the listing of
        // databases and tables.
        TCacheDatabase* database = session.Databases->Add("shop");
        table = database->Tables.Add("t", TTableKind::BaseTable);
        table->EngineServerText = "MyISAM";
        table->Engine = ParseEngine("MyISAM");
        // Comes last because the view is built on the table set above.
        view = std::make_unique<TTablePage>(*table);
    }
    // Statements sent since the last call; connect, column and index statements left out.
    std::vector<std::string> take()
    {
        std::vector<std::string> sent;
        for (const std::string& s : statements) {
            if (!s.starts_with("show ") && !s.starts_with("set names"))
                sent.push_back(s);
        }
        // Clearing here makes each call report just what was sent since the one before.
        statements.clear();
        return sent;
    }
    // Ids run from 0 to count - 1, so on such a page the id equals the row position.
    static Rows numbered(int count)
    {
        Rows rows;
        for (int i = 0; i < count; ++i)
            rows.push_back({std::to_string(i)});
        return rows;
    }

    std::vector<std::string> names;
    Rows page;
    // Points to the entry in the session's cache; this struct does not free it.
    TCacheTable* table;
    // The page of one view of the table.
    std::unique_ptr<TTablePage> view;
};

const std::vector<Column> kIdOnly = {{"id", "int(11)", "NO", "PRI"}};
const std::vector<IndexPart> kIdKey = {{"PRIMARY", "0", "id"}};

TEST(RowSelectListTest, SummarizesLargeObjectsOnTheServer)
{
    Scripted plain({{"id", "int(11)", "NO", ""}, {"name", "varchar(20)", "YES", ""}}, {});
    // The select list depends on the column types, so the fields are loaded first.
    plain.table->LoadFields();
    EXPECT_EQ(plain.table->RowSelectList(), "select * ");

    Scripted large({{"id", "int(11)", "NO", ""}, {"data", "blob", "YES", ""}}, {});
    large.table->LoadFields();
    // The server returns a size text instead of the data. The limits are exclusive: 1024 bytes
    // give '1024 B', 2048 bytes give '2.0 KB', and exactly 1024*1024 bytes still count as KB.
    EXPECT_EQ(large.table->RowSelectList(),
              "select\r\n`id`,\r\n"
              "concat('BLOB: ', if(`data` is null, '(null)', if(length(`data`) > 1024*1024, "
              "concat(format(length(`data`) / (1024*1024), 1), ' MB'), if(length(`data`) > 1024, "
              "concat(format(length(`data`) / 1024, 1), ' KB'), concat(length(`data`), ' B'))))) "
              "as `data` \r\n\r\n");
}

TEST(LoadPageTest, ReadsPagesInKeyOrderAndStopsAtTheShortRead)
{
    Scripted s(kIdOnly, kIdKey);
    s.table->Rows = 150; // estimate: pages 0 and 1
    s.page = Scripted::numbered(100);
    s.view->LoadPage(TPageMove::pmReload);
    EXPECT_EQ(s.take(),
              std::vector<std::string>{"select * from `shop`.`t` order by `id` limit 0, 100"});
    EXPECT_TRUE(s.view->IsFirstPage());
    EXPECT_FALSE(s.view->IsLastPage());

    s.page = Scripted::numbered(50);
    s.view->LoadPage(TPageMove::pmNext);
    EXPECT_EQ(s.take(),
              std::vector<std::string>{"select * from `shop`.`t` order by `id` limit 100, 100"});
    // The read brought 50 rows where 100 were asked for, so there is nothing behind this page.
    EXPECT_TRUE(s.view->IsLastPage());
    EXPECT_EQ(s.view->FirstRowNo(), 100);
    // Page 1 starts at row 100 and holds 50 rows, so its last row is 100 + 50 - 1 = 149.
    EXPECT_EQ(s.view->LastRowNo(), 149);

    // Next on the last page and a reload of an unchanged table run nothing.
    s.view->LoadPage(TPageMove::pmNext);
    s.view->LoadPage(TPageMove::pmReload);
    EXPECT_TRUE(s.take().empty());
    EXPECT_EQ(s.view->PageNo(), 1);

    // A changed row count reads again.
    s.table->Rows = 151;
    s.view->LoadPage(TPageMove::pmReload);
    // The count went from 150 to 151, and that difference alone makes the reload send a query.
    EXPECT_EQ(s.take().size(), 1u);
}

TEST(LoadPageTest, FullPageAtTheEstimatedEndAllowsNext)
{
    Scripted s({{"id", "int(11)", "NO", ""}}, {});
    s.table->Rows = 50; // estimate too low
    s.page = Scripted::numbered(100);
    s.view->LoadPage(TPageMove::pmFirst);
    // By the estimate of 50 the table would end on page 0, but the read came back full, so there
    // may be more rows and the page must not count as the last.
    EXPECT_FALSE(s.view->IsLastPage());
    s.page = Scripted::numbered(20);
    s.view->LoadPage(TPageMove::pmNext);
    // This table has no key, so the query has no order by clause.
    EXPECT_EQ(s.take().back(), "select * from `shop`.`t` limit 100, 100");
    EXPECT_TRUE(s.view->IsLastPage());
}

TEST(LoadPageTest, LastCountsTheRowsWhenTheEstimateMissesTheEnd)
{
    Scripted s(kIdOnly, kIdKey);
    s.table->Rows = 100; // estimate says page 1; the table has 320 rows
    s.answers["select count(*) from `shop`.`t`"] = scriptedRows({"count(*)"}, {{"320"}});
    s.page = Scripted::numbered(100);
    s.view->LoadPage(TPageMove::pmLast);
    // The estimate of 100 leads to page 1, at offset 100. That read comes back full, so it cannot
    // be the end; the rows are counted, and 320 rows at 100 to a page put the last page at number
    // 3, offset 300.
    EXPECT_EQ(s.take(),
              (std::vector<std::string>{"select * from `shop`.`t` order by `id` limit 100, 100",
                                        "select count(*) from `shop`.`t`",
                                        "select * from `shop`.`t` order by `id` limit 300, 100"}));
    EXPECT_EQ(s.view->PageNo(), 3);
    // The scripted read at offset 300 returns 100 rows as well, so the page counts as last without
    // a short read.
    EXPECT_TRUE(s.view->IsLastPage());
}

TEST(LoadPageTest, EmptyTableIsFirstAndLastPage)
{
    Scripted s(kIdOnly, kIdKey);
    // No test rows are set, so the answer has columns but no rows.
    s.view->LoadPage(TPageMove::pmReload);
    EXPECT_TRUE(s.view->IsFirstPage());
    EXPECT_TRUE(s.view->IsLastPage());
    EXPECT_EQ(s.view->FirstRowNo(), 0);
    // Stays at 0 for an empty page, where first row plus count minus one would give -1.
    EXPECT_EQ(s.view->LastRowNo(), 0);
    // Drops the statements of the first load, so the check after pmPrior sees that move alone.
    s.take();
    s.view->LoadPage(TPageMove::pmPrior);
    EXPECT_TRUE(s.take().empty());
}

TEST(LoadPageTest, AllRowsAreReadAgainOnlyWhenTheCountChanged)
{
    Scripted s(kIdOnly, kIdKey);
    s.view->LoadPage(TPageMove::pmAll);
    // All rows are read in key order too, but without a limit.
    EXPECT_EQ(s.take(), std::vector<std::string>{"select * from `shop`.`t` order by `id`"});
    s.view->LoadPage(TPageMove::pmReload);
    EXPECT_TRUE(s.take().empty());
    s.table->Rows = 7;
    s.view->LoadPage(TPageMove::pmReload);
    EXPECT_EQ(s.take(), std::vector<std::string>{"select * from `shop`.`t` order by `id`"});
    // Leaving "all rows" reads the first page even though the page number stays 0.
    s.view->LoadPage(TPageMove::pmFirst);
    // One statement is enough to show that the change from all rows to page 0 was not skipped as a
    // move to the same page.
    EXPECT_EQ(s.take().size(), 1u);
}

TEST(LoadPageTest, TwoPagesOfOneTableMoveIndependently)
{
    Scripted s(kIdOnly, kIdKey);
    s.table->Rows = 250;
    s.page = Scripted::numbered(100);
    // A second view on the same table object: both share the columns and the row count, but each
    // has its own page number, data set and current row.
    TTablePage other(*s.table);
    s.view->LoadPage(TPageMove::pmFirst);
    other.LoadPage(TPageMove::pmFirst);
    s.take();

    s.view->LoadPage(TPageMove::pmNext);
    s.view->LoadPage(TPageMove::pmNext);
    EXPECT_EQ(s.take(),
              (std::vector<std::string>{"select * from `shop`.`t` order by `id` limit 100, 100",
                                        "select * from `shop`.`t` order by `id` limit 200, 100"}));
    EXPECT_EQ(s.view->PageNo(), 2);
    // The other page still shows its first page and reloads nothing.
    other.LoadPage(TPageMove::pmReload);
    EXPECT_TRUE(s.take().empty());
    EXPECT_EQ(other.PageNo(), 0);
    EXPECT_TRUE(other.IsFirstPage());
    // The other view still holds 100 rows from row 0 on, although the first view has moved to page
    // 2.
    EXPECT_EQ(other.LastRowNo(), 99);
    other.LoadPage(TPageMove::pmPrior);
    EXPECT_TRUE(s.take().empty());
    EXPECT_EQ(s.view->PageNo(), 2);

    // Each names its own current row.
    s.view->PageDataSet()->moveTo(5);
    other.PageDataSet()->moveTo(7);
    // The scripted ids equal the row positions, so positions 5 and 7 show directly in the
    // conditions.
    EXPECT_EQ(s.view->RowKeyCondition().Text, "(`id` = '5')");
    EXPECT_EQ(other.RowKeyCondition().Text, "(`id` = '7')");

    // Invalidating the table closes both pages; each reads its own page again.
    s.table->Invalidate();
    EXPECT_EQ(s.view->PageDataSet(), nullptr);
    EXPECT_EQ(other.PageDataSet(), nullptr);
    // With its data set closed a view has no current row, so there is nothing a condition could
    // name.
    EXPECT_FALSE(other.RowKeyCondition().ok());
    other.LoadPage(TPageMove::pmReload);
    // The other view kept page 0, so its reload reads from offset 0 and not from the page the
    // first view was on.
    EXPECT_EQ(s.take().back(), "select * from `shop`.`t` order by `id` limit 0, 100");
}

// A table layout with a single row, and the condition that should name this row.
struct ConditionCase {
    std::string label;
    std::vector<Column> columns;
    std::vector<IndexPart> indexes;
    Row row;
    std::string condition; // empty: refused
};
class RowKeyConditionTest : public testing::TestWithParam<ConditionCase> {};

TEST_P(RowKeyConditionTest, NamesTheRowOrRefuses)
{
    Scripted s(GetParam().columns, GetParam().indexes);
    s.page = {GetParam().row};
    s.view->LoadPage(TPageMove::pmReload);
    const TRowStatement condition = s.view->RowKeyCondition();
    EXPECT_EQ(condition.Text, GetParam().condition);
    // An empty condition must come with a refusal, so that no write can go out without a where
    // clause.
    EXPECT_EQ(condition.ok(), !GetParam().condition.empty()) << condition.Refusal;
}

// A null in the key is tested with is null, since a comparison with = null matches nothing. A
// unique key that allows null may hold several null rows, so all columns are used instead. Without
// a key a TEXT column rules the row out because the page holds just its size summary, and a float
// does because 1.1 read back as text need not equal the stored number.
INSTANTIATE_TEST_SUITE_P(
    Keys, RowKeyConditionTest,
    testing::Values(
        ConditionCase{"PrimaryKeyWithNull",
                      {{"a", "int(11)", "NO", "PRI"},
                       {"b", "int(11)", "YES", "PRI"},
                       {"c", "varchar(5)", "YES", ""}},
                      {{"PRIMARY", "0", "a"}, {"PRIMARY", "0", "b"}},
                      {"1", std::nullopt, "x"},
                      "(`a` = '1') and (`b` is null)"},
        ConditionCase{"NotNullUniqueKey",
                      {{"code", "varchar(5)", "NO", "UNI"}, {"note", "text", "YES", ""}},
                      {{"code", "0", "code"}},
                      {"k'1", "TEXT: 1 B"},
                      "(`code` = 'k\\'1')"},
        ConditionCase{"NullableUniqueKeyFallsBackToAllColumns",
                      {{"code", "varchar(5)", "YES", "UNI"}, {"n", "int(11)", "NO", ""}},
                      {{"code", "0", "code"}},
                      {std::nullopt, "4"},
                      "(`code` is null) and (`n` = '4')"},
        ConditionCase{"NoKeyWithText",
                      {{"n", "int(11)", "NO", ""}, {"note", "text", "YES", ""}},
                      {},
                      {"1", "TEXT: 3 B"},
                      ""},
        ConditionCase{"NoKeyWithFloat",
                      {{"n", "int(11)", "NO", ""}, {"f", "float", "YES", ""}},
                      {},
                      {"1", "1.1"},
                      ""}),
    [](const auto& info) { return info.param.label; });

TEST(CellSQLTest, ReadsAndWritesOneCellByKey)
{
    Scripted s({{"id", "int(11)", "NO", "PRI"}, {"note", "text", "YES", ""}}, kIdKey);
    // The page holds the summary of the note, so the full text has to be fetched with the
    // statement from SelectCellSQL.
    s.page = {{"5", "TEXT: 3 B"}};
    s.view->LoadPage(TPageMove::pmReload);
    EXPECT_EQ(s.view->SelectCellSQL("note").Text,
              "select\r\n  `note`\r\nfrom\r\n  `shop`.`t`\r\nwhere\r\n(`id` = '5')\r\nlimit 1\r\n");
    const TRowStatement update = s.view->UpdateCellSQL("note", "it's");
    EXPECT_EQ(update.Text,
              "update\r\n  `shop`.`t`\r\nset\r\n`note` = 'it\\'s'\r\nwhere\r\n(`id` = '5')\r\n"
              "limit 1\r\n");
    // This count is asked after an update that changed no row, to learn whether the row exists.
    EXPECT_EQ(update.Recheck, "select count(*) from `shop`.`t` where (`id` = '5')");
    // An edit of the key itself names the row by the old key and rechecks with the new one.
    EXPECT_EQ(s.view->UpdateCellSQL("id", "6").Recheck,
              "select count(*) from `shop`.`t` where (`id` = '6')");
}

// What the server reports after a write, and the verdict ExecuteRowWrite should reach from it.
struct WriteCase {
    std::string label;
    std::string rowCount;
    std::optional<std::string> recheck; // answer of the recheck count; nullopt: not asked
    bool ok;
    bool unchanged;
};
class RowWriteTest : public testing::TestWithParam<WriteCase> {};

TEST_P(RowWriteTest, ExactlyOneRowOrAReportedFailure)
{
    Scripted s(kIdOnly, kIdKey);
    s.answers["select row_count()"] = scriptedRows({"row_count()"}, {{GetParam().rowCount}});
    // For cases without a recheck this answer is a null cell that must not be asked for; the test
    // looks for the statement below.
    s.answers["select count(*) from t where x"] = scriptedRows({"c"}, {{GetParam().recheck}});
    const TRowWriteResult result = ExecuteRowWrite(
        s.session, {"update t set y = 1 where x", "select count(*) from t where x", {}});
    EXPECT_EQ(result.ok(), GetParam().ok) << result.Failure;
    EXPECT_EQ(result.Unchanged, GetParam().unchanged);
    const bool rechecked = std::find(s.statements.begin(), s.statements.end(),
                                     "select count(*) from t where x") != s.statements.end();
    // The extra count is sent when the row count is 0 and not otherwise, so a normal write costs
    // no second query on the table.
    EXPECT_EQ(rechecked, GetParam().recheck.has_value());
}

// A row count of 1 is success. With 0 the recheck decides: one matching row means the value was
// already there, none means the row is gone. A count of 2 fails at once, because the statement was
// meant for a single row.
INSTANTIATE_TEST_SUITE_P(Counts, RowWriteTest,
                         testing::Values(WriteCase{"One", "1", std::nullopt, true, false},
                                         WriteCase{"AlreadyThere", "0", "1", true, true},
                                         WriteCase{"NoRowMatched", "0", "0", false, false},
                                         WriteCase{"Several", "2", std::nullopt, false, false}),
                         [](const auto& info) { return info.param.label; });

TEST(CachedUpdatesTest, HoldsChangesUntilApplyAndWritesThemInOrder)
{
    Scripted s({{"id", "int(11)", "NO", "PRI"},
                {"a", "varchar(5)", "YES", ""},
                {"b", "varchar(5)", "YES", ""}},
               kIdKey);
    s.session.CachedUpdates = true;
    s.page = {{"1", "x", "y"}, {"2", "p", "q"}};
    s.view->LoadPage(TPageMove::pmReload);
    // Forgets the page query, so that the next take shows whether an edit sent anything.
    s.take();
    // The same answer serves all three writes, and each then counts as one changed row.
    s.answers["select row_count()"] = scriptedRows({"row_count()"}, {{"1"}});

    TCachedUpdates updates(*s.table, *s.view->PageDataSet());
    EXPECT_TRUE(updates.SetValue(0, "a", "x2").ok());
    // A second edit of the same row joins the first, so both columns end up in one update
    // statement.
    EXPECT_TRUE(updates.SetValue(0, "b", std::nullopt).ok());
    EXPECT_TRUE(updates.DeleteRow(1).ok());
    const size_t added = updates.AppendRow();
    updates.SetInsertValue(added, "a", "new");
    EXPECT_FALSE(updates.Post().Applied); // cached: held
    EXPECT_TRUE(s.take().empty());
    // Column 1 is a; the held text is shown in place of the x that was read.
    EXPECT_EQ(updates.Value(0, 1), std::optional<std::string_view>("x2"));
    EXPECT_TRUE(updates.IsDeleted(1));

    const TApplyResult applied = updates.ApplyUpdates();
    EXPECT_TRUE(applied.ok()) << applied.Failed.Failure;
    // One update, one delete and one insert: the two edits of row 0 count as one change.
    EXPECT_EQ(applied.Applied, 3u);
    // Changes are written in the order of update, delete and insert, and each is followed by its
    // own row count. The insert names column a alone, so the server fills id and b with their
    // defaults.
    EXPECT_EQ(s.take(),
              (std::vector<std::string>{
                  "update `shop`.`t`\r\nset `a` = 'x2', `b` = null\r\nwhere (`id` = '1')"
                  "\r\nlimit 1",
                  "select row_count()", "delete from `shop`.`t`\r\nwhere (`id` = '2')\r\nlimit 1",
                  "select row_count()", "insert into `shop`.`t` (`a`)\r\nvalues ('new')",
                  "select row_count()"}));
    EXPECT_FALSE(updates.HasUpdates());
}

TEST(CachedUpdatesTest, FailureKeepsTheRestAndCancelDropsIt)
{
    Scripted s(kIdOnly, kIdKey);
    s.page = {{"1"}, {"2"}};
    s.view->LoadPage(TPageMove::pmReload);
    // With a row count of 0 the first delete reaches no row and fails.
    s.answers["select row_count()"] = scriptedRows({"row_count()"}, {{"0"}});

    TCachedUpdates updates(*s.table, *s.view->PageDataSet());
    updates.DeleteRow(0);
    updates.DeleteRow(1);
    const TApplyResult applied = updates.ApplyUpdates();
    EXPECT_FALSE(applied.ok());
    // Nothing was written, so both deletes are still held and can be tried again or cancelled.
    EXPECT_EQ(applied.Applied, 0u);
    EXPECT_TRUE(updates.HasUpdates());
    updates.CancelUpdates();
    EXPECT_FALSE(updates.HasUpdates());
    // Cancelling also takes the delete mark off the row.
    EXPECT_FALSE(updates.IsDeleted(0));
}

TEST(CachedUpdatesTest, RefusesEditsOfRowsItCannotName)
{
    // Without a key the row would have to be named by all its columns, and a blob cannot be
    // compared.
    Scripted s({{"n", "int(11)", "NO", ""}, {"data", "blob", "YES", ""}}, {});
    s.page = {{"1", "BLOB: 3 B"}};
    s.view->LoadPage(TPageMove::pmReload);
    TCachedUpdates updates(*s.table, *s.view->PageDataSet());
    const TRowWriteResult refused = updates.SetValue(0, "n", "2");
    EXPECT_FALSE(refused.ok());
    // The refusal comes when the value is entered and names data, the column that prevents it,
    // although the edit was meant for n.
    EXPECT_NE(refused.Failure.find("`data`"), std::string::npos);
    EXPECT_FALSE(updates.HasUpdates());
}

} // namespace
