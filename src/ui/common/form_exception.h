#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The window of an exception that no command handled: no border, always on top, navy and
// slightly translucent, centred on the desktop. Shows the exception's kind path and message;
// "Skip" goes on, "Exit" ends the program through its normal shutdown.
class TFormException : public QDialog {
    Q_OBJECT
public:
    TFormException(const QString& kindPath, const QString& message, QWidget* parent = nullptr);

    // Shows one exception modally (or hands it to the message interceptor) and, on "Exit", asks
    // the application to quit.
    static void Present(const QString& kindPath, const QString& message);

private:
    QLabel* labCaption;
    QPlainTextEdit* memMessage;
    QPushButton* butSkip;
    QPushButton* butExit;
};
