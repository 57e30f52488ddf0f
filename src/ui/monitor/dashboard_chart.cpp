/*
 * Draws lines that scroll through a time window. Append only stores points, in epoch milliseconds,
 * in one deque per line; Advance then drops the expired ones, fits the value axis, thins each line
 * and hands the series its points as seconds before now. The series therefore hold a derived copy,
 * and a new point stays invisible until the next Advance. Lines are addressed by the index AddLine
 * returns, which is valid for both the series and the deques.
 */
#include "ui/monitor/dashboard_chart.h"

#include <QChart>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// The smallest of 1, 2, 5 times a power of ten that is at least `value` (at least 1).
double niceTop(double value)
{
    // Written as a negation so that NaN also ends here; zero and negative values would have no
    // usable logarithm.
    if (!(value > 1))
        return 1;
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    // For 37 the power is 10, and 10 and 20 are too small, so the top is 50; for 60 it is 100.
    for (double step : {1.0, 2.0, 5.0, 10.0}) {
        if (step * power >= value)
            return step * power;
    }
    return 10 * power;
}

// Appends `points` to `shown` as seen from `now` (x: seconds before it), at most `limit` of them
// (at least 2): above the limit, the points go in buckets of equal count and each bucket gives
// its lowest and its highest point in time order, so that no peak disappears.
void thinOut(const std::deque<QPointF>& points, qreal now, size_t limit, QList<QPointF>& shown)
{
    const auto place = [now](const QPointF& point) {
        return QPointF((point.x() - now) / 1000, point.y());
    };
    if (points.size() <= limit) {
        for (const QPointF& point : points)
            shown.append(place(point));
        return;
    }
    // Rounded up, so there are at most limit / 2 buckets of up to two points each. With a limit of
    // 300, 301 points give (301 + 149) / 150 = 3 per bucket, hence 101 buckets and at most 202
    // drawn points.
    const size_t bucket = (points.size() + limit / 2 - 1) / (limit / 2);
    for (size_t first = 0; first < points.size(); first += bucket) {
        const size_t end = std::min(points.size(), first + bucket);
        size_t low = first;
        size_t high = first;
        for (size_t i = first + 1; i < end; ++i) {
            if (points[i].y() < points[low].y())
                low = i;
            if (points[i].y() > points[high].y())
                high = i;
        }
        // The lower index goes first because the points are in time order. In a flat bucket both
        // indexes stay at `first`, and one point is enough.
        shown.append(place(points[std::min(low, high)]));
        if (low != high)
            shown.append(place(points[std::max(low, high)]));
    }
}

} // namespace

TDashboardChart::TDashboardChart(const QString& objectName, qint64 windowMs, double fixedTop,
                                 QWidget* parent)
    : QChartView(parent)
    , m_windowMs(windowMs)
    , m_fixedTop(fixedTop)
{
    setObjectName(objectName);
    setMinimumSize(240, 160);
    auto* chart = new QChart;
    chart->setObjectName(objectName + QStringLiteral("Chart"));
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    m_timeAxis = new QValueAxis(chart);
    m_timeAxis->setLabelFormat(QStringLiteral("%.0f s"));
    m_timeAxis->setRange(-static_cast<double>(windowMs) / 1000, 0);
    m_timeAxis->setTickCount(6);
    m_valueAxis = new QValueAxis(chart);
    m_valueAxis->setLabelFormat(QStringLiteral("%.4g"));
    m_valueAxis->setRange(0, fixedTop > 0 ? fixedTop : 1);
    chart->addAxis(m_timeAxis, Qt::AlignBottom);
    chart->addAxis(m_valueAxis, Qt::AlignLeft);
    setChart(chart);
}

int TDashboardChart::AddLine(const QString& objectName)
{
    auto* line = new QLineSeries(chart());
    line->setObjectName(objectName);
    // The series must be in the chart before an axis can be attached to it.
    chart()->addSeries(line);
    line->attachAxis(m_timeAxis);
    line->attachAxis(m_valueAxis);
    m_lines.push_back(line);
    m_points.emplace_back();
    return LineCount() - 1;
}

void TDashboardChart::SetTitle(const QString& title)
{
    chart()->setTitle(title);
    setAccessibleName(title);
}

void TDashboardChart::SetLineName(int line, const QString& name)
{
    Line(line)->setName(name);
}

void TDashboardChart::Append(int line, qint64 msecs, std::optional<double> value)
{
    // An infinite or NaN value would spoil the largest value that the axis is fitted to.
    if (!value || !std::isfinite(*value))
        return;
    std::deque<QPointF>& points = m_points[static_cast<size_t>(line)];
    points.emplace_back(static_cast<qreal>(msecs), *value);
    if (points.size() > static_cast<size_t>(kMaxPoints))
        points.pop_front();
}

void TDashboardChart::Advance(qint64 msecs)
{
    const auto from = static_cast<qreal>(msecs - m_windowMs);
    const auto now = static_cast<qreal>(msecs);
    double largest = 0;
    for (std::deque<QPointF>& points : m_points) {
        // Stopping at the first point inside the window is enough only because points arrive in
        // time order. A point exactly at `from` stays.
        while (!points.empty() && points.front().x() < from)
            points.pop_front();
        for (const QPointF& point : points)
            largest = std::max(largest, point.y());
    }
    // The value axis first: a change of it recomputes every line once more.
    fitValueAxis(largest);
    QList<QPointF> shown;
    for (size_t line = 0; line < m_lines.size(); ++line) {
        shown.clear();
        thinOut(m_points[line], now, kDrawnPoints, shown);
        m_lines[line]->replace(shown);
    }
}

void TDashboardChart::Clear()
{
    for (size_t line = 0; line < m_lines.size(); ++line) {
        m_points[line].clear();
        m_lines[line]->clear();
    }
    fitValueAxis(0);
}

int TDashboardChart::PointCount(int line) const
{
    return static_cast<int>(m_points[static_cast<size_t>(line)].size());
}

void TDashboardChart::fitValueAxis(double largest)
{
    // The extra tenth keeps the highest point off the upper edge: 45 becomes 49.5 and gives a top
    // of 50, while 46 becomes 50.6 and gives 100.
    const double top = m_fixedTop > 0 ? m_fixedTop : niceTop(largest * 1.1);
    // Setting the range only on a real change spares the recomputation of the lines on most steady
    // readings.
    if (m_valueAxis->max() != top || m_valueAxis->min() != 0)
        m_valueAxis->setRange(0, top);
}
