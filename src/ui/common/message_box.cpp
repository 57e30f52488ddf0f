#include "ui/common/message_box.h"

#include <QApplication>

namespace {
TMessageInterceptor& interceptor()
{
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

QMessageBox::StandardButton ShowMessage(QWidget* parent, const TMessageRequest& request)
{
    if (interceptor())
        return interceptor()(request);
    QMessageBox box(request.icon, request.caption, request.text, request.buttons,
                    parent ? parent : QApplication::activeWindow());
    if (request.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(request.defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool ConfirmYesNo(QWidget* parent, const QString& text)
{
    TMessageRequest request;
    request.icon = QMessageBox::Question;
    request.text = text;
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = QMessageBox::No;
    return ShowMessage(parent, request) == QMessageBox::Yes;
}
