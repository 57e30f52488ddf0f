/*
 * Shows the session's query log as a table with one row per entry whose text is not blank, and the
 * error message of the current row in a label below it. The constructor builds the widgets and
 * ends with Translate, but adds no rows: the table is filled when RefreshLog walks the log.
 * RefreshLog copies what a row needs into the row itself, and showFocusedMessage later reads the
 * message from there without touching the log. The helper m_addon sits between the log and the
 * tree: it adds or updates rows by key and reports focus changes.
 */
#include "ui/shell/frame_log.h"

#include "core/cache/cache_connection.h"
#include "ui/common/addon_eltree.h"
#include "ui/common/errors.h"
#include "ui/common/theme_icon.h"
#include "ui/common/translate.h"

#include <QAction>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Item data role, set on column 0, through which the message travels from RefreshLog to
// showFocusedMessage.
constexpr int kMessageRole = Qt::UserRole + 2;
constexpr int kFailedRole = Qt::UserRole + 3;

// The locale's long time format without its time-zone part.
QString longTimeFormat()
{
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    // Taking out the "t" leaves the space that set it apart: "HH:mm:ss t" becomes "HH:mm:ss " and
    // only the trim gives "HH:mm:ss".
    return format.trimmed();
}

// Draws a vertical grid line at the right edge of every cell.
class TGridLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // The base class paints first, so the line lies on top of the cell's background and
        // selection.
        QStyledItemDelegate::paint(painter, option, index);
        // The view uses one painter for many cells; without save and restore the grey pen would
        // carry over into what is painted next.
        painter->save();
        painter->setPen(QColor(216, 216, 216));
        // QRect's right edge is its last pixel column, so the line stays inside the cell: a cell
        // starting at 0 and 100 wide gets it at x = 99.
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->restore();
    }
};

} // namespace

// Navy marks the query and the status of a successful entry, maroon the status and comment of a
// failed one.
const QColor TFrameLog::kColourNavy(0, 0, 128);
const QColor TFrameLog::kColourMaroon(128, 0, 0);
const QColor TFrameLog::kColourGreen(0, 91, 0);

TFrameLog::TFrameLog(TCacheConnection& session, QWidget* parent)
    : TWorkspaceView(parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("FrameLog"));

    actClear = new QAction(ThemeIcon("edit-clear", "clear"), QString(), this);
    actClear->setObjectName(QStringLiteral("actClear"));
    connect(actClear, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            m_session.Log.Clear();
            // Brings the table and the command's enabled state in line with the emptied log.
            RefreshLog();
        });
    });

    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("tbLog"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolbar->addAction(actClear);

    panBorder = new QFrame(this);
    panBorder->setObjectName(QStringLiteral("panBorder"));
    panBorder->setFrameShape(QFrame::StyledPanel);
    treeLog = new QTreeWidget(panBorder);
    treeLog->setObjectName(QStringLiteral("treeLog"));
    treeLog->setColumnCount(kColumns);
    // The key identifies a row for m_addon and means nothing to the user.
    treeLog->setColumnHidden(kColKey, true);
    treeLog->setRootIsDecorated(false);
    // Lets the tree measure one row for all, which keeps a long log quick to lay out; every row
    // must then have the same height.
    treeLog->setUniformRowHeights(true);
    treeLog->setSelectionMode(QAbstractItemView::SingleSelection);
    treeLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeLog->setFrameShape(QFrame::NoFrame);
    // A view does not take ownership of its delegate, so the tree is made its parent to have it
    // freed.
    treeLog->setItemDelegate(new TGridLineDelegate(treeLog));
    auto* borderLayout = new QVBoxLayout(panBorder);
    borderLayout->setContentsMargins(0, 0, 0, 0);
    borderLayout->addWidget(treeLog);

    panErrorMessage = new QLabel(this);
    panErrorMessage->setObjectName(QStringLiteral("panErrorMessage"));
    // A server message quotes names and statements; they are shown as they are.
    panErrorMessage->setTextFormat(Qt::PlainText);
    panErrorMessage->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    panErrorMessage->setContentsMargins(2, 2, 2, 2);
    panErrorMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    panErrorMessage->setFrameShape(QFrame::StyledPanel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_toolbar);
    // The stretch factor gives spare height to the table, while the message label keeps to the
    // height it needs.
    layout->addWidget(panBorder, 1);
    layout->addWidget(panErrorMessage);

    m_addon = new TAddonElTree(treeLog,
                               {kColTime, kColExecute, kColStatus, kColQuery, kColComment, kColKey},
                               {kColKey}, Qt::CaseSensitive);
    m_addon->SetFocusHandler([this] { showFocusedMessage(); });

    // Must come last: it uses the command, the tree and m_addon.
    Translate();
}

TFrameLog::~TFrameLog() = default;

void TFrameLog::Translate()
{
    TranslateControls("frame_log", {actClear});
    TranslateHeader(treeLog, "frame_log",
                    {{kColTime, "lvcTime"},
                     {kColExecute, "lvcExecute"},
                     {kColStatus, "lvcStatus"},
                     {kColQuery, "lvcQuery"},
                     {kColComment, "lvcComment"}});
    // Kept for RefreshLog, which writes them into the status column; rows are not rewritten here.
    m_ok = TextOf("frame_log.lsvOk");
    m_error = TextOf("frame_log.lsvError");
    m_addon->FitHeader();
    // Captions alone leave the time and the error names cut off: those columns also fit a
    // typical value, and the query takes the room that is left.
    QHeaderView* header = treeLog->header();
    const QFontMetrics metrics(treeLog->font());
    // Only ever widens a column, so the width set by FitHeader is the lower limit. With a sample
    // 50 pixels wide the minimum is 62: a section of 40 grows to 62, one of 80 stays.
    const auto atLeast = [&](int column, const QString& sample) {
        const int width = metrics.horizontalAdvance(sample) + 12;
        if (header->sectionSize(column) < width)
            header->resizeSection(column, width);
    };
    atLeast(kColTime, QLocale().toString(QTime(23, 59, 59), longTimeFormat()));
    atLeast(kColExecute, QStringLiteral("0000.00"));
    // Both words are tried, so the column ends up fitting the wider one in the current language.
    atLeast(kColStatus, m_ok);
    atLeast(kColStatus, m_error);
    atLeast(kColComment, QStringLiteral("ER_TABLEACCESS_DENIED_ERROR (1142)"));
    // A tree view stretches its last section by default, which would compete with the query column
    // for the spare room.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(kColQuery, QHeaderView::Stretch);
}

void TFrameLog::RefreshLog()
{
    const QString timeFormat = longTimeFormat();
    QLocale locale;
    // Long run times print without a thousands separator, 1234.5 as "1234.50", and so keep to the
    // form of the sample that sized the column.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    m_addon->BeginUpdate();
    // Walks the whole log each time; the key decides whether an entry updates its row or gets a
    // new one.
    for (size_t i = 0; i < m_session.Log.Count(); ++i) {
        const TQueryLogItem* entry = m_session.Log.Items(i);
        const QString text = QString::fromStdString(entry->Text);
        if (text.trimmed().isEmpty())
            continue;
        const bool failed = IsError(entry->Error);
        // The epoch value is converted to local time, and only the time of day is displayed, so
        // entries of different days are not told apart.
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(entry->Time.time_since_epoch())
                .count());
        const QString comment = failed ? QStringLiteral("%1 (%2)")
                                             .arg(QString::fromStdString(entry->Error.Name))
                                             .arg(entry->Error.Number)
                                       : QString();
        // Keyed by the entry's sequence number: an address is reused once the log frees its
        // oldest entry, which would overwrite an older row in place.
        const QString key = QStringLiteral("%1").arg(entry->Sequence, 20, 10, QLatin1Char('0'));
        // The key is padded to 20 digits, enough for any 64-bit number, so comparing keys as text
        // gives the order of the sequence numbers: 9 sorts before 10.
        QTreeWidgetItem* row = m_addon->AddOrUpdate({locale.toString(time.time(), timeFormat),
                                                     locale.toString(entry->ElapsedSeconds, 'f', 2),
                                                     failed ? m_error : m_ok, text, comment, key},
                                                    0, QVariant());
        // The row keeps a copy of what it shows: the entry may be freed by later statements.
        row->setData(0, kMessageRole, QString::fromStdString(entry->Error.Message));
        row->setData(0, kFailedRole, failed);
        row->setForeground(kColTime, QBrush(Qt::black));
        row->setForeground(kColExecute, QBrush(Qt::black));
        row->setForeground(kColStatus, failed ? kColourMaroon : kColourNavy);
        row->setForeground(kColQuery, kColourNavy);
        row->setForeground(kColComment, failed ? kColourMaroon : kColourGreen);
    }
    m_addon->EndUpdate();
    // Counts rows, not log entries: a log holding only blank texts leaves the command disabled.
    actClear->setEnabled(treeLog->topLevelItemCount() > 0);
}

void TFrameLog::showFocusedMessage()
{
    m_addon->KeepFocus();
    const QTreeWidgetItem* row = treeLog->currentItem();
    // With no current row the label is emptied, so the message of a row that is gone does not
    // linger.
    panErrorMessage->setText(row ? row->data(0, kMessageRole).toString() : QString());
}
