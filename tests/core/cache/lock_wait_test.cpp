/*
 * Runs `ReadLockWait` against scripted answers to check which server view it asks for the holder
 * of a metadata lock. Each case sets a version and whether the lock plugin is active, then
 * inspects both the returned holders and the statements that were sent.
 */
#include "core/cache/lock_wait.h"
#include "tests/core/support/scripted_session.h"

#include <gtest/gtest.h>

// MySQL 8 names the holder through performance_schema (pending against granted locks on the same
// object); MariaDB without the lock plugin names no one; MySQL 5.7 has neither view.
TEST(LockWaitScriptedTest, AsksWhereTheServerTellsTheHolder)
{
    struct TCase {
        const char* version;
        bool pluginActive;
        const char* holderSource; // a part of the statement that finds the holder, or null
    };
    for (const TCase& c :
         {TCase{"8.0.36", false, "performance_schema.metadata_locks"},
          TCase{"10.11.6-MariaDB", true, "information_schema.metadata_lock_info"},
          TCase{"10.11.6-MariaDB", false, nullptr}, TCase{"5.7.44", false, nullptr}}) {
        SCOPED_TRACE(c.version);
        TScriptedSession s(c.version);
        // Answers are chosen by the text of the statement, so rewording a query in `ReadLockWait`
        // means adapting the matching prefix here.
        s.answer = [&](std::string_view sql) -> std::optional<TScriptedResult> {
            if (sql.find("select state from information_schema.processlist") == 0)
                return scriptedRows({"state"}, {{"Waiting for table metadata lock"}});
            // An active plugin is a single row, a missing one an empty result rather than an
            // error.
            if (sql.find("information_schema.plugins") != std::string_view::npos)
                return c.pluginActive ? scriptedRows({"1"}, {{"1"}}) : scriptedRows({"1"}, {});
            // The holder's id is returned whichever view was asked; only the recorded statements
            // tell the sources apart.
            if (sql.find("select distinct") == 0)
                return scriptedRows({"id"}, {{"7"}});
            if (sql.find("select id, user, host, command, info") == 0)
                return scriptedRows({"id", "user", "host", "command", "info"},
                                    {{"7", "app", "10.0.0.5:4711", "Sleep", std::nullopt}});
            return std::nullopt;
        };
        TMySQLError error;
        // 42 is the waiting connection, distinct from the holder 7.
        const TLockWait wait = ReadLockWait(s.session, 42, error);
        EXPECT_FALSE(IsError(error));
        EXPECT_TRUE(wait.metadataLock);
        bool askedSource = false;
        for (const std::string& sql : s.statements)
            askedSource |= c.holderSource && sql.find(c.holderSource) != std::string::npos;
        if (c.holderSource) {
            EXPECT_TRUE(askedSource);
            ASSERT_EQ(wait.holders.size(), 1u);
            EXPECT_EQ(wait.holders[0].id, 7u);
            EXPECT_EQ(wait.holders[0].user, "app");
            // The null statement text of an idle holder arrives as an empty string.
            EXPECT_EQ(wait.holders[0].info, "");
        } else {
            // Finding no holder is not an error: the wait itself is still reported.
            EXPECT_TRUE(wait.holders.empty());
        }
    }
}
