#include "core/db/round_trip_watch.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> g_watching{false};
std::mutex g_mutex;
std::thread::id g_thread;
TRoundTripWatch::TReporter g_reporter;
thread_local int t_allowances = 0;
// A report that itself talks to a server (or fails a test that then cleans up) must not report
// again from inside the reporter.
thread_local bool t_reporting = false;

// What is reported of a statement: its text up to its first quoted literal, at most 100 bytes, so a
// report never carries a password or other data written in the statement.
std::string_view withoutLiterals(std::string_view sql)
{
    sql = sql.substr(0, sql.find_first_of("'\""));
    return sql.substr(0, 100);
}

} // namespace

void TRoundTripWatch::watch(std::thread::id thread, TReporter reporter)
{
    std::lock_guard lock(g_mutex);
    g_thread = thread;
    g_reporter = std::move(reporter);
    g_watching = static_cast<bool>(g_reporter);
}

void TRoundTripWatch::stop()
{
    std::lock_guard lock(g_mutex);
    g_watching = false;
    g_reporter = nullptr;
}

void TRoundTripWatch::note(std::string_view what)
{
    if (!g_watching.load(std::memory_order_relaxed) || t_allowances > 0 || t_reporting)
        return;
    TReporter reporter;
    {
        std::lock_guard lock(g_mutex);
        if (!g_reporter || std::this_thread::get_id() != g_thread)
            return;
        reporter = g_reporter;
    }
    struct TReportingScope {
        TReportingScope() { t_reporting = true; }
        ~TReportingScope() { t_reporting = false; }
    } scope;
    reporter(withoutLiterals(what));
}

TRoundTripAllowance::TRoundTripAllowance(TAllowedRoundTrip)
{
    ++t_allowances;
}

TRoundTripAllowance::~TRoundTripAllowance()
{
    --t_allowances;
}
