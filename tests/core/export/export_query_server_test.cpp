// An export of a query only reads: a statement that may change data or schema, or a second
// statement behind the first, is refused before anything reaches the server.

#include "core/cache/cache_connection.h"
#include "core/cache/sql_names.h"
#include "core/export/exporter.h"
#include "tests/core/shell/temp_folder.h"
#include "tests/core/support/test_server.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace {

constexpr const char* kDatabase = "tessaly_export_query";

// The parameter is a statement to be refused. The table is made once per suite and shared by the
// tests, which holds as long as no refused statement gets through.
class ExportQueryTest : public testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite()
    {
        recreateTestDatabase(kDatabase);
        const std::string t = quoteName(kDatabase, "t");
        adminExecute("create table " + t + " (id int primary key, v int)");
        adminExecute("insert into " + t + " values (1, 10), (2, 20)");
        // Gives `call wipe()` something to destroy, although the call's own text shows no change
        // of data.
        adminExecute("create procedure " + quoteName(kDatabase, "wipe") + "() delete from " + t);
    }

    void SetUp() override
    {
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        ASSERT_FALSE(IsError(error)) << error.Message;
        // Lets the statements find plain `t`. One that slipped through would really change the
        // table, and rows() would show it.
        session.Execute("use " + quoteName(kDatabase));
    }

    // Puts the table into one string, "1:10,2:20" when untouched. Over an emptied table
    // group_concat gives a null, which becomes "(null)".
    std::string rows()
    {
        TQueryResult result;
        session.OpenQuery("select group_concat(concat(id, ':', v) order by id) from " +
                              quoteName(kDatabase, "t"),
                          result);
        return std::string(result.DataSet->valueOf(0).value_or("(null)"));
    }

    TCacheConnection session;
};

TEST_P(ExportQueryTest, RefusesAStatementThatMayChangeData)
{
    TTempFolder folder;
    const std::string path = folder / "out.csv";
    EXPECT_FALSE(CheckExportQuery(GetParam()).empty()) << GetParam();
    EXPECT_THROW(ExportQuery(session, GetParam(), path, TExportOptions{}), std::invalid_argument);
    // The refusal has to come before the output file is created.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(rows(), "1:10,2:20");
}

// A second statement is refused even if it only reads, and so is an empty text.
INSTANTIATE_TEST_SUITE_P(
    Statements, ExportQueryTest,
    testing::Values("delete from t", "update t set v = 0", "select 1; delete from t",
                    "select * from t; select * from t", "call wipe()",
                    "/* a comment first */ delete from t", "replace into t values (1, 0)",
                    "select * from t into outfile '/tmp/tessaly_export_query_out'",
                    "truncate table t", ""));

TEST(ExportQueryCheck, ReadingStatementsAreExported)
{
    // A single trailing semicolon starts no second statement, and a leading space or parenthesis
    // does not hide the select.
    for (const char* sql : {"select * from t", " (select 1)", "show tables", "select 1;",
                            "with a as (select 1) select * from a"})
        EXPECT_EQ(CheckExportQuery(sql), "") << sql;
}

} // namespace
