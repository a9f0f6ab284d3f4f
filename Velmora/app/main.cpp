#include "app/VelmoraApp.h"
#include "platform/SingleInstance.h"
#include "store/AppStore.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quellory"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quellory"));
    QApplication::setDesktopFileName(QStringLiteral("quellory"));

    // Two running copies would text people twice: a second launch brings the first one forward and leaves.
    SingleInstance instance;
    if (!instance.tryBecomePrimary()) {
        if (!instance.activateRunningInstance())
            QTextStream(stderr) << "Quellory is already running but did not answer.\n";
        return 0;
    }

    // The store is made by the scheduler's start, the first step of start-up.
    VelmoraApp velmora([]() -> AppStore& { return AppStore::shared(); }, VelmoraApp::Services::shared());
    QObject::connect(&instance, &SingleInstance::activationRequested, &velmora, &VelmoraApp::openMainWindow);
    if (qEnvironmentVariable("QUELLORY_REPORT_WINDOW_SHOWN") == QLatin1String("1")) {
        QObject::connect(&velmora, &VelmoraApp::windowShown, [] {
            QTextStream(stdout) << "window-shown" << Qt::endl;
        });
    }
    velmora.start();
    return app.exec();
}
