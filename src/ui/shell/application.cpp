/*
 * Connects the program to Qt's application-wide services: event delivery, the override cursor and
 * the installed translators. Exceptions from event handlers end in a message, the engine's busy
 * calls change the cursor, and Qt's own texts follow the chosen language.
 */
#include "ui/shell/application.h"

#include "core/shell/busy_cursor.h"
#include "ui/common/errors.h"

#include <QCursor>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QThread>
#include <QTranslator>

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        // Handlers run inside this call, so their exceptions surface here; the event then counts
        // as not handled.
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
    // Also false before the application object exists, which makes both busy handlers do nothing
    // then.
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
            // Changing the top entry instead of pushing another keeps repeated BeginBusy calls
            // from growing Qt's cursor stack.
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

bool SelectQtTranslation(const std::string& languageFile)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    static const QString kName = QStringLiteral("qtTranslation");
    // Deleting a QTranslator also uninstalls it. This comes before the early return below, so a
    // switch to "root.xml" drops the former language too.
    delete app->findChild<QTranslator*>(kName, Qt::FindDirectChildrenOnly);
    const QString locale = QFileInfo(QString::fromStdString(languageFile)).completeBaseName();
    if (locale.isEmpty() || locale.compare(QLatin1String("root"), Qt::CaseInsensitive) == 0)
        return false;
    auto* translator = new QTranslator(app);
    translator->setObjectName(kName);
    if (!translator->load(QStringLiteral("qtbase_") + locale.toLower(),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // A leftover child with this name would be found by the next call as if it were installed.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
