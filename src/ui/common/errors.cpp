/*
 * Turns server errors and C++ exceptions into something the user can read. RunGuarded is the entry
 * for commands: it catches whatever leaves the body and passes it to ShowException or
 * ShowUnknownException, which open the exception window. The window's heading text is the path
 * built by ExceptionKindPath from the demangled type name and a table of standard parent classes.
 * ShowMySQLError stands apart and puts an error record in a message box.
 */
#include "ui/common/errors.h"

#include "core/db/mysql_error.h"
#include "ui/common/form_exception.h"
#include "ui/common/message_box.h"
#include "ui/common/translate.h"

#include <QApplication>
#include <any>
#include <cxxabi.h>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <system_error>
#include <typeinfo>
#include <variant>
#include <vector>

namespace {

// Falls back to the raw name when demangling fails. The demangler allocates its result with
// malloc, hence std::free as the deleter. For example "std::runtime_error" is cut to
// "runtime_error", while a name in another namespace keeps it.
std::string demangle(const char* name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    std::string result = status == 0 && text ? text.get() : name;
    // The standard library's own names read better without their namespaces.
    if (result.rfind("std::", 0) == 0)
        result.erase(0, result.rfind("::") + 2);
    return result;
}

// The standard exception classes that have a parent other than std::exception, each with the
// test whether an exception derives from it. Most derived first.
struct TKnownKind {
    // Must be spelled as demangle returns it, since ExceptionKindPath compares the two to avoid
    // listing the raised class twice.
    const char* name;
    bool (*is)(const std::exception&);
};

// Also true for T itself, not only for classes derived from it. The pointer form of the cast
// yields null on a mismatch instead of throwing.
template <typename T> bool isKind(const std::exception& e)
{
    return dynamic_cast<const T*>(&e) != nullptr;
}

// The order is part of the result: ExceptionKindPath puts each match in front of the path, so a
// parent has to come after its children.
const std::vector<TKnownKind>& knownKinds()
{
    static const std::vector<TKnownKind> kinds = {
        {"filesystem_error", isKind<std::filesystem::filesystem_error>},
        {"system_error", isKind<std::system_error>},
        {"range_error", isKind<std::range_error>},
        {"overflow_error", isKind<std::overflow_error>},
        {"underflow_error", isKind<std::underflow_error>},
        {"regex_error", isKind<std::regex_error>},
        {"runtime_error", isKind<std::runtime_error>},
        {"invalid_argument", isKind<std::invalid_argument>},
        {"domain_error", isKind<std::domain_error>},
        {"length_error", isKind<std::length_error>},
        {"out_of_range", isKind<std::out_of_range>},
        {"future_error", isKind<std::future_error>},
        {"logic_error", isKind<std::logic_error>},
        {"bad_array_new_length", isKind<std::bad_array_new_length>},
        {"bad_alloc", isKind<std::bad_alloc>},
        {"bad_any_cast", isKind<std::bad_any_cast>},
        {"bad_cast", isKind<std::bad_cast>},
    };
    return kinds;
}

} // namespace

void ShowMySQLError(const TMySQLError& error, QWidget* parent)
{
    TMessageRequest request;
    request.icon = QMessageBox::Information;
    request.caption = TextOf("unit_errors.capMySQLMessage");
    request.text = QStringLiteral("%1 (%2)\r\n%3")
                       .arg(QString::fromStdString(error.Name))
                       .arg(error.Number)
                       .arg(QString::fromStdString(error.Message));
    ShowMessage(parent, request);
}

std::string ExceptionKindPath(const std::exception& e)
{
    // typeid on the reference gives the class that was really thrown, because std::exception is
    // polymorphic.
    const std::string own = demangle(typeid(e).name());
    std::string path = own;
    // For a filesystem_error the path starts as that name, becomes
    // "system_error.filesystem_error", then "runtime_error.system_error.filesystem_error". A class
    // that matches no entry keeps just its own name.
    for (const TKnownKind& kind : knownKinds()) {
        if (kind.is(e) && own != kind.name)
            path = std::string(kind.name) + "." + path;
    }
    return path;
}

void ShowException(const std::exception& e)
{
    TFormException::Present(QString::fromStdString(ExceptionKindPath(e)),
                            QString::fromUtf8(e.what()));
}

void ShowUnknownException()
{
    TFormException::Present(QStringLiteral("unknown"),
                            QStringLiteral("An exception of an unknown kind was raised."));
}

void RunGuarded(const std::function<void()>& body)
{
    try {
        // Caught by reference below, so the thrown object keeps its real class for
        // ExceptionKindPath.
        body();
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowUnknownException();
    }
}
