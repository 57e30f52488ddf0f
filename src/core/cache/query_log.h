#pragma once

#include "core/db/mysql_error.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

class TQueryLog;

// One statement that a session ran.
class TQueryLogItem {
public:
    TQueryLog* Log = nullptr;
    // 1 for the first entry of the log, one more for each later entry; never reused, not even
    // after Clear, so a view can tell entries apart after older ones were freed.
    uint64_t Sequence = 0;
    std::string Text;                           // display text, credentials masked
    std::chrono::system_clock::time_point Time; // when the entry was made (end of the statement)
    double ElapsedSeconds = 0;                  // run time, retries included
    TMySQLError Error;                          // message masked like the text
};

// The statements of one session, oldest first. Holds at most kMaxEntries + 1 entries: the oldest
// are dropped before an add while more than kMaxEntries are held.
class TQueryLog {
public:
    static constexpr size_t kMaxEntries = 256;

    // Masks credentials in the text and the error message, trims the log, appends the entry and
    // returns it. The entry stays valid until kMaxEntries + 1 more have been added or the log is
    // cleared.
    TQueryLogItem* Add(std::string_view text, const TMySQLError& error, double elapsedSeconds);
    void Clear() { m_items.clear(); }
    void Delete(size_t index);
    size_t Count() const { return m_items.size(); }
    TQueryLogItem* Items(size_t index) const { return m_items[index].get(); }

private:
    std::deque<std::unique_ptr<TQueryLogItem>> m_items;
    uint64_t m_nextSequence = 1;
};
