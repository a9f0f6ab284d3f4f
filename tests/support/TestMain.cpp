#include "TestHome.h"

#include <gtest/gtest.h>

#ifdef VELMORA_TEST_GUI
#include "ui-kit/WheelGuard.h"
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    // The whole run lives in a temporary home; tests that need a clean one make their own TestHome.
    TestHome home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "UTC");
    TestApplication app(argc, argv);
#ifdef VELMORA_TEST_GUI
    // As the application does at start: the wheel scrolls past fields that are not focused.
    WheelGuard::install();
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
