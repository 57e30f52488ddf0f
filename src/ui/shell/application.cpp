#include "shell/application.h"

#include "common/errors.h"
#include "shell/busy_cursor.h"

#include <QCursor>
#include <QThread>

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowUnknownException();
    }
    return false;
}

namespace {
bool onGuiThread()
{
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}
} // namespace

void InstallBusyCursor()
{
    // Not nested: EndBusy restores the default cursor however often BeginBusy ran.
    SetBusyHandlers(
        [] {
            if (!onGuiThread())
                return;
            if (QGuiApplication::overrideCursor())
                QGuiApplication::changeOverrideCursor(Qt::WaitCursor);
            else
                QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        },
        [] {
            if (!onGuiThread())
                return;
            while (QGuiApplication::overrideCursor())
                QGuiApplication::restoreOverrideCursor();
        });
}
