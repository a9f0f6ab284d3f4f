/*
 * Works out which birthday heads-up reminders are due now and claims each one in the shared
 * key-value store, so only the computer that wins a claim shows that reminder. claimDue filters
 * the contacts, builds a request for each survivor through request, and collects a key for each
 * one through claimKey. It then claims all keys in one asynchronous call and keeps only the
 * requests whose claims were won.
 */
#include "sending/HeadsUpReminder.h"

#include "model/BirthdayContact.h"
#include "model/DayKey.h"
#include "model/PhoneNumber.h"
#include "platform/KeyValueStore.h"
#include "store/AppStore.h"

QString HeadsUpReminder::claimKey(const QString& phone, const QString& birthdayDayKey)
{
    // Only the number's last ten digits go in, so two spellings of one number share a key, e.g.
    // keyPrefix + lastTen + "." + the day key.
    return QString::fromLatin1(keyPrefix) + PhoneNumber::lastTen(phone) + QLatin1Char('.') + birthdayDayKey;
}

NotificationRequest HeadsUpReminder::request(const AppStore& store, const BirthdayContact& person, qint64 days,
                                             const QDateTime& birthday, const QDateTime& now)
{
    const Calendar calendar = store.calendar();
    NotificationRequest request;
    // Built from the contact id and the birthday's day key, so the same person and birthday always
    // get the same identifier.
    request.identifier = QStringLiteral("quellory.headsup.") + person.id + QLatin1Char('.') + dayKey(birthday, calendar);
    request.title = person.fullName + QStringLiteral("'s birthday is ")
                    + (days == 1 ? QStringLiteral("tomorrow") : QStringLiteral("in %1 days").arg(days));
    const QString note = store.override(person).note.value_or(QString()).trimmed();
    // A note of only whitespace counts as empty after trimming.
    request.body = note.isEmpty()
                       ? QStringLiteral("No gift ideas yet: add some on their page in Quellory.")
                       : QStringLiteral("Gift ideas: ") + note;
    request.userInfo.insert(QStringLiteral("contactID"), person.id);
    const DateComponents at = calendar.components(now);
    // The reminder is dated at now; a date component the calendar leaves out becomes 0.
    request.year = at.year.value_or(0);
    request.month = at.month.value_or(0);
    request.day = at.day.value_or(0);
    request.hour = calendar.hour(now);
    request.minute = calendar.minute(now);
    return request;
}

QFuture<QList<NotificationRequest>> HeadsUpReminder::claimDue(const AppStore& store, KeyValueStore& kvs,
                                                            const QDateTime& now)
{
    const AppSettings& settings = store.settings();
    const qint64 days = settings.headsUpDays.value_or(0);
    // A missing headsUpDays becomes 0, which turns reminders off.
    if (days <= 0 || !settings.sendingEnabled)
        return QtFuture::makeReadyFuture(QList<NotificationRequest>());
    const Calendar calendar = store.calendar();
    const QDateTime today = calendar.startOfDay(now);

    // Written now, while the store is at hand; shown only for the claims this computer wins.
    QList<NotificationRequest> due;
    QStringList keys;
    // The month of the day the reminders are for rules out nearly everyone cheaply (a 29 February birthday
    // is kept on 28 February in other years, so February stays in).
    const std::optional<qint64> month = calendar.components(today.addDays(days)).month;
    for (const BirthdayContact& person : store.contacts()) {
        if (!person.birthday.month || (person.birthday.month != month && *person.birthday.month != 2))
            continue;
        if (person.daysUntilBirthday(now, calendar) != days)
            continue;
        // Only people who will be texted: the reminder is of their text.
        const std::optional<QString> phone = store.phone(person);
        if (!phone || !store.isEnabled(person))
            continue;
        const SendTime time = store.override(person).customTime.value_or(settings.defaultTime);
        const std::optional<QDateTime> sendAt = calendar.timeOnDay(today, time.hour, time.minute);
        // A send time that can't be placed today skips the person, as does one still ahead.
        if (!sendAt || now < *sendAt)
            continue;
        const QDateTime birthday = person.nextBirthday(now, calendar);
        const QString key = claimKey(*phone, dayKey(birthday, calendar));
        // keys also catches two contacts with the same number and birthday within this one pass.
        if (kvs.contains(key) || keys.contains(key))
            continue;
        due.append(request(store, person, days, birthday, now));
        keys.append(key);
    }
    if (due.isEmpty())
        return QtFuture::makeReadyFuture(QList<NotificationRequest>());
    // Every key is claimed with now in seconds since the epoch as its value.
    return kvs.claimIfAbsentAsync(keys, KeyValueStore::Value(double(now.toMSecsSinceEpoch()) / 1000.0))
        .then([due](const QList<KeyValueStore::Claim>& claims) {
            QList<NotificationRequest> requests;
            for (qsizetype i = 0; i < due.size(); ++i) {
                // claims line up with keys and due by index, since both lists were appended
                // together.
                if (claims.at(i) == KeyValueStore::Claim::claimed)
                    requests.append(due.at(i));
            }
            return requests;
        });
}
