/*
 * Connects the workspace shell to the view classes of the other modules: each view gets one
 * registry entry with its id, command, page, menu item, icon names and a function that creates it.
 * The create functions take the session and the callbacks they need from a TViewContext and build
 * the view with the page as parent. Where a view needs dialogs or wizards of another module, they
 * are handed in here as callbacks. The filled registry is built once and then shared as a
 * constant, so entries keep nothing that belongs to one workspace.
 */
#include "ui/shell/workspace_views.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/shell/program_home.h"
#include "ui/backup/frame_database_backups.h"
#include "ui/common/theme_icon.h"
#include "ui/common/workspace_view.h"
#include "ui/dump/form_dump.h"
#include "ui/grants/frame_grants.h"
#include "ui/monitor/frame_dashboard.h"
#include "ui/monitor/frame_server_charsets.h"
#include "ui/monitor/frame_server_engines.h"
#include "ui/monitor/frame_server_innodb_status.h"
#include "ui/monitor/frame_server_status.h"
#include "ui/monitor/frame_server_threads.h"
#include "ui/monitor/frame_server_variables.h"
#include "ui/schema/frame_databases.h"
#include "ui/schema/object_dialogs.h"
#include "ui/shell/frame_log.h"
#include "ui/sql/frame_sql.h"
#include "ui/sql/frame_sql_objects.h"

#include <QObject>

namespace {

// Besides the session, this view gets the address of the session file, whose document holds the
// scripts kept open between runs.
TWorkspaceView* createSQL(const TViewContext& context, QWidget* page)
{
    auto* view = new TFrameSQL(context.session, &context.sessionFile, page);
    // The busy callback is copied into the lambda because the signal fires long after this call
    // has returned. With the view as the receiver, Qt drops the connection when the view is
    // destroyed.
    QObject::connect(view, &TFrameSQL::runningChanged, view,
                     [busy = context.setSessionBusy](bool running) { busy(running); });
    // The object list gets its dialogs as a callback that adds the session to each request. The
    // capture refers to the session itself, not to the context, so the session has to outlive the
    // view.
    view->Objects->SetObjectDialogs(
        [&session = context.session](const TObjectDialogRequest& request, QWidget* parent) {
            return RunObjectDialog(session, request, parent);
        });
    return view;
}

TWorkspaceView* createLog(const TViewContext& context, QWidget* page)
{
    auto* view = new TFrameLog(context.session, page);
    // The name is "Frame_" and the view's address in hex, padded to at least 8 digits: 0x1a2b3c
    // gives "Frame_001a2b3c", and a longer address keeps all its digits. Views that exist at the
    // same time therefore have different names.
    view->setObjectName(
        QStringLiteral("Frame_%1").arg(reinterpret_cast<quintptr>(view), 8, 16, QLatin1Char('0')));
    return view;
}

TWorkspaceView* createDatabases(const TViewContext& context, QWidget* page)
{
    auto* view = new TFrameDatabases(context.session, context.setSessionBusy, page);
    const TCacheConnection& session = context.session;
    const TConnections* profiles = context.profiles;
    // Makes a handler for one wizard mode. The inner lambda copies the mode and the profiles
    // pointer but refers to the session, so session and profile store must live as long as the
    // tools can be used.
    const auto wizard = [&session, profiles](TDumpMode mode) {
        return [&session, profiles, mode](QWidget* parent, TCacheDatabase& database) {
            RunDumpWizard(mode, session, database.Name, profiles, parent);
        };
    };
    // Both tools are the same handler and differ only in the mode; of the database, only its name
    // goes to the wizard.
    TDatabaseTools tools{.Dump = wizard(TDumpMode::Dump), .Transfer = wizard(TDumpMode::Transfer)};
    // Without a home folder there is no place for backups, so CreateBackupsPanel is left unset.
    // Otherwise the folder is worked out once here and kept by value, as the context may be gone
    // when the panel is created.
    if (!context.home.empty()) {
        tools.CreateBackupsPanel = [&session,
                                    folder = backupFolder(context.home)](QTabWidget* tabs) {
            return new TFrameDatabaseBackups(session, folder, tabs);
        };
    }
    view->SetTools(std::move(tools));
    return view;
}

TWorkspaceView* createGrants(const TViewContext& context, QWidget* page)
{
    return new TFrameGrants(context.session, context.setSessionBusy, page);
}

TWorkspaceView* createThreads(const TViewContext& context, QWidget* page)
{
    // This constructor takes isSessionBusy, where the databases and grants views take
    // setSessionBusy. The extra argument is also why createMonitorView cannot create it.
    return new TFrameServerThreads(context.session, context.isSessionBusy, page);
}

// The monitor's views need the session alone.
template <class TView> TWorkspaceView* createMonitorView(const TViewContext& context, QWidget* page)
{
    // A view class fits here when it derives from TWorkspaceView and can be constructed from a
    // session and a parent. Each use below instantiates the template for one class and stores it
    // as a plain create function.
    return new TView(context.session, page);
}

} // namespace

QIcon ViewIcon(const TViewSpec& view)
{
    // The default pair applies only when both names are empty; a spec with just one of them is
    // passed on as it is.
    if (view.iconTheme.empty() && view.iconFallback.empty())
        return ThemeIcon("text-x-generic", "structure");
    return ThemeIcon(view.iconTheme.c_str(), view.iconFallback.c_str());
}

void RegisterWorkspaceViews(TViewRegistry& registry)
{
    // The order of these calls is the order of the menu. The fields of an entry must follow their
    // order of declaration in TViewSpec, as C++ demands of designated initializers, and a field
    // left out keeps its default.
    registry.Register({.id = std::string(kViewDatabase),
                       .command = "actDatabase",
                       .page = "pageDatabase",
                       .menuItem = "miViewDatabase",
                       .iconTheme = "folder",
                       .iconFallback = "structure",
                       .create = createDatabases});
    registry.Register({.id = std::string(kViewSQL),
                       .command = "actSQL",
                       .page = "pageSQL",
                       .menuItem = "miViewSQL",
                       .iconTheme = "text-x-script",
                       .iconFallback = "edit",
                       .create = createSQL});
    // The condition receives the session as a parameter and captures nothing, so one shared entry
    // can answer differently for each workspace.
    registry.Register(
        {.id = std::string(kViewGrants),
         .command = "actGrants",
         .page = "pageGrants",
         .menuItem = "miViewGrants",
         .iconTheme = "system-users",
         .iconFallback = "connect",
         .enabled = [](TCacheConnection& session) { return session.CanReadUserTable(); },
         .create = createGrants});
    registry.Register({.id = std::string(kViewVariables),
                       .command = "actVariables",
                       .page = "pageVariables",
                       .menuItem = "miViewVariables",
                       .iconTheme = "preferences-system",
                       .iconFallback = "all",
                       .create = createMonitorView<TFrameServerVariables>});
    registry.Register({.id = std::string(kViewStatus),
                       .command = "actStatus",
                       .page = "pageStatus",
                       .menuItem = "miViewStatus",
                       .iconTheme = "utilities-system-monitor",
                       .iconFallback = "all",
                       .create = createMonitorView<TFrameServerStatus>});
    // Threads and Dashboard are the two entries that set ownConnection. Their create functions
    // still use context.session like the others, so the connection meant for the view has to
    // arrive through the context.
    registry.Register({.id = std::string(kViewThreads),
                       .command = "actThreads",
                       .page = "pageThreads",
                       .menuItem = "miViewThreads",
                       .iconTheme = "system-run",
                       .iconFallback = "run",
                       .ownConnection = true,
                       .create = createThreads});
    // The comparison includes equality, so version 4.1.2 itself enables the view.
    registry.Register(
        {.id = std::string(kViewEngines),
         .command = "actEngines",
         .page = "pageEngines",
         .menuItem = "miViewEngines",
         .iconTheme = "applications-system",
         .iconFallback = "structure",
         .enabled = [](TCacheConnection& session) { return session.CompareVersion("4.1.2") >= 0; },
         .create = createMonitorView<TFrameServerEngines>});
    registry.Register(
        {.id = std::string(kViewCharsets),
         .command = "actCharsets",
         .page = "pageCharsets",
         .menuItem = "miViewCharsets",
         .iconTheme = "preferences-desktop-font",
         .iconFallback = "edit",
         .enabled = [](TCacheConnection& session) { return session.SupportsCharsets(); },
         .create = createMonitorView<TFrameServerCharsets>});
    registry.Register({.id = std::string(kViewInnoDBStatus),
                       .command = "actInnodbStatus",
                       .page = "pageInnoDBStatus",
                       .menuItem = "miViewInnodbStatus",
                       .iconTheme = "dialog-information",
                       .iconFallback = "all",
                       .create = createMonitorView<TFrameServerInnoDBStatus>});
    registry.Register({.id = std::string(kViewDashboard),
                       .command = "actDashboard",
                       .page = "pageDashboard",
                       .menuItem = "miViewDashboard",
                       .iconTheme = "utilities-system-monitor",
                       .iconFallback = "all",
                       .ownConnection = true,
                       .create = createMonitorView<TFrameDashboard>});
    // The last entry, and the only one that asks for a separator before it.
    registry.Register({.id = std::string(kViewLog),
                       .command = "actLog",
                       .page = "pageLog",
                       .menuItem = "miViewLog",
                       .iconTheme = "text-x-generic",
                       .iconFallback = "all",
                       .separatorBefore = true,
                       .create = createLog});
}

const TViewRegistry& WorkspaceViews()
{
    // The lambda fills a local registry that can still be changed and returns it as the constant
    // one. This happens on the first call; later calls return the same object.
    static const TViewRegistry registry = [] {
        TViewRegistry views;
        RegisterWorkspaceViews(views);
        return views;
    }();
    return registry;
}
