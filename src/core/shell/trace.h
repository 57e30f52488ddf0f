#pragma once

#include <functional>
#include <string_view>

// Diagnostic texts that are never shown to the user ("Path reading error: ..."). They go to the
// sink installed at start (a debug log, stderr) or nowhere. Install before other threads start.
void SetTraceSink(std::function<void(std::string_view)> sink);
void Trace(std::string_view text);
