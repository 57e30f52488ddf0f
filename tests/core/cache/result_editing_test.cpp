/*
 * Checks the part of the editing decision that needs no server: ResultColumnsRefusal looks at the
 * field descriptions alone and returns a refusal text, or an empty one when nothing speaks against
 * editing. Each case builds its fields with the column helper and compares the whole text.
 */
#include "core/cache/result_editing.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A result column: its name, the table column it shows, its table and database.
TFieldInfo column(std::string name, std::string orgName, std::string orgTable = "t",
                  std::string database = "shop")
{
    TFieldInfo field;
    field.name = std::move(name);
    field.orgName = std::move(orgName);
    // Copies orgTable before the next line moves from it; in the other order table would get a
    // moved-from string.
    field.table = orgTable;
    field.orgTable = std::move(orgTable);
    field.database = std::move(database);
    return field;
}

struct ColumnsCase {
    const char* what;
    std::vector<TFieldInfo> fields;
    std::string refusal; // empty: editable as far as the columns tell
};

class ResultColumnsTest : public testing::TestWithParam<ColumnsCase> {};

TEST_P(ResultColumnsTest, ReadOnlyUnlessEveryColumnIsOneTablesOwn)
{
    EXPECT_EQ(ResultColumnsRefusal(GetParam().fields), GetParam().refusal) << GetParam().what;
}

// Tables are compared together with their database, so `shop`.`t` and `stock`.`t` count as a join.
// Column names are compared without regard to case: id and ID are one column, and the refusal
// quotes the second spelling. A derived table shows up as a field with an empty database.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultColumnsTest,
    testing::Values(ColumnsCase{"plain", {column("id", "id"), column("name", "name")}, ""},
                    ColumnsCase{"aliases", {column("k", "id"), column("Label", "name")}, ""},
                    ColumnsCase{"no columns", {}, "The result has no columns."},
                    ColumnsCase{"expression",
                                {column("id", "id"), column("id+1", "", "")},
                                "The column `id+1` is not a column of a table."},
                    ColumnsCase{"derived table",
                                {column("id", "id", "x", "")},
                                "The column `id` is not a column of a table."},
                    ColumnsCase{"join",
                                {column("id", "id"), column("name", "name", "u")},
                                "The result joins the tables `shop`.`t` and `shop`.`u`."},
                    ColumnsCase{"same table name, other database",
                                {column("id", "id"), column("name", "name", "t", "stock")},
                                "The result joins the tables `shop`.`t` and `stock`.`t`."},
                    ColumnsCase{"one column twice",
                                {column("id", "id"), column("again", "ID")},
                                "The table column `ID` appears twice."}));

} // namespace
