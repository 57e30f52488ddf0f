#include "core/connections/password_vault.h"
#include "core/db/round_trip_watch.h"
#include "core/shell/function_catalog.h"
#include "core/shell/language.h"
#include "core/shell/program_home.h"
#include "ui/common/errors.h"
#include "ui/shell/application.h"
#include "ui/shell/form_main.h"
#include "ui/shell/program_services.h"
#include "ui/shell/screenshot_tour.h"

#include <QCommandLineParser>
#include <QDir>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <thread>

namespace {

// The translation folder, then one line per translation: its file name and display name. 1 when
// the folder holds no base translation.
int PrintLanguages(const std::string& folder)
{
    TLanguageManager languages(folder);
    languages.ScanLanguages();
    std::printf("%s\n", folder.c_str());
    for (int i = 0; i < languages.LanguageCount(); ++i)
        std::printf("%s\t%s\n", languages.Languages(i).FileName().c_str(),
                    languages.Languages(i).DisplayName().c_str());
    return languages.SelectLanguage("root.xml") ? 0 : 1;
}

// With TESSALY_GUI_ROUND_TRIPS set, every round trip to a server that starts on the GUI thread
// is written to the standard error: a developer's way to find what can still freeze the window.
void WatchGuiRoundTrips()
{
    if (qEnvironmentVariableIsEmpty("TESSALY_GUI_ROUND_TRIPS"))
        return;
    TRoundTripWatch::watch(std::this_thread::get_id(), [](std::string_view what) {
        std::fprintf(stderr, "round trip on the GUI thread: %.*s\n", static_cast<int>(what.size()),
                     what.data());
    });
}

} // namespace

int main(int argc, char* argv[])
{
    TApplication app(argc, argv);
    WatchGuiRoundTrips();
    QApplication::setApplicationName(QStringLiteral("vantorel-tessaly"));
    // No display name: the window system would append it to every window's caption, which
    // already names the program.
    QApplication::setApplicationVersion(QStringLiteral(TESSALY_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Vantorel Tessaly, a MySQL and MariaDB client"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption homeOption(
        QStringLiteral("home"),
        QStringLiteral("The folder of profiles, sessions and client.xml (default: the program's "
                       "folder when writable)."),
        QStringLiteral("DIR"));
    parser.addOption(homeOption);
    const QCommandLineOption languagesOption(
        QStringLiteral("languages"),
        QStringLiteral("Print the folder of the translations and the translations found there."));
    parser.addOption(languagesOption);
    QCommandLineOption tourOption(QStringLiteral("screenshot-tour"),
                                  QStringLiteral("Save pictures of the main screens into DIR."),
                                  QStringLiteral("DIR"));
    tourOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(tourOption);
    parser.process(app);

    // Relative to the folder the program was started in, before the home becomes current.
    const QString tourFolder =
        parser.isSet(tourOption) ? QDir(parser.value(tourOption)).absolutePath() : QString();
    try {
        const std::string programFile = programFilePath(argv[0]);
        const std::string home =
            resolveProgramHome(parser.value(homeOption).toStdString(), programFile);
        if (parser.isSet(languagesOption))
            return PrintLanguages(languageFolder(home, programFile));
        QDir::setCurrent(QString::fromStdString(home));
        TProgramServices services(home, languageFolder(home, programFile),
                                  TPasswordVault::ForUser());
        InstallBusyCursor();
        InstallFunctionCatalogPath(functionCatalogPath(home, programFile));
        int result = 0;
        {
            TFormMain window(services);
            if (!tourFolder.isEmpty()) {
                result = RunScreenshotTour(window, tourFolder);
            } else {
                window.showMaximized();
                result = QApplication::exec();
            }
        }
        services.Finish();
        return result;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessaly: %s\n", e.what());
        QMessageBox::critical(nullptr, QStringLiteral("Vantorel Tessaly 2.4"),
                              QString::fromUtf8(e.what()));
        return 1;
    }
}
