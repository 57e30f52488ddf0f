/*
 * Holds one program-wide pair of begin and end callbacks; TBusyScope keeps its flag so that its
 * destructor calls EndBusy exactly when its constructor called BeginBusy.
 */
#include "core/shell/busy_cursor.h"

namespace {
std::function<void()> g_begin;
std::function<void()> g_end;
} // namespace

void SetBusyHandlers(std::function<void()> begin, std::function<void()> end)
{
    g_begin = std::move(begin);
    g_end = std::move(end);
}

void BeginBusy()
{
    if (g_begin)
        g_begin();
}

void EndBusy()
{
    if (g_end)
        g_end();
}

TBusyScope::TBusyScope(bool enabled)
    : m_enabled(enabled)
{
    if (m_enabled)
        BeginBusy();
}

TBusyScope::~TBusyScope()
{
    if (m_enabled)
        EndBusy();
}
