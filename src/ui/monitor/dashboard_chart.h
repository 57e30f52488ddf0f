#pragma once

#include <QChartView>
#include <QPointF>
#include <QString>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

class QLineSeries;
class QValueAxis;

// One chart of the dashboard: a few lines over the last minutes, the seconds before the newest
// point across (from minus the window to 0) and the values upwards from 0. Each line keeps only
// the points of the time window (a bounded ring: advancing drops the points that fell out of it,
// and never more than kMaxPoints stay). The lines are redrawn once per Advance, each with one
// replacement of its points, since every change of a line's points or of an axis recomputes the
// whole line; a line draws at most kDrawnPoints of its points (the lowest and the highest of each
// stretch of time). GUI thread only.
class TDashboardChart : public QChartView {
    Q_OBJECT
public:
    // At most this many points stay on a line, whatever the window and the interval.
    static constexpr int kMaxPoints = 1200;
    // At most this many points are drawn on a line; a chart is a few hundred pixels wide.
    static constexpr size_t kDrawnPoints = 300;

    // `windowMs`: how much time the chart shows and keeps. `fixedTop`: the top of the value axis
    // (a percentage's 100); 0 fits the axis to the largest value shown.
    TDashboardChart(const QString& objectName, qint64 windowMs, double fixedTop = 0,
                    QWidget* parent = nullptr);

    // Adds a line named `objectName` (its caption comes from SetLineName); returns its index.
    int AddLine(const QString& objectName);
    void SetTitle(const QString& title);
    void SetLineName(int line, const QString& name);

    // Adds the point (`msecs` since the epoch, `value`) to `line`, to be shown at the next Advance;
    // nothing for no value. Points must come in time order.
    void Append(int line, qint64 msecs, std::optional<double> value);
    // Drops from every line the points older than the window before `msecs`, shows the lines
    // with `msecs` at 0 and fits the value axis.
    void Advance(qint64 msecs);
    // Removes every point.
    void Clear();

    int LineCount() const { return static_cast<int>(m_lines.size()); }
    QLineSeries* Line(int line) const { return m_lines[static_cast<size_t>(line)]; }
    // Points kept on `line` now (x: milliseconds since the epoch).
    int PointCount(int line) const;

private:
    void fitValueAxis(double largest);

    // Constant after construction.
    qint64 m_windowMs;
    double m_fixedTop;
    QValueAxis* m_timeAxis;
    QValueAxis* m_valueAxis;
    std::vector<QLineSeries*> m_lines;
    // By line, oldest first; what the lines show after the next Advance.
    std::vector<std::deque<QPointF>> m_points;
};
