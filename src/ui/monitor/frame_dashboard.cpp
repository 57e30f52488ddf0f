/*
 * Reads the server's status counters on a timer and feeds them to six charts. Showing, hiding,
 * pausing and refreshing all go through updateReading, which starts or stops the timer; each tick
 * runs one job on a worker, whose result comes back through readDone to AddReading and from there
 * to the charts. The running timer is itself the state "reading". The previous counters in m_last
 * are dropped at each stop or failed read, so that rates are not computed across a gap, and a
 * failed connect blocks further ticks until RefreshView.
 */
#include "ui/monitor/frame_dashboard.h"

#include "core/cache/cache_connection.h"
#include "core/shell/config.h"
#include "ui/common/engine_run.h"
#include "ui/common/errors.h"
#include "ui/common/job_runner.h"
#include "ui/common/theme_icon.h"
#include "ui/common/translate.h"
#include "ui/monitor/dashboard_chart.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLineSeries>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <utility>

namespace {

constexpr const char* kGroup = "frame_dashboard";
constexpr const char* kIntervalKey = "dashboard.interval";

using S = TDashboardSeries;

// The row's position must equal its TFrameDashboard::Chart value, because the charts are created
// in this order and then indexed by that enum. The name serves both as the object name and as the
// key of the translated title.
struct TChartSpec {
    const char* name;
    // The top of the value axis; 0 fits it to the values.
    double fixedTop;
};

// By TFrameDashboard::Chart.
constexpr TChartSpec kChartSpecs[] = {
    {"chtQueries", 0},   {"chtConnections", 0}, {"chtTraffic", 0},
    {"chtHitRate", 100}, {"chtDirtyPages", 0},  {"chtSlowQueries", 0},
};

struct TLineSpec {
    TFrameDashboard::Chart chart;
    TDashboardSeries series;
    const char* name;
    // What a value is multiplied by before it is drawn (bytes to kilobytes).
    double scale;
};

// In chart order, then line order within a chart.
constexpr TLineSpec kLineSpecs[] = {
    {TFrameDashboard::kChartQueries, S::Queries, "serQueries", 1},
    {TFrameDashboard::kChartQueries, S::Selects, "serSelects", 1},
    {TFrameDashboard::kChartQueries, S::Inserts, "serInserts", 1},
    {TFrameDashboard::kChartQueries, S::Updates, "serUpdates", 1},
    {TFrameDashboard::kChartQueries, S::Deletes, "serDeletes", 1},
    {TFrameDashboard::kChartConnections, S::Connections, "serConnections", 1},
    {TFrameDashboard::kChartConnections, S::RunningThreads, "serRunningThreads", 1},
    {TFrameDashboard::kChartTraffic, S::BytesIn, "serBytesIn", 1.0 / 1024},
    {TFrameDashboard::kChartTraffic, S::BytesOut, "serBytesOut", 1.0 / 1024},
    {TFrameDashboard::kChartHitRate, S::BufferPoolHitRate, "serHitRate", 1},
    {TFrameDashboard::kChartDirtyPages, S::DirtyPages, "serDirtyPages", 1},
    {TFrameDashboard::kChartSlowQueries, S::SlowQueries, "serSlowQueries", 1},
};

// The index of the offered interval of `seconds`, or -1.
int intervalIndex(int seconds)
{
    const auto* found = std::find(std::begin(TFrameDashboard::kIntervalSeconds),
                                  std::end(TFrameDashboard::kIntervalSeconds), seconds);
    if (found == std::end(TFrameDashboard::kIntervalSeconds))
        return -1;
    return static_cast<int>(found - std::begin(TFrameDashboard::kIntervalSeconds));
}

} // namespace

TFrameDashboard::TFrameDashboard(TCacheConnection& session, QWidget* parent)
    : TWorkspaceView(parent)
    , m_session(session)
    , m_runner(std::make_unique<TJobRunner>())
{
    nameFrame("TFrameDashboard");
    actPause = new QAction(ThemeIcon("media-playback-pause", "stop"), QString(), this);
    actPause->setObjectName(QStringLiteral("actPause"));
    actPause->setCheckable(true);
    connect(actPause, &QAction::toggled, this, [this] { RunGuarded([this] { updateReading(); }); });
    actClear = new QAction(ThemeIcon("edit-clear", "delete"), QString(), this);
    actClear->setObjectName(QStringLiteral("actClear"));
    // The last counters stay, so the next read still gives rates and the lines resume with it.
    connect(actClear, &QAction::triggered, this, [this] {
        for (TDashboardChart* chart : m_charts)
            chart->Clear();
    });

    cbxInterval = new QComboBox(this);
    cbxInterval->setObjectName(QStringLiteral("cbxInterval"));
    cbxInterval->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The seconds are kept as item data, and Translate builds the visible text from them.
    for (int seconds : kIntervalSeconds)
        cbxInterval->addItem(QString(), seconds);
    labStatus = new QLabel(this);
    // Server messages are shown as they are, never as markup.
    labStatus->setTextFormat(Qt::PlainText);
    labStatus->setObjectName(QStringLiteral("labStatus"));
    labStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("tbMain"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolbar->addAction(actPause);
    m_toolbar->addAction(actClear);
    m_toolbar->addSeparator();
    m_toolbar->addWidget(cbxInterval);
    m_toolbar->addSeparator();
    m_toolbar->addWidget(labStatus);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    for (const TChartSpec& spec : kChartSpecs) {
        auto* chart = new TDashboardChart(QString::fromLatin1(spec.name), kWindowSeconds * 1000LL,
                                          spec.fixedTop, this);
        const int index = static_cast<int>(m_charts.size());
        // Two charts to a row: index 3 goes to row 1, column 1.
        grid->addWidget(chart, index / 2, index % 2);
        m_charts.push_back(chart);
    }
    // The charts must exist by now, and the order of these calls fixes the line indexes that
    // Translate and AddReading count out again.
    for (const TLineSpec& line : kLineSpecs)
        m_charts[line.chart]->AddLine(QString::fromLatin1(line.name));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_toolbar);
    layout->addLayout(grid, 1);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("tmrRead"));
    connect(m_timer, &QTimer::timeout, this, [this] { RunGuarded([this] { tick(); }); });
    const int configured = ReadConfigInt(kIntervalKey, kDefaultIntervalSeconds);
    const int index = intervalIndex(configured);
    // A configured value that is not offered, such as 7, gives -1 and falls back to the default of
    // 2 seconds at index 1. The change handler is connected only further down, so this selection
    // does not overwrite the setting.
    cbxInterval->setCurrentIndex(index >= 0 ? index : intervalIndex(kDefaultIntervalSeconds));
    // This only sets the interval; the timer is started by updateReading once the view is visible.
    m_timer->setInterval(cbxInterval->currentData().toInt() * 1000);
    connect(cbxInterval, &QComboBox::currentIndexChanged, this, [this] {
        const int seconds = cbxInterval->currentData().toInt();
        WriteConfigInt(kIntervalKey, seconds);
        m_timer->setInterval(seconds * 1000);
    });
    Translate();
}

TFrameDashboard::~TFrameDashboard()
{
    // A read under way keeps its connection alive; it ends before the view goes.
    m_runner.reset();
}

void TFrameDashboard::Translate()
{
    TranslateControls(kGroup, {actPause, actClear});
    cbxInterval->setToolTip(GroupText(kGroup, "strInterval"));
    cbxInterval->setAccessibleName(GroupText(kGroup, "strInterval"));
    for (int i = 0; i < cbxInterval->count(); ++i)
        cbxInterval->setItemText(
            i, FormatKey("frame_dashboard.strSeconds", cbxInterval->itemData(i).toString()));
    labStatus->setAccessibleName(GroupText(kGroup, "strStatus"));
    for (TDashboardChart* chart : m_charts)
        chart->SetTitle(GroupText(kGroup, chart->objectName().toStdString()));
    int line = 0;
    Chart previous = kCharts;
    for (const TLineSpec& spec : kLineSpecs) {
        line = spec.chart == previous ? line + 1 : 0;
        previous = spec.chart;
        m_charts[spec.chart]->SetLineName(line, GroupText(kGroup, spec.name));
    }
}

// Forgetting the failed connect is what allows a new attempt. If the timer already runs,
// updateReading returns at once and no extra read is made.
void TFrameDashboard::RefreshView()
{
    m_connectFailed = false;
    updateReading();
}

int TFrameDashboard::Interval() const
{
    return m_timer->interval();
}

void TFrameDashboard::SetInterval(int milliseconds)
{
    // An interval of 0 would make the timer fire on every pass of the event loop. Neither the
    // combo box nor the setting follows a value set here.
    m_timer->setInterval(std::max(1, milliseconds));
}

bool TFrameDashboard::IsReading() const
{
    return m_timer->isActive();
}

void TFrameDashboard::showEvent(QShowEvent* event)
{
    TWorkspaceView::showEvent(event);
    RunGuarded([this] { updateReading(); });
}

// When the view or one of its parents is hidden, isVisible is already false at this point, so
// updateReading stops the timer.
void TFrameDashboard::hideEvent(QHideEvent* event)
{
    TWorkspaceView::hideEvent(event);
    RunGuarded([this] { updateReading(); });
}

// Compares the wanted state with the timer's and acts only on a difference, so callers may call it
// at any time and as often as they like.
void TFrameDashboard::updateReading()
{
    const bool wanted = isVisible() && !actPause->isChecked() && !m_connectFailed;
    if (wanted == m_timer->isActive())
        return;
    if (!wanted) {
        m_timer->stop();
        m_last.reset();
        // A view that is merely hidden keeps its last status text.
        if (actPause->isChecked())
            labStatus->setText(GroupText(kGroup, "strPaused"));
        return;
    }
    // The timer starts before the first tick, which reads at once instead of an interval later. A
    // tick that cannot connect stops the timer, and the other order would start it again after
    // that failure.
    m_timer->start();
    tick();
}

void TFrameDashboard::tick()
{
    if (m_runner->IsRunning())
        return;
    // Carries everything the worker found out back to the GUI thread, so that the worker does not
    // touch the view's members.
    struct TRead {
        // The connection the read used: opened by the read itself the first time.
        std::shared_ptr<TCacheConnection> monitor;
        bool connectFailed = false;
        TStatusCounters counters;
        TMySQLError error;
    };
    std::optional<TSessionRecipe> recipe;
    if (!m_monitor) {
        if (!m_session.IsConnected() || m_session.Connection->isScripted()) {
            connectFailed(MakeError(2006, "the session is not connected to a server"));
            return;
        }
        // The connection parameters are taken here, on the GUI thread, so the worker does not need
        // m_session. Once m_monitor is set, the recipe stays empty.
        recipe = RecipeOf(m_session);
    }
    TJob job = MakeJob(
        [monitor = m_monitor, recipe](TJobContext&) {
            // The captured copy of the shared pointer keeps the connection alive while the worker
            // uses it.
            TRead read;
            read.monitor = BackgroundSession(monitor, recipe, read.error);
            if (!read.monitor) {
                read.connectFailed = true;
                return read;
            }
            read.counters = readStatusCounters(*read.monitor, read.error);
            return read;
        },
        [this](TRead read) {
            if (read.connectFailed) {
                connectFailed(read.error);
                return;
            }
            // Kept even if reading the counters failed or the view was paused meanwhile, so the
            // next tick reuses this connection instead of opening another.
            m_monitor = std::move(read.monitor);
            readDone(read.counters, read.error);
        });
    // The timer keeps running after such a failure, so the next tick tries again, with no earlier
    // counters to compute rates from.
    job.failed = [this](const TJobFailure& failure) {
        m_last.reset();
        labStatus->setText(
            FormatKey("frame_dashboard.strReadFailed", QString::fromStdString(failure.message)));
    };
    m_runner->Start(std::move(job));
}

// The flag outlasts the stopped timer: showing the view again or ending a pause does not restart
// the reading while it is set.
void TFrameDashboard::connectFailed(const TMySQLError& error)
{
    // Reading again every interval would wait for the server again and again: the view tries
    // again on its next Refresh.
    m_connectFailed = true;
    m_timer->stop();
    labStatus->setText(
        FormatKey("frame_dashboard.strConnectFailed", QString::fromStdString(error.Message)));
}

void TFrameDashboard::readDone(const TStatusCounters& counters, const TMySQLError& error)
{
    // Paused or hidden meanwhile: the read belongs to the time before the pause.
    if (!m_timer->isActive())
        return;
    if (IsError(error)) {
        // Without this, the next good read would average its rates over the failed one.
        m_last.reset();
        labStatus->setText(FormatKey("frame_dashboard.strReadFailed",
                                     QStringLiteral("%1 (%2) %3")
                                         .arg(QString::fromStdString(error.Name))
                                         .arg(error.Number)
                                         .arg(QString::fromStdString(error.Message))));
        return;
    }
    // The time is that of the result's arrival on the GUI thread, and the points and the status
    // text share it.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    AddReading(counters, now);
    labStatus->setText(
        FormatKey("frame_dashboard.strLastRead",
                  QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("hh:mm:ss"))));
}

void TFrameDashboard::AddReading(const TStatusCounters& counters, qint64 msecs)
{
    const TDashboardPoint point = dashboardPoint(m_last ? &*m_last : nullptr, counters);
    // Replaced only after the point was computed, since the rates need the counters from before.
    m_last = counters;
    int line = 0;
    Chart previous = kCharts;
    for (const TLineSpec& spec : kLineSpecs) {
        line = spec.chart == previous ? line + 1 : 0;
        previous = spec.chart;
        // A series without a value, such as a rate on the first read, adds no point, but its row
        // still counts for the line index. Traffic is scaled here: 2048 bytes per second are drawn
        // as 2.
        std::optional<double> value = point[spec.series];
        if (value)
            *value *= spec.scale;
        m_charts[spec.chart]->Append(line, msecs, value);
    }
    // Advancing once, after all the lines have their points, redraws each chart a single time.
    // Charts that got no point advance too, so all of them keep the same time at 0.
    for (TDashboardChart* chart : m_charts)
        chart->Advance(msecs);
}
