// Opening a database of many tables in the Databases view, side by side with reading
// "show table status" for the same database on the same server.
//
// BM_ShowTableStatus: one connection of the data-access layer reads "show table status from db"
// whole: the work `mariadb -e "show table status"` does, without starting a process.
// BM_TablesTab: what the Databases view does when the database is opened: the table list (with
// the view details) and the routines are read on the view's worker thread, then the Tables tab
// fills its list. One iteration starts from a table list that was reset and ends when the tab
// shows every table.
//
// Counters: tables, the rows of the Tables tab.
//
// Needs TESSALY_TEST_HOST, TESSALY_TEST_PORT, TESSALY_TEST_USER and TESSALY_BENCH_DATABASE (the
// database to open; bench/table_list_compare.sh makes one of 10,000 tables). Runs headless.

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/db/my_connection.h"
#include "core/db/my_query.h"
#include "ui/schema/frame_database.h"
#include "ui/schema/frame_database_tables.h"
#include "ui/schema/frame_databases.h"

#include <QApplication>
#include <QTreeWidget>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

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

std::string database()
{
    const char* name = std::getenv("TESSALY_BENCH_DATABASE");
    return name ? name : "tessaly_bench_tables";
}

QApplication& application()
{
    static int argc = 1;
    static char name[] = "ui_table_list_bench";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the view's threads and Qt's own statics must not outlive it at exit.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void BM_ShowTableStatus(benchmark::State& state)
{
    TMyConnection connection;
    if (const TMySQLError error = connection.open(params()); error.Number != 0) {
        state.SkipWithError(("connect: " + error.Message).c_str());
        return;
    }
    size_t rows = 0;
    for (auto _ : state) {
        TMyQuery query(&connection);
        query.execute("show table status from `" + database() + "`");
        rows = query.recordCount();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["tables"] = static_cast<double>(rows);
}

void BM_TablesTab(benchmark::State& state)
{
    QApplication& app = application();
    TCacheConnection session;
    TMySQLError error;
    session.Connect(params(), false, "", error);
    if (error.Number != 0) {
        state.SkipWithError(("connect: " + error.Message).c_str());
        return;
    }
    auto view = std::make_unique<TFrameDatabases>(session);
    const QString name = QString::fromStdString(database());
    if (!view->PickDatabase(name)) {
        state.SkipWithError("the database is missing");
        return;
    }
    QTreeWidget* tree = view->frameDatabase->frameTables->tree;
    int shown = 0;
    for (auto _ : state) {
        session.Databases->Find(database())->Tables.Reset();
        view->ShowDatabase();
        while (view->IsLoading())
            app.processEvents(QEventLoop::WaitForMoreEvents);
        app.processEvents();
        shown = tree->topLevelItemCount();
    }
    state.counters["tables"] = shown;
}

} // namespace

BENCHMARK(BM_ShowTableStatus)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_TablesTab)->Unit(benchmark::kMillisecond)->MinTime(3.0);
