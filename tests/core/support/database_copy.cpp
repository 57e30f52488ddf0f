/*
 * Copies a selection of one database into another by one of three routes and gathers what the
 * engines report in a single result. A dump is collected as text and executed on the target's
 * session, a backup goes through an archive in a temporary folder, and a transfer hands both
 * databases to one engine. Tests can thus run the same checks over each route.
 */
#include "tests/core/support/database_copy.h"

#include "core/backup/data_storage.h"
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/routines.h"
#include "core/cache/sql_names.h"
#include "core/dump/data_dump.h"
#include "core/dump/data_transfer.h"
#include "tests/core/shell/temp_folder.h"

#include <gtest/gtest.h>

std::string copyKindName(TCopyKind kind)
{
    switch (kind) {
    case TCopyKind::Dump:
        return "Dump";
    case TCopyKind::Backup:
        return "Backup";
    case TCopyKind::Transfer:
        return "Transfer";
    }
    return "Unknown";
}

TCopyResult copyDatabase(TCopyKind kind, TCacheDatabase& source, const TDumpSelection& selection,
                         TCacheDatabase& target, const std::function<void(TDumper&)>& setup)
{
    TCacheConnection& from = source.Session();
    TCacheConnection& to = target.Session();
    // The setup may be left out, and calling an empty std::function throws.
    const auto prepare = [&](TDumper& engine) {
        if (setup)
            setup(engine);
    };
    TCopyResult result;
    switch (kind) {
    case TCopyKind::Dump: {
        TDataDump engine(from);
        prepare(engine);
        std::string text;
        engine.Dump([&](std::string_view bytes) { text.append(bytes); }, source, selection);
        result.Failures = engine.LeftOut();
        result.Notes = engine.Notes();
        // Subscribed before the two Execute calls, so a refused use is recorded as well as a
        // refused statement of the dump. Error number 0 means success.
        const TSessionSubscription failures = to.Subscribe({
            .onStatement =
                [&](const TQueryLogItem& item, double) {
                    if (item.Error.Number != 0)
                        result.Failures.push_back({"statement", item.Text, item.Error.Message});
                },
        });
        to.Execute("use " + quoteName(target.Name));
        to.Execute(text);
        break;
    }
    case TCopyKind::Backup: {
        // Declared before both engines, so it is destroyed after them: the restorer reads the
        // archive that the backuper wrote here.
        TTempFolder folder;
        TBackuper backuper(from, folder.path());
        prepare(backuper);
        // Backup takes procedures and functions as separate lists, so the selection's single list
        // is split by kind, keeping its order.
        std::vector<TRoutine*> procedures;
        std::vector<TRoutine*> functions;
        for (TRoutine* routine : selection.Routines)
            (routine->Kind == TRoutineKind::Function ? functions : procedures).push_back(routine);
        const std::string archive =
            backuper.Backup(source, selection.Tables, selection.Views, procedures, functions);
        result.Failures = backuper.LeftOut();
        result.Notes = backuper.Notes();
        TBackupIndex index;
        // An ASSERT would not compile here, because it returns without a value. After a failure
        // the restore still runs with the index as it is.
        EXPECT_TRUE(ReadIndex(archive, index)) << archive;
        TBackuper restorer(to, folder.path());
        prepare(restorer);
        restorer.Restore(target, archive, index.Scripts);
        // Appended, so that what the backup left out stays in front of what the restore left out.
        result.Failures.insert(result.Failures.end(), restorer.LeftOut().begin(),
                               restorer.LeftOut().end());
        break;
    }
    case TCopyKind::Transfer: {
        TDataTransfer transfer(from);
        prepare(transfer);
        transfer.Transfer(target, source, selection);
        result.Failures = transfer.LeftOut();
        result.Notes = transfer.Notes();
        break;
    }
    }
    return result;
}
