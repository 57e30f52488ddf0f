/*
 * Adds a step label, a progress bar, an elapsed time and a report box to a caller's layout and
 * updates them during a run. Start clears the previous report and starts the clock, ShowProgress
 * follows the run, End stops the clock, and ShowReport puts the outcome in place. A timer
 * refreshes the elapsed time between progress calls, so it needs a running event loop.
 */
#include "ui/common/run_progress.h"

#include "core/shell/text_format.h"
#include "ui/common/translate.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

template <class T> T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setAccessibleName(QString::fromLatin1(name));
    return widget;
}

} // namespace

TRunProgress::TRunProgress(QWidget* parent, QBoxLayout* layout, std::string elapsedKey,
                           int reportStretch)
    : QObject(parent)
    , labProgress(named(new QLabel(parent), "labProgress"))
    , pbMain(named(new QProgressBar(parent), "pbMain"))
    , labElapsed(named(new QLabel(parent), "labElapsed"))
    , memReport(named(new QPlainTextEdit(parent), "memReport"))
    , m_elapsedKey(std::move(elapsedKey))
    , m_clock(new QTimer(this))
{
    // Steps and errors name server objects; a name is shown as it is, never as markup.
    labProgress->setTextFormat(Qt::PlainText);
    labProgress->setWordWrap(true);
    pbMain->setRange(0, 100);
    pbMain->setValue(0);
    memReport->setReadOnly(true);
    layout->addWidget(labProgress);
    layout->addWidget(pbMain);
    layout->addWidget(labElapsed);
    layout->addWidget(memReport, reportStretch);
    // Four ticks a second keep the shown seconds close to the real time even when a tick comes
    // late.
    m_clock->setInterval(250);
    connect(m_clock, &QTimer::timeout, this, [this] { showElapsed(); });
}

void TRunProgress::Start(const QString& stepText)
{
    if (!stepText.isEmpty())
        labProgress->setText(stepText);
    memReport->clear();
    pbMain->setValue(0);
    m_elapsed.start();
    m_clock->start();
    showElapsed();
}

void TRunProgress::ShowProgress(const std::string& message, double percent)
{
    if (!message.empty())
        labProgress->setText(QString::fromStdString(message));
    // A negative percent means none was given and leaves the bar alone. Others are clamped, then
    // rounded: 99.6 shows as 100, and so does 150.
    if (percent >= 0)
        pbMain->setValue(static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0))));
}

void TRunProgress::End()
{
    m_clock->stop();
    // The last tick may lie up to an interval back, so the final time is written once more.
    showElapsed();
}

void TRunProgress::ShowReport(const QString& report, bool succeeded)
{
    labProgress->setText(report.section(QLatin1Char('\n'), 0, 0));
    memReport->setPlainText(report);
    // After a failure the bar stays where the run stopped.
    if (succeeded)
        pbMain->setValue(100);
}

bool TRunProgress::IsTiming() const
{
    return m_clock->isActive();
}

void TRunProgress::showElapsed()
{
    // Whole seconds, rounded down: 2999 ms gives 2. Before the first Start the timer is invalid
    // and counts as 0.
    const auto seconds =
        static_cast<uint64_t>(m_elapsed.isValid() ? m_elapsed.elapsed() / 1000 : 0);
    labElapsed->setText(FormatKey(m_elapsedKey, QString::fromStdString(FormatClock(seconds))));
}
