// GoogleTest main for the tests that drive real widgets.

#include "platform/Application.h"
#include "platform/DisplayWindows.h"
#include "platform/Testing.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs this binary outside CTest's environment too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings go to a folder of this run's own, never to the user's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    platform::SetUpApplication();
    const int result = RUN_ALL_TESTS();
    platform::DestroyAllWindows();
    return result;
}
