// Small helpers the source files of TDumper share: joined text lines, table and routine kinds.

#pragma once

#include "core/cache/cache_tables.h"
#include "core/cache/routines.h"
#include "core/shell/text_format.h"

#include <initializer_list>
#include <string>
#include <string_view>

inline std::string lines(std::initializer_list<std::string_view> parts)
{
    return joinCrLf(parts);
}

inline bool isTransactional(const TCacheTable& table)
{
    return EngineCanRollBack(table.Engine);
}

inline std::string routineKind(const TRoutine& routine)
{
    return std::string(RoutineKindWord(routine.Kind));
}
