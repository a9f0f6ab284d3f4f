/*
 * Turns the store's contacts, settings and send records into a flat list of menu items for the
 * tray menu to draw. build walks the contacts once, splitting them into today's birthdays and at
 * most comingUpLimit later ones, then appends the fixed switch and command items. status and
 * shortMonthDay format each person's line. status checks sent before enabled before working out a
 * send time. shortMonthDay asks ICU for the locale's abbreviated month and day and falls back to
 * the calendar's own text when ICU fails. Nothing is cached; each call reads the store afresh.
 */
#include "app/MenuBarModel.h"
#include "ui-kit/LocaleText.h"

#include "model/Calendar.h"
#include "model/Clock.h"
#include "store/AppStore.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

QList<MenuBarModel::Item> MenuBarModel::build(const AppStore& store)
{
    using Kind = Item::Kind;
    const QDateTime now = store.now();
    const Calendar calendar = store.calendar();

    QList<BirthdayContact> today;
    QList<BirthdayContact> comingUp;
    for (const BirthdayContact& person : store.contacts()) {
        // A birthday that cannot be placed gives a day count of 0, so it shows under today.
        const qint64 days = person.daysUntilBirthday(now, calendar);
        // Coming up keeps the first comingUpLimit future birthdays in the order store.contacts()
        // yields them. With a limit of 5 and seven future birthdays, the last two are dropped;
        // today's list has no limit.
        if (days <= 0)
            today.append(person);
        else if (comingUp.size() < comingUpLimit)
            comingUp.append(person);
    }

    QList<Item> items;
    // An empty today gets one plain line instead of a header, and the separator below is appended
    // either way.
    if (today.isEmpty()) {
        items.append({Kind::line, QStringLiteral("No birthdays today")});
    } else {
        items.append({Kind::header, QStringLiteral("Today")});
        for (const BirthdayContact& person : std::as_const(today))
            items.append({Kind::line, QStringLiteral("🎂 ") + person.fullName + QStringLiteral(" — ") +
                                          status(store, person, now)});
    }
    items.append({Kind::separator, {}});

    // The coming-up header and its separator appear only when there is at least one future
    // birthday, so the menu never shows an empty section.
    if (!comingUp.isEmpty()) {
        items.append({Kind::header, QStringLiteral("Coming up")});
        for (const BirthdayContact& person : std::as_const(comingUp))
            items.append({Kind::line, person.fullName + QStringLiteral(" — ") +
                                          shortMonthDay(person.nextBirthday(now, calendar), calendar)});
        items.append({Kind::separator, {}});
    }

    // The switch carries the stored sendingEnabled as its checked state; the view turns toggles
    // back into settings writes.
    items.append({Kind::sendingSwitch, QStringLiteral("Send texts automatically"), store.settings().sendingEnabled});
    items.append({Kind::openWindow, QStringLiteral("Open Quellory")});
    items.append({Kind::separator, {}});
    items.append({Kind::quit, QStringLiteral("Quit Quellory")});
    return items;
}

QString MenuBarModel::status(const AppStore& store, const BirthdayContact& person, const QDateTime& now)
{
    // Order matters: a person already sent today reads as sent even if they have since been turned
    // off.
    if (store.wasSent(person, now))
        return QStringLiteral("sent ✓");
    if (!store.isEnabled(person))
        return QStringLiteral("off");
    // A per-person custom time wins over the default one, and it is resolved against a clock fixed
    // at the given now.
    const SendTime time = store.override(person).customTime.value_or(store.settings().defaultTime);
    const FixedClock clock(now);
    const Calendar calendar = store.calendar();
    return shortTime(time.date(clock, calendar), calendar);
}

QString MenuBarModel::shortMonthDay(const QDateTime& date, const Calendar& calendar)
{
    const DateComponents day = calendar.components(date);
    // A date the calendar cannot split into a month and day gives an empty string, not the
    // fallback text.
    if (!day.month || !day.day)
        return {};
    const icu::Locale locale(Calendar::icuLocaleId(calendar.locale()).constData());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    // Any ICU failure, here or when building the formatter below, falls back to the calendar's own
    // month-day text.
    if (U_FAILURE(status) || !generator)
        return calendar.monthDayText(*day.month, *day.day);
    // MMMd is a skeleton that the generator turns into the locale's own order and punctuation, so
    // "Jun 1" in one locale may be "1 Jun" in another.
    const icu::UnicodeString pattern = generator->getBestPattern(UNICODE_STRING_SIMPLE("MMMd"), status);
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status))
        return calendar.monthDayText(*day.month, *day.day);
    // The day is already taken in the user's zone: format it as that day at noon in UTC, in a leap year so
    // 29 February exists.
    format.adoptTimeZone(icu::TimeZone::createTimeZone(UNICODE_STRING_SIMPLE("UTC")));
    // 2000 is a leap year, so month 2 day 29 is valid; for example, month 6 day 1 becomes
    // 2000-06-01 12:00 UTC. A pair no year has still fails isValid and falls back.
    const QDateTime noon(QDate(2000, int(*day.month), int(*day.day)), QTime(12, 0), QTimeZone::utc());
    if (!noon.isValid())
        return calendar.monthDayText(*day.month, *day.day);
    icu::UnicodeString text;
    format.format(UDate(noon.toMSecsSinceEpoch()), text);
    // UnicodeString holds UTF-16 code units, which map one to one onto QChar, so the buffer is
    // copied by its length and needs no terminator.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString MenuBarModel::shortTime(const QDateTime& date, const Calendar& calendar)
{
    return LocaleText::time(date, calendar);
}
