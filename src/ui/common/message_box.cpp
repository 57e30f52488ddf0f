/*
 * Builds and shows message boxes from a request, or lets one process-wide interceptor answer
 * instead. ConfirmYesNo goes through ShowMessage, which checks the interceptor before it creates a
 * window, so an intercepted request builds no QMessageBox.
 */
#include "ui/common/message_box.h"

#include <QApplication>

namespace {
TMessageInterceptor& interceptor()
{
    // Built on the first call, so setting it does not depend on the initialization order of other
    // globals.
    static TMessageInterceptor instance;
    return instance;
}
} // namespace

void SetMessageInterceptor(TMessageInterceptor value)
{
    interceptor() = std::move(value);
}

const TMessageInterceptor& MessageInterceptor()
{
    return interceptor();
}

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const TMessageRequest& request)
{
    auto box = std::make_unique<QMessageBox>(request.icon, request.caption, QString(),
                                             request.buttons,
                                             parent ? parent : QApplication::activeWindow());
    // The constructor got an empty text, so the real one arrives only once the format is plain.
    box->setTextFormat(Qt::PlainText);
    box->setText(request.text);
    if (request.defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(request.defaultButton);
    return box;
}

QMessageBox::StandardButton ShowMessage(QWidget* parent, const TMessageRequest& request)
{
    if (interceptor())
        return interceptor()(request);
    const std::unique_ptr<QMessageBox> box = MakeMessageBox(parent, request);
    return static_cast<QMessageBox::StandardButton>(box->exec());
}

bool ConfirmYesNo(QWidget* parent, const QString& text)
{
    TMessageRequest request;
    request.icon = QMessageBox::Question;
    request.text = text;
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    // Enter pressed without thinking answers No.
    request.defaultButton = QMessageBox::No;
    return ShowMessage(parent, request) == QMessageBox::Yes;
}
