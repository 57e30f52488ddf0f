#pragma once

#include "core/cache/drop_create_edit.h"

#include <string_view>

// The rename that opens a table alter which also renames the table, as a drop-then-create edit:
// when the alter after the rename fails, renaming back leaves the table as it was, so the same
// edit can be tried again. Empty when `newName` is empty.
TDropCreateEdit TableRenameEdit(std::string_view database, std::string_view oldName,
                                std::string_view newName);
