#include "core/cache/cache_connection.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/monitor/dashboard_chart.h"
#include "ui/monitor/frame_dashboard.h"
#include "ui/shell/frame_connection.h"
#include "ui/shell/workspace_views.h"

#include <QAction>
#include <QComboBox>
#include <QLineSeries>
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

class FrameDashboardTest : public UiTest {
protected:
    void SetUp() override { startServices(); }

    // Points on the first line of `chart`.
    static int points(const TFrameDashboard& view, TFrameDashboard::Chart chart)
    {
        return view.ChartAt(chart)->PointCount(0);
    }
};

// On screen, the view reads the server on its own connection and adds a point per read; the rates
// start with the second read. Hidden or paused, it stops reading.
TEST_F(FrameDashboardTest, AddsAPointPerReadWhileOnScreen)
{
    TCacheConnection session;
    TMySQLError error;
    session.Connect(testServerParams(), false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;

    TFrameDashboard view(session);
    EXPECT_EQ(view.Interval(), TFrameDashboard::kDefaultIntervalSeconds * 1000);
    EXPECT_FALSE(view.IsReading());
    view.SetInterval(50);
    view.show();
    EXPECT_TRUE(view.IsReading());
    ASSERT_TRUE(waitUntil([&] { return points(view, TFrameDashboard::kChartConnections) >= 3; }));
    ASSERT_TRUE(waitUntil([&] { return points(view, TFrameDashboard::kChartQueries) >= 2; }));
    // The view's own connection is connected: at least one, and every rate at least 0.
    const QLineSeries* connections = view.ChartAt(TFrameDashboard::kChartConnections)->Line(0);
    EXPECT_GE(connections->at(connections->count() - 1).y(), 1.0);
    for (const QPointF& point : view.ChartAt(TFrameDashboard::kChartQueries)->Line(0)->points())
        EXPECT_GE(point.y(), 0.0);
    EXPECT_TRUE(messages.empty());

    view.hide();
    EXPECT_FALSE(view.IsReading());
    view.show();
    EXPECT_TRUE(view.IsReading());
    view.actPause->setChecked(true);
    EXPECT_FALSE(view.IsReading());
    view.actPause->setChecked(false);
    EXPECT_TRUE(view.IsReading());
    view.actClear->trigger();
    EXPECT_EQ(points(view, TFrameDashboard::kChartConnections), 0);
}

// While the session runs a long statement on another thread, the view goes on reading on its own
// connection.
TEST_F(FrameDashboardTest, ReadsWhileTheSessionIsBusy)
{
    TCacheConnection session;
    TMySQLError error;
    session.Connect(testServerParams(), false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    const uint64_t busyThread = session.Connection->threadId();
    std::atomic<bool> started{false};
    std::thread busy([&] {
        started = true;
        session.Execute("select sleep(30)");
    });
    while (!started)
        std::this_thread::yield();

    TFrameDashboard view(session);
    view.SetInterval(50);
    view.show();
    const bool read =
        waitUntil([&] { return points(view, TFrameDashboard::kChartConnections) >= 2; });
    adminExecute("kill query " + std::to_string(busyThread));
    busy.join();
    EXPECT_TRUE(read);
}

// Readings given directly: a point per reading, no rate across a restart, nothing older than the
// window kept.
TEST_F(FrameDashboardTest, KeepsTheWindowAndLeavesOutRatesAcrossARestart)
{
    TCacheConnection session;
    TFrameDashboard view(session);
    const auto reading = [](double seconds, uint64_t uptime, uint64_t questions) {
        TStatusCounters counters;
        counters.time = seconds;
        counters.values.fill(10);
        counters.values[static_cast<size_t>(TStatusCounter::Uptime)] = uptime;
        counters.values[static_cast<size_t>(TStatusCounter::Questions)] = questions;
        return counters;
    };
    const qint64 start = 1'000'000'000'000;
    view.AddReading(reading(0, 100, 1000), start);
    view.AddReading(reading(2, 102, 1040), start + 2000);
    view.AddReading(reading(4, 1, 5), start + 4000); // restarted
    view.AddReading(reading(6, 3, 25), start + 6000);
    EXPECT_EQ(points(view, TFrameDashboard::kChartConnections), 4);
    const QLineSeries* queries = view.ChartAt(TFrameDashboard::kChartQueries)->Line(0);
    ASSERT_EQ(queries->count(), 2);
    // Seconds before the newest reading across.
    EXPECT_EQ(queries->at(0), QPointF(-4, 20.0));
    EXPECT_EQ(queries->at(1), QPointF(0, 10.0));

    view.AddReading(reading(606, 603, 25), start + 606'000);
    EXPECT_EQ(points(view, TFrameDashboard::kChartConnections), 2);
    EXPECT_EQ(queries->count(), 2);
}

// The dashboard is a view of the workspace on a connection of its own, with its interval among
// the offered ones.
TEST_F(FrameDashboardTest, IsAWorkspaceViewOnItsOwnConnection)
{
    const TViewSpec& spec = WorkspaceViews().Views()[WorkspaceViews().IndexOf(kViewDashboard)];
    EXPECT_TRUE(spec.ownConnection);
    auto owned = std::make_unique<TCacheConnection>();
    TMySQLError error;
    owned->Connect(testServerParams(), false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    TFrameConnection workspace(nullptr, std::move(owned), home());
    QAction* command = workspace.ViewCommand(kViewDashboard);
    ASSERT_TRUE(command && command->isEnabled());
    command->trigger();
    auto* view = workspace.findChild<TFrameDashboard*>();
    ASSERT_TRUE(view);
    auto* interval = view->findChild<QComboBox*>(QStringLiteral("cbxInterval"));
    ASSERT_TRUE(interval);
    EXPECT_EQ(interval->count(), 4);
    EXPECT_FALSE(interval->accessibleName().isEmpty());
    for (int chart = 0; chart < TFrameDashboard::kCharts; ++chart)
        EXPECT_FALSE(view->ChartAt(TFrameDashboard::Chart(chart))->accessibleName().isEmpty());
}

} // namespace
