#pragma once

#include "core/cache/status_rates.h"
#include "ui/common/workspace_view.h"

#include <QtGlobal>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QTimer;
class QToolBar;
class TCacheConnection;
class TDashboardChart;
class TJobRunner;

// The Dashboard view: live charts of what the server is doing — queries per second and their
// split into select, insert, update and delete; connections and running threads; bytes received
// and sent per second; the InnoDB buffer pool's hit rate and its dirty pages; slow queries per
// second.
//
// Every interval (a setting, "dashboard.interval" in seconds, 2 by default) the view reads the
// global status counters with one statement, on a connection of its own opened with the
// parameters of the workspace's session and on a worker thread, so that a busy session never
// stalls the charts and the charts never stall the workspace. A tick whose previous read has not
// returned yet is skipped. Rates come from the last two reads (status_rates.h). The charts keep
// the last kWindowSeconds. Reading pauses while the view is hidden or paused; the first read
// after a pause gives no rates, so no point averages over the pause. GUI thread only.
class TFrameDashboard : public TWorkspaceView {
    Q_OBJECT
public:
    // The intervals the view offers, in seconds.
    static constexpr int kIntervalSeconds[] = {1, 2, 5, 10};
    static constexpr int kDefaultIntervalSeconds = 2;
    // How much time the charts show and keep.
    static constexpr int kWindowSeconds = 600;

    enum Chart {
        kChartQueries,
        kChartConnections,
        kChartTraffic,
        kChartHitRate,
        kChartDirtyPages,
        kChartSlowQueries,
        kCharts
    };

    // `session` outlives the view; the view only reads its connection parameters.
    explicit TFrameDashboard(TCacheConnection& session, QWidget* parent = nullptr);
    // Waits for a read that still runs.
    ~TFrameDashboard() override;

    // Starts reading when the view is on screen and not paused; after a failed connect, tries
    // again.
    void RefreshView() override;
    void Translate() override;

    // Milliseconds between reads. SetInterval takes any value above 0 (the setting is written only
    // for the offered intervals).
    int Interval() const;
    void SetInterval(int milliseconds);
    // Whether the view reads the counters now (on screen, not paused, connected).
    bool IsReading() const;

    // Adds the point of a read at `msecs` since the epoch, after the read before it (if any since
    // the last pause), to the charts.
    void AddReading(const TStatusCounters& counters, qint64 msecs);

    TDashboardChart* ChartAt(Chart chart) const { return m_charts[chart]; }

    QAction* actPause;
    QAction* actClear;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Starts or stops the timer as the view's state asks.
    void updateReading();
    // Starts a read unless one runs.
    void tick();
    // The end of a read on the GUI thread.
    void readDone(const TStatusCounters& counters, const TMySQLError& error);
    // The view's connection could not be opened: says why and stops reading until Refresh.
    void connectFailed(const TMySQLError& error);

    // Constant after construction.
    TCacheConnection& m_session;
    QToolBar* m_toolbar;
    QComboBox* cbxInterval;
    QLabel* labStatus;
    QTimer* m_timer;
    std::vector<TDashboardChart*> m_charts;

    // The view's own connection, opened by its first read on the worker. Shared with the read
    // under way, which uses it.
    std::shared_ptr<TCacheConnection> m_monitor;
    bool m_connectFailed = false;
    // The last read since the last pause.
    std::optional<TStatusCounters> m_last;
    // Declared after m_monitor: destroyed first, it waits for a running read.
    std::unique_ptr<TJobRunner> m_runner;
};
