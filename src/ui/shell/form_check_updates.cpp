/*
 * Checks for a newer version and, if the user wants it, downloads it, all in one window with three
 * pages: status, version details and download progress. Start reads the description on a worker
 * and ShowResult picks the page; the result is kept in m_info, which the download steps use later.
 * Both jobs go through the same runner, and their workers get copies of the settings instead of
 * touching the window. Results come back through the job's callbacks, which update the widgets and
 * emit checkFinished or downloadFinished.
 */
#include "ui/shell/form_check_updates.h"

#include "core/shell/text_format.h"
#include "ui/common/job_runner.h"
#include "ui/common/translate.h"

#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr const char* kGroup = "form_check_updates";

QString text(const char* name)
{
    return GroupText(kGroup, name);
}

// Joins group and name into one key, such as "form_check_updates.msgDownloadStart", and puts the
// value into its text.
QString formatted(const char* name, const std::string& value)
{
    return FormatKey(std::string(kGroup) + "." + name, QString::fromStdString(value));
}

// "msgDownload": its first "%s" is the title, "%d" the percent, the next "%s" the percent sign.
QString downloadText(const std::string& title, int percent)
{
    // Replaced by hand in one pass, so a "%" inside the title is not taken for a placeholder. With
    // the format "%s: %d%s", the title "Tessaly" and 40, the result is "Tessaly: 40%".
    const QString format = text("msgDownload");
    QString out;
    int strings = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar kind = format[i + 1];
            if (kind == QLatin1Char('d')) {
                out += QString::number(percent);
                ++i;
                continue;
            }
            if (kind == QLatin1Char('s')) {
                // The counter goes up with each "%s": the first gives the title, and all later
                // ones the percent sign.
                out += strings++ == 0 ? QString::fromStdString(title) : QStringLiteral("%");
                ++i;
                continue;
            }
        }
        // Ordinary characters land here, and so does a "%" that ends the text or precedes another
        // letter.
        out += format[i];
    }
    return out;
}

// The stack owns the page; pages are later selected by pointer, so the order in which they are
// added does not matter.
QWidget* page(const char* name, QStackedWidget* pages)
{
    auto* w = new QWidget(pages);
    w->setObjectName(QString::fromLatin1(name));
    pages->addWidget(w);
    return w;
}

// Every label of the window shows text that comes from the update server (title, comment,
// message, error), so none is ever read as rich text: markup in it would load images or links.
QLabel* label(const char* name, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

TFormCheckUpdates::TFormCheckUpdates(TUpdateSettings settings, QWidget* parent)
    : QDialog(parent)
    , m_settings(std::move(settings))
{
    setObjectName(QStringLiteral("FormCheckUpdates"));
    setWindowTitle(text("caption"));
    resize(391, 183);

    nbPages = new QStackedWidget(this);
    nbPages->setObjectName(QStringLiteral("nbPages"));
    pageStatus = page("pageStatus", nbPages);
    pageInfo = page("pageInfo", nbPages);
    pageDownload = page("pageDownload", nbPages);

    labStatus = label("labStatus", pageStatus);
    labStatus->setAlignment(Qt::AlignCenter);
    (new QVBoxLayout(pageStatus))->addWidget(labStatus);

    labNewVersion = label("labNewVersion", pageInfo);
    labMessage = label("labMessage", pageInfo);
    QFont bold = labMessage->font();
    bold.setBold(true);
    labMessage->setFont(bold);
    panComment = label("panComment", pageInfo);
    panComment->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    panComment->setFrameShape(QFrame::StyledPanel);
    auto* info = new QVBoxLayout(pageInfo);
    info->addWidget(labNewVersion);
    info->addWidget(labMessage);
    info->addWidget(panComment, 1);

    labDownload = label("labDownload", pageDownload);
    pbDownload = new QProgressBar(pageDownload);
    pbDownload->setObjectName(QStringLiteral("pbDownload"));
    pbDownload->setTextVisible(false);
    auto* downloading = new QVBoxLayout(pageDownload);
    downloading->addStretch();
    downloading->addWidget(labDownload);
    downloading->addWidget(pbDownload);
    downloading->addStretch();

    butDownload = new QPushButton(this);
    butDownload->setObjectName(QStringLiteral("butDownload"));
    butCancel = new QPushButton(this);
    butCancel->setObjectName(QStringLiteral("butCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(butDownload);
    buttons->addWidget(butCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(nbPages, 1);
    layout->addLayout(buttons);

    TranslateControls(kGroup, {butDownload, butCancel, labNewVersion, labStatus});
    AppendColon({labNewVersion});
    // Stays off until ShowResult has a version that may be downloaded.
    butDownload->setEnabled(false);
    nbPages->setCurrentWidget(pageStatus);

    // Created before the buttons are connected, because both handlers end up using it.
    m_runner = new TJobRunner(this);
    connect(butDownload, &QPushButton::clicked, this, &TFormCheckUpdates::download);
    connect(butCancel, &QPushButton::clicked, this, &TFormCheckUpdates::cancelOrClose);
}

TFormCheckUpdates::~TFormCheckUpdates() = default;

void TFormCheckUpdates::Run(QWidget* parent)
{
    TFormCheckUpdates form(ReadUpdateSettings(), parent);
    // The check starts before the event loop, so the window opens with its status text and the
    // result arrives while exec runs.
    form.Start();
    form.exec();
}

bool TFormCheckUpdates::IsBusy() const
{
    // True for a check as well as for a download, since they share the runner.
    return m_runner->IsRunning();
}

void TFormCheckUpdates::Start()
{
    showStatus(text("labStatus"));
    // The first function runs on the worker and returns the parsed description; the second
    // receives it and may use widgets. Only the second and the failed handler emit checkFinished;
    // this job sets no handler for a cancelled check.
    TJob job = MakeJob(
        [settings = m_settings](TJobContext& context) {
            const TCheckUpdates client(settings);
            return ReadUpdateInfo(client.FetchDescription(&context.Token()));
        },
        [this](TUpdateInfo info) {
            ShowResult(info);
            emit checkFinished();
        });
    job.failed = [this](const TJobFailure& failure) {
        showStatus(text("msgGetError") + QLatin1Char('\n') +
                   QString::fromStdString(failure.message));
        emit checkFinished();
    };
    m_runner->Start(std::move(job));
}

void TFormCheckUpdates::ShowResult(const TUpdateInfo& info)
{
    // Kept before anything else, because download and StartDownload take title, size and file name
    // from here.
    m_info = info;
    // Switched off first, so the two early returns below leave no download on offer from a
    // previous result.
    butDownload->setEnabled(false);
    switch (info.kind) {
    case TUpdateInfo::TKind::Invalid:
        showStatus(text("msgGetError") + QLatin1Char('\n') + QString::fromStdString(info.error));
        return;
    case TUpdateInfo::TKind::NoUpdates:
        // A message in the description takes precedence over the translated standard text.
        showStatus(info.message.empty() ? text("msgNoUpdates")
                                        : QString::fromStdString(info.message));
        return;
    case TUpdateInfo::TKind::NewVersion:
        break;
    }
    QString title = QString::fromStdString(info.title);
    // Size 0 means that no size is known; the title then stands without the brackets.
    if (info.size != 0)
        title =
            QStringLiteral("%1 (%2)").arg(title, QString::fromStdString(FormatByteSize(info.size)));
    labMessage->setText(title);
    QString comment = QString::fromStdString(info.comment);
    const std::string refusal = DownloadRefusal(info);
    // The reason is spelled out only when the description names a url. Without one the comment
    // stays as it is, but a refusal still keeps the button off.
    if (!info.url.empty() && !refusal.empty()) {
        if (!comment.isEmpty())
            comment += QStringLiteral("\n\n");
        comment += text("msgNoDownload") + QLatin1Char(' ') + QString::fromStdString(refusal);
    }
    panComment->setText(comment);
    butDownload->setEnabled(refusal.empty());
    nbPages->setCurrentWidget(pageInfo);
}

void TFormCheckUpdates::download()
{
    // The name from the description is only a suggestion in the home folder; the user's choice in
    // the dialog decides, and an empty path means the dialog was cancelled.
    const QString suggested = QDir::home().filePath(
        QString::fromStdString(m_info.fileName.empty() ? "tessaly-update" : m_info.fileName));
    const QString path =
        QFileDialog::getSaveFileName(this, text("caption"), suggested, text("strSaveFilter"));
    if (!path.isEmpty())
        StartDownload(path);
}

void TFormCheckUpdates::StartDownload(const QString& path)
{
    butDownload->setEnabled(false);
    // A range of 0 to 0 turns QProgressBar into a moving busy bar, used when the size is unknown;
    // otherwise the bar counts percent.
    pbDownload->setRange(0, m_info.size != 0 ? 100 : 0);
    pbDownload->setValue(0);
    labDownload->setText(formatted("msgDownloadStart", m_info.title));
    nbPages->setCurrentWidget(pageDownload);
    TJob job;
    job.work = [settings = m_settings, info = m_info,
                target = path.toStdString()](TJobContext& context) {
        // A reference is enough here: Download calls the inner function while this work function,
        // and so the context, is still alive.
        const TProgressFn& report = context.Progress();
        const TCheckUpdates client(settings);
        client.Download(
            info, target,
            [&report](uint64_t received, uint64_t total) {
                // 512 of 2048 bytes report 25. An unknown total reports -1, which showProgress
                // ignores; the test also avoids dividing by zero.
                report(std::string(), total != 0 ? static_cast<double>(received) * 100.0 /
                                                       static_cast<double>(total)
                                                 : -1.0);
            },
            &context.Token());
    };
    job.progress = [this](const std::string&, double percent) { showProgress(percent); };
    job.done = [this] {
        // The range comes first: a busy bar with the range 0 to 0 could not take the value 100.
        pbDownload->setRange(0, 100);
        pbDownload->setValue(100);
        labDownload->setText(formatted("msgDownloadComplete", m_info.title));
        butDownload->hide();
        // The button keeps its handler; with the transfer finished, cancelOrClose just closes the
        // window.
        butCancel->setText(text("butClose"));
        emit downloadFinished();
    };
    job.cancelled = [this] {
        // Ends a busy bar's movement. The button comes back so that the user can try again without
        // a new check, as m_info is still there.
        pbDownload->setRange(0, 100);
        labDownload->setText(text("msgDownloadAborted"));
        butDownload->setEnabled(true);
        emit downloadFinished();
    };
    job.failed = [this](const TJobFailure& failure) {
        pbDownload->setRange(0, 100);
        bool mismatch = false;
        // Rethrowing is the way to learn the type of a stored exception. A hash mismatch gets its
        // own text; other types are swallowed here because failure.message is shown in both cases,
        // and a failure without a stored exception counts as an ordinary one.
        try {
            if (failure.error)
                std::rethrow_exception(failure.error);
        } catch (const TUpdateHashMismatch&) {
            mismatch = true;
        } catch (...) {
        }
        labDownload->setText(text(mismatch ? "msgHashMismatch" : "msgDownloadFailed") +
                             QLatin1Char('\n') + QString::fromStdString(failure.message));
        butDownload->setEnabled(true);
        emit downloadFinished();
    };
    m_runner->Start(std::move(job));
}

void TFormCheckUpdates::cancelOrClose()
{
    // A running transfer stops at its next callback; the runner waits for it when the window is
    // destroyed, and the unfinished file is removed by the worker.
    m_runner->Cancel();
    // Ends the exec in Run, whose local window is then destroyed. Cancelling comes first, so the
    // worker is already told to stop when the destruction waits for it.
    reject();
}

void TFormCheckUpdates::showStatus(const QString& status)
{
    labStatus->setText(status);
    nbPages->setCurrentWidget(pageStatus);
}

void TFormCheckUpdates::showProgress(double percent)
{
    // A bar in busy mode stays so even if the transfer reports a total later, since the range was
    // fixed from the described size at the start.
    if (percent < 0 || pbDownload->maximum() == 0)
        return;
    // Rounded down, so 99.9 still shows 99 and 100 appears only when everything has been received.
    const int whole = static_cast<int>(std::floor(percent));
    pbDownload->setValue(whole);
    labDownload->setText(downloadText(m_info.title, whole));
}
