#include "shell/workspace_views.h"

#include "cache/cache_connection.h"
#include "common/workspace_view.h"
#include "monitor/frame_server_charsets.h"
#include "monitor/frame_server_engines.h"
#include "monitor/frame_server_innodb_status.h"
#include "monitor/frame_server_status.h"
#include "monitor/frame_server_threads.h"
#include "monitor/frame_server_variables.h"
#include "schema/frame_databases.h"
#include "schema/object_dialogs.h"
#include "shell/frame_log.h"
#include "sql/frame_sql.h"
#include "sql/frame_sql_objects.h"

#include <QObject>

namespace {

TWorkspaceView* createSQL(const TViewContext& context, QWidget* page)
{
    auto* view = new TFrameSQL(context.session, &context.sessionFile, page);
    QObject::connect(view, &TFrameSQL::runningChanged, view,
                     [busy = context.setSessionBusy](bool running) { busy(running); });
    view->Objects->SetObjectDialogs(
        [&session = context.session](const TObjectDialogRequest& request, QWidget* parent) {
            return RunObjectDialog(session, request, parent);
        });
    return view;
}

TWorkspaceView* createLog(const TViewContext& context, QWidget* page)
{
    auto* view = new TFrameLog(context.session, page);
    view->setObjectName(
        QStringLiteral("Frame_%1").arg(reinterpret_cast<quintptr>(view), 8, 16, QLatin1Char('0')));
    return view;
}

TWorkspaceView* createDatabases(const TViewContext& context, QWidget* page)
{
    return new TFrameDatabases(context.session, context.setSessionBusy, page);
}

TWorkspaceView* createThreads(const TViewContext& context, QWidget* page)
{
    return new TFrameServerThreads(context.session, context.isSessionBusy, page);
}

// The monitor's views need the session alone.
template <class TView> TWorkspaceView* createMonitorView(const TViewContext& context, QWidget* page)
{
    return new TView(context.session, page);
}

} // namespace

void RegisterWorkspaceViews(TViewRegistry& registry)
{
    registry.Register({.id = std::string(kViewDatabase),
                       .command = "actDatabase",
                       .page = "pageDatabase",
                       .menuItem = "miViewDatabase",
                       .create = createDatabases});
    registry.Register({.id = std::string(kViewSQL),
                       .command = "actSQL",
                       .page = "pageSQL",
                       .menuItem = "miViewSQL",
                       .create = createSQL});
    registry.Register(
        {.id = std::string(kViewGrants),
         .command = "actGrants",
         .page = "pageGrants",
         .menuItem = "miViewGrants",
         .enabled = [](TCacheConnection& session) { return session.CanReadUserTable(); }});
    registry.Register({.id = std::string(kViewVariables),
                       .command = "actVariables",
                       .page = "pageVariables",
                       .menuItem = "miViewVariables",
                       .create = createMonitorView<TFrameServerVariables>});
    registry.Register({.id = std::string(kViewStatus),
                       .command = "actStatus",
                       .page = "pageStatus",
                       .menuItem = "miViewStatus",
                       .create = createMonitorView<TFrameServerStatus>});
    registry.Register({.id = std::string(kViewThreads),
                       .command = "actThreads",
                       .page = "pageThreads",
                       .menuItem = "miViewThreads",
                       .ownConnection = true,
                       .create = createThreads});
    registry.Register(
        {.id = std::string(kViewEngines),
         .command = "actEngines",
         .page = "pageEngines",
         .menuItem = "miViewEngines",
         .enabled = [](TCacheConnection& session) { return session.CompareVersion("4.1.2") >= 0; },
         .create = createMonitorView<TFrameServerEngines>});
    registry.Register(
        {.id = std::string(kViewCharsets),
         .command = "actCharsets",
         .page = "pageCharsets",
         .menuItem = "miViewCharsets",
         .enabled = [](TCacheConnection& session) { return session.SupportsCharsets(); },
         .create = createMonitorView<TFrameServerCharsets>});
    registry.Register({.id = std::string(kViewInnoDBStatus),
                       .command = "actInnodbStatus",
                       .page = "pageInnoDBStatus",
                       .menuItem = "miViewInnodbStatus",
                       .create = createMonitorView<TFrameServerInnoDBStatus>});
    registry.Register({.id = std::string(kViewLog),
                       .command = "actLog",
                       .page = "pageLog",
                       .menuItem = "miViewLog",
                       .separatorBefore = true,
                       .create = createLog});
}

const TViewRegistry& WorkspaceViews()
{
    static const TViewRegistry registry = [] {
        TViewRegistry views;
        RegisterWorkspaceViews(views);
        return views;
    }();
    return registry;
}
