#pragma once

#include <QApplication>
#include <string>

// The program's application object: an exception that escapes an event handler reaches notify,
// which shows it in the exception window instead of ending the program.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Sets the busy indication of the engine (BeginBusy/EndBusy) to the hourglass cursor. Calls from
// other threads than the GUI thread do nothing.
void InstallBusyCursor();

// Makes Qt's own texts (the buttons Yes, No, Cancel, OK of standard dialogs, the context menus of
// text fields) follow the program's translation `languageFile` ("de.xml" gives Qt's "qtbase_de"
// from Qt's translation folder). The base translation "root.xml", or a language Qt has no
// translation for, leaves Qt's own English texts. Replaces the Qt translation installed before.
// Returns whether a Qt translation is installed now. GUI thread, with an application object.
bool SelectQtTranslation(const std::string& languageFile);
