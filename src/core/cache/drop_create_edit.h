#pragma once

#include "core/cache/query_log.h"
#include "core/db/mysql_error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TCacheConnection;

// An edit that replaces a schema object by dropping it and then creating its replacement, for
// servers that cannot do both in one statement (a trigger on MySQL, a foreign key before MySQL
// 5.6.6 and MariaDB 10.0). The builders of such an edit write `Drop` as the first statement of
// its script; everything after it creates the replacement.
struct TDropCreateEdit {
    // The statement that drops the old object, without ";".
    std::string Drop;
    // A script that creates the old object again from the definition the schema cache read.
    std::string Restore;
};

// What RunDropCreateEdit did to the old object.
enum class TOldObject : uint8_t {
    Kept,     // never dropped (also: the script was not a drop-then-create of the edit)
    Replaced, // dropped and replaced: the script ran to its end
    Restored, // dropped, the replacement failed, the old object was created again
    Lost,     // dropped, the replacement failed and so did the restore: the object is gone
};

struct TDropCreateResult {
    // The entry of the statement that failed, or of the last statement run.
    TQueryLogItem Item;
    TOldObject Old = TOldObject::Kept;
    // Lost: the error of the restore.
    TMySQLError RestoreError;
};

// Runs `script`, the statement text of a dialog, stopping at the first failed statement. When it
// opens with `edit.Drop` and ";" (as the builder wrote it; hand edits after it count), the drop
// runs alone first, then the rest of the script; a failure after the drop runs `edit.Restore`,
// so a refused replacement leaves the old object in place and the edit can be tried again.
// `dropped` says that an earlier run of this edit lost the old object: the drop is not sent
// again (it would fail on the missing object), only the rest. Any other script runs as it is.
TDropCreateResult RunDropCreateEdit(TCacheConnection& session, std::string_view script,
                                    const TDropCreateEdit& edit, bool dropped);
