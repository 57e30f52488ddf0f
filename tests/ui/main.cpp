#include "ui/shell/application.h"

#include <QStandardPaths>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    TApplication app(argc, argv);
    InstallBusyCursor();
    return RUN_ALL_TESTS();
}
