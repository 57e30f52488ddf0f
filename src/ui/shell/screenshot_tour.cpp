/*
 * Drives the main window through a fixed sequence of screens and writes a picture of each,
 * reporting progress and failures on stderr. Each screen depends on the state left by the one
 * before: a saved profile, then an open connection, then the workspace with its views. Pictures go
 * through one helper that lets pending events run before it grabs the widget. A picture that
 * cannot be written only lowers the final result, while a missing profile, connection or tab ends
 * the tour with 1.
 */
#include "ui/shell/screenshot_tour.h"

#include "core/cache/cache_connection.h"
#include "core/shell/config.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/common/message_box.h"
#include "ui/connections/form_edit_connection.h"
#include "ui/connections/frame_connect_manager.h"
#include "ui/shell/form_main.h"
#include "ui/shell/frame_connection.h"
#include "ui/shell/workspace_views.h"
#include "ui/sql/frame_sql.h"
#include "ui/sql/frame_sql_sheet.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QTreeWidget>
#include <cstdio>
#include <functional>

namespace {

// Sixty seconds, in milliseconds. The connect and the select each get this limit, counted from the
// start of their own wait.
constexpr int kConnectTimeoutMs = 60000;

// Gives layout and painting up to ten rounds of at most 20 ms, so about 200 ms in all. It is no
// fixed delay: a round returns early when no events are pending.
void settle()
{
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so work that is already done counts as success
    // even with a timeout of 0.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

bool save(QWidget* widget, const QString& folder, const char* name)
{
    settle();
    const QString path = QDir(folder).filePath(QString::fromLatin1(name));
    if (!widget->grab().save(path)) {
        std::fprintf(stderr, "tessaly: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::fprintf(stderr, "tessaly: saved %s\n", qPrintable(path));
    return true;
}

} // namespace

int RunScreenshotTour(TFormMain& window, const QString& folder)
{
    SetMessageInterceptor([](const TMessageRequest& request) {
        std::fprintf(stderr, "tessaly: message: %s %s\n", qPrintable(request.caption),
                     qPrintable(request.text));
        return request.buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Ignore;
    });
    QDir().mkpath(folder);
    window.resize(1000, 640);
    window.show();
    settle();

    TFrameConnectManager* manager = window.ConnectManager();
    if (manager->PageControl()->count() == 0) {
        std::fprintf(stderr, "tessaly: the screenshot tour needs a saved profile\n");
        return 1;
    }
    bool ok = save(&window, folder, "connection-manager.png");

    {
        // The dialog is shown without exec(), so control comes back here to take the pictures. The
        // block ends its life before the connect starts.
        std::unique_ptr<TFormEditConnection> dialog = manager->CreateProfileDialog(true);
        dialog->show();
        // save stands left of && so that it still runs after an earlier failure; the other way
        // round, one failed picture would skip the rest.
        ok = save(dialog.get(), folder, "profile-dialog.png") && ok;
        dialog->pcMain->setCurrentIndex(1);
        ok = save(dialog.get(), folder, "profile-dialog-options.png") && ok;
    }

    bool connected = false;
    QObject::connect(&window, &TFormMain::connectFinished, &window,
                     [&connected](bool result) { connected = result; });
    manager->actConnect->trigger();
    // The end of the attempt and its outcome are separate: IsConnecting turns false either way,
    // and connected stays false unless the signal brought true.
    if (!waitFor([&] { return !window.IsConnecting(); }, kConnectTimeoutMs) || !connected) {
        std::fprintf(stderr, "tessaly: the profile did not connect\n");
        return 1;
    }
    TFrameConnection* workspace = window.CurrentWorkspace();
    // These run before the Log view is opened, because its rows are filled by RefreshLog and do
    // not follow later statements.
    workspace->Session().Execute("select count(*) from customers");
    workspace->Session().Execute("select name, email from customers order by name limit 5");
    workspace->Session().Execute("select * from customer");
    workspace->ViewCommand(kViewLog)->trigger();
    if (auto* log = workspace->findChild<QTreeWidget*>(QStringLiteral("treeLog"));
        log && log->topLevelItemCount() > 0)
        log->setCurrentItem(log->topLevelItem(log->topLevelItemCount() - 1));
    ok = save(&window, folder, "workspace.png") && ok;

    // The SQL view with the result below the editor (read when the view is created).
    WriteConfigBool("sql.result_below", true);
    workspace->ViewCommand(kViewSQL)->trigger();
    auto* sql = workspace->findChild<TFrameSQL*>();
    TFrameSQLSheet* sheet = sql ? sql->ActiveSheet() : nullptr;
    // One test covers both a view that was not found and a view without an active sheet.
    if (!sheet) {
        std::fprintf(stderr, "tessaly: the SQL view has no tab\n");
        return 1;
    }
    sheet->Editor->SetText(QStringLiteral("select id, sku, title, price\n"
                                          "from products\n"
                                          "order by price desc;"));
    sql->actExecute->trigger();
    if (!waitFor([sql] { return !sql->IsRunning(); }, kConnectTimeoutMs)) {
        std::fprintf(stderr, "tessaly: the select did not finish\n");
        return 1;
    }
    ok = save(&window, folder, "sql-editor.png") && ok;
    SetMessageInterceptor({});
    return ok ? 0 : 1;
}
