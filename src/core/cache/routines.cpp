/*
 * Finds and adds routines in a list by kind and exact name, and converts kinds to SQL words and
 * back.
 */
#include "core/cache/routines.h"

#include "core/cache/catalog_rows.h"

#include <memory>

int TRoutines::IndexOf(TRoutineKind kind, std::string_view name) const
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->Kind == kind && m_items[i]->Name == name)
            return static_cast<int>(i);
    }
    return -1;
}

TRoutine* TRoutines::Find(std::string_view name, TRoutineKind kind) const
{
    const int i = IndexOf(kind, name);
    return i < 0 ? nullptr : m_items[static_cast<size_t>(i)].get();
}

TRoutine* TRoutines::Add(TRoutine routine)
{
    auto item = std::make_unique<TRoutine>(std::move(routine));
    // Overwrites an owner copied along from another list, before the item can be seen in this one.
    item->m_owner = this;
    return append(std::move(item));
}

std::string_view RoutineKindWord(TRoutineKind kind)
{
    switch (kind) {
    case TRoutineKind::Function:
        return "function";
    case TRoutineKind::Package:
        return "package";
    case TRoutineKind::PackageBody:
        return "package body";
    case TRoutineKind::Procedure:
        break;
    }
    return "procedure";
}

TRoutineKind ParseRoutineKind(std::string_view type)
{
    // Procedure is not tried because it is the fallback: "PACKAGE BODY" matches the third word,
    // while "event" matches none and yields Procedure.
    for (const TRoutineKind kind :
         {TRoutineKind::Function, TRoutineKind::Package, TRoutineKind::PackageBody}) {
        if (equalsNoCase(type, RoutineKindWord(kind)))
            return kind;
    }
    return TRoutineKind::Procedure;
}
