#pragma once

#include "support/ProgramEnvironment.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <optional>

// What khal, the calendar program many Linux desktops use, lists of one calendar folder: a year of events
// from the day given, a line each in khal's format (such as "{start-date} {title}"). Nothing when khal is
// not installed; `errors` holds its complaints, `finished` whether it ended in time.
struct KhalListing {
    QStringList lines;
    QString errors;
    bool finished = false;
};

inline std::optional<KhalListing> khalListing(const TestHome& home, const QString& calendarFolder,
                                              const QString& format, const QString& from)
{
    const QString khal = QStandardPaths::findExecutable(QStringLiteral("khal"));
    if (khal.isEmpty())
        return std::nullopt;
    const QString config = home.configDir() + QStringLiteral("/khal/config");
    if (!writeTestFileMakingFolders(config, "[calendars]\n[[listed]]\npath = " + calendarFolder.toUtf8()
                                                + "\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
                                                  "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\n"
                                                  "longdatetimeformat = %Y-%m-%d %H:%M\n"))
        return KhalListing{{}, QStringLiteral("cannot write ") + config, false};
    QProcess list;
    list.setProcessEnvironment(programEnvironment(home));
    list.start(khal, {QStringLiteral("-c"), config, QStringLiteral("list"), QStringLiteral("--format"), format, from,
                      QStringLiteral("365d")});
    KhalListing listing;
    listing.finished = list.waitForFinished(180000);
    listing.lines = QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    listing.errors = QString::fromUtf8(list.readAllStandardError());
    return listing;
}
