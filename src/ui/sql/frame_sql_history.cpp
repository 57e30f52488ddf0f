/*
 * Records executed statements in a store and lists them in a table that is read page by page.
 * Record only hands an entry to the store; once it is written, OnWritten queues a Reload on the
 * GUI thread, and the list starts again from the latest entry. Reload and fetchMore both go
 * through fetchPage, which reads one slice and starts m_more for the next while a filter has found
 * too little. The model owns the store and keeps previews of the statements, so pasting reads the
 * full text by id.
 */
#include "ui/sql/frame_sql_history.h"

#include "core/db/my_connection.h"
#include "core/shell/config.h"
#include "core/sql/query_history.h"
#include "ui/common/theme_icon.h"
#include "ui/common/translate.h"
#include "ui/sql/sql_run.h"

#include <QAction>
#include <QColor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

namespace {

const char* const kGroup = "frame_sql_history";
const char* const kMaxEntriesSetting = "sql.history.max_entries";
const QColor kMaroon(128, 0, 0);

// The column captions, by column.
const char* const kColumnKeys[] = {"lvcTime", "lvcStatement", "lvcElapsed",
                                   "lvcRows", "lvcDatabase",  "lvcOutcome"};

// The list: Enter pastes like a double click.
class THistoryView : public QTableView {
public:
    using QTableView::QTableView;
    std::function<void()> onEnter;

protected:
    // Enter is consumed only while onEnter is set; other keys keep the handling of the table.
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onEnter) {
            onEnter();
            return;
        }
        QTableView::keyPressEvent(event);
    }
};

} // namespace

TQueryHistoryModel::TQueryHistoryModel(std::unique_ptr<TQueryHistory> history, QObject* parent)
    : QAbstractTableModel(parent)
    , m_history(std::move(history))
    , m_more(new QTimer(this))
{
    // A single shot with interval 0 runs once on a later turn of the event loop, so input and
    // painting get their turn between the slices of a long search.
    m_more->setSingleShot(true);
    m_more->setInterval(0);
    connect(m_more, &QTimer::timeout, this, &TQueryHistoryModel::fetchPage);
    // After a write the list starts again from the latest. The call arrives on the GUI thread;
    // the store's thread is gone before the model (see the destructor).
    m_history->OnWritten = [this] {
        // The queued call returns at once on the store's thread and leaves the model's rows to the
        // GUI thread.
        QMetaObject::invokeMethod(this, &TQueryHistoryModel::Reload, Qt::QueuedConnection);
    };
}

TQueryHistoryModel::~TQueryHistoryModel()
{
    // The store's thread ends here, before the members it calls back go.
    m_history.reset();
}

void TQueryHistoryModel::SetFilter(const QString& filter)
{
    m_filter = filter;
    Reload();
}

// The timer is stopped first so that a slice still pending for the old filter does not add to the
// new list. The rows and the paging state change inside the reset, so whoever queries the model on
// modelReset sees the new state. With the store off, m_atEnd is set at once and the list stays
// empty.
void TQueryHistoryModel::Reload()
{
    m_more->stop();
    beginResetModel();
    m_rows.clear();
    m_next = 0;
    m_atEnd = !m_history->IsOn();
    endResetModel();
    m_foundThisPage = 0;
    if (!m_atEnd)
        fetchPage();
}

bool TQueryHistoryModel::IsSearching() const
{
    return m_more->isActive();
}

// A row out of range and an entry the store no longer has both give an empty string, which
// pasteCurrent takes as nothing to paste.
QString TQueryHistoryModel::Statement(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return QString::fromStdString(
        m_history->Statement(m_rows[static_cast<size_t>(row)].id).value_or(std::string()));
}

// A valid parent has no rows, as Qt requires of a table: cells have no children.
int TQueryHistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TQueryHistoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : colCount;
}

QVariant TQueryHistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TRow& row = m_rows[static_cast<size_t>(index.row())];
    // Error number 0 stands for success; any other value turns the outcome into the error text, in
    // maroon and with a tooltip.
    const bool failed = row.errorNumber != 0;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case colTime:
            return row.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        case colStatement:
            return row.preview;
        case colElapsed:
            return QString::asprintf("%.3f", row.elapsed);
        // A negative count means there is no row count and leaves the cell blank, while 0 is shown
        // as "0".
        case colRows:
            return row.rows < 0 ? QString() : QString::number(row.rows);
        case colDatabase:
            return row.database;
        // The number is filled in before the message, so a "%1" or "%2" inside the message is not
        // taken for a placeholder.
        case colOutcome:
            return failed ? QStringLiteral("%1: %2").arg(row.errorNumber).arg(row.errorMessage)
                          : GroupText(kGroup, "strOk");
        default:
            return {};
        }
    case Qt::ToolTipRole:
        if (index.column() == colOutcome && failed)
            return row.errorMessage;
        if (index.column() == colStatement)
            return row.preview;
        return {};
    case Qt::ForegroundRole:
        if (failed && index.column() == colOutcome)
            return kMaroon;
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == colElapsed || index.column() == colRows)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant TQueryHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The range check also guards kColumnKeys, which must hold one key per column in the order of
    // the column constants.
    if (orientation != Qt::Horizontal || section < 0 || section >= colCount)
        return {};
    if (role == Qt::DisplayRole)
        return GroupText(kGroup, kColumnKeys[section]);
    return {};
}

// While m_more is active the search goes on by itself, so the view is told there is nothing to
// fetch; otherwise both would read from m_next.
bool TQueryHistoryModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && !m_atEnd && !m_more->isActive();
}

void TQueryHistoryModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    // Each request of the view starts its own count, so the slices that follow look for a full
    // page of further rows.
    m_foundThisPage = 0;
    fetchPage();
}

// Reads one slice from m_next and appends it. The position 0 has two meanings: passed to the store
// it starts from the latest entry, returned in Next it means the end. m_atEnd keeps them apart, as
// without it the list would start over after the last page.
void TQueryHistoryModel::fetchPage()
{
    if (m_atEnd)
        return;
    const THistoryPage page = m_history->Page(m_filter.toStdString(), m_next, kPageRows);
    // beginInsertRows takes an inclusive range: 50 entries after 100 rows are 100 to 149. An empty
    // slice would give a last row before the first, so it is skipped.
    if (!page.Entries.empty()) {
        const int first = rowCount();
        beginInsertRows({}, first, first + static_cast<int>(page.Entries.size()) - 1);
        for (const THistoryEntry& entry : page.Entries) {
            TRow row;
            row.id = entry.Id;
            row.time = QDateTime::fromMSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::milliseconds>(entry.Time.time_since_epoch())
                    .count());
            row.elapsed = entry.ElapsedSeconds;
            row.rows = entry.Rows;
            row.database = QString::fromStdString(entry.Database);
            // Cuts the bytes before converting, so that a huge statement is not converted whole. A
            // UTF-8 character has at most 4 bytes, so 4 * kPreviewChars bytes hold at least
            // kPreviewChars whole characters, and left() drops a character split at the cut.
            // simplified() then folds line breaks and runs of blanks, so the preview fits one line
            // and may come out shorter.
            row.preview = QString::fromStdString(entry.Statement.substr(0, kPreviewChars * 4))
                              .left(kPreviewChars)
                              .simplified();
            row.errorNumber = entry.ErrorNumber;
            row.errorMessage = QString::fromStdString(entry.ErrorMessage);
            m_rows.push_back(std::move(row));
        }
        endInsertRows();
    }
    // Adds up over the slices of one request. If kPageRows were 100, slices with 30 and 80 hits
    // would give 110 and end the search, so a request can bring more than one page.
    m_foundThisPage += page.Entries.size();
    m_next = page.Next;
    m_atEnd = page.Next == 0;
    // A short filter's slice may find less than a page: the search goes on, a slice per turn.
    if (!m_atEnd && m_foundThisPage < kPageRows)
        m_more->start();
}

TFrameSQLHistory::TFrameSQLHistory(const TConnectParams& params, QWidget* parent)
    : TFrameBase(parent)
{
    nameFrame("TFrameSQLHistory");
    // The key is built from host, port, user and database, so the history belongs to the
    // connection profile. The model takes ownership of the store.
    auto history = std::make_unique<TQueryHistory>(
        QueryHistoryFile(),
        HistoryProfileKey(params.host, params.port, params.user, params.database),
        ReadConfigInt(kMaxEntriesSetting, static_cast<int>(TQueryHistory::kDefaultMaxEntries)));
    m_model = new TQueryHistoryModel(std::move(history), this);

    edFilter = new QLineEdit(this);
    edFilter->setObjectName(QStringLiteral("edFilter"));
    edFilter->setClearButtonEnabled(true);
    auto* view = new THistoryView(this);
    lvHistory = view;
    lvHistory->setObjectName(QStringLiteral("lvHistory"));
    lvHistory->setModel(m_model);
    lvHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvHistory->setSelectionMode(QAbstractItemView::SingleSelection);
    lvHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvHistory->setWordWrap(false);
    lvHistory->setAlternatingRowColors(true);
    lvHistory->verticalHeader()->hide();
    lvHistory->verticalHeader()->setDefaultSectionSize(lvHistory->fontMetrics().height() + 6);
    lvHistory->horizontalHeader()->setStretchLastSection(true);
    lvHistory->setColumnWidth(TQueryHistoryModel::colTime, 130);
    lvHistory->setColumnWidth(TQueryHistoryModel::colStatement, 260);
    lvHistory->setContextMenuPolicy(Qt::CustomContextMenu);
    labStatus = new QLabel(this);
    // Names a file and the reason it cannot be written, as they are.
    labStatus->setTextFormat(Qt::PlainText);
    labStatus->setObjectName(QStringLiteral("labStatus"));
    labStatus->setWordWrap(true);

    actPaste = new QAction(this);
    actPaste->setObjectName(QStringLiteral("actPaste"));
    actPaste->setIcon(ThemeIcon("edit-paste", "copy"));
    actRefresh = new QAction(this);
    actRefresh->setObjectName(QStringLiteral("actRefresh"));
    actRefresh->setIcon(ThemeIcon("view-refresh", "refresh"));
    pmHistory = new QMenu(this);
    pmHistory->setObjectName(QStringLiteral("pmHistory"));
    pmHistory->addAction(actPaste);
    pmHistory->addAction(actRefresh);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(edFilter);
    layout->addWidget(lvHistory, 1);
    layout->addWidget(labStatus);

    m_filterTimer = new QTimer(this);
    m_filterTimer->setSingleShot(true);
    m_filterTimer->setInterval(kFilterDelayMs);
    // Each change of the text restarts the timer, so quick typing leads to one search after a
    // pause of kFilterDelayMs. qOverload picks the start() without an argument, which keeps the
    // interval set above.
    connect(edFilter, &QLineEdit::textChanged, m_filterTimer, qOverload<>(&QTimer::start));
    connect(m_filterTimer, &QTimer::timeout, this,
            [this] { m_model->SetFilter(edFilter->text()); });
    view->onEnter = [this] { pasteCurrent(); };
    connect(lvHistory, &QAbstractItemView::doubleClicked, this, [this] { pasteCurrent(); });
    connect(lvHistory, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The state of the paste action is set here, just before the menu opens, and not on each
        // change of the selection.
        actPaste->setEnabled(lvHistory->currentIndex().isValid());
        pmHistory->exec(lvHistory->viewport()->mapToGlobal(at));
    });
    connect(actPaste, &QAction::triggered, this, [this] { pasteCurrent(); });
    connect(actRefresh, &QAction::triggered, m_model, &TQueryHistoryModel::Reload);
    // Reload resets the model after a write and after a new filter, so the status line follows the
    // store without a signal of its own.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { showStatus(); });

    // Needs the model and all widgets, as it signals new headers and ends in showStatus.
    Translate();
    m_model->Reload();
    showStatus();
}

TFrameSQLHistory::~TFrameSQLHistory() = default;

// The time is taken here, when the statement is recorded, not when it started. The list is left
// alone: the new row appears with the Reload that follows the write. The status is shown at once
// in case the store is off.
void TFrameSQLHistory::Record(const TRunStatement& statement)
{
    THistoryEntry entry;
    entry.Time = std::chrono::system_clock::now();
    entry.ElapsedSeconds = statement.elapsed;
    entry.Rows = statement.rows;
    entry.Database = statement.database.toStdString();
    entry.Statement = statement.text.toStdString();
    entry.ErrorNumber = static_cast<int>(statement.error.Number);
    entry.ErrorMessage = statement.error.Message;
    m_model->History().Add(std::move(entry));
    showStatus();
}

void TFrameSQLHistory::Translate()
{
    TranslateControls(kGroup, {actPaste, actRefresh});
    edFilter->setPlaceholderText(GroupText(kGroup, "edFilter"));
    edFilter->setAccessibleName(GroupText(kGroup, "edFilter"));
    lvHistory->setAccessibleName(GroupText(kGroup, "lvHistory"));
    labStatus->setAccessibleName(GroupText(kGroup, "labStatus"));
    // headerData looks the captions up on demand, so the view only has to be told to ask again;
    // the last section is inclusive.
    Q_EMIT m_model->headerDataChanged(Qt::Horizontal, 0, TQueryHistoryModel::colCount - 1);
    showStatus();
}

void TFrameSQLHistory::FocusMain()
{
    edFilter->setFocus();
}

// Shared by Enter, the double click and the menu action. The preview in the row may be cut, hence
// the full statement from the store.
void TFrameSQLHistory::pasteCurrent()
{
    const QModelIndex current = lvHistory->currentIndex();
    if (!current.isValid())
        return;
    const QString text = m_model->Statement(current.row());
    if (!text.isEmpty())
        Q_EMIT pasteText(text);
}

// The label takes up room only while the store is off, and then gives the store's own warning as
// the reason.
void TFrameSQLHistory::showStatus()
{
    TQueryHistory& history = m_model->History();
    const bool off = !history.IsOn();
    if (off)
        labStatus->setText(
            FormatKey("frame_sql_history.msgOff", QString::fromStdString(history.Warning())));
    labStatus->setVisible(off);
}
