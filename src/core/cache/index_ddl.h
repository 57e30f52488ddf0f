#pragma once

#include "core/cache/foreign_keys.h"

#include <string>
#include <string_view>

// Helpers of the index and foreign-key statements of TCacheIndexes and TForeignKeys, which are
// defined in index_ddl.cpp.

// Each name between back-ticks (quoteName), joined by ", ". An empty list gives an empty text.
std::string KeyList(const TArrKeyFields& names);

// The words of a reference action: "cascade", "set null", "no action", "set default". Restrict
// gives an empty text: it is never written, which leaves the server's default.
std::string_view ReferenceActionName(TReferenceAction action);
