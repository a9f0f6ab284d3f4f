// How long Quellory takes from launch to its window on screen, with an address book of 10,000 cards.
// Runs the real program (default: ../quellory beside this benchmark; or the path given as the first
// argument) in a temporary home, several times, and prints the median.
#include "model/AppSettings.h"
#include "store/AppStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

constexpr int cardCount = 10'000;
// With 5 sorted times, index 5 / 2 = 2 is the middle one.
constexpr int runs = 5;

// Creates the parent folders first. Returns true only if the file opened and every byte was
// written.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Cards with a phone and a birthday spread over the year, none of them today, so no text goes out while
// the program is measured.
bool writeAddressBook(const QString& folder)
{
    // day starts on 2001-01-01 and advances before each use, so card 0 gets January 2. A card that
    // would land on today's month and day moves one day later, and the count carries on from
    // there. For example, if today is January 2, card 0 gets January 3 and card 1 gets January 4.
    const QDate today = QDate::currentDate();
    QDate day(2001, 1, 1);
    for (int i = 0; i < cardCount; ++i) {
        day = day.addDays(1);
        if (day.month() == today.month() && day.day() == today.day())
            day = day.addDays(1);
        // Only the month and day come from day; the year is always written as 1980. The first arg
        // fills both %1, then the next ones fill %2, %3 and %4 in turn. For example, i = 42 gives
        // TEL +15550000042.
        const QString card = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bench-%1\r\nFN:Person %1\r\n"
                                            "N:%1;Person;;;\r\nTEL;TYPE=CELL:+1555%2\r\nBDAY:1980-%3-%4\r\n"
                                            "END:VCARD\r\n")
                                 .arg(i)
                                 .arg(i, 7, 10, QLatin1Char('0'))
                                 .arg(day.month(), 2, 10, QLatin1Char('0'))
                                 .arg(day.day(), 2, 10, QLatin1Char('0'));
        // Writes one file per card, named by its index. The first failed write stops the whole
        // address book.
        if (!writeFile(QStringLiteral("%1/%2.vcf").arg(folder).arg(i), card.toUtf8()))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // The default path is quellory one folder above this benchmark's own folder.
    const QString program = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                     : QCoreApplication::applicationDirPath() + QStringLiteral("/../quellory");
    if (!QFileInfo(program).isExecutable()) {
        err << "No Quellory program at " << program << "; build the target quellory first.\n";
        return 1;
    }

    // Everything written under the temporary home goes away when home is destroyed at the end of
    // main.
    QTemporaryDir home;
    const QString data = home.path() + QStringLiteral("/data");
    const QString runtime = home.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    // The runtime folder is owner-only (0700), as the XDG base directory spec requires of
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    AppStore::Persisted state;
    // Setup is saved as completed, and privacy.json below marks contacts and Messages automation
    // as authorized.
    state.settings.hasCompletedSetup = true;
    if (!writeAddressBook(data + QStringLiteral("/contacts/local")) ||
        !writeFile(data + QStringLiteral("/Velmora/privacy.json"),
                   R"({"contacts": "authorized", "automation.messages": "authorized"})") ||
        !writeFile(data + QStringLiteral("/Velmora/state.json"),
                   QJsonDocument(state.toJson()).toJson(QJsonDocument::Compact))) {
        err << "Could not write the temporary home.\n";
        return 1;
    }

    // Starts from the system environment and points HOME and the XDG folders at the temporary
    // home, so the program reads and writes only there.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", data);
    env.insert("XDG_CONFIG_HOME", home.path() + QStringLiteral("/config"));
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QUELLORY_REPORT_WINDOW_SHOWN", "1");

    QList<qint64> times;
    for (int run = 0; run < runs; ++run) {
        QProcess quellory;
        quellory.setProcessEnvironment(env);
        // Standard output is read alone for the window-shown line. Standard error is kept for the
        // failure message.
        quellory.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer timer;
        timer.start();
        quellory.start(program, {});
        bool shown = false;
        // Each wait allows 30 s with no output. canReadLine checks only complete lines, so a
        // partial line is read on a later turn.
        while (!shown && quellory.waitForReadyRead(30000)) {
            while (quellory.canReadLine()) {
                if (quellory.readLine().trimmed() == "window-shown")
                    shown = true;
            }
        }
        // The time is taken before kill, so the program's shutdown is not counted.
        const qint64 elapsed = timer.elapsed();
        quellory.kill();
        // Waits for this run's process to end before the next run starts in the same home.
        quellory.waitForFinished(5000);
        if (!shown) {
            err << "Quellory did not report its window: " << quellory.readAllStandardError() << '\n';
            return 1;
        }
        times.append(elapsed);
    }
    // Sorts the times so the middle element is the median.
    std::sort(times.begin(), times.end());
    out << "startup_to_window_ms: " << times.at(times.size() / 2) << '\n';
    return 0;
}
