#include "cache/routines.h"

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
    item->m_owner = this;
    return append(std::move(item));
}
