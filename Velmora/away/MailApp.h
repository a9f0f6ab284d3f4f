#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class Calendar;
class MimeApps;
class NotificationCenter;
struct AwaySettings;
struct NotificationRequest;

// The mail application that holds the user's work account, chosen on the work e-mail card and kept in
// AwaySettings.workMailRaw; Away Mode reminds the user to quiet it on the morning of the first away day and
// to turn it back on on the morning of the last.
class MailApp {
public:
    // The desktop mail clients of this computer come before "Another app".
    enum Case { apple, gmail, outlook, yahoo, spark, thunderbird, evolution, kmail, geary, other };

    static inline const QString startReminderID = QStringLiteral("quellory.mail.start");
    static inline const QString endReminderID = QStringLiteral("quellory.mail.end");
    // The reminders' hour on the first and the last away day.
    static constexpr int reminderHour = 8;

    constexpr MailApp(Case value) : m_case(value) {}

    // Every case, in order.
    static QList<MailApp> all();
    // Exact raw values only.
    static std::optional<MailApp> fromRaw(const QString& raw);

    Case value() const { return m_case; }
    QString rawValue() const;
    // The name shown and used in the steps and reminders.
    QString name() const;
    // The three steps that quiet the account.
    QStringList steps() const;

    // The case of the application the desktop opens mailto: links with; none without a handler.
    static std::optional<MailApp> detectDefault();
    static std::optional<MailApp> detectDefault(const MimeApps& mimeApps);
    // The case for an application's file name without extension ("mail" is the system's own mail app).
    static MailApp fromApplicationName(const QString& name);

    // The reminders the settings ask for at that moment: the start one at 08:00 on the first day (a minute
    // from now when the trip has begun but not ended), the end one at 08:00 on the last day; none while
    // Away Mode is off or no mail application is chosen.
    static QList<NotificationRequest> reminders(const AwaySettings& settings, const QDateTime& now,
                                                const Calendar& calendar);
    // Replaces both pending reminders with those of the settings.
    static void scheduleReminders(const AwaySettings& settings, const QDateTime& now, const Calendar& calendar,
                                  NotificationCenter& center);
    // The same for the app's Away Mode, now, in the current calendar.
    static void scheduleReminders();

    friend bool operator==(MailApp, MailApp) = default;

private:
    Case m_case;
};
