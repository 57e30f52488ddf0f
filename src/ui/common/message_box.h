#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>
#include <memory>

// Every message box of the program passes through ShowMessage, so that a headless run (a test,
// the screenshot tour) can answer it instead of the user.
struct TMessageRequest {
    QMessageBox::Icon icon = QMessageBox::Information;
    QString caption;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Answers a request in place of the user. The exception window asks with the buttons
// Ignore (Skip) and Close (Exit).
using TMessageInterceptor = std::function<QMessageBox::StandardButton(const TMessageRequest&)>;

// While an interceptor is set, ShowMessage and the exception window call it instead of showing a
// window; an empty function restores the windows. GUI thread only.
void SetMessageInterceptor(TMessageInterceptor interceptor);
const TMessageInterceptor& MessageInterceptor();

// The box ShowMessage shows for `request`. Its text is plain text: an object name such as "<b>x"
// in a message shows as typed, never as markup.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const TMessageRequest& request);

// Shows a modal message box (parent: `parent`, or the active window) and returns the button the
// user chose.
QMessageBox::StandardButton ShowMessage(QWidget* parent, const TMessageRequest& request);

// Confirmation before a destructive command: empty caption, question icon, Yes and No. True only
// for Yes.
bool ConfirmYesNo(QWidget* parent, const QString& text);
