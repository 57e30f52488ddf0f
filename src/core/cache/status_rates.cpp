/*
 * Reads the server's status counters and turns two reads into one set of chart values.
 * readStatusCounters runs the statement and stamps the time, pickStatusCounters reduces the rows
 * to a fixed array indexed by TStatusCounter, and dashboardPoint compares that array with the one
 * of the read before. A missing number travels as nullopt from parseCounter through counterRate
 * into the point, so a gap does not turn into 0. No state is kept between calls: the caller holds
 * the earlier read.
 */
#include "core/cache/status_rates.h"

#include "core/cache/cache_connection.h"
#include "core/cache/server_status_format.h"
#include "core/db/my_query.h"
#include "core/shell/ascii.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <string_view>

namespace {

// Server names of the counters, by TStatusCounter, in lower case.
constexpr std::array<std::string_view, kStatusCounterCount> kCounterNames = {
    "uptime",
    "questions",
    "com_select",
    "com_insert",
    "com_insert_select",
    "com_replace",
    "com_replace_select",
    "com_update",
    "com_update_multi",
    "com_delete",
    "com_delete_multi",
    "threads_connected",
    "threads_running",
    "bytes_received",
    "bytes_sent",
    "innodb_buffer_pool_read_requests",
    "innodb_buffer_pool_reads",
    "innodb_buffer_pool_pages_dirty",
    "slow_queries",
};

// Picks counters row by row; a name is taken once.
class TCounterPicker {
public:
    explicit TCounterPicker(double time) { m_counters.time = time; }

    void take(std::string_view name, std::string_view value)
    {
        // Every wanted name is at most 32 characters: longer ones are skipped unread.
        if (name.size() > kLongestName)
            return;
        char lower[kLongestName];
        // kCounterNames is in lower case, so the key is lowered to match it. The length check
        // above keeps this loop inside the buffer.
        for (size_t i = 0; i < name.size(); ++i)
            lower[i] = lowerAscii(name[i]);
        const std::string_view key(lower, name.size());
        for (size_t i = 0; i < kStatusCounterCount; ++i) {
            if (kCounterNames[i] == key && !m_seen[i]) {
                // The name is marked before its value is parsed, so a first row without a usable
                // number still counts and a later row of the same name cannot replace it.
                m_seen[i] = true;
                m_counters.values[i] = parseCounter(value);
                return;
            }
        }
    }

    const TStatusCounters& counters() const { return m_counters; }

private:
    // The length of innodb_buffer_pool_read_requests. A longer name added to kCounterNames would
    // never match unless this grows too.
    static constexpr size_t kLongestName = 32;
    TStatusCounters m_counters;
    std::array<bool, kStatusCounterCount> m_seen{};
};

// The sum of the rates of `counters`; nullopt when one of them has none.
std::optional<double> summedRate(const TStatusCounters& earlier, const TStatusCounters& later,
                                 std::initializer_list<TStatusCounter> counters)
{
    const double seconds = later.time - earlier.time;
    double sum = 0;
    for (TStatusCounter counter : counters) {
        const std::optional<double> rate = counterRate(earlier[counter], later[counter], seconds);
        // One missing part voids the sum, because adding up only the known parts would show too
        // low a rate as if it were complete.
        if (!rate)
            return std::nullopt;
        sum += *rate;
    }
    return sum;
}

std::optional<double> asDouble(std::optional<uint64_t> number)
{
    if (!number)
        return std::nullopt;
    return static_cast<double>(*number);
}

} // namespace

TStatusCounters pickStatusCounters(const std::vector<std::pair<std::string, std::string>>& rows,
                                   double time)
{
    TCounterPicker picker(time);
    for (const auto& [name, text] : rows)
        picker.take(name, text);
    return picker.counters();
}

TStatusCounters pickStatusCounters(const TMyQuery& status, double time)
{
    TCounterPicker picker(time);
    const TRowStore& rows = status.rows();
    // Without both a name and a value column, the result carries the time and no counter.
    if (rows.columnCount() < 2)
        return picker.counters();
    for (size_t row = 0; row < rows.rowCount(); ++row) {
        // Rows with a NULL are skipped before take, so they do not use up their name as an
        // unparsable value does.
        if (!rows.isNull(row, 0) && !rows.isNull(row, 1))
            picker.take(rows.cell(row, 0), rows.cell(row, 1));
    }
    return picker.counters();
}

TStatusCounters readStatusCounters(TCacheConnection& session, TMySQLError& error)
{
    error = {};
    TQueryResult result;
    // From 5.0.2 on, plain "show status" reports the session's own counters, so the server-wide
    // ones must be asked for with "global", a word older servers do not accept here.
    session.OpenQuery(session.CompareVersion("5.0.2") >= 0 ? "show global status" : "show status",
                      result, {.continueOnError = false});
    // Taken before the error checks, so a failed read carries its time as well.
    const double time =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (IsError(result.LogItem.Error)) {
        error = result.LogItem.Error;
        return TStatusCounters{.time = time};
    }
    // A statement that succeeds without a result set becomes an error; otherwise the caller would
    // take the empty counters for a good read.
    if (!result.DataSet) {
        error = MakeError(2014, "show global status returned no rows");
        return TStatusCounters{.time = time};
    }
    return pickStatusCounters(*result.DataSet, time);
}

std::optional<double> counterRate(std::optional<uint64_t> before, std::optional<uint64_t> after,
                                  double seconds)
{
    // !(seconds > 0) also catches NaN, which seconds <= 0 would let through. The order of the
    // values is checked before the unsigned subtraction below, which would otherwise wrap to a
    // huge number.
    if (!before || !after || !(seconds > 0) || *after < *before)
        return std::nullopt;
    // Going from 100 to 250 in 5 seconds gives 30 per second.
    return static_cast<double>(*after - *before) / seconds;
}

std::optional<double> bufferPoolHitRate(std::optional<uint64_t> requestsBefore,
                                        std::optional<uint64_t> requestsAfter,
                                        std::optional<uint64_t> readsBefore,
                                        std::optional<uint64_t> readsAfter)
{
    if (!requestsBefore || !requestsAfter || !readsBefore || !readsAfter ||
        *requestsAfter < *requestsBefore || *readsAfter < *readsBefore)
        return std::nullopt;
    const uint64_t requests = *requestsAfter - *requestsBefore;
    // Without requests there is nothing to divide by, and neither 0 nor 100 percent would be true.
    if (requests == 0)
        return std::nullopt;
    // Whole numbers are subtracted before the conversion, so small increases of very large
    // counters stay exact. With 1000 requests and 20 reads, missed is 0.02 and the result 98.
    const double missed =
        static_cast<double>(*readsAfter - *readsBefore) / static_cast<double>(requests);
    // Reads may rise by more than requests: 10 reads for 5 requests would give -100, which is
    // shown as 0.
    return std::clamp(100.0 * (1.0 - missed), 0.0, 100.0);
}

TDashboardPoint dashboardPoint(const TStatusCounters* earlier, const TStatusCounters& later)
{
    using C = TStatusCounter;
    using S = TDashboardSeries;
    // Every series starts as nullopt, so the early returns below leave the rates empty and keep
    // what was set before them.
    TDashboardPoint point;
    point.time = later.time;
    const auto set = [&point](S series, std::optional<double> v) {
        point.values[static_cast<size_t>(series)] = v;
    };
    set(S::Connections, asDouble(later[C::ThreadsConnected]));
    set(S::RunningThreads, asDouble(later[C::ThreadsRunning]));
    set(S::DirtyPages, asDouble(later[C::BufferPoolPagesDirty]));

    // The three values set above need one read only. The Uptime check that follows catches
    // restarts counterRate cannot see: a counter at 10 before a restart and 40 after it has risen,
    // yet 30 is not its increase.
    if (!earlier)
        return point;
    // A server that restarted counts from 0 again: every counter may have gone down.
    if ((*earlier)[C::Uptime] && later[C::Uptime] && *later[C::Uptime] < *(*earlier)[C::Uptime])
        return point;
    set(S::Queries, summedRate(*earlier, later, {C::Questions}));
    set(S::Selects, summedRate(*earlier, later, {C::ComSelect}));
    set(S::Inserts,
        summedRate(*earlier, later,
                   {C::ComInsert, C::ComInsertSelect, C::ComReplace, C::ComReplaceSelect}));
    set(S::Updates, summedRate(*earlier, later, {C::ComUpdate, C::ComUpdateMulti}));
    set(S::Deletes, summedRate(*earlier, later, {C::ComDelete, C::ComDeleteMulti}));
    set(S::BytesIn, summedRate(*earlier, later, {C::BytesReceived}));
    set(S::BytesOut, summedRate(*earlier, later, {C::BytesSent}));
    set(S::SlowQueries, summedRate(*earlier, later, {C::SlowQueries}));
    set(S::BufferPoolHitRate,
        bufferPoolHitRate((*earlier)[C::BufferPoolReadRequests], later[C::BufferPoolReadRequests],
                          (*earlier)[C::BufferPoolReads], later[C::BufferPoolReads]));
    return point;
}
