/*
 * Shows the tables, views and routines of one database in tabs and keeps the three lists bound to
 * the same database. ShowContents loads the cache lists first, then writes the counts into the
 * captions and fills the tab in front; another tab is filled when the user turns to it. The Tables
 * and Views tabs share callbacks that cover both of their table browsers, because both browsers
 * show tables from the one table list of the database.
 */
#include "ui/schema/frame_database.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/shell/busy_cursor.h"
#include "ui/common/database_tools.h"
#include "ui/common/errors.h"
#include "ui/common/translate.h"
#include "ui/schema/frame_database_routines.h"
#include "ui/schema/frame_database_tables.h"
#include "ui/schema/frame_database_views.h"
#include "ui/schema/frame_table.h"

#include <QLayout>
#include <QTabWidget>
#include <QVBoxLayout>

TFrameDatabase::TFrameDatabase(TCacheConnection& session, std::function<void()> showDatabase,
                               QWidget* parent)
    : TFrameBase(parent)
    , m_session(session)
{
    nameFrame("TFrameDatabase");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pcMain = new QTabWidget(this);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    layout->addWidget(pcMain);
    const auto addPage = [this](const char* name) {
        auto* page = new QWidget(pcMain);
        page->setObjectName(QString::fromLatin1(name));
        pcMain->addTab(page, QString());
        return page;
    };
    tshTables = addPage("tshTables");
    tshViews = addPage("tshViews");
    tshRoutines = addPage("tshRoutines");
    frameTables = new TFrameDatabaseTables(session, tshTables);
    frameViews = new TFrameDatabaseViews(session, tshViews);
    frameRoutines = new TFrameDatabaseRoutines(session, tshRoutines);
    frameTables->ShowDatabase = showDatabase;
    frameViews->ShowDatabase = showDatabase;
    // The last use of the parameter: it is moved from here, so further copies have to be taken
    // above this line.
    frameRoutines->ShowDatabase = std::move(showDatabase);
    // The Routines tab is left out, as its refresh resets the routines and not the table list.
    for (TFrameDatabaseList* list : {static_cast<TFrameDatabaseList*>(frameTables),
                                     static_cast<TFrameDatabaseList*>(frameViews)}) {
        list->LeaveTables = [this] { return LeaveTables(); };
        list->ReleaseTables = [this] { ReleaseTables(); };
    }
    // Unsupported tabs are hidden, not left out, so Bind, Translate and the release methods can
    // use all three frames without asking for the server's abilities.
    pcMain->setTabVisible(pcMain->indexOf(tshViews), session.SupportsViews());
    pcMain->setTabVisible(pcMain->indexOf(tshRoutines), session.SupportsRoutines());
    // Connected after the pages and frames exist: adding the first page already changes the
    // current tab, and fillActiveTab would then use frames not yet made.
    connect(pcMain, &QTabWidget::currentChanged, this,
            [this] { RunGuarded([this] { fillActiveTab(); }); });
    Translate();
}

void TFrameDatabase::Bind(TCacheDatabase* database)
{
    m_database = database;
    frameTables->Bind(database);
    frameViews->Bind(database);
    frameRoutines->Bind(database);
    if (frameBackups)
        frameBackups->SetDatabase(database);
}

bool TFrameDatabase::LeaveTables()
{
    // When the user stays on the Tables browser, the Views browser is not asked.
    return frameTables->frameTable->MayLeaveTable() && frameViews->frameTable->MayLeaveTable();
}

void TFrameDatabase::ReleaseTables()
{
    frameTables->frameTable->Bind(nullptr);
    frameViews->frameTable->Bind(nullptr);
}

void TFrameDatabase::ReleaseDatabase()
{
    // The browsers let go first, while their tables still exist.
    ReleaseTables();
    m_database = nullptr;
    frameTables->ReleaseDatabase();
    frameViews->ReleaseDatabase();
    frameRoutines->ReleaseDatabase();
    if (frameBackups)
        frameBackups->SetDatabase(nullptr);
}

void TFrameDatabase::Translate()
{
    frameTables->Translate();
    frameViews->Translate();
    frameRoutines->Translate();
    if (frameBackups)
        frameBackups->Translate();
    setCaptions();
}

void TFrameDatabase::setCaptions()
{
    if (ListsBusy)
        return;
    // The page's object name is also its translation key, so renaming a page needs a matching
    // entry in the frame_database section.
    const auto caption = [this](QWidget* page, size_t count) {
        SetTabCaption(pcMain, page,
                      QStringLiteral("%1: %2")
                          .arg(GroupText("frame_database", page->objectName().toStdString()))
                          .arg(count));
    };
    size_t tables = 0, views = 0, routines = 0;
    if (m_database) {
        // Views lie in the same list as tables and are told apart by kind: 5 base tables, 1
        // temporary table and 2 views give the counts 6 and 2. Without a database the counts stay
        // 0.
        tables = m_database->Tables.CountOfKinds(
            {TTableKind::BaseTable, TTableKind::Temporary, TTableKind::SystemView});
        views = m_database->Tables.CountOfKinds({TTableKind::View});
        routines = m_database->Routines.Count();
    }
    caption(tshTables, tables);
    caption(tshViews, views);
    caption(tshRoutines, routines);
}

void TFrameDatabase::ShowContents()
{
    {
        // The inner block ends the busy state before the captions and the list are set.
        TBusyScope busy;
        if (m_database) {
            m_database->Tables.Load(m_session.SupportsViews());
            if (m_session.SupportsRoutines())
                m_database->Owner().LoadRoutines();
        }
    }
    setCaptions();
    fillActiveTab();
}

// A page other than these three, such as one added by the workspace, is left alone.
void TFrameDatabase::fillActiveTab()
{
    QWidget* page = pcMain->currentWidget();
    if (page == tshTables)
        frameTables->FillList();
    else if (page == tshViews)
        frameViews->FillList();
    else if (page == tshRoutines)
        frameRoutines->FillList();
}
