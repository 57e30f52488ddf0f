#include "schema/frame_table_data.h"

#include "cache/cache_databases.h"
#include "cache/cache_tables.h"
#include "cache/table_page.h"
#include "common/errors.h"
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
    dbg->setEditTriggers(QAbstractItemView::NoEditTriggers);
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
    actRefresh = new QAction(this);
    actRefresh->setObjectName(QStringLiteral("actRefresh"));
    actRefresh->setEnabled(false);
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
    m_model->SetDataSet(nullptr);
}

void TFrameTableData::Translate()
{
    TranslateControls("frame_table_data",
                      {actFirstPage, actPrevPage, actNextPage, actLastPage, actAll, actRefresh});
}

void TFrameTableData::SetTable(TCacheTable* table)
{
    // A table found anew after a reset of the table list may live where a freed one lived: the
    // name tells them apart.
    const std::string key = table ? table->Database().Name + '\0' + table->Name : std::string();
    if (table == m_table && key == m_tableKey)
        return;
    m_model->SetDataSet(nullptr);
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
    for (QAction* act : {actFirstPage, actPrevPage, actNextPage, actLastPage, actAll, actRefresh})
        act->setShortcutContext(active ? Qt::WidgetWithChildrenShortcut : Qt::WidgetShortcut);
}

void TFrameTableData::ShowPage(int move)
{
    if (!m_page)
        return;
    {
        TBusyScope busy;
        m_model->SetDataSet(nullptr);
        m_page->LoadPage(static_cast<TPageMove>(move));
    }
    m_model->SetDataSet(m_page->PageDataSet());
    m_model->SetReadOnly(true);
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
        actFirstPage->setEnabled(!m_page->IsFirstPage());
        actPrevPage->setEnabled(!m_page->IsFirstPage());
        actNextPage->setEnabled(!m_page->IsLastPage());
        actLastPage->setEnabled(!m_page->IsLastPage());
    }
    actAll->setEnabled(m_page != nullptr);
    actRefresh->setEnabled(m_page != nullptr);
}

void TFrameTableData::actRefreshExecute()
{
    if (!m_table)
        return;
    m_model->SetDataSet(nullptr);
    m_table->Invalidate();
    m_table->RefreshStatus();
    ShowPage(static_cast<int>(TPageMove::pmReload));
}
