/*
 * Checks how a statement is sorted into read, session, data change or schema change, and how a
 * whole script is reduced to the statements that change something. The first part is a table that
 * calls statementKind on single statements. The second passes scripts to statementsThatChange,
 * which must also split them correctly.
 */
#include "core/sql/statement_kind.h"

#include <gtest/gtest.h>

struct KindCase {
    std::string sql;
    TStatementKind kind;
};
class StatementKindTest : public testing::TestWithParam<KindCase> {};

TEST_P(StatementKindTest, TellsReadsFromChanges)
{
    // The cases have no names, so a failure prints the SQL to show which one it was.
    EXPECT_EQ(statementKind(GetParam().sql), GetParam().kind) << GetParam().sql;
}

using K = TStatementKind;
// The first word alone does not decide. A select into outfile and an explain analyze of a delete
// are data changes, a with takes the kind of the statement after its list, and set depends on what
// it sets: a global variable or a password is a schema change, names or a user variable stay in
// the session. Flush tables is a session statement just when it takes the read lock. Unknown
// words, and a backquoted `select`, count as data changes, so a statement that is not recognised
// never passes for a read.
INSTANTIATE_TEST_SUITE_P(
    Table, StatementKindTest,
    testing::Values(
        KindCase{"select * from t", K::Read},
        KindCase{"  /* note */ (SELECT 1) union select 2", K::Read},
        KindCase{"select * from t into outfile '/tmp/x'", K::DataChange},
        KindCase{"show tables", K::Read}, KindCase{"desc t", K::Read},
        KindCase{"explain select 1", K::Read},
        KindCase{"explain analyze delete from t", K::DataChange},
        KindCase{"analyze select 1", K::Read}, KindCase{"analyze table t", K::SchemaChange},
        KindCase{"with c as (select 1) select * from c", K::Read},
        KindCase{"with c as (select 1) delete t from t join c", K::DataChange},
        KindCase{"set names utf8mb4", K::Session}, KindCase{"set @a = 1", K::Session},
        KindCase{"set session transaction read only", K::Session},
        KindCase{"set global max_connections = 10", K::SchemaChange},
        KindCase{"SET @@GLOBAL.read_only = 1", K::SchemaChange},
        KindCase{"set password = password('x')", K::SchemaChange}, KindCase{"use shop", K::Session},
        KindCase{"start transaction", K::Session}, KindCase{"start slave", K::SchemaChange},
        KindCase{"commit", K::Session}, KindCase{"insert into t values (1)", K::DataChange},
        KindCase{"UPDATE t set a = 1", K::DataChange}, KindCase{"delete from t", K::DataChange},
        KindCase{"replace into t values (1)", K::DataChange},
        KindCase{"load data infile 'x' into table t", K::DataChange},
        KindCase{"call p()", K::DataChange}, KindCase{"create table t (a int)", K::SchemaChange},
        KindCase{"alter table t add b int", K::SchemaChange},
        KindCase{"drop database shop", K::SchemaChange}, KindCase{"truncate t", K::SchemaChange},
        KindCase{"grant select on *.* to u", K::SchemaChange},
        KindCase{"flush privileges", K::SchemaChange}, KindCase{"kill 12", K::SchemaChange},
        KindCase{"flush tables with read lock", K::Session},
        KindCase{"FLUSH TABLES t1, t2 WITH READ LOCK", K::Session},
        KindCase{"flush tables t1", K::SchemaChange},
        KindCase{"backup stage block_commit", K::Session}, KindCase{"backup stage end", K::Session},
        KindCase{"frobnicate the server", K::DataChange}, KindCase{"`select`", K::DataChange}));

// What a production profile shows before a run: the statements that change something, as they
// are sent, in order; reads and session statements are left out.
TEST(StatementKind, ListsTheStatementsThatChangeAScript)
{
    // Holds the places where a plain split at ';' would go wrong: the one inside 'x;y', and the
    // one in the procedure body, which is kept whole by the // delimiter.
    const std::string script = "select 1;\n"
                               "update t set a = 'x;y' where id = 1;\n"
                               "-- a comment\n"
                               "set @n = 2;\n"
                               "delimiter //\n"
                               "create procedure p() begin delete from t; end//\n"
                               "delimiter ;\n"
                               "show tables;";
    // Of the five statements two remain: select and show are reads, and set @n belongs to the
    // session. The texts come without their delimiters, and the delimiter lines are not listed.
    EXPECT_EQ(statementsThatChange(script),
              (std::vector<std::string>{"update t set a = 'x;y' where id = 1",
                                        "create procedure p() begin delete from t; end"}));
    // The last statement needs no delimiter, and a script of reads alone gives an empty list.
    EXPECT_TRUE(statementsThatChange("select 1; show tables").empty());
}
