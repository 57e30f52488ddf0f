/*
 * Checks how a session holds back statements that change something, with a scripted session that
 * records what it sends. One test installs a ConfirmChanges callback and compares what it was
 * asked with what was sent; the other makes the session read only and runs a mixed script. Both
 * clear the record after setup, so the comparisons see just the run under test.
 */
#include "core/cache/cache_connection.h"
#include "tests/core/support/scripted_session.h"

#include <gtest/gtest.h>

// A production session asks before a run that changes something, with the statements that will
// run; a refusal sends nothing. Reads run without asking.
TEST(ProtectedSession, ProductionConfirmationListsTheStatements)
{
    TScriptedSession scripted("10.11.6-MariaDB");
    std::vector<std::vector<std::string>> asked;
    bool answer = false;
    // The callback captures by reference, so setting answer to true further down changes its reply
    // without installing it again.
    scripted.session.ConfirmChanges = [&](const std::vector<std::string>& statements) {
        asked.push_back(statements);
        return answer;
    };
    scripted.statements.clear();

    const TQueryLogItem refused =
        scripted.session.Execute("select 1; delete from t where id = 2;\ndrop table u");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (std::vector<std::string>{"delete from t where id = 2", "drop table u"}));
    EXPECT_NE(refused.Error.Number, 0);
    EXPECT_NE(refused.Error.Message.find("not confirmed"), std::string::npos);
    EXPECT_TRUE(scripted.statements.empty()) << "nothing was sent";

    answer = true;
    EXPECT_EQ(scripted.session.Execute("update t set a = 1").Error.Number, 0);
    EXPECT_EQ(scripted.statements, std::vector<std::string>{"update t set a = 1"});
    ASSERT_EQ(asked.size(), 2u);

    scripted.session.Execute("select 2; show tables");
    EXPECT_EQ(asked.size(), 2u) << "reads need no confirmation";
}

// A read-only session refuses, without sending, what changes data or schema.
TEST(ProtectedSession, ReadOnlyRefusesChangesBeforeSendingThem)
{
    TScriptedSession scripted("10.11.6-MariaDB");
    scripted.session.SetReadOnly(true);
    EXPECT_EQ(scripted.statements.back(), "set session transaction read only");
    scripted.statements.clear();
    TRunHooks hooks;
    const TRunOutcome outcome = scripted.session.Run(
        TScriptSource::Text("delete from t; alter table t add b int; select 1"),
        {.continueOnError = true}, hooks);
    // The delete and the alter count as the two failures; continueOnError lets the run go on to
    // the select.
    EXPECT_EQ(outcome.failed, 2);
    EXPECT_EQ(scripted.statements, std::vector<std::string>{"select 1"});
}
