#include <gtest/gtest.h>

#include <QApplication>
#include <QtGlobal>

#include "pages/dialog_info.h"

int main(int argc, char** argv) {
    // Test discovery starts the binary without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    qexconf::InitControlsResources();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
