#include "shell/form_main.h"

TFormMain::TFormMain(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Vantorel Tessaly 2.4"));
    resize(1024, 700);
}
