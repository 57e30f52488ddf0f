#include "sql/frame_query_data.h"

#include "cache/cache_connection.h"
#include "cache/result_editing.h"
#include "common/errors.h"
#include "common/message_box.h"
#include "common/translate.h"
#include "db/my_query.h"
#include "sql/form_blob_editor.h"
#include "sql/query_data_model.h"

#include <QAction>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace {

constexpr const char* kGroup = "frame_query_data";
// Rows whose texts size the columns: the first ones, not all of a million.
constexpr int kSampleRows = 200;
constexpr int kMinWidth = 96;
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

struct TFrameQueryData::TPrivate {
    QTableView* dbg = nullptr;
    TQueryDataModel* model = nullptr;
    QMenu* popup = nullptr; // given by the owner
    TMyQuery* dataset = nullptr;
    TCacheConnection* session = nullptr;
    std::unique_ptr<TResultEditor> editor;
    // Why the shown result cannot be edited, once known.
    QString refusal;
    bool sessionBusy = false;
    // Rows whose texts have sized the columns, and the widest text per column so far.
    int sampled = 0;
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
    d->dbg->setItemDelegate(new TCellDelegate(d->dbg));
    d->dbg->setWordWrap(false);
    d->dbg->setSelectionBehavior(QAbstractItemView::SelectItems);
    d->dbg->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    d->dbg->setContextMenuPolicy(Qt::CustomContextMenu);
    // Every row is one line high: the view never measures rows, whatever their number.
    QHeaderView* rows = d->dbg->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(d->dbg->fontMetrics().height() + 6);
    d->dbg->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    d->dbg->horizontalHeader()->setHighlightSections(false);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(d->dbg);

    const auto makeAction = [this](const char* name, QKeySequence key) {
        auto* action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        if (!key.isEmpty()) {
            action->setShortcut(key);
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        addAction(action);
        return action;
    };
    actApplyUpdates = makeAction("actApplyUpdates", QKeySequence(Qt::CTRL | Qt::Key_A));
    actCancelUpdates = makeAction("actCancelUpdates", QKeySequence(Qt::CTRL | Qt::Key_Z));
    actSetNull = makeAction("actSetNull", QKeySequence());
    actEditBlob = makeAction("actEditBlob", QKeySequence());

    connect(actApplyUpdates, &QAction::triggered, this,
            [this] { RunGuarded([this] { apply(); }); });
    connect(actCancelUpdates, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            if (d->editor)
                d->editor->CancelUpdates();
            d->model->RefreshValues();
            updateActions();
        });
    });
    connect(actSetNull, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            const QModelIndex at = d->dbg->currentIndex();
            if (at.isValid() && d->model->IsCellWritable(at.column()))
                d->model->SetCell(at.row(), at.column(), std::nullopt);
        });
    });
    connect(actEditBlob, &QAction::triggered, this,
            [this] { RunGuarded([this] { editBlob(d->dbg->currentIndex()); }); });
    connect(d->dbg, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& at) {
        if (d->model->IsLargeObject(at.column()))
            RunGuarded([this, at] { editBlob(at); });
    });
    connect(d->dbg, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        updateCellActions();
        QMenu menu(this);
        if (d->popup) {
            menu.addActions(d->popup->actions());
            menu.addSeparator();
        } else {
            menu.addAction(actApplyUpdates);
            menu.addAction(actCancelUpdates);
            menu.addSeparator();
        }
        menu.addAction(actSetNull);
        menu.addAction(actEditBlob);
        menu.exec(d->dbg->viewport()->mapToGlobal(at));
    });
    connect(d->dbg->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { updateCellActions(); });

    d->model->EditorSource = [this] { return editorForEdit(); };
    connect(d->model, &TQueryDataModel::editRefused, this,
            [this](const QString& text) { showWarning(TextOf("frame_query_data.capEdit"), text); });
    connect(d->model, &TQueryDataModel::cellsChanged, this, [this] { updateActions(); });

    Translate();
    updateActions();
}

TFrameQueryData::~TFrameQueryData()
{
    // The model must not reach the editor once it is gone.
    d->model->SetDataSet(nullptr);
    delete d;
}

void TFrameQueryData::ShowDataSet(TMyQuery* dataset, TCacheConnection* session)
{
    d->dataset = dataset;
    d->session = session;
    d->model->SetDataSet(dataset);
    d->editor.reset();
    d->refusal.clear();
    d->sampled = 0;
    d->contentWidths.clear();
    if (dataset) {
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
    d->popup = menu;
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
    TranslateControls(kGroup, {actApplyUpdates, actCancelUpdates, actSetNull, actEditBlob});
    d->model->SetNullText(TextOf("frame_query_data.strNull"));
    updateActions();
}

void TFrameQueryData::SetSessionBusy(bool busy)
{
    d->sessionBusy = busy;
    updateActions();
}

bool TFrameQueryData::HasUpdates() const
{
    return d->editor && d->editor->HasUpdates();
}

void TFrameQueryData::sizeColumns()
{
    const TMyQuery* dataset = d->dataset;
    if (!dataset)
        return;
    const int columns = d->model->columnCount();
    const int rows = std::min(d->model->rowCount(), kSampleRows);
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
        const int content = std::min(d->contentWidths[static_cast<size_t>(c)], kMaxWidth);
        int width = fallback;
        if (kind == TFieldKind::String)
            width = std::max(content + kStringExtra, kMinWidth);
        else if (isDateTime(kind))
            width = std::max(content, kMinWidth);
        d->dbg->setColumnWidth(c, width);
    }
}

TResultEditor* TFrameQueryData::editorForEdit()
{
    if (d->editor)
        return d->editor.get();
    if (!d->dataset || !d->session)
        return nullptr;
    if (d->refusal.isEmpty()) {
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
        d->refusal = QString::fromStdString(source.Refusal);
        d->model->SetReadOnly(true);
    }
    showWarning(TextOf("frame_query_data.capEdit"),
                FormatKey("frame_query_data.msgReadOnly", d->refusal));
    return nullptr;
}

void TFrameQueryData::apply()
{
    if (!d->editor || !d->editor->HasUpdates() || d->sessionBusy)
        return;
    const TApplyResult result = d->editor->ApplyUpdates();
    d->model->RefreshValues();
    updateActions();
    if (result.ok())
        return;
    if (IsError(result.Failed.Error))
        ShowMySQLError(result.Failed.Error, this);
    else
        showWarning(TextOf("frame_query_data.capApply"),
                    FormatKey("frame_query_data.msgApplyFailed",
                              QString::fromStdString(result.Failed.Failure)));
}

void TFrameQueryData::editBlob(const QModelIndex& at)
{
    if (!d->dataset || !at.isValid() || !d->model->IsLargeObject(at.column()))
        return;
    const TFieldInfo& field = d->dataset->fields()[static_cast<size_t>(at.column())];
    std::optional<std::string> value = d->model->CellValue(at.row(), at.column());
    if (EditBlobDirect(this, field, value) != QDialog::Accepted)
        return;
    d->model->SetCell(at.row(), at.column(), std::move(value));
}

void TFrameQueryData::updateActions()
{
    const bool pending = HasUpdates();
    actApplyUpdates->setEnabled(pending && !d->sessionBusy);
    actCancelUpdates->setEnabled(pending);
    QString title;
    if (pending && d->model->columnCount() > 0)
        title = FormatKey("frame_query_data.strModified",
                          QString::fromStdString(d->dataset->fields().front().name));
    d->model->SetFirstColumnTitle(title);
    updateCellActions();
    emit updatesChanged();
}

void TFrameQueryData::updateCellActions()
{
    const QModelIndex at = d->dbg->currentIndex();
    const bool valid = at.isValid() && d->dataset;
    actSetNull->setEnabled(valid && d->model->IsCellWritable(at.column()) &&
                           !d->model->data(at, TQueryDataModel::kNullRole).toBool());
    actEditBlob->setEnabled(valid && d->model->IsLargeObject(at.column()));
}

void TFrameQueryData::showWarning(const QString& caption, const QString& text)
{
    TMessageRequest request;
    request.icon = QMessageBox::Warning;
    request.caption = caption;
    request.text = text;
    ShowMessage(this, request);
}
