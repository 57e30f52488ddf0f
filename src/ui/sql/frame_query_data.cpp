/*
 * Shows a query result in a grid and lets the user search, copy and edit it. ShowDataSet resets
 * the state kept per result; the editor that holds changes is made by editorForEdit when the model
 * first asks for one, and stays until the next ShowDataSet. Changes to cells go through the model,
 * whose cellsChanged signal leads to updateActions, where the enabled states are derived from the
 * editor, the busy flag and the current cell. apply sends the held changes and reports a failure.
 * The owner must keep the data set, the session and the popup menu alive while they are set here.
 */
#include "ui/sql/frame_query_data.h"

#include "core/cache/cache_connection.h"
#include "core/cache/result_editing.h"
#include "core/db/my_query.h"
#include "ui/common/errors.h"
#include "ui/common/form_blob_editor.h"
#include "ui/common/message_box.h"
#include "ui/common/query_data_model.h"
#include "ui/common/theme_icon.h"
#include "ui/common/translate.h"
#include "ui/sql/form_query_report.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaMethod>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace {

constexpr const char* kGroup = "frame_query_data";
// Rows whose texts size the columns: the first ones, not all of a million.
constexpr int kSampleRows = 200;
// Lower bound for text, date and time columns; other kinds take the header's default width.
constexpr int kMinWidth = 96;
// Added to text columns after the cap, so the widest one sizeColumns sets is 480 + 32 = 512
// pixels.
constexpr int kStringExtra = 32;
constexpr int kMaxWidth = 480;
// Room around a cell's text (focus frame and margins).
constexpr int kCellPadding = 8;

// Writes an editor's text back only when the user changed it, so that leaving a NULL cell
// untouched does not turn it into an empty string.
class TCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override
    {
        // isModified is false for text set by the program and true once the user has typed.
        // Editors that are not line edits always write back.
        if (const auto* line = qobject_cast<QLineEdit*>(editor); line && !line->isModified())
            return;
        QStyledItemDelegate::setModelData(editor, model, index);
    }
};

bool isDateTime(TFieldKind kind)
{
    return kind == TFieldKind::Date || kind == TFieldKind::Time || kind == TFieldKind::DateTime;
}

} // namespace

// State behind the frame. The widgets belong to their Qt parents, and the data set, session and
// popup are borrowed; the result editor is the one object owned here.
struct TFrameQueryData::TPrivate {
    QTableView* dbg = nullptr;
    TQueryDataModel* model = nullptr;
    QMenu* popup = nullptr; // given by the owner
    // Set while the owner's popup runs as the grid's context menu.
    bool popupForGrid = false;
    // Both are called when the text report opens, so they give the texts of that moment. Either
    // may be empty, which yields an empty string.
    std::function<std::string()> reportScript;
    std::function<std::string()> reportMessage;
    // The find bar.
    QWidget* panFind = nullptr;
    QLabel* labFind = nullptr;
    QLineEdit* edFind = nullptr;
    QLabel* labFindResult = nullptr;
    // What is shown now; null when there is no result. Without a session the result can be viewed
    // but not edited.
    TMyQuery* dataset = nullptr;
    TCacheConnection* session = nullptr;
    // Null until the first edit, so a result that is merely looked at costs no search for its
    // source table.
    std::unique_ptr<TResultEditor> editor;
    // Why the shown result cannot be edited, once known.
    QString refusal;
    bool sessionBusy = false;
    // Rows whose texts have sized the columns, and the widest text per column so far.
    int sampled = 0;
    // Pixels, one entry per column, header included. Empty means that the headers of this result
    // have not been measured yet.
    std::vector<int> contentWidths;
};

TFrameQueryData::TFrameQueryData(QWidget* parent)
    : TFrameBase(parent)
    , d(new TPrivate)
{
    nameFrame("TFrameQueryData");
    d->model = new TQueryDataModel(this);
    d->model->setObjectName(QStringLiteral("mdlData"));
    d->dbg = new QTableView(this);
    d->dbg->setObjectName(QStringLiteral("dbg"));
    d->dbg->setModel(d->model);
    // The delegate is a child of the grid because a view does not take ownership of the delegate
    // it is given.
    d->dbg->setItemDelegate(new TCellDelegate(d->dbg));
    d->dbg->setWordWrap(false);
    d->dbg->setSelectionBehavior(QAbstractItemView::SelectItems);
    d->dbg->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    d->dbg->setContextMenuPolicy(Qt::CustomContextMenu);
    // Every row is one line high: the view never measures rows, whatever their number.
    QHeaderView* rows = d->dbg->verticalHeader();
    // A fixed height also makes scrolling to a far row plain arithmetic. The 6 extra pixels leave
    // room around a line of text.
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(d->dbg->fontMetrics().height() + 6);
    d->dbg->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    d->dbg->horizontalHeader()->setHighlightSections(false);

    // Adding the action to the frame makes its shortcut work without an open menu, and limits it
    // to focus within the frame. The object name matters too: FillContextMenu recognises actions
    // by it.
    const auto makeAction = [this](const char* name, QKeySequence key) {
        auto* action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        if (!key.isEmpty()) {
            action->setShortcut(key);
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            action->setShortcutVisibleInContextMenu(true);
        }
        addAction(action);
        return action;
    };
    actApplyUpdates = makeAction("actApplyUpdates", QKeySequence(Qt::CTRL | Qt::Key_A));
    actCancelUpdates = makeAction("actCancelUpdates", QKeySequence(Qt::CTRL | Qt::Key_Z));
    actSetNull = makeAction("actSetNull", QKeySequence());
    actEditBlob = makeAction("actEditBlob", QKeySequence());
    actAppendRow = makeAction("actAppendRow", QKeySequence(Qt::Key_Insert));
    actDeleteRow = makeAction("actDeleteRow", QKeySequence(Qt::CTRL | Qt::Key_Delete));
    actCopy = makeAction("actCopy", QKeySequence(QKeySequence::Copy));
    actCopyRow = makeAction("actCopyRow", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    actCopyWithHeaders = makeAction("actCopyWithHeaders", QKeySequence());
    actFind = makeAction("actFind", QKeySequence(QKeySequence::Find));
    actFindNext = makeAction("actFindNext", QKeySequence(Qt::Key_F3));
    actFindPrevious = makeAction("actFindPrevious", QKeySequence(Qt::SHIFT | Qt::Key_F3));
    actTextResult = makeAction("actTextResult", QKeySequence());
    actRefresh = makeAction("actRefresh", QKeySequence());
    actApplyUpdates->setIcon(ThemeIcon("document-save", "save"));
    actCancelUpdates->setIcon(ThemeIcon("edit-undo", "clear"));
    actAppendRow->setIcon(ThemeIcon("list-add", "new"));
    actDeleteRow->setIcon(ThemeIcon("list-remove", "delete"));
    actCopy->setIcon(ThemeIcon("edit-copy", "copy"));
    actCopyRow->setIcon(ThemeIcon("edit-copy", "copy"));
    actCopyWithHeaders->setIcon(ThemeIcon("edit-copy", "copy"));
    actFind->setIcon(ThemeIcon("edit-find", "find"));
    actFindNext->setIcon(ThemeIcon("go-down", "down"));
    actFindPrevious->setIcon(ThemeIcon("go-up", "up"));
    actTextResult->setIcon(ThemeIcon("text-x-generic", "edit"));
    actRefresh->setIcon(ThemeIcon("view-refresh", "refresh"));

    d->panFind = new QWidget(this);
    d->panFind->setObjectName(QStringLiteral("panFind"));
    d->labFind = new QLabel(d->panFind);
    d->labFind->setObjectName(QStringLiteral("labFind"));
    d->edFind = new QLineEdit(d->panFind);
    d->edFind->setObjectName(QStringLiteral("edFind"));
    d->edFind->setClearButtonEnabled(true);
    d->labFind->setBuddy(d->edFind);
    d->labFindResult = new QLabel(d->panFind);
    // Repeats the searched text as typed.
    d->labFindResult->setTextFormat(Qt::PlainText);
    d->labFindResult->setObjectName(QStringLiteral("labFindResult"));
    auto* findLayout = new QHBoxLayout(d->panFind);
    findLayout->setContentsMargins(2, 2, 2, 2);
    findLayout->addWidget(d->labFind);
    findLayout->addWidget(d->edFind, 1);
    for (QAction* action : {actFindPrevious, actFindNext}) {
        auto* button = new QToolButton(d->panFind);
        button->setDefaultAction(action);
        findLayout->addWidget(button);
    }
    findLayout->addWidget(d->labFindResult, 1);
    // Belongs to the find bar, not the frame, so Escape closes the bar only while the focus is
    // inside it. The focus then returns to the grid rather than staying in a hidden field.
    auto* closeFind = new QAction(d->panFind);
    closeFind->setShortcut(QKeySequence(Qt::Key_Escape));
    closeFind->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    d->panFind->addAction(closeFind);
    connect(closeFind, &QAction::triggered, this, [this] {
        d->panFind->hide();
        d->dbg->setFocus();
    });
    d->panFind->hide();
    connect(d->edFind, &QLineEdit::returnPressed, this, [this] { findFromBar(false); });
    // A "not found" message refers to the text that was searched, so it goes away as soon as that
    // text changes.
    connect(d->edFind, &QLineEdit::textChanged, d->labFindResult, &QLabel::clear);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(d->dbg, 1);
    box->addWidget(d->panFind);

    connect(actApplyUpdates, &QAction::triggered, this,
            [this] { RunGuarded([this] { apply(); }); });
    connect(actCancelUpdates, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            // There may be no editor yet, in which case there is nothing to drop. The values are
            // refreshed afterwards so that the grid reads the original ones again.
            if (d->editor)
                d->editor->CancelUpdates();
            d->model->RefreshValues();
            updateActions();
        });
    });
    connect(actSetNull, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            const QModelIndex at = d->dbg->currentIndex();
            // Checked again at the moment of the call, because the enabled state reflects the last
            // update and not necessarily the current cell. No value stands for SQL NULL, which
            // differs from an empty string.
            if (at.isValid() && d->model->IsCellWritable(at.column()))
                d->model->SetCell(at.row(), at.column(), std::nullopt);
        });
    });
    connect(actEditBlob, &QAction::triggered, this,
            [this] { RunGuarded([this] { editBlob(d->dbg->currentIndex()); }); });
    connect(actAppendRow, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            const int row = d->model->AppendRow();
            // A negative row means that none was added, so the current cell stays where it is.
            if (row < 0)
                return;
            d->dbg->setCurrentIndex(d->model->index(row, 0));
            d->dbg->scrollTo(d->dbg->currentIndex());
        });
    });
    connect(actDeleteRow, &QAction::triggered, this,
            [this] { RunGuarded([this] { deleteRow(); }); });
    connect(actCopy, &QAction::triggered, this,
            [this] { QApplication::clipboard()->setText(SelectionText(false, false)); });
    connect(actCopyRow, &QAction::triggered, this,
            [this] { QApplication::clipboard()->setText(SelectionText(true, false)); });
    connect(actCopyWithHeaders, &QAction::triggered, this,
            [this] { QApplication::clipboard()->setText(SelectionText(true, true)); });
    connect(actFind, &QAction::triggered, this, &TFrameQueryData::showFindBar);
    connect(actFindNext, &QAction::triggered, this, [this] { findFromBar(false); });
    connect(actFindPrevious, &QAction::triggered, this, [this] { findFromBar(true); });
    connect(actTextResult, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            // The report needs a data set, but not any columns.
            if (!d->dataset)
                return;
            ShowQueryReport(this, d->reportScript ? d->reportScript() : std::string(), d->dataset,
                            d->reportMessage ? d->reportMessage() : std::string());
        });
    });
    connect(actRefresh, &QAction::triggered, this, &TFrameQueryData::refreshRequested);
    connect(d->dbg, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& at) {
        // Large objects open in their own editor window; a double click on other cells is left to
        // the grid's in-place editing.
        if (d->model->IsLargeObject(at.column()))
            RunGuarded([this, at] { editBlob(at); });
    });
    connect(d->dbg, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu must reflect the cell under the cursor now, so the states are brought up to
        // date before either menu opens.
        updateCellActions();
        const QPoint global = d->dbg->viewport()->mapToGlobal(at);
        if (d->popup) {
            // The owner fills its menu when it is about to show; the grid adds its part after.
            d->popupForGrid = true;
            d->popup->exec(global);
            d->popupForGrid = false;
            return;
        }
        QMenu menu(this);
        FillContextMenu(&menu);
        menu.exec(global);
    });
    // Must follow setModel, which gives the grid a new selection model; a connection made earlier
    // would watch the old one.
    connect(d->dbg->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { updateCellActions(); });

    // The model calls this when it needs an editor. A null answer means that the edit cannot go
    // ahead, and editorForEdit has then told the user why in the cases it knows.
    d->model->EditorSource = [this] { return editorForEdit(); };
    connect(d->model, &TQueryDataModel::editRefused, this,
            [this](const QString& text) { showWarning(TextOf("frame_query_data.capEdit"), text); });
    connect(d->model, &TQueryDataModel::cellsChanged, this, [this] { updateActions(); });

    // Comes after all widgets, actions and connections are made, since both calls touch nearly all
    // of them.
    Translate();
    updateActions();
}

TFrameQueryData::~TFrameQueryData()
{
    // The model must not reach the editor once it is gone.
    d->model->SetDataSet(nullptr);
    delete d;
}

// Switches to another result, or to none when the data set is null. Changes still held for the old
// result are dropped without a question, so a caller that cares asks HasUpdates first.
void TFrameQueryData::ShowDataSet(TMyQuery* dataset, TCacheConnection* session)
{
    d->dataset = dataset;
    d->session = session;
    // The model changes over before the editor goes, for the same reason as in the destructor.
    d->model->SetDataSet(dataset);
    d->editor.reset();
    d->refusal.clear();
    d->sampled = 0;
    d->contentWidths.clear();
    if (dataset) {
        // This check looks at the columns alone and needs no session, so a result that can never
        // be edited is read-only from the start. An empty text means no objection so far; the
        // search for the source table waits for the first edit.
        const std::string why = ResultColumnsRefusal(dataset->fields());
        if (!why.empty()) {
            d->refusal = QString::fromStdString(why);
            d->model->SetReadOnly(true);
        }
        sizeColumns();
    }
    updateActions();
}

TMyQuery* TFrameQueryData::DataSet() const
{
    return d->dataset;
}

// To be called after rows were added to the shown data set. The columns are sized again just until
// the sample is full, so a long fetch does not keep measuring.
void TFrameQueryData::RowsAppended()
{
    d->model->RowsAppended();
    if (d->sampled < kSampleRows)
        sizeColumns();
}

void TFrameQueryData::FocusMain()
{
    d->dbg->setFocus();
}

void TFrameQueryData::SetPopupMenu(QMenu* menu)
{
    // Cuts the old menu's connection to this frame; otherwise it would go on adding the grid's
    // items after being replaced.
    if (d->popup)
        d->popup->disconnect(this);
    d->popup = menu;
    if (menu) {
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            // Connected here once, the handler runs after any aboutToShow handler the owner
            // connected earlier, so the owner's items are already in the menu.
            if (d->popupForGrid)
                FillContextMenu(menu);
        });
    }
}

// Adds the grid's actions to a menu, group by group, leaving out those it already holds. Calling
// it again on the same menu therefore adds nothing twice.
void TFrameQueryData::FillContextMenu(QMenu* menu)
{
    // Refresh is useful only when someone listens to the signal, so it is hidden otherwise. Asked
    // each time, as the owner may connect at any moment.
    actRefresh->setVisible(
        isSignalConnected(QMetaMethod::fromSignal(&TFrameQueryData::refreshRequested)));
    // An owner's action with the same object name counts as held, so its own version replaces the
    // grid's. Actions without a name are compared by identity alone.
    const auto holds = [menu](const QAction* action) {
        for (const QAction* item : menu->actions()) {
            if (item == action ||
                (!action->objectName().isEmpty() && item->objectName() == action->objectName()))
                return true;
        }
        return false;
    };
    const std::vector<std::vector<QAction*>> groups = {
        {actApplyUpdates, actCancelUpdates},
        {actAppendRow, actDeleteRow, actSetNull, actEditBlob},
        {actCopy, actCopyRow, actCopyWithHeaders},
        {actFind},
        {actTextResult, actRefresh},
    };
    for (const auto& group : groups) {
        std::vector<QAction*> missing;
        QAction* lastHeld = nullptr;
        for (QAction* action : group) {
            // Ends as the last member of the group that the menu holds, in the group's order; the
            // missing ones go after it.
            if (!holds(action))
                missing.push_back(action);
            else
                lastHeld = action;
        }
        if (missing.empty())
            continue;
        const QList<QAction*> items = menu->actions();
        // Beside the members of the group the menu holds, else as a group of their own.
        const auto place =
            lastHeld ? std::find_if(items.begin(), items.end(),
                                    [lastHeld](const QAction* item) {
                                        // The name is compared as well because lastHeld is the
                                        // grid's action, while the menu may hold the owner's
                                        // action of that name.
                                        return item == lastHeld ||
                                               item->objectName() == lastHeld->objectName();
                                    })
                     : items.end();
        if (place != items.end()) {
            // All missing actions go before the same neighbour, which keeps their order. With Copy
            // followed by a separator in the menu, Copy Row and Copy With Headers end up between
            // the two. A null neighbour means at the end.
            QAction* before = std::next(place) != items.end() ? *std::next(place) : nullptr;
            for (QAction* action : missing)
                menu->insertAction(before, action);
            continue;
        }
        // No separator at the top of an empty menu, and no second one after an existing one.
        if (!items.isEmpty() && !items.last()->isSeparator())
            menu->addSeparator();
        for (QAction* action : missing)
            menu->addAction(action);
    }
}

void TFrameQueryData::SetReportTexts(std::function<std::string()> script,
                                     std::function<std::string()> message)
{
    d->reportScript = std::move(script);
    d->reportMessage = std::move(message);
}

QLineEdit* TFrameQueryData::FindEdit() const
{
    return d->edFind;
}

void TFrameQueryData::showFindBar()
{
    d->panFind->show();
    d->edFind->setFocus();
    d->edFind->selectAll();
}

// Also serves the F3 shortcuts, which work while the bar is hidden. With nothing to search for,
// the bar is opened instead.
void TFrameQueryData::findFromBar(bool backward)
{
    const QString text = d->edFind->text();
    if (text.isEmpty()) {
        showFindBar();
        return;
    }
    if (FindText(text, backward))
        d->labFindResult->clear();
    else
        d->labFindResult->setText(FormatKey("frame_query_data.strNotFound", text));
}

// Numbers the cells row by row and walks through them once from the current cell, wrapping at the
// ends. Matching ignores case and looks at the text the grid displays. The cell found becomes
// current, so the next call continues from it.
bool TFrameQueryData::FindText(const QString& text, bool backward)
{
    // 64-bit, because rows times columns can exceed an int for a large result.
    const qint64 rows = d->model->rowCount();
    const qint64 columns = d->model->columnCount();
    const qint64 cells = rows * columns;
    if (text.isEmpty() || cells == 0)
        return false;
    const QModelIndex current = d->dbg->currentIndex();
    // The first step moves off the start, so without a current cell forward begins at cell 0 (from
    // -1) and backward at the last one (from the cell count).
    qint64 start =
        current.isValid() ? current.row() * columns + current.column() : (backward ? cells : -1);
    const qint64 step = backward ? -1 : 1;
    // Running up to the full count makes the current cell the last one tried, so a sole match is
    // found again.
    for (qint64 i = 1; i <= cells; ++i) {
        // The remainder is negative for a negative operand, hence the second addition. With 3 rows
        // of 4 columns, going back from cell 0 gives -1, then 11, which is row 2, column 3.
        const qint64 at = ((start + step * i) % cells + cells) % cells;
        const QModelIndex cell =
            d->model->index(static_cast<int>(at / columns), static_cast<int>(at % columns));
        if (d->model->data(cell).toString().contains(text, Qt::CaseInsensitive)) {
            d->dbg->setCurrentIndex(cell);
            d->dbg->scrollTo(cell);
            return true;
        }
    }
    return false;
}

// Builds tab-separated lines, one per selected row. Tabs and line breaks inside values are copied
// as they are.
QString TFrameQueryData::SelectionText(bool wholeRows, bool headers) const
{
    QModelIndexList chosen = d->dbg->selectionModel()->selectedIndexes();
    // The copy commands are enabled by a valid current cell, so that cell stands in when nothing
    // is selected.
    if (chosen.isEmpty() && d->dbg->currentIndex().isValid())
        chosen << d->dbg->currentIndex();
    // The ordered containers put rows and columns in grid order, whatever order they were selected
    // in. Picking (2,3), (0,1) and (2,0) gives row 0 with column 1, then row 2 with columns 0 and
    // 3; skipped columns leave no gap.
    std::map<int, std::set<int>> rows;
    for (const QModelIndex& at : chosen)
        rows[at.row()].insert(at.column());
    const int columns = d->model->columnCount();
    const auto cellText = [this](int row, int column) {
        const QModelIndex at = d->model->index(row, column);
        // NULL is copied as an empty text, not as the word the grid displays for it.
        if (d->model->data(at, TQueryDataModel::kNullRole).toBool())
            return QString();
        return d->model->data(at).toString();
    };
    QStringList lines;
    if (headers) {
        QStringList names;
        // Names come from the data set, because the model's first column title changes while
        // updates are pending. Every column is listed, which matches the lines below only when
        // whole rows are asked for.
        for (int c = 0; c < columns; ++c)
            names << QString::fromStdString(d->dataset->fields()[static_cast<size_t>(c)].name);
        lines << names.join(QLatin1Char('\t'));
    }
    for (const auto& [row, picked] : rows) {
        QStringList texts;
        if (wholeRows) {
            for (int c = 0; c < columns; ++c)
                texts << cellText(row, c);
        } else {
            for (const int c : picked)
                texts << cellText(row, c);
        }
        lines << texts.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

void TFrameQueryData::deleteRow()
{
    const QModelIndex at = d->dbg->currentIndex();
    if (!at.isValid() || d->model->IsRowDeleted(at.row()))
        return;
    // A row that was just added does not exist on the server, so it goes without a question. For
    // others, No is the default button and any answer but Yes keeps the row.
    if (!d->model->IsNewRow(at.row())) {
        TMessageRequest request;
        request.icon = QMessageBox::Question;
        request.caption = TextOf("frame_query_data.capDelete");
        request.text = TextOf("frame_query_data.msgDeleteRow");
        request.buttons = QMessageBox::Yes | QMessageBox::No;
        request.defaultButton = QMessageBox::No;
        if (ShowMessage(this, request) != QMessageBox::Yes)
            return;
    }
    d->model->DeleteRow(at.row());
    // The current cell may not have changed, so no signal would disable the delete action for the
    // row now marked.
    updateCellActions();
}

QTableView* TFrameQueryData::Grid() const
{
    return d->dbg;
}

TQueryDataModel* TFrameQueryData::Model() const
{
    return d->model;
}

void TFrameQueryData::Translate()
{
    TranslateControls(kGroup,
                      {actApplyUpdates, actCancelUpdates, actSetNull, actEditBlob, actAppendRow,
                       actDeleteRow, actCopy, actCopyRow, actCopyWithHeaders, actFind, actFindNext,
                       actFindPrevious, actTextResult, actRefresh, d->labFind});
    // The model keeps these texts itself, so they have to be handed over again after a change of
    // language.
    d->model->SetNullText(TextOf("frame_query_data.strNull"));
    d->model->SetDefaultText(TextOf("frame_query_data.strDefault"));
    d->model->SetRowMarks(TextOf("frame_query_data.strNewRow"),
                          TextOf("frame_query_data.strDeletedRow"));
    // Rebuilds the first column's title, which is translated too while changes are pending.
    updateActions();
}

// While a worker uses the session, changes cannot be applied and no editor is created. Edits with
// an existing editor go on, since they are only held until apply.
void TFrameQueryData::SetSessionBusy(bool busy)
{
    d->sessionBusy = busy;
    updateActions();
}

bool TFrameQueryData::HasUpdates() const
{
    return d->editor && d->editor->HasUpdates();
}

// Sizes the columns from their headers and the first kSampleRows rows. The widest text per column
// is kept between calls, so rows that arrive later are measured without going over the earlier
// ones.
void TFrameQueryData::sizeColumns()
{
    const TMyQuery* dataset = d->dataset;
    if (!dataset)
        return;
    const int columns = d->model->columnCount();
    const int rows = std::min(d->model->rowCount(), kSampleRows);
    // First call for this result: start with the header widths, so that a column of short values
    // still shows its name.
    if (d->contentWidths.empty()) {
        const QFontMetrics header = d->dbg->horizontalHeader()->fontMetrics();
        for (int c = 0; c < columns; ++c) {
            const QString title = d->model->headerData(c, Qt::Horizontal).toString();
            d->contentWidths.push_back(header.horizontalAdvance(title) + 2 * kCellPadding);
        }
    } else if (rows <= d->sampled) {
        return;
    }
    const QFontMetrics cells = d->dbg->fontMetrics();
    // With 50 rows at first and 1000 at the next call, this measures rows 0 to 49 and then 50 to
    // 199.
    for (int r = d->sampled; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const QString text = d->model->data(d->model->index(r, c)).toString();
            auto& width = d->contentWidths[static_cast<size_t>(c)];
            width = std::max(width, cells.horizontalAdvance(text) + kCellPadding);
        }
    }
    d->sampled = rows;
    const int fallback = d->dbg->horizontalHeader()->defaultSectionSize();
    for (int c = 0; c < columns; ++c) {
        const TFieldKind kind = dataset->fields()[static_cast<size_t>(c)].kind;
        // The cap keeps one long text from pushing the other columns out of sight.
        const int content = std::min(d->contentWidths[static_cast<size_t>(c)], kMaxWidth);
        // Text 20 pixels wide gives 96, 100 gives 132 and 900 gives 512. Dates and times get no
        // extra room, and other kinds, numbers among them, ignore their contents.
        int width = fallback;
        if (kind == TFieldKind::String)
            width = std::max(content + kStringExtra, kMinWidth);
        else if (isDateTime(kind))
            width = std::max(content, kMinWidth);
        d->dbg->setColumnWidth(c, width);
    }
}

// Returns the editor for the shown result, creating it if the result can be edited. Null means no
// editing; a warning has then been shown unless the data set or the session is missing.
TResultEditor* TFrameQueryData::editorForEdit()
{
    if (d->editor)
        return d->editor.get();
    if (!d->dataset || !d->session)
        return nullptr;
    if (d->refusal.isEmpty()) {
        // Finding the source uses the session, which a worker may be using now. This refusal is
        // temporary, so it is not stored and the next attempt tries again.
        if (d->sessionBusy) {
            showWarning(TextOf("frame_query_data.capEdit"),
                        TextOf("frame_query_data.msgSessionBusy"));
            return nullptr;
        }
        TResultSource source = FindResultSource(*d->session, d->dataset->fields());
        if (source.editable()) {
            d->editor = std::make_unique<TResultEditor>(std::move(source), *d->dataset);
            return d->editor.get();
        }
        // Stored so that later attempts repeat the reason without searching again. ShowDataSet
        // clears it.
        d->refusal = QString::fromStdString(source.Refusal);
        d->model->SetReadOnly(true);
    }
    showWarning(TextOf("frame_query_data.capEdit"),
                FormatKey("frame_query_data.msgReadOnly", d->refusal));
    return nullptr;
}

// Sends the held changes to the server. On failure the editor stays, and with it the changes that
// were not saved, so that the user can correct them and apply again.
void TFrameQueryData::apply()
{
    if (!d->editor || !d->editor->HasUpdates() || d->sessionBusy)
        return;
    const TApplyResult result = d->editor->ApplyUpdates();
    // Done before looking at the outcome: part of the changes may have been saved even when a
    // later one failed, and the grid has to show that.
    d->model->RefreshValues();
    updateActions();
    if (result.ok())
        return;
    // The failure, then what of this apply was saved and what stays held.
    const std::string outcome = ApplyOutcomeText(result);
    // A server error goes to the dialog for MySQL errors, with the summary appended to a copy of
    // it. Other failures have just a text and are shown as a plain warning.
    if (IsError(result.Failed.Error)) {
        TMySQLError error = result.Failed.Error;
        error.Message += "\n\n" + outcome;
        ShowMySQLError(error, this);
    } else {
        showWarning(TextOf("frame_query_data.capApply"),
                    FormatKey("frame_query_data.msgApplyFailed",
                              QString::fromStdString(result.Failed.Failure + "\n\n" + outcome)));
    }
}

void TFrameQueryData::editBlob(const QModelIndex& at)
{
    if (!d->dataset || !at.isValid() || !d->model->IsLargeObject(at.column()))
        return;
    const TFieldInfo& field = d->dataset->fields()[static_cast<size_t>(at.column())];
    // An independent copy that the dialog may change; NULL is passed as no value. Unless the
    // dialog is accepted, it is thrown away and the cell keeps its value.
    std::optional<std::string> value = d->model->CellValue(at.row(), at.column());
    if (EditBlobDirect(this, field, value) != QDialog::Accepted)
        return;
    d->model->SetCell(at.row(), at.column(), std::move(value));
}

// Brings the actions and the first column's title in line with the current state. Whatever changes
// the data set, the editor or the busy flag has to call it; updatesChanged is emitted each time,
// even if nothing differs.
void TFrameQueryData::updateActions()
{
    const bool pending = HasUpdates();
    actApplyUpdates->setEnabled(pending && !d->sessionBusy);
    // Cancelling needs no session, so it stays possible while a worker is busy.
    actCancelUpdates->setEnabled(pending);
    QString title;
    // The column count is checked first because front() on an empty field list is undefined. An
    // empty title tells the model that nothing is pending.
    if (pending && d->model->columnCount() > 0)
        title = FormatKey("frame_query_data.strModified",
                          QString::fromStdString(d->dataset->fields().front().name));
    d->model->SetFirstColumnTitle(title);
    const bool shown = d->dataset && d->model->columnCount() > 0;
    actAppendRow->setEnabled(shown && !d->model->IsReadOnly());
    actFind->setEnabled(shown);
    actFindNext->setEnabled(shown);
    actFindPrevious->setEnabled(shown);
    actTextResult->setEnabled(d->dataset != nullptr);
    updateCellActions();
    emit updatesChanged();
}

// The part that depends on the current cell, kept separate so that moving through the grid does
// not emit updatesChanged.
void TFrameQueryData::updateCellActions()
{
    const QModelIndex at = d->dbg->currentIndex();
    const bool valid = at.isValid() && d->dataset;
    // Disabled on a cell that is NULL already, as setting it again would change nothing.
    actSetNull->setEnabled(valid && d->model->IsCellWritable(at.column()) &&
                           !d->model->data(at, TQueryDataModel::kNullRole).toBool());
    // Does not ask whether the result can be edited, so a large object can be opened for viewing
    // in a read-only result too.
    actEditBlob->setEnabled(valid && d->model->IsLargeObject(at.column()));
    actDeleteRow->setEnabled(valid && !d->model->IsReadOnly() && !d->model->IsRowDeleted(at.row()));
    actCopy->setEnabled(valid);
    actCopyRow->setEnabled(valid);
    actCopyWithHeaders->setEnabled(valid);
}

void TFrameQueryData::showWarning(const QString& caption, const QString& text)
{
    TMessageRequest request;
    request.icon = QMessageBox::Warning;
    request.caption = caption;
    request.text = text;
    ShowMessage(this, request);
}
