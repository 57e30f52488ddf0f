#pragma once

#include "core/db/mysql_error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TCacheConnection;
class TMyQuery;

// What the dashboard charts, computed from two reads of the server's global status counters.
// Pure functions of the counters, except readStatusCounters, which runs one statement.
//
// A rate is the increase of a counter from one read to the next over the seconds between them.
// There is no rate (nullopt, never a division by zero or a huge number) when the time base is not
// above 0, when a counter is missing or not a whole number, or when a counter went down (the server
// restarted or the counters were flushed).

// The status counters the dashboard reads, by their server names (compared without regard to
// case): Uptime, Questions, Com_select, Com_insert, Com_insert_select, Com_replace,
// Com_replace_select, Com_update, Com_update_multi, Com_delete, Com_delete_multi,
// Threads_connected, Threads_running, Bytes_received, Bytes_sent,
// Innodb_buffer_pool_read_requests, Innodb_buffer_pool_reads, Innodb_buffer_pool_pages_dirty,
// Slow_queries.
enum class TStatusCounter {
    Uptime,
    Questions,
    ComSelect,
    ComInsert,
    ComInsertSelect,
    ComReplace,
    ComReplaceSelect,
    ComUpdate,
    ComUpdateMulti,
    ComDelete,
    ComDeleteMulti,
    ThreadsConnected,
    ThreadsRunning,
    BytesReceived,
    BytesSent,
    BufferPoolReadRequests,
    BufferPoolReads,
    BufferPoolPagesDirty,
    SlowQueries,
    Count
};
inline constexpr size_t kStatusCounterCount = static_cast<size_t>(TStatusCounter::Count);

// The counters of one read.
struct TStatusCounters {
    // Seconds on a steady clock when the read returned (any origin, the same for the reads
    // compared).
    double time = 0;
    // By TStatusCounter; nullopt for a counter the server did not list or listed without a whole
    // number from 0 to 2^64 - 1.
    std::array<std::optional<uint64_t>, kStatusCounterCount> values{};

    std::optional<uint64_t> operator[](TStatusCounter counter) const
    {
        return values[static_cast<size_t>(counter)];
    }
};

// The dashboard's counters among `rows` (name, value), read at `time`. Other rows are skipped; the
// first row of a name counts.
TStatusCounters pickStatusCounters(const std::vector<std::pair<std::string, std::string>>& rows,
                                   double time);
// As above, from a dataset whose first column is the name and second the value (the result of
// "show global status").
TStatusCounters pickStatusCounters(const TMyQuery& status, double time);

// Runs "show global status" ("show status" below server 5.0.2) on `session` and picks the
// counters, timed by the steady clock after the statement returned. On failure `error` says why
// and the result holds no counter. Runs on the calling thread, which must own `session`.
TStatusCounters readStatusCounters(TCacheConnection& session, TMySQLError& error);

// The increase of a counter per second from `before` to `after`, `seconds` apart. nullopt when a
// value is missing, `seconds` is not above 0 (or not a number), or `after` is below `before`.
std::optional<double> counterRate(std::optional<uint64_t> before, std::optional<uint64_t> after,
                                  double seconds);

// The share in percent of the buffer pool's read requests from `before` to `after` that needed
// no read from disk: 100 * (1 - reads / requests) over the increases, kept within 0..100. nullopt
// when a value is missing, a counter went down or there was no request.
std::optional<double> bufferPoolHitRate(std::optional<uint64_t> requestsBefore,
                                        std::optional<uint64_t> requestsAfter,
                                        std::optional<uint64_t> readsBefore,
                                        std::optional<uint64_t> readsAfter);

// The dashboard's series, each a value per read.
enum class TDashboardSeries {
    // Rates per second: Questions; Com_select; Com_insert + Com_insert_select + Com_replace +
    // Com_replace_select; Com_update + Com_update_multi; Com_delete + Com_delete_multi.
    Queries,
    Selects,
    Inserts,
    Updates,
    Deletes,
    // Values of the later read: Threads_connected, Threads_running.
    Connections,
    RunningThreads,
    // Rates per second: Bytes_received, Bytes_sent.
    BytesIn,
    BytesOut,
    // bufferPoolHitRate over the two reads.
    BufferPoolHitRate,
    // Value of the later read: Innodb_buffer_pool_pages_dirty.
    DirtyPages,
    // Rate per second: Slow_queries.
    SlowQueries,
    Count
};
inline constexpr size_t kDashboardSeriesCount = static_cast<size_t>(TDashboardSeries::Count);

// One point of every series.
struct TDashboardPoint {
    // The time of the later read.
    double time = 0;
    // By TDashboardSeries; nullopt where there is no value.
    std::array<std::optional<double>, kDashboardSeriesCount> values{};

    std::optional<double> operator[](TDashboardSeries series) const
    {
        return values[static_cast<size_t>(series)];
    }
};

// The point of read `later` after read `earlier` (null for the first read: only the values of the
// later read then). A series that adds several counters has a rate only when each of them has
// one. When Uptime went down the server restarted in between: no rate at all.
TDashboardPoint dashboardPoint(const TStatusCounters* earlier, const TStatusCounters& later);
