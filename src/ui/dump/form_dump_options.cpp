// The options page of the dump wizard (TFormDump): the dump file, the character set, the number
// of jobs and the switches of the dump.

#include "core/cache/cache_connection.h"
#include "core/cache/cache_server.h"
#include "core/db/my_query.h"
#include "core/dump/dumper.h"
#include "ui/common/message_box.h"
#include "ui/common/translate.h"
#include "ui/dump/form_dump.h"
#include "ui/dump/form_dump_internal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

// Builds the options page and holds the checks made when Next leaves it. The page is created
// before the source is open, so the character sets stay empty until fillCharsets runs on the
// loaded session. Edits report back through signals: the file name refreshes the buttons, and the
// number of jobs refreshes the note about the lock. confirmFile can keep the user on the page,
// while confirmJobs can only reduce the jobs to one.
void TFormDump::createOptionsPage()
{
    pageOptions = named(new QWidget(nb), "pageOptions");
    nb->addWidget(pageOptions);
    auto* layout = new QVBoxLayout(pageOptions);
    // The file row has a panel of its own so that the constructor can hide it as a whole for a
    // transfer.
    panFileName = named(new QWidget(pageOptions), "panFileName");
    auto* fileRow = new QHBoxLayout(panFileName);
    fileRow->setContentsMargins(0, 0, 0, 0);
    edFileName = named(new QLineEdit(panFileName), "edFileName");
    butFileName = named(new QToolButton(panFileName), "butFileName");
    butFileName->setText(QStringLiteral("..."));
    fileRow->addWidget(label(named(new QLabel(panFileName), "labFileName")));
    fileRow->addWidget(edFileName, 1);
    fileRow->addWidget(butFileName);
    layout->addWidget(panFileName);

    auto* form = new QFormLayout;
    cbxCharsets = named(new QComboBox(pageOptions), "cbxCharsets");
    edJobs = named(new QSpinBox(pageOptions), "edJobs");
    edJobs->setRange(1, 16);
    edJobs->setValue(1);
    form->addRow(label(named(new QLabel(pageOptions), "labCharsets")), cbxCharsets);
    form->addRow(label(named(new QLabel(pageOptions), "labJobs")), edJobs);
    labJobsLock = named(new QLabel(pageOptions), "labJobsLock");
    labJobsLock->setWordWrap(true);
    // Stays hidden until updateJobsNote finds both an open source and at least two jobs.
    labJobsLock->hide();
    form->addRow(QString(), labJobsLock);
    layout->addLayout(form);
    chkLocks = named(new QCheckBox(pageOptions), "chkLocks");
    chkLocks->setChecked(true);
    chkDelayedInsert = named(new QCheckBox(pageOptions), "chkDelayedInsert");
    chkHexBlobs = named(new QCheckBox(pageOptions), "chkHexBlobs");
    chkCompatible = named(new QCheckBox(pageOptions), "chkCompatible");
    for (QCheckBox* box : {chkLocks, chkDelayedInsert, chkHexBlobs, chkCompatible})
        layout->addWidget(box);
    layout->addStretch(1);

    connect(edFileName, &QLineEdit::textChanged, this, [this] { updatePage(); });
    connect(edJobs, &QSpinBox::valueChanged, this, [this] { updateJobsNote(); });
    connect(butFileName, &QToolButton::clicked, this, [this] {
        const QString chosen = ChooseFile(this, edFileName->text());
        if (chosen.isEmpty())
            return;
        // The suffix is added unless it is there in any letter case: "shop" becomes "shop.sql",
        // "shop.txt" becomes "shop.txt.sql", and "SHOP.SQL" stays. The dialog has not seen a name
        // extended this way, so confirmFile looks for an existing file again.
        edFileName->setText(chosen.endsWith(QLatin1String(".sql"), Qt::CaseInsensitive)
                                ? chosen
                                : chosen + QStringLiteral(".sql"));
    });
}

void TFormDump::fillCharsets()
{
    cbxCharsets->clear();
    QStringList names;
    // A missing or inactive list leaves the names empty, which DefaultDumpCharset takes as unknown
    // rather than as a server without character sets.
    if (TMyQuery* list = m_source->Server->Charsets(); list && list->active()) {
        for (list->first(); !list->eof(); list->next())
            names << fromStd(list->asString("Charset"));
        names.sort();
    }
    const QString preferred = DefaultDumpCharset(m_source->SupportsUtf8mb4(), names);
    // With no names to offer, the box holds only the proposal and lets the user type another.
    cbxCharsets->setEditable(names.isEmpty());
    if (names.isEmpty())
        cbxCharsets->addItem(preferred);
    else
        cbxCharsets->addItems(names);
    // findText gives -1 when the proposal is not in the list; the first name in sorted order is
    // chosen then, so the box is not left without a selection.
    const int at = cbxCharsets->findText(preferred);
    cbxCharsets->setCurrentIndex(std::max(at, 0));
}

bool TFormDump::confirmFile()
{
    const QString path = edFileName->text().trimmed();
    const QFileInfo info(path);
    // Folders are tested first because a folder also exists and would otherwise bring up the
    // question about replacing a file.
    if (info.isDir()) {
        TMessageRequest request;
        request.icon = QMessageBox::Warning;
        request.text = FormatKey("form_dump.msgFolder", path);
        ShowMessage(this, request);
        return false;
    }
    if (!info.exists())
        return true;
    return ConfirmYesNo(this, FormatKey("form_dump.msgReplaceFile", path));
}

// Runs when the number changes, when the source has opened and on translation, so the note follows
// all three. One job takes no shared snapshot and shows no note; from two on, the text depends on
// what the source's lock holds up.
void TFormDump::updateJobsNote()
{
    // Several reading sessions start their shared snapshot under a global lock of the source
    // server; the user learns which before choosing them.
    if (!m_source || edJobs->value() < 2) {
        labJobsLock->hide();
        return;
    }
    const TSnapshotLock lock = SnapshotLockFor(*m_source);
    labJobsLock->setText(
        GroupText(kGroup, lock.BlocksWrites ? "msgJobsLockWrites" : "msgJobsLockCommits"));
    labJobsLock->show();
}

void TFormDump::confirmJobs()
{
    // Asks only when the lock holds up writes; for a lock that does not, the note on the page is
    // enough.
    if (!m_source || edJobs->value() < 2 || !SnapshotLockFor(*m_source).BlocksWrites)
        return;
    // No keeps the run, on one session: the lock is not taken then.
    if (!ConfirmYesNo(this,
                      FormatKey("form_dump.msgJobsLockAsk", QString::number(edJobs->value()))))
        edJobs->setValue(1);
}
