/*
 * Provides the list, filter box and commands that the tabs of a database have in common, and
 * protects held changes in the table browsers when a command would take their tables away. A
 * derived tab fills the rows in FillList through m_addon, which reports a moved focus back through
 * focusChanged. A drop that uses executeDrop asks about held changes before the statement runs,
 * and reloadTables asks before it resets the table list. Rows carry names, not pointers, and
 * m_databaseName outlives m_database, so a list can survive a reset of the cache.
 */
#include "ui/schema/frame_database_list.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "ui/common/addon_eltree.h"
#include "ui/common/errors.h"
#include "ui/common/theme_icon.h"
#include "ui/common/translate.h"
#include "ui/schema/frame_table.h"
#include "ui/schema/frame_table_data.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QSplitter>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <numeric>

TFrameDatabaseList::TFrameDatabaseList(const char* group, TCacheConnection& session, int columns,
                                       std::vector<int> keyColumns, bool withDetail,
                                       QWidget* parent)
    : TFrameBase(parent)
    , m_session(session)
    , m_group(group)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    layout->addWidget(splitter, 1);

    auto* panList = new QWidget(splitter);
    panList->setObjectName(QStringLiteral("panList"));
    panList->setMinimumWidth(180);
    auto* listLayout = new QVBoxLayout(panList);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    tbList = new QToolBar(panList);
    tbList->setObjectName(QStringLiteral("tbList"));
    tbList->setToolButtonStyle(Qt::ToolButtonTextOnly);
    listLayout->addWidget(tbList);
    edFilter = new QLineEdit(panList);
    edFilter->setObjectName(QStringLiteral("edFilter"));
    edFilter->setClearButtonEnabled(true);
    listLayout->addWidget(edFilter);
    tree = new QTreeWidget(panList);
    tree->setObjectName(QStringLiteral("tree"));
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setColumnCount(columns);
    tree->setContextMenuPolicy(Qt::ActionsContextMenu);
    listLayout->addWidget(tree, 1);
    splitter->addWidget(panList);
    if (withDetail) {
        panDetail = new QWidget(splitter);
        panDetail->setObjectName(QStringLiteral("panDetail"));
        splitter->addWidget(panDetail);
        // Index 1 is the detail panel, which therefore takes the extra width when the window
        // grows.
        splitter->setStretchFactor(1, 1);
        splitter->setSizes({200, 600});
    }

    panStatus = new QWidget(this);
    panStatus->setObjectName(QStringLiteral("panStatus"));
    auto* statusLayout = new QHBoxLayout(panStatus);
    statusLayout->setContentsMargins(2, 0, 2, 0);
    layout->addWidget(panStatus);

    actDrop = new QAction(this);
    actDrop->setObjectName(QStringLiteral("actDrop"));
    actRefresh = new QAction(this);
    actRefresh->setObjectName(QStringLiteral("actRefresh"));
    actDrop->setIcon(ThemeIcon("edit-delete", "delete"));
    actRefresh->setIcon(ThemeIcon("view-refresh", "refresh"));
    // With the ActionsContextMenu policy the tree's own actions form its context menu. Derived
    // tabs insert their commands before actDrop, so it has to be there first; they also place it
    // on the toolbar themselves.
    tree->addAction(actDrop);

    // Maps each column to itself: 5 columns give {0, 1, 2, 3, 4}.
    std::vector<int> columnMap(static_cast<size_t>(columns));
    std::iota(columnMap.begin(), columnMap.end(), 0);
    m_addon =
        new TAddonElTree(tree, std::move(columnMap), std::move(keyColumns), Qt::CaseSensitive);
    // focusChanged is pure virtual here, so nothing in this constructor may move the focus; the
    // derived part does not exist yet.
    m_addon->SetFocusHandler([this] { focusChanged(); });

    connect(edFilter, &QLineEdit::textChanged, this, [this] { filterChanged(); });
    connect(actDrop, &QAction::triggered, this,
            [this] { RunGuarded([this] { actDropExecute(); }); });
    connect(actRefresh, &QAction::triggered, this,
            [this] { RunGuarded([this] { actRefreshExecute(); }); });
}

void TFrameDatabaseList::Bind(TCacheDatabase* database)
{
    // The same database found anew after a reset of the cache keeps its rows and focus.
    const std::string name = database ? database->Name : std::string();
    // Set before the early return, because the same name can come with a new object after a reset.
    // A null database has an empty name, which equals the initial m_databaseName, hence the second
    // test below: null does not count as unchanged.
    m_database = database;
    if (name == m_databaseName && database)
        return;
    m_databaseName = name;
    // An update pass that adds no rows empties the list.
    m_addon->BeginUpdate();
    m_addon->EndUpdate();
}

void TFrameDatabaseList::Translate()
{
    TranslateControls(m_group, {actDrop, actRefresh});
    const QString key = QString::fromStdString(m_group) + QStringLiteral(".edFilter");
    edFilter->setToolTip(HintOf(key.toStdString()));
    edFilter->setPlaceholderText(HintOf(key.toStdString()));
}

QString TFrameDatabaseList::FocusedName() const
{
    return tree->currentItem() ? tree->currentItem()->text(0) : QString();
}

bool TFrameDatabaseList::passesFilter(std::string_view name) const
{
    // Matches anywhere in the name: the filter " ord " is trimmed to "ord" and lets both "Orders"
    // and "WORDS" pass. Blanks alone count as no filter.
    const QString filter = edFilter->text().trimmed();
    return filter.isEmpty() || QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
                                   .contains(filter, Qt::CaseInsensitive);
}

QLabel* TFrameDatabaseList::addStatusPanel(const char* name)
{
    auto* label = new QLabel(panStatus);
    label->setObjectName(QString::fromLatin1(name));
    // The panels show names, definers and comments as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFrameShape(QFrame::StyledPanel);
    label->setToolTip(HintOf(m_group + "." + name));
    panStatus->layout()->addWidget(label);
    return label;
}

void TFrameDatabaseList::filterChanged()
{
    RunGuarded([this] { FillList(); });
}

// False stands for a refusal by the user as well as for a server error. The error has been shown
// by then, so a caller simply stops.
bool TFrameDatabaseList::executeDrop(const std::string& sql)
{
    // The dropped object may be the table whose held changes wait: they are applied or
    // discarded before it goes.
    if (!leaveTables())
        return false;
    const TQueryLogItem item =
        m_session.Execute(sql, {.continueOnError = true, .showBusyCursor = true});
    if (item.Error.Number != 0) {
        ShowMySQLError(item.Error, this);
        return false;
    }
    return true;
}

void TFrameDatabaseList::refreshAfterDrop()
{
    tree->setCurrentItem(nullptr);
    actRefreshExecute();
}

void TFrameDatabaseList::addObjectCommands(QAction*& create, QAction*& alter, QAction*& structure)
{
    const auto make = [this](const char* name) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    structure = make("actStruct");
    create = make("actCreate");
    alter = make("actAlter");
    structure->setIcon(ThemeIcon("text-x-generic", "structure"));
    create->setIcon(ThemeIcon("list-add", "new"));
    alter->setIcon(ThemeIcon("document-properties", "edit"));
    tbList->addAction(create);
    tbList->addAction(alter);
    // Alter goes in first, because Create is then inserted before it.
    tree->insertAction(actDrop, alter);
    tree->insertAction(alter, create);
    tbList->addAction(actDrop);
    tbList->addAction(structure);
    tree->addAction(structure);
}

void TFrameDatabaseList::sortByName(int column)
{
    // "apple" comes before "Banana" despite the capital. "T" and "t" are equal in the first
    // comparison, and the exact one puts "T" first, so names that differ just in case keep a fixed
    // order.
    m_addon->SetCompare([column](const QTreeWidgetItem& a, const QTreeWidgetItem& b) {
        const int c = a.text(column).compare(b.text(column), Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.text(column) < b.text(column);
    });
}

TCacheTable* TFrameDatabaseList::focusedTableRow() const
{
    if (!m_database || !tree->currentItem())
        return nullptr;
    // Looked up by name on each call, since a pointer kept with the row would dangle once the
    // table list is reset. Column 0 must therefore hold the plain name.
    return m_database->Tables.Find(tree->currentItem()->text(0).toStdString());
}

bool TFrameDatabaseList::leaveTables()
{
    // Without a host callback there is nothing to ask, and the answer is yes.
    return !LeaveTables || LeaveTables();
}

void TFrameDatabaseList::reloadTables()
{
    if (!leaveTables())
        return;
    // The question comes first, while the user can still stay. The browsers must let go before
    // Reset, or they would keep pointers to freed tables.
    if (ReleaseTables)
        ReleaseTables();
    if (m_database)
        m_database->Tables.Reset();
    if (ShowDatabase)
        ShowDatabase();
}

void TFrameDatabaseList::ReleaseDatabase()
{
    // m_databaseName is left as it is; by it the next Bind recognizes the database and keeps the
    // rows.
    m_database = nullptr;
}

bool TFrameDatabaseList::listsTable(const TCacheTable& table, const TFrameTable& frame) const
{
    if (passesFilter(table.Name))
        return true;
    // With the filter "ord" the table "customers" is still listed while the browser holds changes
    // to it. The addresses are compared, so this holds for the very table object shown.
    return frame.Table() == &table && frame.frameData->HasHeldChanges();
}

bool TFrameDatabaseList::mayLeaveTable(TFrameTable& frame, const TCacheTable* next)
{
    TCacheTable* shown = frame.Table();
    // Nothing is asked when the browser is empty, when the focus comes back to the table shown, or
    // while this method itself moves the focus; without the flag, FocusRow below could lead back
    // here and ask again.
    if (m_refocusing || !shown || shown == next)
        return true;
    if (frame.MayLeaveTable())
        return true;
    // The row of the kept table is listed whatever the filter says (see listsTable). The focus
    // goes back to it once the event that moved it has ended: a mouse press selects the pressed
    // row after the focus moved.
    const QString name = QString::fromStdString(shown->Name);
    m_refocusing = true;
    m_addon->FocusRow({0}, {name});
    m_refocusing = false;
    QMetaObject::invokeMethod(
        this,
        [this, name, kept = QPointer<TFrameTable>(&frame)] {
            // By now the frame may be destroyed, which clears the QPointer, or may show no table
            // or another one; the focus then stays where it is. If the list itself is destroyed
            // first, Qt drops the call, as `this` is its context.
            if (!kept || !kept->Table() || QString::fromStdString(kept->Table()->Name) != name)
                return;
            m_refocusing = true;
            m_addon->FocusRow({0}, {name});
            m_refocusing = false;
        },
        Qt::QueuedConnection);
    return false;
}
