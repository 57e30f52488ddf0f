#include "schema/frame_table_data.h"

#include "cache/cache_databases.h"
#include "cache/cache_tables.h"
#include "cache/result_editing.h"
#include "cache/table_page.h"
#include "common/errors.h"
#include "common/message_box.h"
#include "common/theme_icon.h"
#include "common/translate.h"
#include "shell/busy_cursor.h"
#include "sql/query_data_model.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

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
            [this] { RunGuarded([this] { actApplyExecute(); }); });
    connect(actCancel, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            if (m_editor)
                m_editor->CancelUpdates();
            m_model->RefreshValues();
            updateActions();
        });
    });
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
    SetActive(false);
    Translate();
}

TFrameTableData::~TFrameTableData()
{
    dropRows();
}

void TFrameTableData::dropRows()
{
    m_model->SetDataSet(nullptr);
    m_editor.reset();
}

bool TFrameTableData::hasUpdates() const
{
    return m_editor && m_editor->HasUpdates();
}

TResultEditor* TFrameTableData::editorForEdit()
{
    TMyQuery* rows = m_page ? m_page->PageDataSet() : nullptr;
    if (!m_editable || !rows)
        return nullptr;
    if (!m_editor) {
        TResultSource source = FindResultSource(m_table->Session(), rows->fields());
        if (!source.editable())
            return nullptr;
        m_editor = std::make_unique<TResultEditor>(std::move(source), *rows);
    }
    return m_editor.get();
}

void TFrameTableData::actApplyExecute()
{
    if (!hasUpdates())
        return;
    const TApplyResult result = m_editor->ApplyUpdates();
    m_model->RefreshValues();
    updateActions();
    if (result.ok())
        return;
    if (result.Failed.Error.Number != 0)
        ShowMySQLError(result.Failed.Error, this);
    else
        ShowMessage(this, {.icon = QMessageBox::Warning,
                           .caption = windowTitle(),
                           .text = QString::fromStdString(result.Failed.Failure)});
}

void TFrameTableData::Translate()
{
    TranslateControls("frame_table_data", {actApply, actCancel, actFirstPage, actPrevPage,
                                           actNextPage, actLastPage, actAll, actRefresh});
}

void TFrameTableData::SetTable(TCacheTable* table)
{
    // A table found anew after a reset of the table list may live where a freed one lived: the
    // name tells them apart.
    const std::string key = table ? table->Database().Name + '\0' + table->Name : std::string();
    if (table == m_table && key == m_tableKey)
        return;
    dropRows();
    m_table = table;
    m_tableKey = key;
    m_page = table ? std::make_unique<TTablePage>(*table) : nullptr;
    m_editable =
        table && (table->Kind == TTableKind::BaseTable || table->Kind == TTableKind::Temporary ||
                  (table->Kind == TTableKind::View && table->IsUpdatable));
    edBegin->clear();
    edEnd->clear();
    updateActions();
}

void TFrameTableData::SetActive(bool active)
{
    for (QAction* act : {actApply, actCancel, actFirstPage, actPrevPage, actNextPage, actLastPage,
                         actAll, actRefresh})
        act->setShortcutContext(active ? Qt::WidgetWithChildrenShortcut : Qt::WidgetShortcut);
}

void TFrameTableData::ShowPage(int move)
{
    // Held changes are applied or cancelled first: a move would drop them.
    if (!m_page || hasUpdates())
        return;
    {
        TBusyScope busy;
        dropRows();
        m_page->LoadPage(static_cast<TPageMove>(move));
    }
    m_model->SetDataSet(m_page->PageDataSet());
    m_model->SetReadOnly(!m_editable);
    if (m_page->PageDataSet()) {
        edBegin->setText(QString::number(m_page->FirstRowNo()));
        edEnd->setText(QString::number(m_page->LastRowNo()));
    }
    dbg->resizeColumnsToContents();
    updateActions();
}

void TFrameTableData::updateActions()
{
    // After a failed read the moves keep the states of the last read.
    if (!m_page) {
        for (QAction* act : {actFirstPage, actPrevPage, actNextPage, actLastPage})
            act->setEnabled(false);
    } else if (m_page->PageDataSet()) {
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
}

void TFrameTableData::actRefreshExecute()
{
    if (!m_table || hasUpdates())
        return;
    dropRows();
    m_table->Invalidate();
    m_table->RefreshStatus();
    ShowPage(static_cast<int>(TPageMove::pmReload));
}
