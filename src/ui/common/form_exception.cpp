/*
 * Reports one exception and turns the answer into a decision to go on or to quit. Present asks the
 * message interceptor when one is set and otherwise builds the window on the stack and runs it
 * modally; both paths set the same flag, which is acted on after the window is gone.
 */
#include "ui/common/form_exception.h"

#include "ui/common/message_box.h"
#include "ui/common/translate.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
constexpr int kWidth = 286;
constexpr int kHeight = 167;
constexpr double kOpacity = 210.0 / 255.0;
} // namespace

TFormException::TFormException(const QString& kindPath, const QString& message, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog)
{
    setObjectName(QStringLiteral("FormException"));
    setFixedSize(kWidth, kHeight);
    setWindowOpacity(kOpacity);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 128));
    pal.setColor(QPalette::Base, QColor(0, 0, 128));
    pal.setColor(QPalette::Text, Qt::white);
    setPalette(pal);

    labCaption = new QLabel(kindPath, this);
    // Fixes the format, since a QLabel otherwise guesses it and could render a kind path with
    // angle brackets as markup.
    labCaption->setTextFormat(Qt::PlainText);
    labCaption->setObjectName(QStringLiteral("labCaption"));
    labCaption->setStyleSheet(QStringLiteral("color: yellow; font-weight: bold;"));
    labCaption->setWordWrap(true);

    memMessage = new QPlainTextEdit(message, this);
    memMessage->setObjectName(QStringLiteral("memMessage"));
    memMessage->setReadOnly(true);
    memMessage->setFrameShape(QFrame::NoFrame);

    butSkip = new QPushButton(this);
    butSkip->setObjectName(QStringLiteral("butSkip"));
    butSkip->setDefault(true);
    butExit = new QPushButton(this);
    butExit->setObjectName(QStringLiteral("butExit"));
    TranslateControls("form_exception", {butSkip, butExit});
    connect(butSkip, &QPushButton::clicked, this, &QDialog::accept);
    connect(butExit, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(butSkip);
    buttons->addWidget(butExit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(labCaption);
    layout->addWidget(memMessage, 1);
    layout->addLayout(buttons);

    // The window's corner is the screen's centre less the window's own: an available area of 1920
    // x 1040 at the origin has its centre at (959, 519), the 286 x 167 window at (142, 83), so it
    // moves to (817, 436).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TFormException::Present(const QString& kindPath, const QString& message)
{
    bool exit = false;
    if (const TMessageInterceptor& intercept = MessageInterceptor()) {
        TMessageRequest request;
        request.icon = QMessageBox::Critical;
        request.caption = kindPath;
        request.text = message;
        request.buttons = QMessageBox::Ignore | QMessageBox::Close;
        exit = intercept(request) == QMessageBox::Close;
    } else {
        QApplication::beep();
        TFormException window(kindPath, message);
        // Escape rejects a QDialog, so it ends the program just as the exit button does.
        exit = window.exec() != QDialog::Accepted;
    }
    // exit() only tells the event loops to leave with code 1; control still returns to the caller
    // of Present.
    if (exit)
        QCoreApplication::exit(1);
}
