// Filling the result grid from a 1,000,000-row, 8-column result (about 100 bytes of text a row),
// side by side with a plain libmariadb fetch loop over the same result on the same server.
//
// BM_PlainFetch: mysql_real_query + mysql_use_result + mysql_fetch_row, copying nothing.
// BM_GridFill: what the SQL view does with a result, on one thread: the reading dataset takes the
// rows in chunks (fetchMore), hands each chunk over (takeRows), the shown dataset adds it
// (appendRows) and the grid shows it (TFrameQueryData::RowsAppended, which also sizes the columns
// from the first rows).
//
// Counters: rows; raw_MB, the bytes of the cell texts; grid_MB, the row store's blocks plus its
// row index and the model; mem_ratio = grid_MB / raw_MB (goal <= 2); time_ratio = the grid fill's
// time over the plain loop's (goal <= 1.3).
//
// Needs TESSALY_TEST_HOST, TESSALY_TEST_PORT and TESSALY_TEST_USER; creates the database
// tessaly_bench and its table grid_rows when they are missing. Runs headless (offscreen).

#include "core/db/my_connection.h"
#include "core/db/my_query.h"
#include "ui/common/query_data_model.h"
#include "ui/sql/frame_query_data.h"

#include <QApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mysql.h>
#include <string>

namespace {

constexpr int kRows = 1000000;
constexpr const char* kSelect = "select * from tessaly_bench.grid_rows";
constexpr size_t kFirstChunk = 256;
constexpr size_t kChunk = 8192;

double g_plainSeconds = 0;

TConnectParams params()
{
    TConnectParams p;
    const char* host = std::getenv("TESSALY_TEST_HOST");
    const char* port = std::getenv("TESSALY_TEST_PORT");
    const char* user = std::getenv("TESSALY_TEST_USER");
    p.host = host ? host : "127.0.0.1";
    p.port = port ? static_cast<unsigned>(std::atoi(port)) : 3306;
    p.user = user ? user : "root";
    p.sslMode = TSslMode::Disabled;
    return p;
}

// Creates the table with kRows rows unless it is there and full.
bool ensureTable(benchmark::State& state)
{
    TMyConnection connection;
    if (const TMySQLError error = connection.open(params()); error.Number != 0) {
        state.SkipWithError(("connect: " + error.Message).c_str());
        return false;
    }
    TMyQuery count(&connection);
    count.execute("select count(*) from tessaly_bench.grid_rows");
    if (count.recordCount() == 1 && count.value(0) == std::to_string(kRows))
        return true;
    for (const char* sql : {
             "create database if not exists tessaly_bench",
             "drop table if exists tessaly_bench.grid_rows",
             "create table tessaly_bench.grid_rows (id int primary key, qty int, "
             "name varchar(40), price decimal(12,2), created datetime, code varchar(16), "
             "total bigint, ratio double) engine=InnoDB",
             "insert into tessaly_bench.grid_rows select seq, seq % 1000, "
             "concat('customer-', left(md5(seq), 24)), (seq * 1.37) % 100000, "
             "'2020-01-01' + interval seq second, concat('C', seq % 99991), seq * 7919, seq / 7 "
             "from tessaly_bench.seq_1_to_1000000",
         }) {
        if (const TMySQLError error = connection.execute(sql); error.Number != 0) {
            state.SkipWithError((std::string(sql) + ": " + error.Message).c_str());
            return false;
        }
    }
    return true;
}

QApplication& application()
{
    static int argc = 1;
    static char name[] = "ui_grid_model_bench";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

void BM_PlainFetch(benchmark::State& state)
{
    if (!ensureTable(state))
        return;
    const TConnectParams p = params();
    MYSQL* handle = mysql_init(nullptr);
    if (!mysql_real_connect(handle, p.host.c_str(), p.user.c_str(), p.password.c_str(), nullptr,
                            p.port, nullptr, 0)) {
        state.SkipWithError(mysql_error(handle));
        mysql_close(handle);
        return;
    }
    mysql_set_character_set(handle, "utf8mb4");
    uint64_t rows = 0;
    uint64_t bytes = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        rows = 0;
        bytes = 0;
        if (mysql_real_query(handle, kSelect, std::strlen(kSelect)) != 0) {
            state.SkipWithError(mysql_error(handle));
            break;
        }
        MYSQL_RES* result = mysql_use_result(handle);
        const unsigned columns = mysql_num_fields(result);
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            const unsigned long* lengths = mysql_fetch_lengths(result);
            for (unsigned i = 0; i < columns; ++i)
                bytes += lengths[i];
            ++rows;
            benchmark::DoNotOptimize(row);
        }
        mysql_free_result(result);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    mysql_close(handle);
    g_plainSeconds = seconds / static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["raw_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_GridFill(benchmark::State& state)
{
    if (!ensureTable(state))
        return;
    application();
    TMyConnection connection;
    if (const TMySQLError error = connection.open(params()); error.Number != 0) {
        state.SkipWithError(error.Message.c_str());
        return;
    }
    TFrameQueryData frame(nullptr);
    uint64_t rows = 0;
    uint64_t rawBytes = 0;
    uint64_t gridBytes = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TMyQuery reading(&connection);
        reading.FetchAll = false;
        if (const TMySQLError error = reading.execute(kSelect); error.Number != 0) {
            state.SkipWithError(error.Message.c_str());
            break;
        }
        auto shown = std::make_unique<TMyQuery>(&connection);
        shown->setFields(reading.fields());
        frame.ShowDataSet(shown.get(), nullptr);
        bool finished = false;
        size_t chunk = kFirstChunk;
        while (!finished) {
            bool replaced = false;
            TMySQLError error;
            reading.fetchMore(chunk, finished, replaced, error);
            if (error.Number != 0) {
                state.SkipWithError(error.Message.c_str());
                break;
            }
            shown->appendRows(reading.takeRows());
            frame.RowsAppended();
            chunk = std::min(chunk * 4, kChunk);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        state.PauseTiming();
        const TRowStore& store = shown->rows();
        rows = store.rowCount();
        rawBytes = 0;
        for (size_t r = 0; r < store.rowCount(); ++r) {
            for (size_t c = 0; c < store.columnCount(); ++c)
                rawBytes += store.cell(r, c).size();
        }
        // Blocks, the row index (one pointer a row) and the model, which keeps nothing per row.
        gridBytes = store.bytesAllocated() + store.rowCount() * sizeof(const char*) +
                    sizeof(TQueryDataModel) + store.columnCount() * (sizeof(QString) + 2 + 64);
        frame.ShowDataSet(nullptr, nullptr);
        shown.reset();
        state.ResumeTiming();
    }
    const double mean = seconds / static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["raw_MB"] = static_cast<double>(rawBytes) / 1e6;
    state.counters["grid_MB"] = static_cast<double>(gridBytes) / 1e6;
    state.counters["mem_ratio"] =
        rawBytes ? static_cast<double>(gridBytes) / static_cast<double>(rawBytes) : 0;
    state.counters["time_ratio"] = g_plainSeconds > 0 ? mean / g_plainSeconds : 0;
}

} // namespace

// The plain loop runs first: the grid fill reports its time against it.
BENCHMARK(BM_PlainFetch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_GridFill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
