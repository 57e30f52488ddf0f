/*
 * Gives tests two operations on the test server: reading the checksums of a database's tables and
 * running a SQL script into it. Each call opens its own session through one connect helper, loads
 * the list of databases and looks the name up before doing its work. A failed connect or query is
 * recorded as a failed expectation and does not stop the caller.
 */
#include "tests/ui/dump/table_checksums.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/sql_names.h"
#include "core/db/my_query.h"
#include "core/sql/script_splitter.h"
#include "tests/core/support/test_server.h"

#include <gtest/gtest.h>

namespace {

void connect(TCacheConnection& session)
{
    TMySQLError error;
    session.Connect(testServerParams(), false, "", error);
    EXPECT_EQ(error.Number, 0) << error.Message;
}

} // namespace

std::map<std::string, std::string> tableChecksums(const std::string& database)
{
    TCacheConnection session;
    connect(session);
    std::map<std::string, std::string> sums;
    session.Databases->Load();
    TCacheDatabase* found = session.Databases->Find(database);
    if (!found)
        return sums;
    found->Tables.Load(false);
    for (const auto& table : found->Tables) {
        // Other kinds of object get no entry, so a name missing from the map may still exist in
        // the database.
        if (table->Kind != TTableKind::BaseTable)
            continue;
        TQueryResult result;
        session.OpenQuery("checksum table " + quoteName(database, table->Name) + " extended",
                          result);
        EXPECT_EQ(result.LogItem.Error.Number, 0) << result.LogItem.Error.Message;
        if (result.DataSet && !result.DataSet->eof())
            sums[table->Name] = std::string(result.DataSet->value(1));
    }
    return sums;
}

int replayFile(const std::string& path, const std::string& database)
{
    TCacheConnection session;
    connect(session);
    session.Databases->Load();
    TCacheDatabase* found = session.Databases->Find(database);
    EXPECT_NE(found, nullptr);
    // -1 sets an unknown database apart from 0, a replay without failures.
    if (!found)
        return -1;
    session.Databases->UseDatabase(*found);
    int failures = 0;
    // Subscribing after UseDatabase but before ExecuteFile counts the script's statements alone.
    const TSessionSubscription listener =
        session.Subscribe({.onStatement = [&failures](const TQueryLogItem& item, double) {
            failures += IsError(item.Error) ? 1 : 0;
        }});
    TScriptFileReader reader(path);
    EXPECT_TRUE(reader.ok()) << reader.error();
    session.ExecuteFile(reader, true);
    return failures;
}
