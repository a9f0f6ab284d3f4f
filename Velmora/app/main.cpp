#include "app/VelmoraApp.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"
#include "store/AppStore.h"
#include "ui-kit/ComboBoxAccessible.h"
#include "ui-kit/LocaleText.h"
#include "ui-kit/WheelGuard.h"

#include <QApplication>
#include <QTextStream>
#include <QUrl>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLocale::setDefault(LocaleText::ofTheTexts());
    QApplication::setApplicationName(QStringLiteral("Quellory"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quellory"));
    QApplication::setDesktopFileName(QStringLiteral("quellory"));
    WheelGuard::install();
    ComboBoxAccessible::install();

    // Opened from a family list invitation link, the desktop passes the link as the one argument.
    const QStringList links = app.arguments().mid(1);

    // Two running copies would text people twice: a second launch brings the first one forward, hands it
    // its link and leaves.
    SingleInstance instance;
    if (!instance.tryBecomePrimary()) {
        if (!instance.problem().isEmpty()) {
            QTextStream(stderr) << "Quellory can't make sure it runs only once: " << instance.problem() << '\n';
            return 1;
        }
        if (!instance.activateRunningInstance(QUrl(links.value(0))))
            QTextStream(stderr) << "Quellory is already running on this data folder but did not answer.\n";
        return 0;
    }

    // A logout or shutdown ends the app through its loop: a calendar pass stops at a safe point with its
    // record saved, then the app quits as from its menu.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &app, [] { QCoreApplication::quit(); });

    // The store is made by the scheduler's start, the first step of start-up.
    VelmoraApp velmora([]() -> AppStore& { return AppStore::shared(); }, VelmoraApp::Services::shared());
    QObject::connect(&instance, &SingleInstance::activationRequested, &velmora, [&velmora](const QUrl& link) {
        velmora.openMainWindow();
        if (!link.isEmpty())
            velmora.openLink(link);
    });
    if (qEnvironmentVariable("QUELLORY_REPORT_WINDOW_SHOWN") == QLatin1String("1")) {
        QObject::connect(&velmora, &VelmoraApp::windowShown, [] {
            QTextStream(stdout) << "window-shown" << Qt::endl;
        });
    }
    velmora.start();
    for (const QString& link : links)
        velmora.openLink(QUrl(link));
    return app.exec();
}
