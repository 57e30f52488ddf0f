/*
 * Scans the level's table without regard to case: grant_priv gives 10 for Global but 2 for
 * Routine.
 */
#include "core/cache/grants_privileges.h"

#include "core/cache/catalog_rows.h"

int privilegePosition(TPrivilegeLevel level, std::string_view column)
{
    const std::span<const TPrivilegeInfo> table = privilegeTable(level);
    for (size_t i = 0; i < table.size(); ++i) {
        if (equalsNoCase(table[i].Column, column))
            return static_cast<int>(i);
    }
    return -1;
}
