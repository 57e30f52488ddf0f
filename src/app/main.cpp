#include "shell/form_main.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vantorel-tessaly"));
    QApplication::setApplicationVersion(QStringLiteral(TESSALY_VERSION));
    TFormMain window;
    window.show();
    return QApplication::exec();
}
