// The dashboard's client-side cost per read, with 600 points on every line of its charts.
//
// One tick: the rows of a `show global status` result of 500 rows (name, value) go into a dataset
// as the client library hands them over (TRowStore::append), the dashboard's counters are picked
// out of it, the point is computed from the read before and added to every chart, each chart
// dropping what left its ten-minute window and fitting its value axis.
//
// BM_DashboardTick: the view hidden (the charts update, nothing is painted).
// BM_DashboardTickShown: the view on screen (offscreen platform, 1200 x 800) and the events of the
// tick processed, so the charts are painted too.
//
// Goal: under 5 ms a tick. Needs no server. Runs headless (offscreen).

#include "core/cache/cache_connection.h"
#include "core/cache/status_rates.h"
#include "core/db/my_query.h"
#include "ui/monitor/dashboard_chart.h"
#include "ui/monitor/frame_dashboard.h"

#include <QApplication>
#include <QDateTime>
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 500;
// Points on every line before the measured ticks: ten minutes at one read a second.
constexpr int kPoints = 600;
constexpr qint64 kStepMs = 1000;

QApplication& application()
{
    static int argc = 1;
    static char name[] = "dashboard_tick_bench";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the program ends without running Qt's exit routines after the statics
    // they use are gone.
    static auto* app = new QApplication(argc, argv);
    return *app;
}

// The rows of a `show global status` of a busy MariaDB: the counters the dashboard reads among
// kRows rows of the same shape.
std::vector<std::pair<std::string, std::string>> statusRows()
{
    std::vector<std::pair<std::string, std::string>> rows = {
        {"Aborted_clients", "12"},
        {"Bytes_received", "981273612"},
        {"Bytes_sent", "8127361283"},
        {"Com_delete", "18273"},
        {"Com_delete_multi", "12"},
        {"Com_insert", "872631"},
        {"Com_insert_select", "1273"},
        {"Com_replace", "871"},
        {"Com_replace_select", "3"},
        {"Com_select", "9871263"},
        {"Com_update", "127361"},
        {"Com_update_multi", "87"},
        {"Innodb_buffer_pool_pages_dirty", "1287"},
        {"Innodb_buffer_pool_read_requests", "981726354"},
        {"Innodb_buffer_pool_reads", "87261"},
        {"Questions", "12873612"},
        {"Slow_queries", "17"},
        {"Threads_connected", "41"},
        {"Threads_running", "3"},
        {"Uptime", "8726354"},
    };
    for (int i = static_cast<int>(rows.size()); i < kRows; ++i)
        rows.emplace_back("Innodb_some_status_counter_" + std::to_string(i),
                          std::to_string(1000003ULL * static_cast<unsigned long long>(i)));
    return rows;
}

// The dataset of one read, filled the way a fetch fills it.
void fill(TMyQuery& dataset, const std::vector<std::pair<std::string, std::string>>& rows)
{
    TRowStore store;
    store.reset(2);
    for (const auto& [name, value] : rows) {
        const char* cells[] = {name.c_str(), value.c_str()};
        const unsigned long lengths[] = {name.size(), value.size()};
        store.append(cells, lengths);
    }
    dataset.close();
    std::vector<TFieldInfo> fields(2);
    fields[0].name = "Variable_name";
    fields[1].name = "Value";
    dataset.setFields(std::move(fields));
    dataset.appendRows(std::move(store));
}

// One tick: the counters grow by `tick` steps so the rates are not all 0.
void tick(TFrameDashboard& view, TMyQuery& dataset,
          const std::vector<std::pair<std::string, std::string>>& rows, int64_t number,
          qint64 msecs)
{
    fill(dataset, rows);
    TStatusCounters counters = pickStatusCounters(dataset, static_cast<double>(number));
    for (auto& value : counters.values) {
        if (value)
            *value += static_cast<uint64_t>(number) * 7;
    }
    view.AddReading(counters, msecs);
}

void runTicks(benchmark::State& state, bool shown)
{
    application();
    const auto rows = statusRows();
    TCacheConnection session; // never connected: the view is fed directly
    TFrameDashboard view(session);
    view.actPause->setChecked(true); // no reads of its own
    if (shown) {
        view.resize(1200, 800);
        view.show();
    }
    TMyQuery dataset;
    qint64 msecs = QDateTime::currentMSecsSinceEpoch();
    int64_t number = 0;
    for (; number <= kPoints; ++number, msecs += kStepMs)
        tick(view, dataset, rows, number, msecs);
    QApplication::processEvents();
    for (auto _ : state) {
        tick(view, dataset, rows, number, msecs);
        if (shown)
            QApplication::processEvents();
        ++number;
        msecs += kStepMs;
    }
    state.counters["points_per_line"] =
        static_cast<double>(view.ChartAt(TFrameDashboard::kChartConnections)->PointCount(0));
}

void BM_DashboardTick(benchmark::State& state)
{
    runTicks(state, false);
}

void BM_DashboardTickShown(benchmark::State& state)
{
    runTicks(state, true);
}

} // namespace

BENCHMARK(BM_DashboardTick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DashboardTickShown)->Unit(benchmark::kMillisecond);
