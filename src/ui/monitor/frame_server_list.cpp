/*
 * Builds the toolbar and tree shared by the monitor's list views and turns query results into text
 * rows for them. A descendant loads its data, copies it out with readRows, and adds rows between
 * beginFill and endFill; endFill then decides which rows are visible. The filter box and the scope
 * list are optional, and a null pointer stands for a view without them. Filtering only hides rows,
 * so a change of the filter text needs no new read.
 */
#include "ui/monitor/frame_server_list.h"

#include "core/db/my_query.h"
#include "ui/common/addon_eltree.h"
#include "ui/common/errors.h"
#include "ui/common/theme_icon.h"
#include "ui/common/translate.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <numeric>

const QColor TFrameServerList::kColourNavy(0, 0, 128);
const QColor TFrameServerList::kColourGreen(0, 91, 0);

TFrameServerList::TFrameServerList(std::string group, int columns, std::vector<int> filterColumns,
                                   QWidget* parent)
    : TWorkspaceView(parent)
    , m_group(std::move(group))
    , m_filterColumns(std::move(filterColumns))
{
    actRefresh = new QAction(ThemeIcon("view-refresh", "refresh"), QString(), this);
    actRefresh->setObjectName(QStringLiteral("actRefresh"));
    connect(actRefresh, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            // The order matters: RefreshPanel run first would fill the list from the data about to
            // be dropped.
            resetList();
            RefreshPanel();
        });
    });

    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("tbMain"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolbar->addAction(actRefresh);

    // edFilter stays null when there are no filter columns, and applyFilter and translateBase test
    // for that.
    if (!m_filterColumns.empty()) {
        edFilter = new QLineEdit(this);
        edFilter->setObjectName(QStringLiteral("edFilter"));
        edFilter->setClearButtonEnabled(true);
        edFilter->setMaximumWidth(240);
        connect(edFilter, &QLineEdit::textChanged, this, [this] { applyFilter(); });
        m_toolbar->addSeparator();
        m_toolbar->addWidget(edFilter);
    }

    treeMain = new QTreeWidget(this);
    treeMain->setObjectName(QStringLiteral("treeMain"));
    treeMain->setColumnCount(columns);
    treeMain->setRootIsDecorated(false);
    treeMain->setUniformRowHeights(true);
    treeMain->setSelectionMode(QAbstractItemView::SingleSelection);
    treeMain->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_toolbar);
    layout->addWidget(treeMain, 1);

    // Maps each column to itself: three columns give 0, 1, 2.
    std::vector<int> columnMap(static_cast<size_t>(columns));
    std::iota(columnMap.begin(), columnMap.end(), 0);
    m_addon = new TAddonElTree(treeMain, std::move(columnMap), {0}, Qt::CaseSensitive);
}

TFrameServerList::~TFrameServerList() = default;

void TFrameServerList::beginFill()
{
    m_addon->BeginUpdate();
}

void TFrameServerList::endFill()
{
    m_addon->EndUpdate();
    // Rows may have been added or changed by the refill, so their visibility is worked out again
    // from the current filter text.
    applyFilter();
}

void TFrameServerList::applyFilter()
{
    const QString filter = edFilter ? edFilter->text().trimmed() : QString();
    for (int row = 0; row < treeMain->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = treeMain->topLevelItem(row);
        // An empty filter accepts the row at once and the loop ends on its first pass. Otherwise
        // the first matching column ends it.
        bool shown = filter.isEmpty();
        for (int column : m_filterColumns) {
            if (shown)
                break;
            shown = item->text(column).contains(filter, Qt::CaseInsensitive);
        }
        // Both tests must pass, so a row that matches the filter text is still hidden when keepRow
        // refuses it.
        item->setHidden(!shown || !keepRow(*item));
    }
}

// Has to run before the descendant calls translateBase, because the two items are added without
// text and get it there.
void TFrameServerList::addScopeList()
{
    cbxOption = new QComboBox(this);
    cbxOption->setObjectName(QStringLiteral("cbxOption"));
    cbxOption->addItems({QString(), QString()});
    cbxOption->setCurrentIndex(0);
    cbxOption->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_toolbar->insertWidget(actRefresh, cbxOption);
    // Connected only after the items are in and Global is selected, so building the list does not
    // start a RefreshPanel on a view still under construction.
    connect(cbxOption, &QComboBox::currentIndexChanged, this,
            [this] { RunGuarded([this] { RefreshPanel(); }); });
}

bool TFrameServerList::sessionScope() const
{
    // A view without a scope list counts as global.
    return cbxOption && cbxOption->currentIndex() == 1;
}

void TFrameServerList::translateBase()
{
    TranslateControls(m_group, {actRefresh});
    if (edFilter)
        edFilter->setPlaceholderText(groupText("strFilter"));
    if (cbxOption) {
        cbxOption->setItemText(0, groupText("cbiGlobal"));
        cbxOption->setItemText(1, groupText("cbiSession"));
    }
}

QString TFrameServerList::groupText(std::string_view name) const
{
    return GroupText(m_group, name);
}

std::vector<QStringList> TFrameServerList::readRows(const TMyQuery* list,
                                                    std::initializer_list<const char*> columns)
{
    std::vector<QStringList> rows;
    if (!list || !list->active())
        return rows;
    // Column names are looked up once, before the rows are walked. A negative index marks a column
    // the result does not have.
    std::vector<int> indexes;
    for (const char* column : columns)
        indexes.push_back(list->fieldIndex(column));
    const TRowStore& store = list->rows();
    rows.reserve(store.rowCount());
    for (size_t row = 0; row < store.rowCount(); ++row) {
        QStringList cells;
        for (int index : indexes) {
            // The sign is tested first, because a negative index cast to size_t would become a
            // huge column number.
            if (index < 0 || store.isNull(row, static_cast<size_t>(index))) {
                cells << QString();
                continue;
            }
            const std::string_view cell = store.cell(row, static_cast<size_t>(index));
            // The length is passed along because a string_view need not end in a zero byte. The
            // text is copied, so the rows stay valid after the list they came from is reset.
            cells << QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}
