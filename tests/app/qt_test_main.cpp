// Entry point of the Qt test programs: one application object for all tests, offscreen
// unless the caller chose a platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#ifdef ZEL_TEST_WIPE_APP
#include "app/wipe_app.h"
using TestApplication = CWipeApp;
#else
using TestApplication = QApplication;
#endif

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
