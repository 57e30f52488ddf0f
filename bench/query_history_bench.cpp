// The query history with 1,000,000 statements: each iteration opens the file (a new store, as a
// new SQL view does) and reads the first page the history panel shows, without a filter, with a
// filter found through the text index (one that matches, a rare one and one that matches nothing),
// and with a short filter that no index serves (one slice of the entries, and the whole pass of
// one that matches nothing). The file is built once and kept in the temporary folder
// ($TESSALY_HISTORY_BENCH_FILE overrides the path).
#include "core/sql/query_history.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

constexpr int64_t kEntries = 1000000;
constexpr size_t kPageRows = 200; // the panel's page
constexpr const char* kProfile = "root@localhost:3306";

std::string benchFile()
{
    if (const char* path = std::getenv("TESSALY_HISTORY_BENCH_FILE"))
        return path;
    return (std::filesystem::temp_directory_path() / "tessaly-history-bench-1m.sqlite").string();
}

// Statements like those of a working day: selects, updates, inserts and joins over a handful of
// tables, about 80 bytes each.
std::string statement(std::mt19937& random, int64_t i)
{
    static const char* const tables[] = {"customers", "orders",   "order_items", "products",
                                         "invoices",  "payments", "audit_log",   "users",
                                         "sessions",  "inventory"};
    static const char* const columns[] = {"id",       "name",        "created_at", "status",
                                          "amount",   "customer_id", "email",      "price",
                                          "quantity", "updated_at"};
    const std::string t = tables[random() % 10];
    const std::string a = columns[random() % 10];
    const std::string b = columns[random() % 10];
    const std::string n = std::to_string(random() % 100000);
    switch (random() % 4) {
    case 0:
        return "select " + a + ", " + b + " from " + t + " where " + a + " = " + n + " order by " +
               b + " limit 100";
    case 1:
        return "update " + t + " set " + a + " = '" + n + "' where id = " + std::to_string(i);
    case 2:
        return "insert into " + t + " (" + a + ", " + b + ") values (" + n + ", 'value " +
               std::to_string(i) + "')";
    default:
        return "select count(*) from " + t + " t join orders o on o.customer_id = t.id where t." +
               a + " > " + n;
    }
}

const std::string& historyFile()
{
    static const std::string path = [] {
        const std::string file = benchFile();
        {
            TQueryHistory history(file, kProfile, kEntries);
            if (history.IsOn() && history.Count() >= kEntries)
                return file;
        }
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(file + suffix);
        std::fprintf(stderr, "Building %s with %lld statements...\n", file.c_str(),
                     static_cast<long long>(kEntries));
        TQueryHistory history(file, kProfile, kEntries);
        std::mt19937 random(20261216);
        const auto start = std::chrono::system_clock::now() - std::chrono::hours(24 * 365);
        for (int64_t i = 0; i < kEntries; ++i) {
            THistoryEntry entry;
            entry.Time = start + std::chrono::seconds(i * 30);
            entry.ElapsedSeconds = 0.002;
            entry.Rows = static_cast<int64_t>(random() % 1000);
            entry.Database = "shop";
            entry.Statement = statement(random, i);
            history.Add(std::move(entry));
            if (i % 50000 == 49999)
                history.Flush();
        }
        history.Flush();
        if (!history.IsOn())
            std::fprintf(stderr, "%s\n", history.Warning().c_str());
        return file;
    }();
    return path;
}

void openAndFilter(benchmark::State& state, const char* filter)
{
    const std::string& file = historyFile();
    size_t found = 0;
    for (auto _ : state) {
        TQueryHistory history(file, kProfile, kEntries);
        if (!history.IsOn()) {
            state.SkipWithError(history.Warning().c_str());
            return;
        }
        const THistoryPage page = history.Page(filter, 0, kPageRows);
        found = page.Entries.size();
        benchmark::DoNotOptimize(page);
    }
    state.counters["rows"] = static_cast<double>(found);
}

// A short filter that matches nothing, looked for through the whole history slice by slice, as
// the panel does on turns of the event loop: the time of the whole pass.
void shortFilterWholePass(benchmark::State& state)
{
    const std::string& file = historyFile();
    int slices = 0;
    for (auto _ : state) {
        TQueryHistory history(file, kProfile, kEntries);
        slices = 0;
        int64_t next = 0;
        do {
            const THistoryPage page = history.Page("#!", next, kPageRows);
            next = page.Next;
            ++slices;
        } while (next != 0);
    }
    state.counters["slices"] = slices;
}

} // namespace

BENCHMARK_CAPTURE(openAndFilter, NoFilter, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openAndFilter, IndexedFound, "payments")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openAndFilter, IndexedRare, "id = 99999")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openAndFilter, IndexedNone, "no such text")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openAndFilter, ShortFound, "id")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openAndFilter, ShortNoneOneSlice, "#!")->Unit(benchmark::kMillisecond);
BENCHMARK(shortFilterWholePass)->Unit(benchmark::kMillisecond);
