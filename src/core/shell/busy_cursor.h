#pragma once

#include <functional>

// The busy indication of long synchronous work. The UI installs its handlers (hourglass cursor);
// without handlers both calls do nothing. Not nested: EndBusy always restores the default.
void SetBusyHandlers(std::function<void()> begin, std::function<void()> end);
void BeginBusy();
void EndBusy();

// Calls BeginBusy when `enabled`, and EndBusy on destruction.
class TBusyScope {
public:
    explicit TBusyScope(bool enabled = true);
    ~TBusyScope();
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    bool m_enabled;
};
