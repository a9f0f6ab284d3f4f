/*
 * Maps each mail-app case to its stored string, display name and three quieting steps, and picks a
 * case from the desktop's default mailto: handler. It also turns the away settings into at most
 * two dated notification requests and hands them to the notification center. reminders() only
 * builds the list; scheduleReminders() first withdraws both pending IDs and then adds what
 * reminders() returned, so calling it again replaces the earlier reminders instead of stacking
 * them.
 */
#include "away/MailApp.h"

#include "away/AwayMode.h"
#include "away/AwaySettings.h"
#include "model/Calendar.h"
#include "model/Clock.h"
#include "platform/MimeApps.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationRequest.h"

#include <QFileInfo>

// fromRaw() walks this list, so the list must hold every case for each stored value to parse back.
QList<MailApp> MailApp::all()
{
    return {apple, gmail, outlook, yahoo, spark, thunderbird, evolution, kmail, geary, other};
}

// The comparison is exact and case-sensitive. "other" parses back to other, but any unknown string
// gives nullopt rather than other.
std::optional<MailApp> MailApp::fromRaw(const QString& raw)
{
    for (const MailApp app : all()) {
        if (app.rawValue() == raw)
            return app;
    }
    return std::nullopt;
}

QString MailApp::rawValue() const
{
    // other breaks out of the switch to the final return, so every path returns a value, including
    // a value outside the enum.
    switch (m_case) {
    case apple: return QStringLiteral("apple");
    case gmail: return QStringLiteral("gmail");
    case outlook: return QStringLiteral("outlook");
    case yahoo: return QStringLiteral("yahoo");
    case spark: return QStringLiteral("spark");
    case thunderbird: return QStringLiteral("thunderbird");
    case evolution: return QStringLiteral("evolution");
    case kmail: return QStringLiteral("kmail");
    case geary: return QStringLiteral("geary");
    case other: break;
    }
    return QStringLiteral("other");
}

QString MailApp::name() const
{
    // Same pattern as rawValue(): other and any unlisted value fall through to "Another app".
    switch (m_case) {
    case apple: return QStringLiteral("Apple Mail");
    case gmail: return QStringLiteral("Gmail");
    case outlook: return QStringLiteral("Outlook");
    case yahoo: return QStringLiteral("Yahoo Mail");
    case spark: return QStringLiteral("Spark");
    case thunderbird: return QStringLiteral("Thunderbird");
    case evolution: return QStringLiteral("Evolution");
    case kmail: return QStringLiteral("KMail");
    case geary: return QStringLiteral("Geary");
    case other: break;
    }
    return QStringLiteral("Another app");
}

QStringList MailApp::steps() const
{
    // Four cases get their own steps here and apple is handled after the switch. Every other case,
    // including other, falls to the generic list built from name(); for other that is "Open
    // Another app ▸ Settings.".
    switch (m_case) {
    case thunderbird:
        return {QStringLiteral("Open Thunderbird ▸ ☰ ▸ Account Settings ▸ your work account ▸ Server Settings."),
                QStringLiteral("Uncheck “Check for new messages at startup” and “Check for new messages every … "
                               "minutes”."),
                QStringLiteral("When you're back, check them again. Quellory reminds you.")};
    case evolution:
        return {QStringLiteral("Open Evolution ▸ Edit ▸ Accounts."),
                QStringLiteral("Uncheck “Enabled” beside your work account."),
                QStringLiteral("When you're back, check it again. Quellory reminds you.")};
    case kmail:
        return {QStringLiteral("In KMail's folder list, right-click your work account."),
                QStringLiteral("Choose “Toggle Online/Offline” so it goes offline."),
                QStringLiteral("When you're back, toggle it online again. Quellory reminds you.")};
    case geary:
        return {QStringLiteral("Open Settings ▸ Online Accounts and pick your work account (one added in Geary "
                               "itself: Geary ▸ ☰ ▸ Accounts)."),
                QStringLiteral("Turn off Mail for it (in Geary's own accounts, remove it for the trip)."),
                QStringLiteral("When you're back, turn Mail back on. Quellory reminds you.")};
    default:
        break;
    }
    if (m_case == apple)
        return {QStringLiteral("Open Mail ▸ Settings ▸ Accounts."),
                QStringLiteral("Pick your work account and uncheck “Enable this account”."),
                QStringLiteral("When you're back, check it again. Quellory reminds you.")};
    return {QStringLiteral("Open ") + name() + QStringLiteral(" ▸ Settings."),
            QStringLiteral("Turn off notifications (or the account) for your work email."),
            QStringLiteral("When you're back, turn them back on. Quellory reminds you.")};
}

std::optional<MailApp> MailApp::detectDefault()
{
    // The overload below takes any MimeApps, so the lookup can run against something other than
    // the system's.
    return detectDefault(MimeApps::system());
}

std::optional<MailApp> MailApp::detectDefault(const MimeApps& mimeApps)
{
    // No mailto: handler gives nullopt. A handler that matches no known client still gives other.
    const std::optional<QString> desktopID = mimeApps.defaultApplication(QStringLiteral("x-scheme-handler/mailto"));
    if (!desktopID)
        return std::nullopt;
    // The desktop file ID is this desktop's name of the application's file.
    return fromApplicationName(QFileInfo(*desktopID).completeBaseName());
}

MailApp MailApp::fromApplicationName(const QString& name)
{
    // Lowercasing makes every check case-insensitive. Only the exact "mail" maps to apple, so
    // "mail2" does not. After that the first substring that matches wins: "org.kde.kmail2" becomes
    // "org.kde.kmail2" and hits kmail. An empty or unmatched name gives other.
    const QString lower = name.toLower();
    if (lower == QLatin1String("mail"))
        return apple;
    // Desktop file IDs name them in several ways: thunderbird, org.mozilla.Thunderbird,
    // org.gnome.Evolution, org.kde.kmail2, org.gnome.Geary.
    if (lower.contains(QLatin1String("thunderbird")))
        return thunderbird;
    if (lower.contains(QLatin1String("evolution")))
        return evolution;
    if (lower.contains(QLatin1String("kmail")))
        return kmail;
    if (lower.contains(QLatin1String("geary")))
        return geary;
    if (lower.contains(QLatin1String("outlook")))
        return outlook;
    if (lower.contains(QLatin1String("spark")))
        return spark;
    // Gmail has no application of its own: a browser that handles mailto: links means Gmail in it.
    if (lower.contains(QLatin1String("gmail")) || lower.contains(QLatin1String("chrome")))
        return gmail;
    return other;
}

QList<NotificationRequest> MailApp::reminders(const AwaySettings& settings, const QDateTime& now,
                                              const Calendar& calendar)
{
    // A stored value that doesn't parse yields no app, which, like Away Mode being off, gives an
    // empty list.
    const std::optional<MailApp> app = settings.workMailRaw ? fromRaw(*settings.workMailRaw) : std::nullopt;
    if (!settings.enabled || !app)
        return {};
    // 08:00 of the trip's days in the zone the user is in now.
    const auto morningOf = [&calendar](const QDate& day, const QDateTime& fallback) {
        // An invalid day, or a calendar that can't build 08:00 on it, falls back to the raw start
        // or end moment from the settings.
        if (!day.isValid())
            return fallback;
        return calendar.dateTime(day.year(), day.month(), day.day(), reminderHour, 0).value_or(fallback);
    };
    const QDateTime startMoment = morningOf(settings.firstDay(calendar), settings.start);
    const QDateTime endMoment = morningOf(settings.lastDay(calendar), settings.end);

    // The date is stored as separate fields, and a component the calendar doesn't give becomes 0.
    // The body names the app by name() and userInfo carries its rawValue().
    const auto request = [&](const QString& identifier, const QDateTime& at, const QString& title, const QString& body) {
        NotificationRequest made;
        made.identifier = identifier;
        made.title = title;
        made.body = body;
        made.userInfo.insert(QStringLiteral("mailApp"), app->rawValue());
        const DateComponents day = calendar.components(at);
        made.year = day.year.value_or(0);
        made.month = day.month.value_or(0);
        made.day = day.day.value_or(0);
        made.hour = calendar.hour(at);
        made.minute = calendar.minute(at);
        return made;
    };

    QList<NotificationRequest> made;
    // A trip that has already begun still gets the reminder, a minute from now.
    const std::optional<QDateTime> startAt =
        startMoment > now ? std::optional(startMoment) : endMoment > now ? std::optional(now.addSecs(60)) : std::nullopt;
    // Example: if the first day's 08:00 is tomorrow, the reminder fires then. If it has passed but
    // the last day's 08:00 is three days away, it fires at now plus 60 seconds. If both have
    // passed, no start reminder is made.
    if (startAt)
        made.append(request(startReminderID, *startAt, QStringLiteral("Quiet your work email"),
                            QStringLiteral("Your trip starts today. Turn off work email notifications in ") + app->name()
                                + u'.'));
    // The end reminder exists only while the last day's 08:00 is still ahead, so from that moment
    // on the list is empty.
    if (endMoment > now)
        made.append(request(endReminderID, endMoment, QStringLiteral("Welcome back"),
                            QStringLiteral("Turn your work email notifications in ") + app->name()
                                + QStringLiteral(" back on.")));
    return made;
}

void MailApp::scheduleReminders(const AwaySettings& settings, const QDateTime& now, const Calendar& calendar,
                                NotificationCenter& center)
{
    // Both IDs are removed even when reminders() returns nothing, so turning Away Mode off or
    // clearing the app cancels the old reminders.
    center.removePending({startReminderID, endReminderID});
    for (const NotificationRequest& request : reminders(settings, now, calendar))
        center.add(request);
}

void MailApp::scheduleReminders()
{
    // This reads the shared Away Mode settings, the system clock, the current calendar and the
    // shared notification center at the moment of the call.
    scheduleReminders(AwayMode::shared().settings(), Clock::system().now(), Calendar::current(),
                      NotificationCenter::shared());
}
