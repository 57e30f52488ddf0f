/*
 * Shows a table's rows page by page in an editable grid and holds the edits until they are applied
 * or cancelled. SetTable makes a new page object, readPage loads it and gives its data set to the
 * model, and the first edit creates an editor bound to those rows. applyUpdates sends the held
 * changes, and finishApply reports the outcome and runs the follow-up step. Held changes block
 * page moves and refreshes, since both drop the rows. Page and editor are shared pointers so that
 * a queued job keeps what it works on alive after the frame has let go of it.
 */
#include "ui/schema/frame_table_data.h"

#include "core/cache/cache_databases.h"
#include "core/cache/cache_fields.h"
#include "core/cache/cache_tables.h"
#include "core/cache/result_editing.h"
#include "core/cache/table_page.h"
#include "core/db/my_query.h"
#include "core/shell/busy_cursor.h"
#include "ui/common/errors.h"
#include "ui/common/form_blob_editor.h"
#include "ui/common/form_export.h"
#include "ui/common/form_import.h"
#include "ui/common/message_box.h"
#include "ui/common/query_data_model.h"
#include "ui/common/theme_icon.h"
#include "ui/common/translate.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <optional>

TFrameTableData::TFrameTableData(QWidget* parent)
    : TFrameBase(parent)
    , m_model(new TQueryDataModel(this))
{
    nameFrame("TFrameTableData");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    tbData = new QToolBar(this);
    tbData->setObjectName(QStringLiteral("tbData"));
    tbData->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(tbData);
    dbg = new QTableView(this);
    dbg->setObjectName(QStringLiteral("dbg"));
    dbg->setModel(m_model);
    dbg->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed);
    // With this policy the grid's context menu consists of the actions added to dbg, in the order
    // they are added below.
    dbg->setContextMenuPolicy(Qt::ActionsContextMenu);
    dbg->verticalHeader()->setDefaultSectionSize(dbg->fontMetrics().height() + 4);
    layout->addWidget(dbg, 1);

    const auto action = [this](const char* name, TPageMove move) {
        auto* act = new QAction(this);
        act->setObjectName(QString::fromLatin1(name));
        act->setEnabled(false);
        connect(act, &QAction::triggered, this,
                [this, move] { RunGuarded([this, move] { ShowPage(static_cast<int>(move)); }); });
        dbg->addAction(act);
        return act;
    };
    actFirstPage = action("actFirstPage", TPageMove::pmFirst);
    actPrevPage = action("actPrevPage", TPageMove::pmPrior);
    actNextPage = action("actNextPage", TPageMove::pmNext);
    actLastPage = action("actLastPage", TPageMove::pmLast);
    actAll = action("actAll", TPageMove::pmAll);
    const auto plain = [this](const char* name) {
        auto* act = new QAction(this);
        act->setObjectName(QString::fromLatin1(name));
        act->setEnabled(false);
        dbg->addAction(act);
        return act;
    };
    actAppend = plain("actAppend");
    actDelete = plain("actDelete");
    actEditBlob = plain("actEditBlob");
    actAppend->setIcon(ThemeIcon("list-add", "new"));
    actDelete->setIcon(ThemeIcon("list-remove", "delete"));
    connect(actAppend, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            // A negative row means that the model added none; selection and actions then stay as
            // they were.
            const int row = m_model->AppendRow();
            if (row < 0)
                return;
            dbg->setCurrentIndex(m_model->index(row, 0));
            dbg->scrollTo(dbg->currentIndex());
            updateActions();
        });
    });
    connect(actDelete, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            const QModelIndex at = dbg->currentIndex();
            if (at.isValid() && !m_model->IsRowDeleted(at.row()))
                m_model->DeleteRow(at.row());
            updateActions();
        });
    });
    connect(actEditBlob, &QAction::triggered, this,
            [this] { RunGuarded([this] { editBlob(dbg->currentIndex()); }); });
    // editBlob tests the cell again with canEditBlob, so a double click on a large column of a
    // table that is not editable opens nothing.
    connect(dbg, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& at) {
        if (isLargeObjectColumn(at.column()))
            RunGuarded([this, at] { editBlob(at); });
    });
    actApply = new QAction(this);
    actApply->setObjectName(QStringLiteral("actApply"));
    actApply->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    actApply->setEnabled(false);
    actCancel = new QAction(this);
    actCancel->setObjectName(QStringLiteral("actCancel"));
    actCancel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    actCancel->setEnabled(false);
    dbg->addAction(actApply);
    dbg->addAction(actCancel);
    connect(actApply, &QAction::triggered, this,
            [this] { RunGuarded([this] { applyUpdates(true); }); });
    connect(actCancel, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            // There is no editor before the first edit. Cancelling empties the editor but keeps
            // it, so the next edit of the same rows uses it again.
            if (m_editor)
                m_editor->CancelUpdates();
            m_model->RefreshValues();
            updateActions();
        });
    });
    // The model asks for the editor when it needs one, so browsing without editing never looks up
    // where the rows come from.
    m_model->EditorSource = [this] { return editorForEdit(); };
    connect(m_model, &TQueryDataModel::cellsChanged, this, [this] { updateActions(); });
    connect(m_model, &TQueryDataModel::editRefused, this, [this](const QString& text) {
        ShowMessage(this, {.icon = QMessageBox::Warning, .caption = windowTitle(), .text = text});
    });
    actRefresh = new QAction(this);
    actRefresh->setObjectName(QStringLiteral("actRefresh"));
    actRefresh->setEnabled(false);
    actApply->setIcon(ThemeIcon("document-save", "save"));
    actCancel->setIcon(ThemeIcon("edit-undo", "clear"));
    actFirstPage->setIcon(ThemeIcon("go-first", "first"));
    actPrevPage->setIcon(ThemeIcon("go-previous", "previous"));
    actNextPage->setIcon(ThemeIcon("go-next", "next"));
    actLastPage->setIcon(ThemeIcon("go-last", "last"));
    actAll->setIcon(ThemeIcon("view-list-text", "all"));
    actRefresh->setIcon(ThemeIcon("view-refresh", "refresh"));
    dbg->addAction(actRefresh);
    connect(actRefresh, &QAction::triggered, this,
            [this] { RunGuarded([this] { actRefreshExecute(); }); });

    const auto box = [this](const char* name) {
        auto* edit = new QLineEdit(tbData);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setReadOnly(true);
        edit->setMaximumWidth(80);
        return edit;
    };
    edBegin = box("edBegin");
    edEnd = box("edEnd");
    tbData->addAction(actAppend);
    tbData->addAction(actDelete);
    tbData->addSeparator();
    tbData->addAction(actApply);
    tbData->addAction(actCancel);
    tbData->addSeparator();
    tbData->addAction(actFirstPage);
    tbData->addAction(actPrevPage);
    tbData->addWidget(edBegin);
    tbData->addWidget(edEnd);
    tbData->addAction(actNextPage);
    tbData->addAction(actLastPage);
    tbData->addSeparator();
    tbData->addAction(actAll);
    tbData->addAction(actRefresh);
    actExport = new QAction(this);
    actExport->setObjectName(QStringLiteral("actExport"));
    actImport = new QAction(this);
    actImport->setObjectName(QStringLiteral("actImport"));
    actExport->setIcon(ThemeIcon("document-export", "save"));
    actImport->setIcon(ThemeIcon("document-import", "open"));
    tbData->addSeparator();
    tbData->addAction(actExport);
    tbData->addAction(actImport);
    connect(actExport, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            if (m_table)
                RunExportDialog(m_table->Session(), {m_table->Database().Name, m_table->Name, ""},
                                this);
        });
    });
    connect(actImport, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            if (!m_table)
                return;
            // The name is copied because another table may be bound by the time the dialog
            // returns; the test below compares names and not pointers.
            const QString name = QString::fromStdString(m_table->Name);
            const QStringList filled =
                RunImportDialog(m_table->Session(), m_table->Database().Name, {name}, name, this);
            // The page shows the new rows; held changes stay, and so does the page they belong
            // to (Refresh reads it once they are applied or cancelled).
            if (m_table && m_table->Name == name.toStdString() && filled.contains(name))
                actRefreshExecute();
        });
    });
    // Must follow setModel, which gives the view a new selection model. Setting a model again
    // would leave this connection on the old one.
    connect(dbg->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { updateActions(); });
    SetActive(false);
    Translate();
}

TFrameTableData::~TFrameTableData()
{
    // The grid and its model are destroyed after this object's members: their signals must not
    // reach it any more.
    disconnect(dbg->selectionModel(), nullptr, this, nullptr);
    disconnect(m_model, nullptr, this, nullptr);
    dropRows();
}

// Drops held changes without asking, so callers that must keep them test hasUpdates first. The
// model lets go of the rows before the editor goes. During a queued write the job still shares the
// editor, and the reset here gives up just the frame's hold on it.
void TFrameTableData::dropRows()
{
    m_model->SetDataSet(nullptr);
    m_editor.reset();
}

// A running write counts as held changes, which makes page moves, refreshes and leaving the table
// refuse until it has ended.
bool TFrameTableData::hasUpdates() const
{
    // While a write runs, the editor belongs to the worker.
    return m_writing || (m_editor && m_editor->HasUpdates());
}

// Returns null when the rows cannot be edited. The editor is tied to the rows of the current page,
// so it must be dropped with them; dropRows does this before each load.
TResultEditor* TFrameTableData::editorForEdit()
{
    TMyQuery* rows = m_page ? m_page->PageDataSet() : nullptr;
    if (!m_editable || !rows)
        return nullptr;
    if (!m_editor) {
        // A source that is not editable is not remembered: the next edit looks it up again.
        TResultSource source = FindResultSource(m_table->Session(), rows->fields());
        if (!source.editable())
            return nullptr;
        m_editor = std::make_shared<TResultEditor>(std::move(source), *rows);
    }
    return m_editor.get();
}

// `whenWritten` runs at once when nothing is held, and otherwise after an apply that leaves
// nothing held. It is not called when an apply fails or when another write is already running.
// With `queued` false the changes are applied before the call returns, which QueryLeave relies on
// for its answer.
void TFrameTableData::applyUpdates(bool queued, std::function<void()> whenWritten)
{
    if (m_writing)
        return;
    if (!hasUpdates()) {
        if (whenWritten)
            whenWritten();
        return;
    }
    if (!queued || !Write) {
        finishApply(m_editor->ApplyUpdates(), whenWritten);
        return;
    }
    // The page is declared first: the editor is destroyed before the rows it edits, also when
    // the frame dropped both while the write ran.
    struct TWrite {
        std::shared_ptr<TTablePage> page;
        std::shared_ptr<TResultEditor> editor;
        TApplyResult result;
        bool ended = false;
    };
    auto write = std::make_shared<TWrite>();
    write->page = m_page;
    write->editor = m_editor;
    // Set before Write is called: without a worker Write runs both functions before it returns,
    // and the setWriting(false) inside must come last or the grid would stay locked.
    setWriting(true);
    Write(
        [write] {
            // Runs on the worker and uses the job's own pointers, not the frame's members, which
            // the GUI thread may replace meanwhile.
            write->result = write->editor->ApplyUpdates();
            write->ended = true;
        },
        [this, write, whenWritten = std::move(whenWritten)] {
            // The grid is unlocked first, even when the table has changed since. The result of an
            // editor that is no longer the frame's own is then ignored, as its rows are not on
            // show.
            setWriting(false);
            if (write->editor != m_editor)
                return;
            // A write that threw leaves its failure to the caller of this callback; the changes
            // that were not written stay held and are shown.
            if (write->ended)
                finishApply(write->result, whenWritten);
        });
}

void TFrameTableData::setWriting(bool writing)
{
    // The flag changes before RefreshValues and updateActions below, because hasUpdates and
    // updateActions both read it.
    m_writing = writing;
    // Nothing may read the rows while the worker writes them: the grid takes no input and does
    // not paint until the write ended.
    dbg->setEnabled(!writing);
    dbg->setUpdatesEnabled(!writing);
    // The write may have changed the rows and the held changes.
    if (!writing)
        m_model->RefreshValues();
    updateActions();
}

void TFrameTableData::finishApply(const TApplyResult& result,
                                  const std::function<void()>& whenWritten)
{
    m_model->RefreshValues();
    updateActions();
    if (result.ok()) {
        // The follow-up step reads the page again and would drop held rows, so it needs both a
        // successful result and an empty editor.
        if (whenWritten && !hasUpdates())
            whenWritten();
        return;
    }
    // The failure, then what of this apply was saved and what stays held.
    const std::string outcome = ApplyOutcomeText(result);
    // A nonzero number means that the server reported an error, shown with its details. With 0 the
    // reason is in the Failure text alone. The error is copied because the outcome is added to its
    // message.
    if (result.Failed.Error.Number != 0) {
        TMySQLError error = result.Failed.Error;
        error.Message += "\n\n" + outcome;
        ShowMySQLError(error, this);
    } else {
        ShowMessage(this,
                    {.icon = QMessageBox::Warning,
                     .caption = windowTitle(),
                     .text = QString::fromStdString(result.Failed.Failure + "\n\n" + outcome)});
    }
}

void TFrameTableData::Translate()
{
    TranslateControls("frame_table_data", {actAppend, actDelete, actEditBlob, actApply, actCancel,
                                           actFirstPage, actPrevPage, actNextPage, actLastPage,
                                           actAll, actRefresh, actExport, actImport});
    m_model->SetNullText(TextOf("frame_query_data.strNull"));
    m_model->SetDefaultText(TextOf("frame_query_data.strDefault"));
    m_model->SetRowMarks(TextOf("frame_query_data.strNewRow"),
                         TextOf("frame_query_data.strDeletedRow"));
}

bool TFrameTableData::HasHeldChanges() const
{
    return hasUpdates();
}

// True means that nothing is held any more and the rows may be dropped. During a write it refuses
// without asking, since the editor is in use by the worker.
bool TFrameTableData::QueryLeave()
{
    if (m_writing)
        return false;
    if (!hasUpdates())
        return true;
    TMessageRequest request;
    request.icon = QMessageBox::Question;
    request.caption = windowTitle();
    request.text = FormatKey("frame_table_data.msgHeldChanges",
                             m_table ? QString::fromStdString(m_table->Name) : QString());
    request.buttons = QMessageBox::Apply | QMessageBox::Discard | QMessageBox::Cancel;
    request.defaultButton = QMessageBox::Apply;
    switch (ShowMessage(this, request)) {
    case QMessageBox::Apply:
        // Applied at once, not queued, because the caller needs the answer now. Changes left over
        // by a failed apply make it false, and the table stays.
        applyUpdates(false);
        return !hasUpdates();
    case QMessageBox::Discard:
        // hasUpdates was true with no write running, so the editor exists here.
        m_editor->CancelUpdates();
        m_model->RefreshValues();
        updateActions();
        return true;
    default:
        return false;
    }
}

// The column is checked before the cast, as an invalid index has column -1. With 3 fields, columns
// 0 to 2 are looked up and -1 and 3 give false. A column whose name is not among the table's
// fields also gives false.
bool TFrameTableData::isLargeObjectColumn(int column) const
{
    TMyQuery* rows = m_page ? m_page->PageDataSet() : nullptr;
    if (!m_table || !rows || column < 0 || static_cast<size_t>(column) >= rows->fieldCount())
        return false;
    const TCacheField* field =
        m_table->Fields.Find(rows->fields()[static_cast<size_t>(column)].name);
    return field && (field->IsBlob() || field->IsText());
}

// Appended rows come after the result rows. With 10 result rows, rows 0 to 9 may qualify, while an
// appended row 10 does not.
bool TFrameTableData::canEditBlob(const QModelIndex& at) const
{
    // Only a row that the server holds and that is not marked for deletion has a cell to edit.
    return m_editable && at.isValid() && isLargeObjectColumn(at.column()) &&
           at.row() < m_model->ResultRowCount() && !m_model->IsRowDeleted(at.row());
}

void TFrameTableData::editBlob(const QModelIndex& at)
{
    TMyQuery* rows = m_page ? m_page->PageDataSet() : nullptr;
    // The order counts: canEditBlob proves that row and column are in range before they are cast.
    // moveTo then puts the data set on the clicked row, because the dialog gets the page and a
    // column name but no row number.
    if (!rows || !canEditBlob(at) || !rows->moveTo(static_cast<size_t>(at.row())))
        return;
    // The page shows a summary of the cell under the column's name.
    const std::string column = rows->fields()[static_cast<size_t>(at.column())].name;
    if (EditBlobTable(this, m_table->Session(), *m_page, column) != QDialog::Accepted)
        return;
    // The value went to the server: held changes are written, then the page is read again so
    // that the grid shows the new summary.
    applyUpdates(true, [this] { actRefreshExecute(); });
}

// Binding makes the page but reads nothing; the rows come with the next ShowPage. Held changes of
// the former table are dropped without asking.
void TFrameTableData::SetTable(TCacheTable* table)
{
    // A table found anew after a reset of the table list may live where a freed one lived: the
    // name tells them apart.
    const std::string key = table ? table->Database().Name + '\0' + table->Name : std::string();
    // Binding the same table again keeps its rows and held changes. The zero character in the key
    // keeps the name pairs "ab", "c" and "a", "bc" apart, which plain joining would make equal.
    if (table == m_table && key == m_tableKey)
        return;
    // The model must let go of the data set before m_page is replaced, since the old page may be
    // freed with it.
    dropRows();
    m_table = table;
    m_tableKey = key;
    // A new page object also outdates a read still under way: its callback compares the page it
    // loaded with m_page and gives up.
    m_page = table ? std::make_shared<TTablePage>(*table) : nullptr;
    // Views are editable when marked updatable; kinds not named here are shown read-only.
    m_editable =
        table && (table->Kind == TTableKind::BaseTable || table->Kind == TTableKind::Temporary ||
                  (table->Kind == TTableKind::View && table->IsUpdatable));
    edBegin->clear();
    edEnd->clear();
    updateActions();
}

// Active, the shortcuts work with the focus on a widget that carries the action or on one of its
// children. Otherwise that widget must have the focus itself.
void TFrameTableData::SetActive(bool active)
{
    for (QAction* act : {actApply, actCancel, actFirstPage, actPrevPage, actNextPage, actLastPage,
                         actAll, actRefresh})
        act->setShortcutContext(active ? Qt::WidgetWithChildrenShortcut : Qt::WidgetShortcut);
}

// Leaves the table status alone; actRefreshExecute is the caller that asks for it too.
void TFrameTableData::ShowPage(int move)
{
    readPage(move, false);
}

// Empties the grid, loads the page in `work` and shows it in `show`. Without a page, or with held
// changes, it returns without a message.
void TFrameTableData::readPage(int move, bool status)
{
    // Held changes are applied or cancelled first: a move would drop them.
    if (!m_page || hasUpdates())
        return;
    // The model must not point at the old data set while LoadPage replaces it, perhaps on another
    // thread.
    dropRows();
    // The row numbers stay until a read shows others: a failed read keeps those of the last page.
    // The status is read on the worker and stored by the GUI thread, which alone touches the
    // cache while the lists are filled.
    std::shared_ptr<TTablePage> page = m_page;
    // Shared by both functions: `work` fills it and `show` reads it later. It stays empty when no
    // status was asked for, and the cache then keeps the status it has.
    auto read = std::make_shared<std::optional<TTableStatus>>();
    // Captures the page but not the frame, so the worker touches no widget and the page lives
    // until the job is done.
    auto work = [page, read, move, status] {
        if (status)
            *read = page->table().ReadStatus();
        page->LoadPage(static_cast<TPageMove>(move));
    };
    auto show = [this, page, read] {
        // Another table was bound while this page loaded; its rows and status must not appear
        // under the new one.
        if (page != m_page)
            return;
        if (*read)
            m_page->table().SetStatus(**read);
        m_model->SetDataSet(m_page->PageDataSet());
        m_model->SetReadOnly(!m_editable);
        // Without a data set the grid stays empty and the row numbers are left as they are.
        if (m_page->PageDataSet()) {
            edBegin->setText(QString::number(m_page->FirstRowNo()));
            edEnd->setText(QString::number(m_page->LastRowNo()));
        }
        dbg->resizeColumnsToContents();
        updateActions();
    };
    if (Read) {
        // The grid is already empty, so this turns off Append, Delete and cell editing while the
        // read waits. It precedes Read because Read may run `show` before returning, and the
        // states set there must be the last.
        updateActions();
        Read(std::move(work), std::move(show));
        return;
    }
    {
        TBusyScope busy;
        work();
    }
    show();
}

// Works out every state afresh from the page, editor, model and current cell, so it can be called
// after any change to them.
void TFrameTableData::updateActions()
{
    if (m_writing) {
        for (QAction* act :
             {actAppend, actDelete, actEditBlob, actApply, actCancel, actFirstPage, actPrevPage,
              actNextPage, actLastPage, actAll, actRefresh, actExport, actImport})
            act->setEnabled(false);
        return;
    }
    // Enabled even without a table; their handlers test m_table themselves.
    actExport->setEnabled(true);
    actImport->setEnabled(true);
    // After a failed read the moves keep the states of the last read.
    if (!m_page) {
        for (QAction* act : {actFirstPage, actPrevPage, actNextPage, actLastPage})
            act->setEnabled(false);
    } else if (m_page->PageDataSet()) {
        // Example: on the first of several pages with nothing held, First and Previous are off and
        // Next and Last on. One held edit turns all four off, along with All and Refresh, and
        // turns Apply and Cancel on.
        const bool held = hasUpdates();
        actFirstPage->setEnabled(!held && !m_page->IsFirstPage());
        actPrevPage->setEnabled(!held && !m_page->IsFirstPage());
        actNextPage->setEnabled(!held && !m_page->IsLastPage());
        actLastPage->setEnabled(!held && !m_page->IsLastPage());
    }
    const bool held = hasUpdates();
    actAll->setEnabled(m_page != nullptr && !held);
    actRefresh->setEnabled(m_page != nullptr && !held);
    actApply->setEnabled(m_editable && held);
    actCancel->setEnabled(m_editable && held);
    // Row commands need rows in the model, not just a page: between dropRows and the end of a read
    // the model has none.
    const bool rows = m_editable && m_model->DataSet() != nullptr && !m_model->IsReadOnly();
    const QModelIndex at = dbg->currentIndex();
    actAppend->setEnabled(rows);
    actDelete->setEnabled(rows && at.isValid() && !m_model->IsRowDeleted(at.row()));
    actEditBlob->setEnabled(m_model->DataSet() != nullptr && canEditBlob(at));
}

void TFrameTableData::actRefreshExecute()
{
    // readPage makes the same test, but too late for this path: dropRows below would already have
    // discarded the held changes.
    if (!m_table || hasUpdates())
        return;
    dropRows();
    m_table->Invalidate();
    // Reloads the page and also asks for the table status, which was just invalidated together
    // with the table.
    readPage(static_cast<int>(TPageMove::pmReload), true);
}
