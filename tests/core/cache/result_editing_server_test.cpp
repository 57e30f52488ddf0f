/*
 * Checks against a real server that a query result can be edited in place when its columns lead
 * back to one table whose rows can be identified. FindResultSource turns the field descriptions of
 * an open result into a source, or into a refusal text; a TResultEditor built from that source
 * holds changed cells until ApplyUpdates writes them or CancelUpdates drops them. The tests read
 * the server again through separate queries to tell held changes from written ones.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/result_editing.h"
#include "core/cache/sql_names.h"
#include "tests/core/support/test_server.h"

#include <gtest/gtest.h>
#include <string>

namespace {

constexpr const char* kDb = "tessaly_result_editing";

// Tables: `items` (primary key, a generated column), `pairs` (no key), `blobs` (a TEXT column and
// no key), the view `v_items`.
class ResultEditingTest : public testing::Test {
protected:
    // Runs once per test suite, and the derived parameterized suite inherits it, so each of the
    // two suites starts from a freshly built database. Tests within one suite share the tables:
    // one editing test changes items and the other uses pairs, so neither depends on what the
    // other left behind.
    static void SetUpTestSuite()
    {
        recreateTestDatabase(kDb);
        const std::string db = quoteName(kDb);
        adminExecute("create table " + db +
                     ".items (id int primary key, label varchar(20), price decimal(8,2), "
                     "twice int as (id * 2) virtual) engine=InnoDB");
        adminExecute("insert into " + db +
                     ".items (id, label, price) values (1, 'one', 1.50), (2, 'two', null)");
        adminExecute("create table " + db + ".pairs (a int, b varchar(10)) engine=InnoDB");
        adminExecute("insert into " + db + ".pairs values (1, 'p'), (2, 'q')");
        adminExecute("create table " + db + ".blobs (a int, note text) engine=InnoDB");
        adminExecute("create view " + db + ".v_items as select id, label from " + db + ".items");
    }

    void SetUp() override
    {
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        ASSERT_FALSE(IsError(error)) << error.Message;
    }
    void TearDown() override { FreeResult(result); }

    // The returned reference points into the fixture's result and is good until the next open or
    // TearDown frees it. An editor built on it must not be used after that.
    TMyQuery& open(const std::string& sql)
    {
        FreeResult(result);
        session.OpenQuery(sql, result);
        EXPECT_FALSE(IsError(result.LogItem.Error)) << result.LogItem.Error.Message;
        return *result.DataSet;
    }

    // Reads into a result of its own, so the data set handed out by open stays valid while a test
    // checks the server. A null cell and a missing row give different texts, so a failed
    // comparison shows which one it was.
    std::string serverCell(const std::string& sql)
    {
        TQueryResult read;
        session.OpenQuery(sql, read);
        std::string value = read.DataSet && read.DataSet->recordCount() > 0
                                ? std::string(read.DataSet->valueOf(0).value_or("(null)"))
                                : "(no row)";
        FreeResult(read);
        return value;
    }

    TCacheConnection session;
    TQueryResult result;
};

struct SourceCase {
    std::string select; // after "select ", with the database as `d`
    std::string refusal;
};

class ResultSourceTest : public ResultEditingTest,
                         public testing::WithParamInterface<SourceCase> {};

TEST_P(ResultSourceTest, FindsTheTableOrSaysWhyNot)
{
    std::string sql = "select " + GetParam().select;
    // Replaces each `d`, three characters with its backquotes, by the quoted database name. The
    // loop ends because the inserted name does not contain `d` itself.
    for (size_t at; (at = sql.find("`d`")) != std::string::npos;)
        sql.replace(at, 3, quoteName(kDb));
    const TResultSource source = FindResultSource(session, open(sql).fields());
    EXPECT_EQ(source.Refusal, GetParam().refusal) << sql;
    // A source is editable exactly when it carries no refusal, so the two must agree in each case.
    EXPECT_EQ(source.editable(), GetParam().refusal.empty());
}

// Without a usable key a row is identified by all its columns. That is why b alone from pairs is
// refused for the missing a, while * from pairs is accepted, and why the TEXT column of blobs
// rules that table out.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultSourceTest,
    testing::Values(
        SourceCase{"* from `d`.items", ""}, SourceCase{"label as l, id as k from `d`.items", ""},
        SourceCase{"* from `d`.pairs", ""},
        SourceCase{"label from `d`.items",
                   "The row cannot be identified: the table has no usable primary or not-null "
                   "unique key, and the column `id` is not in the rows read."},
        SourceCase{"b from `d`.pairs",
                   "The row cannot be identified: the table has no usable primary or not-null "
                   "unique key, and the column `a` is not in the rows read."},
        SourceCase{"* from `d`.blobs",
                   "The row cannot be identified: the table has no usable primary or not-null "
                   "unique key, and the BLOB/TEXT column `note` cannot be compared."},
        SourceCase{"id, label, id + 1 as next from `d`.items",
                   "The column `next` is not a column of a table."},
        SourceCase{"i.id, p.b from `d`.items i join `d`.pairs p on p.a = i.id",
                   "The result joins the tables `tessaly_result_editing`.`items` and "
                   "`tessaly_result_editing`.`pairs`."},
        SourceCase{"* from `d`.v_items", "`tessaly_result_editing`.`v_items` is a view."}));

TEST_F(ResultEditingTest, EditsThroughAliasesReachTheTableAndRowsStayInPlace)
{
    TMyQuery& data = open("select label as l, price as cost, twice, id as k from " +
                          quoteName(kDb) + ".items order by id");
    TResultSource source = FindResultSource(session, data.fields());
    ASSERT_TRUE(source.editable()) << source.Refusal;
    // Columns holds the table's own names in result order, so the aliases l, cost and k lead back
    // to label, price and id.
    EXPECT_EQ(source.Columns, (std::vector<std::string>{"label", "price", "twice", "id"}));
    TResultEditor editor(std::move(source), data);

    EXPECT_FALSE(editor.SetValue(0, 2, "9").ok()); // generated
    ASSERT_TRUE(editor.SetValue(0, 0, "uno").ok());
    ASSERT_TRUE(editor.SetValue(1, 1, std::nullopt).ok());
    // A second value for the same cell replaces the held null, so the server must end up with
    // 2.25.
    ASSERT_TRUE(editor.SetValue(1, 1, "2.25").ok());
    EXPECT_TRUE(editor.HasUpdates());
    // The result keeps its own names and rows while changes are held.
    EXPECT_EQ(data.fields()[0].name, "l");
    ASSERT_EQ(data.recordCount(), 2u);
    // The data set still shows what was read; the held value is visible through the editor alone.
    EXPECT_EQ(data.rows().cell(0, 0), "one");
    EXPECT_EQ(editor.Value(0, 0), std::optional<std::string_view>("uno"));
    EXPECT_EQ(editor.Value(1, 0), std::optional<std::string_view>("two"));
    EXPECT_EQ(editor.Value(1, 1), std::optional<std::string_view>("2.25"));

    const TApplyResult applied = editor.ApplyUpdates();
    ASSERT_TRUE(applied.ok()) << applied.Failed.Failure;
    // Counts rows, not calls: three accepted SetValue calls touched row 0 and row 1, which makes
    // two.
    EXPECT_EQ(applied.Applied, 2u);
    EXPECT_FALSE(editor.HasUpdates());
    EXPECT_EQ(data.recordCount(), 2u);
    EXPECT_EQ(editor.Value(0, 0), std::optional<std::string_view>("uno"));
    EXPECT_EQ(serverCell("select label from " + quoteName(kDb) + ".items where id = 1"), "uno");
    EXPECT_EQ(serverCell("select price from " + quoteName(kDb) + ".items where id = 2"), "2.25");
}

TEST_F(ResultEditingTest, FailedApplyKeepsTheChangeHeldAndCancelDropsIt)
{
    TMyQuery& data = open("select * from " + quoteName(kDb) + ".pairs order by a");
    TResultSource source = FindResultSource(session, data.fields());
    ASSERT_TRUE(source.editable()) << source.Refusal;
    TResultEditor editor(std::move(source), data);
    // The text has 20 characters for a varchar(10), yet SetValue accepts it. The length is not
    // judged until the server sees the update.
    ASSERT_TRUE(editor.SetValue(0, 1, "far too long for ten").ok());
    // Strict mode makes the server reject the long text. Without it the server would cut the text
    // to ten characters with a warning, and the apply would not fail as the test needs.
    session.Execute("set session sql_mode = 'STRICT_ALL_TABLES'");

    const TApplyResult applied = editor.ApplyUpdates();
    EXPECT_FALSE(applied.ok());
    EXPECT_FALSE(applied.Failed.Failure.empty());
    EXPECT_TRUE(editor.HasUpdates());
    EXPECT_TRUE(editor.IsModified(0));
    EXPECT_EQ(serverCell("select b from " + quoteName(kDb) + ".pairs where a = 1"), "p");

    editor.CancelUpdates();
    EXPECT_FALSE(editor.HasUpdates());
    // With the change dropped, the editor shows the value that was read again.
    EXPECT_EQ(editor.Value(0, 1), std::optional<std::string_view>("p"));
}

} // namespace
