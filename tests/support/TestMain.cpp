#include "TestHome.h"

#include <gtest/gtest.h>

#ifdef VELMORA_TEST_GUI
#include "ui-kit/ComboBoxAccessible.h"
#include "ui-kit/WheelGuard.h"
#include <QApplication>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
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
    // As the application does at start: the wheel scrolls past fields that are not focused, and pop-up menus
    // are read by what they are for.
    WheelGuard::install();
    ComboBoxAccessible::install();
    // QT_ACCESSIBILITY=1: a screen reader is listening from the start, as the desktop's bridge reports it
    // (the offscreen platform has no bridge of its own to say so).
    if (qEnvironmentVariable("QT_ACCESSIBILITY") == QStringLiteral("1")) {
        if (QPlatformAccessibility* accessibility = QGuiApplicationPrivate::platformIntegration()->accessibility())
            accessibility->setActive(true);
    }
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
