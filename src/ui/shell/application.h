#pragma once

#include <QApplication>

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
