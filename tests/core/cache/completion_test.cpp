/*
 * Checks how the end of a line of SQL becomes a list of completions. One half feeds ReadDottedPath
 * a table of lines and compares the quoted path it reads; the other fills a session's cache by
 * hand and passes whole lines to BuildProposals. Proposals are compared as complete vectors, so
 * their order is checked as well as their content.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_fields.h"
#include "core/cache/cache_tables.h"
#include "core/cache/completion.h"
#include "core/cache/routines.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
    std::string line;
    std::string path;
};

class DottedPathTest : public testing::TestWithParam<PathCase> {};

TEST_P(DottedPathTest, ReadsThePathBackwardsAndQuotesEachSegment)
{
    EXPECT_EQ(ReadDottedPath(GetParam().line), GetParam().path);
}

// The path is empty when the line ends in a blank, a bracket or a back-tick with no partner. In
// a..b the walk back takes b and stops at the empty segment, so a is lost. A comma ends the name
// but ü does not, and double quotes come out as back-ticks.
INSTANTIATE_TEST_SUITE_P(
    Cases, DottedPathTest,
    testing::Values(PathCase{"select * from shop", "`shop`"},
                    PathCase{"select * from shop.orders", "`shop`.`orders`"},
                    PathCase{"select a.b.c", "`a`.`b`.`c`"}, PathCase{"where (x=shop", "`shop`"},
                    PathCase{"select `my shop`", "`my shop`"},
                    PathCase{"select `my shop`.`the ``x`` table`", "`my shop`.`the ``x`` table`"},
                    PathCase{"select \"quoted db\".t", "`quoted db`.`t`"},
                    PathCase{"select x,über", "`über`"}, PathCase{"select unopened`", ""},
                    PathCase{"select ", ""}, PathCase{"select (", ""}, PathCase{"", ""},
                    PathCase{"select a..b", "`b`"}));

// A session that reaches no server: its cache holds what the test adds, and proposals come from
// the cache alone.
class ProposalTest : public testing::Test {
protected:
    // orders and customers are added apart, and the function before the procedure, so the grouped
    // order expected below cannot come from the order of insertion alone.
    ProposalTest()
    {
        shop = session.Databases->Add("shop");
        session.Databases->Add("mysql");
        shop->Tables.Add("orders", TTableKind::BaseTable);
        shop->Tables.Add("tmp", TTableKind::Temporary);
        shop->Tables.Add("v_open", TTableKind::View);
        shop->Tables.Add("sv", TTableKind::SystemView);
        shop->Tables.Add("customers", TTableKind::BaseTable);
        TRoutine function;
        function.Name = "total";
        function.Kind = TRoutineKind::Function;
        shop->Routines.Add(function);
        TRoutine procedure;
        procedure.Name = "refill";
        procedure.Kind = TRoutineKind::Procedure;
        shop->Routines.Add(procedure);
        TCacheTable* orders = shop->Tables.Find("orders");
        orders->Fields.Add("id");
        orders->Fields.Add("amount");
    }

    std::vector<TProposal> proposals(std::string_view line, TCacheDatabase* current = nullptr)
    {
        return BuildProposals(session, line, current, false);
    }

    TCacheConnection session;
    TCacheDatabase* shop = nullptr;
};

TEST_F(ProposalTest, DatabaseDotListsItsObjectsByKindThenRoutinesWithParentheses)
{
    // Within a kind the cache order stays, so orders precedes customers. The third value gains
    // parentheses for routines, while the second stays the plain name.
    const std::vector<TProposal> expected = {
        {TProposalKind::Table, "orders", "orders"},
        {TProposalKind::Table, "customers", "customers"},
        {TProposalKind::Temporary, "tmp", "tmp"},
        {TProposalKind::View, "v_open", "v_open"},
        {TProposalKind::SystemView, "sv", "sv"},
        {TProposalKind::Procedure, "refill", "refill()"},
        {TProposalKind::Function, "total", "total()"},
    };
    EXPECT_EQ(proposals("select * from shop."), expected);
    // Without a full stop the current database is the target.
    EXPECT_EQ(proposals("select * from ", shop), expected);
}

TEST_F(ProposalTest, TableDotListsItsColumns)
{
    const std::vector<TProposal> expected = {{TProposalKind::Field, "id", "id"},
                                             {TProposalKind::Field, "amount", "amount"}};
    EXPECT_EQ(proposals("select shop.orders."), expected);
    // A table of the current database by its name alone.
    EXPECT_EQ(proposals("select orders.", shop), expected);
}

TEST_F(ProposalTest, NoDatabaseGivesTheDatabaseListAndUnknownNamesGiveNothing)
{
    EXPECT_EQ(proposals("use "),
              (std::vector<TProposal>{{TProposalKind::Database, "shop", "shop"},
                                      {TProposalKind::Database, "mysql", "mysql"}}));
    EXPECT_TRUE(proposals("select nowhere.").empty());
    EXPECT_TRUE(proposals("select orders.").empty()); // no current database
    EXPECT_TRUE(proposals("select shop.nothing.").empty());
    // A full stop with no name before it proposes nothing, unlike a line with no path at all,
    // which lists the databases.
    EXPECT_TRUE(proposals("select (.").empty());
}

} // namespace
