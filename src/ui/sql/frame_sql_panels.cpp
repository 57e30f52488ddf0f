// The side panels of the SQL view (TFrameSQL): what puts them on their tabs and wires them.

#include "core/cache/cache_connection.h"
#include "ui/common/errors.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/sql/frame_sql.h"
#include "ui/sql/frame_sql_functions.h"
#include "ui/sql/frame_sql_objects.h"
#include "ui/sql/frame_sql_sheet.h"
#include "ui/sql/frame_sql_users.h"
#include "ui/sql/frame_sql_variables.h"

#include <QTabWidget>

void TFrameSQL::createSidePanels()
{
    Objects = new TFrameSQLObjects(m_session, tshObjects);
    Users = new TFrameSQLUsers(m_session, tshUsers);
    Variables = new TFrameSQLVariables(m_session, tshVariables);
    Functions = new TFrameSQLFunctions(tshFunctions);
    for (TFrameSQLPanel* panel :
         {static_cast<TFrameSQLPanel*>(Objects), static_cast<TFrameSQLPanel*>(Users),
          static_cast<TFrameSQLPanel*>(Variables), static_cast<TFrameSQLPanel*>(Functions)})
        AddSidePanel(panel);
    // While the tree reads on its worker, the session belongs to it as to a run.
    connect(Objects, &TFrameSQLObjects::loadingChanged, this, [this](bool loading) {
        // The worker fills the cache that completion reads.
        for (int i = 0; i < SheetCount(); ++i)
            Sheet(i)->Editor->CacheBusy = loading;
        setRunning(loading);
    });
    // The database list of the toolbar and the editors point into the cache.
    connect(Objects, &TFrameSQLObjects::cacheReset, this, [this] { fillDatabases(); });
    connect(pcTop, &QTabWidget::currentChanged, this, [this] { refreshTopPanel(); });
}

void TFrameSQL::AddSidePanel(TFrameSQLPanel* panel)
{
    m_sidePanels.push_back(panel);
    panel->SetSessionBusy(m_running);
    connect(panel, &TFrameSQLPanel::pasteText, this, &TFrameSQL::InsertText);
}

void TFrameSQL::refreshTopPanel()
{
    QWidget* page = pcTop->currentWidget();
    for (TFrameSQLPanel* panel : m_sidePanels) {
        if (page && panel->parentWidget() == page)
            RunGuarded([panel] { panel->RefreshPanel(); });
    }
}
