#include "ui/common/busy_strip.h"

#include "core/cache/cache_connection.h"
#include "core/cache/lock_wait.h"
#include "core/shell/text_format.h"
#include "core/sql/query_killer.h"
#include "ui/common/engine_run.h"
#include "ui/common/job_runner.h"
#include "ui/common/theme_icon.h"
#include "ui/common/translate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr const char* kGroup = "busy_strip";
// The clock's step, and how long a statement runs before the strip asks what it waits for.
constexpr int kTickMs = 250;
constexpr qint64 kProbeAfterMs = 1000;
constexpr qint64 kProbeEveryMs = 1000;
// How much of the statement the strip shows.
constexpr int kStatementChars = 80;

// `text` on one line: every run of blanks and line breaks becomes one blank; shortened with an
// ellipsis past `chars` characters.
QString oneLine(const QString& text, int chars)
{
    QString line = text.simplified();
    if (line.size() > chars)
        line = line.left(chars - 1) + QChar(0x2026);
    return line;
}

} // namespace

TBusyStrip::TBusyStrip(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TBusyStrip"));
    labBusy = new QLabel(this);
    labBusy->setObjectName(QStringLiteral("labBusy"));
    labBusy->setTextFormat(Qt::PlainText);
    labWait = new QLabel(this);
    labWait->setObjectName(QStringLiteral("labWait"));
    labWait->setTextFormat(Qt::PlainText);
    labWait->setWordWrap(true);
    labWait->setVisible(false);
    butStop = new QPushButton(ThemeIcon("process-stop", "stop"), QString(), this);
    butStop->setObjectName(QStringLiteral("butStop"));
    butShowThread = new QPushButton(this);
    butShowThread->setObjectName(QStringLiteral("butShowThread"));
    butShowThread->setVisible(false);

    auto* row = new QHBoxLayout;
    row->addWidget(labBusy, 1);
    row->addWidget(butStop);
    auto* waitRow = new QHBoxLayout;
    waitRow->addWidget(labWait, 1);
    waitRow->addWidget(butShowThread);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addLayout(row);
    box->addLayout(waitRow);

    m_clock = new QTimer(this);
    m_clock->setInterval(kTickMs);
    connect(m_clock, &QTimer::timeout, this, &TBusyStrip::tick);
    m_prober = new TJobRunner(this);
    // The next probe starts a second after this one ended, whatever its outcome.
    connect(m_prober, &TJobRunner::finished, this,
            [this] { m_nextProbeAt = m_elapsed.elapsed() + kProbeEveryMs; });
    m_killer = new TJobRunner(this);
    connect(butStop, &QPushButton::clicked, this, &TBusyStrip::stop);
    connect(butShowThread, &QPushButton::clicked, this, [this] {
        if (m_holder != 0)
            emit showThread(m_holder);
    });
    Translate();
    setVisible(false);
}

TBusyStrip::~TBusyStrip()
{
    // The probe and a kill under way use connections of their own: they end first, then the
    // probe connection goes.
    delete m_prober;
    delete m_killer;
}

void TBusyStrip::Translate()
{
    TranslateControls(kGroup, {butStop, butShowThread});
    labBusy->setAccessibleName(GroupText(kGroup, "strBusy"));
    labWait->setAccessibleName(GroupText(kGroup, "strWait"));
    if (m_running)
        tick();
}

void TBusyStrip::Start(const QString& statement, const TConnectParams& params, uint64_t threadId)
{
    m_statement = oneLine(statement, kStatementChars);
    m_params = params;
    m_threadId = threadId;
    m_holder = 0;
    m_running = true;
    m_stopRequested = false;
    labWait->clear();
    labWait->setVisible(false);
    butShowThread->setVisible(false);
    butStop->setEnabled(true);
    m_nextProbeAt = kProbeAfterMs;
    m_elapsed.start();
    m_clock->start();
    tick();
    setVisible(true);
}

void TBusyStrip::End()
{
    m_running = false;
    m_clock->stop();
    m_prober->Cancel();
    // An idle probe connection closes now; one under way closes when its read returns.
    if (!m_prober->IsRunning())
        m_probe.reset();
    setVisible(false);
}

QString TBusyStrip::WaitText() const
{
    return labWait->text();
}

void TBusyStrip::tick()
{
    if (!m_running)
        return;
    const qint64 ms = m_elapsed.elapsed();
    const QString clock = QString::fromStdString(FormatClock(static_cast<uint64_t>(ms / 1000)));
    const QString key =
        m_stopRequested ? QStringLiteral("strStopping") : QStringLiteral("strRunning");
    labBusy->setText(GroupText(kGroup, key.toStdString())
                         .replace(QLatin1String("%t"), clock)
                         .replace(QLatin1String("%s"), m_statement));
    if (ms >= m_nextProbeAt && !m_prober->IsRunning() && m_threadId != 0)
        probe();
}

void TBusyStrip::probe()
{
    struct TProbe {
        std::shared_ptr<TCacheConnection> probe;
        TLockWait wait;
    };
    TJob job = MakeJob(
        [probe = m_probe, params = m_params, id = m_threadId](TJobContext& context) {
            TProbe read;
            // Only reads, and briefly: no database, no start-up script, and the background
            // timeout, so the probe never waits long on a dead network.
            TConnectParams own = params;
            own.database.clear();
            TMySQLError error;
            read.probe = BackgroundSession(probe, TSessionRecipe{own, ""}, error);
            if (!read.probe)
                return read;
            context.ThrowIfCancelled();
            read.wait = ReadLockWait(*read.probe, id, error);
            return read;
        },
        [this](TProbe read) {
            // After the end the probe connection closes with the read; it opens again for the
            // next statement that waits.
            if (!m_running)
                return;
            if (read.probe)
                m_probe = std::move(read.probe);
            m_holder = read.wait.holders.empty() ? 0 : read.wait.holders.front().id;
            QString text;
            if (read.wait.metadataLock && m_holder != 0) {
                const TLockHolder& holder = read.wait.holders.front();
                // Who holds it, from where, and what it does: an idle holder ("Sleep") is a
                // transaction left open.
                text = FormatKey(
                    "busy_strip.strLockHeldBy",
                    QStringLiteral("%1 (%2@%3, %4)")
                        .arg(holder.id)
                        .arg(QString::fromStdString(holder.user),
                             QString::fromStdString(holder.host),
                             holder.info.empty()
                                 ? QString::fromStdString(holder.command)
                                 : oneLine(QString::fromStdString(holder.info), kStatementChars)));
            } else if (read.wait.metadataLock) {
                text = GroupText(kGroup, "strLockUnknownHolder");
            }
            labWait->setText(text);
            labWait->setVisible(!text.isEmpty());
            // Only where the window can show the Threads view (a modal dialog cannot).
            butShowThread->setVisible(m_holder != 0 && isSignalConnected(QMetaMethod::fromSignal(
                                                           &TBusyStrip::showThread)));
        });
    m_prober->Start(std::move(job));
}

void TBusyStrip::stop()
{
    // A scripted session has no server statement to stop.
    if (!m_running || m_stopRequested || m_killer->IsRunning() || m_threadId == 0)
        return;
    m_stopRequested = true;
    butStop->setEnabled(false);
    tick();
    emit stopRequested();
    TJob job;
    job.work = [params = m_params, id = m_threadId](TJobContext&) {
        TQueryKiller killer(params);
        killer.SetTarget(id);
        killer.Kill();
    };
    m_killer->Start(std::move(job));
}
