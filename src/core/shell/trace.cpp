/*
 * Forwards each text synchronously to one unsynchronised global callback; installing another
 * replaces it.
 */
#include "core/shell/trace.h"

#include <utility>

namespace {
std::function<void(std::string_view)> g_sink;
} // namespace

void SetTraceSink(std::function<void(std::string_view)> sink)
{
    g_sink = std::move(sink);
}

void Trace(std::string_view text)
{
    if (g_sink)
        g_sink(text);
}
