#pragma once

#include "core/cache/cache_connection.h"
#include "core/cache/grants_users.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"

#include <string>
#include <unistd.h>
#include <vector>

// A session as root on the test server, account and database names of this process's own, and
// their removal after the test.
class GrantsUiTest : public UiTest {
protected:
    void SetUp() override
    {
        startServices();
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
    }
    void TearDown() override
    {
        for (const std::string& account : m_accounts)
            adminExecute("drop user if exists " + account);
        for (const std::string& role : m_roles)
            adminExecute("drop role if exists '" + role + "'");
        for (const std::string& database : m_databases)
            adminExecute("drop database if exists `" + database + "`");
    }

    // A name no other test process uses: "tg<pid>_" + `base`.
    static std::string unique(const std::string& base)
    {
        return "tg" + std::to_string(getpid()) + "_" + base;
    }
    // Drops `user`@`host` after the test.
    void dropLater(const std::string& user, const std::string& host)
    {
        m_accounts.push_back("'" + user + "'@'" + host + "'");
    }
    // Creates the role `name` now and drops it after the test.
    void roleForTest(const std::string& name)
    {
        m_roles.push_back(name);
        adminExecute("create role '" + name + "'");
    }
    // Creates the database now (dropped first when left over) and drops it after the test.
    void databaseForTest(const std::string& name)
    {
        recreateTestDatabase(name);
        m_databases.push_back(name);
    }

    // Logs in as `user` with `password` on `database`; the server's error number (0: logged in).
    static int logIn(const std::string& user, const std::string& password,
                     const std::string& database = "", TCacheConnection* into = nullptr)
    {
        TCacheConnection own;
        TCacheConnection& target = into ? *into : own;
        TConnectParams params = testServerParams();
        params.user = user;
        params.password = password;
        params.database = database;
        TMySQLError error;
        target.Connect(params, false, "", error);
        return error.Number;
    }

    // The first column of every row `sql` returns on `on`.
    static std::vector<std::string> column(TCacheConnection& on, const std::string& sql)
    {
        std::vector<std::string> out;
        TQueryResult result;
        on.OpenQuery(sql, result);
        if (result.LogItem.Error.Number != 0 || !result.DataSet)
            return out;
        for (result.DataSet->first(); !result.DataSet->eof(); result.DataSet->next())
            out.emplace_back(result.DataSet->value(0));
        FreeResult(result);
        return out;
    }

    TCacheConnection session;

private:
    std::vector<std::string> m_accounts;
    std::vector<std::string> m_databases;
    std::vector<std::string> m_roles;
};
