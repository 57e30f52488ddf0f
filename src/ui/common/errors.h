#pragma once

#include <exception>
#include <functional>
#include <string>

class QWidget;
struct TMySQLError;

// Shows a server or client-library error in a message box: "Name (Number)", a line break, the
// message; caption "unit_errors.capMySQLMessage", information icon, OK. Returns when it is closed.
// Never called for a record whose number is 0.
void ShowMySQLError(const TMySQLError& error, QWidget* parent = nullptr);

// The kind path of an exception: the names of its class chain from the raised kind up to, not
// including, std::exception, outermost first, joined by "." ("runtime_error.system_error").
std::string ExceptionKindPath(const std::exception& e);

// Shows an exception that no command handled in the exception window (TFormException). "Exit"
// ends the program through its normal shutdown.
void ShowException(const std::exception& e);
// The same for an exception that is no std::exception.
void ShowUnknownException();

// Runs `body`; an exception that escapes it is shown by ShowException and goes no further. Every
// command handler of the program runs inside one.
void RunGuarded(const std::function<void()>& body);
