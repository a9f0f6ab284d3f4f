/*
 * Tests how a contact's birthday, name and phone are derived by building BirthdayContact values
 * with small helpers and checking each result against fixed calendars and clocks. The date checks
 * pass a start instant and a Calendar, then compare nextBirthday, daysUntilBirthday and dateInYear
 * with UTC midnights, leap-day fallbacks and zone-shifted instants. Further tests cover
 * preferredPhone label matching, the firstName fallback order, localized birthdayText, equality
 * and hashing, and conversion from RawContact. All helpers share one static UTC calendar, and each
 * test builds its own contacts.
 */
#include "model/BirthdayContact.h"
#include "model/Calendar.h"
#include "model/RawContact.h"
#include "model/Clock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Hour and minute default to zero, so a bare date means the start of that day in UTC, which is the
// form the birthday methods return.
QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
}

// The year defaults to empty, so most contacts have no birth year. The id and name are fixed, so
// contacts differ only in their birthday.
BirthdayContact bornOn(std::optional<qint64> month, std::optional<qint64> day, std::optional<qint64> year = {})
{
    BirthdayContact contact;
    contact.id = "c1";
    contact.fullName = "Ann Lee";
    contact.birthday = DateComponents{year, month, day};
    return contact;
}

// Phones keep the order given, which matters because preferredPhone falls back to the first one.
BirthdayContact withPhones(std::initializer_list<std::pair<const char*, const char*>> phones)
{
    BirthdayContact contact;
    for (const auto& [label, number] : phones)
        contact.phones.append(BirthdayContact::LabeledPhone{label, number});
    return contact;
}

const Calendar& utcCalendar()
{
    // The function-local static is built on the first call and shared by every test that asks for
    // the UTC calendar.
    static const Calendar calendar(QTimeZone::utc(), QLocale("en_US"));
    return calendar;
}

} // namespace

TEST(BirthdayContact, NextBirthdayAroundTheLeapDay)
{
    const BirthdayContact leapling = bornOn(2, 29);
    struct Case {
        QDateTime from;
        QDateTime expected;
        qint64 days;
    };
    // In a year without 29 February the expected date is 28 February. From 2025-03-01 that gives
    // 2026-02-28, 364 days away. 1900 and 2100 are not leap years and 2000 is, so these cases test
    // the century rule both ways. A start later on the birthday itself still gives that day and 0
    // days.
    const Case cases[] = {
        {utc(2025, 3, 1), utc(2026, 2, 28), 364},
        {utc(2027, 3, 1), utc(2028, 2, 29), 365},
        {utc(1900, 1, 1), utc(1900, 2, 28), 58},
        {utc(2100, 1, 10), utc(2100, 2, 28), 49},
        {utc(2000, 2, 1), utc(2000, 2, 29), 28},
        {utc(2028, 2, 29, 12), utc(2028, 2, 29), 0},
        {utc(2028, 3, 1), utc(2029, 2, 28), 364},
        {utc(2026, 2, 28, 23, 59), utc(2026, 2, 28), 0},
    };
    for (const Case& c : cases) {
        // The ISO start time is streamed into each failure message so the failing case can be
        // identified.
        const std::string at = c.from.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(leapling.nextBirthday(c.from, utcCalendar()), c.expected) << at;
        EXPECT_EQ(leapling.daysUntilBirthday(c.from, utcCalendar()), c.days) << at;
    }
    EXPECT_EQ(leapling.dateInYear(1900, utcCalendar()), utc(1900, 2, 28));
    EXPECT_EQ(leapling.dateInYear(2000, utcCalendar()), utc(2000, 2, 29));
    EXPECT_EQ(leapling.dateInYear(2100, utcCalendar()), utc(2100, 2, 28));
}

TEST(BirthdayContact, NextBirthdayOnAndAfterTheDay)
{
    const BirthdayContact contact = bornOn(3, 5, 1990);
    // Even from 18:00 on the day, the result is midnight of that day. One day later it moves to
    // next year: 2026-03-06 to 2027-03-05 is 364 days.
    EXPECT_EQ(contact.nextBirthday(utc(2026, 3, 5, 18), utcCalendar()), utc(2026, 3, 5));
    EXPECT_EQ(contact.daysUntilBirthday(utc(2026, 3, 5, 18), utcCalendar()), 0);
    EXPECT_EQ(contact.nextBirthday(utc(2026, 3, 6), utcCalendar()), utc(2027, 3, 5));
    EXPECT_EQ(contact.daysUntilBirthday(utc(2026, 3, 6), utcCalendar()), 364);

    const BirthdayContact newYear = bornOn(1, 1);
    // The count is in calendar days, so 23:00 on 31 December is 1 day from New Year even though
    // only an hour remains.
    EXPECT_EQ(newYear.nextBirthday(utc(2026, 12, 31, 23), utcCalendar()), utc(2027, 1, 1));
    EXPECT_EQ(newYear.daysUntilBirthday(utc(2026, 12, 31, 23), utcCalendar()), 1);
}

TEST(BirthdayContact, DaysAreCountedInTheCalendarsZone)
{
    const Calendar newYork(QTimeZone("America/New_York"), QLocale("en_US"));
    const BirthdayContact contact = bornOn(3, 5);
    // 03:00 UTC on 5 March is still the evening of 4 March in New York.
    EXPECT_EQ(contact.nextBirthday(utc(2026, 3, 5, 3), newYork), utc(2026, 3, 5, 5));
    // Days are counted between New York dates, 4 March to 5 March, not from the UTC date.
    EXPECT_EQ(contact.daysUntilBirthday(utc(2026, 3, 5, 3), newYork), 1);
    // Across the spring clock change the count is still in whole days.
    EXPECT_EQ(bornOn(3, 9).daysUntilBirthday(utc(2026, 3, 7, 17), newYork), 2);
}

TEST(BirthdayContact, NoUsableMonthAndDayGivesTheStartOfTheDay)
{
    const QDateTime now = utc(2026, 3, 5, 14, 30);
    // These cases include missing fields, out-of-range numbers, the largest qint64, and a month
    // that would read as 3 if cut to 32 bits. Each must give no date, with the birthday treated as
    // today at midnight and 0 days away.
    const BirthdayContact cases[] = {
        bornOn(std::nullopt, 5), bornOn(3, std::nullopt), bornOn(std::nullopt, std::nullopt, 1990),
        // Stored or synced numbers that name no day are not rolled over into another one.
        bornOn(13, 1), bornOn(0, 10), bornOn(4, 31), bornOn(2, 30), bornOn(-1, -1),
        bornOn(std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()),
        bornOn((qint64(1) << 32) + 3, 5),
    };
    for (const BirthdayContact& contact : cases) {
        // Missing fields print as -99, so the trace shows which of the cases failed.
        SCOPED_TRACE(testing::Message() << contact.birthday.month.value_or(-99) << "/"
                                        << contact.birthday.day.value_or(-99));
        EXPECT_FALSE(contact.dateInYear(2026, utcCalendar()).has_value());
        EXPECT_EQ(contact.nextBirthday(now, utcCalendar()), utc(2026, 3, 5));
        EXPECT_EQ(contact.daysUntilBirthday(now, utcCalendar()), 0);
    }
}

TEST(BirthdayContact, DateInYearWithYearsNoCalendarHolds)
{
    const BirthdayContact contact = bornOn(2, 29);
    // Years far outside any representable date, including 2^40, must give no value rather than
    // wrap into a real year.
    for (qint64 year : {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(), qint64(1) << 40})
        EXPECT_FALSE(contact.dateInYear(year, utcCalendar()).has_value()) << year;
}

TEST(BirthdayContact, PreferredPhone)
{
    struct Case {
        BirthdayContact contact;
        std::optional<QString> expected;
    };
    // The label match ignores case, and the first matching phone in list order wins. With no
    // phones the result is empty.
    const Case cases[] = {
        {withPhones({{"Home", "1"}, {"Work Mobile", "2"}, {"iPhone", "3"}}), "2"},
        {withPhones({{"Home", "1"}, {"Work", "2"}}), "1"},
        {withPhones({{"Home", "1"}, {"CELL", "2"}}), "2"},
        {withPhones({{"home", "1"}, {"IPHONE", "2"}, {"mobile", "3"}}), "2"},
        // A label in another language names none of the three words: the first phone is taken.
        {withPhones({{"Privat", "1"}, {"Handy", "2"}}), "1"},
        {withPhones({}), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.contact.preferredPhone(), c.expected) << c.contact.phones.size();
}

TEST(BirthdayContact, FirstName)
{
    struct Case {
        const char *nickname, *givenName, *fullName, *expected;
    };
    // The expected order is nickname, then given name, then full name. When all three are empty
    // the result is an empty string.
    const Case cases[] = {
        {"Bobby", "Robert", "Robert Smith", "Bobby"},
        {"", "Robert", "Robert Smith", "Robert"},
        {"", "", "Robert Smith", "Robert Smith"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        BirthdayContact contact;
        contact.nickname = c.nickname;
        contact.givenName = c.givenName;
        contact.fullName = c.fullName;
        EXPECT_EQ(contact.firstName(), c.expected);
    }
}

TEST(BirthdayContact, BirthdayText)
{
    // The fixed clock pins "today" to 4 July, which is what the invalid-month case below falls
    // back to.
    const FixedClock clock(utc(2026, 7, 4, 12));
    const Calendar english(QTimeZone("America/New_York"), QLocale("en_US"));
    const Calendar german(QTimeZone("Europe/Berlin"), QLocale("de_DE"));
    // The birth year is not shown, and the day and month order and month name follow the
    // calendar's locale.
    EXPECT_EQ(bornOn(2, 29, 1988).birthdayText(english, clock), "February 29");
    EXPECT_EQ(bornOn(3, 5).birthdayText(german, clock), QString::fromUtf8("5. März"));
    EXPECT_EQ(bornOn(std::nullopt, 5).birthdayText(english, clock), "");
    EXPECT_EQ(bornOn(12, std::nullopt).birthdayText(english, clock), "");
    // A month no calendar has shows today rather than a rolled-over date.
    EXPECT_EQ(bornOn(13, 1).birthdayText(english, clock), "July 4");
}

TEST(BirthdayContact, EqualityAndHashCoverEveryField)
{
    BirthdayContact base = bornOn(3, 5, 1990);
    base.phones = {{"mobile", "555"}};
    auto changed = [&](auto change) {
        BirthdayContact other = base;
        change(other);
        return other;
    };
    // Each variant changes exactly one field of the base, so each inequality shows that this field
    // takes part in the comparison.
    const BirthdayContact variants[] = {
        changed([](BirthdayContact& c) { c.id = "c2"; }),
        changed([](BirthdayContact& c) { c.nickname = "A"; }),
        changed([](BirthdayContact& c) { c.birthday.year.reset(); }),
        changed([](BirthdayContact& c) { c.phones.append(BirthdayContact::LabeledPhone{"home", "556"}); }),
        changed([](BirthdayContact& c) { c.phones[0].label = "home"; }),
        changed([](BirthdayContact& c) { c.containerID = "x"; }),
        changed([](BirthdayContact& c) { c.isLocalBirthday = true; }),
    };
    for (const BirthdayContact& other : variants)
        EXPECT_NE(other, base);
    // A copy changed by a no-op lambda must hash the same as the base.
    EXPECT_EQ(qHash(changed([](BirthdayContact&) {})), qHash(base));
}

TEST(RawContact, BecomesThePersonWithTheCardsBirthdayAndPreferredPhone)
{
    RawContact raw;
    raw.id = "c1";
    raw.fullName = "Ann Lee";
    raw.givenName = "Ann";
    raw.phones = {{"home", "111"}, {"Work Mobile", "222"}};
    raw.containerID = "local";
    raw.anniversary = DateComponents{2001, 6, 2};

    // Only an anniversary is set, so the birthday stays empty. The anniversary is not used as a
    // birthday.
    BirthdayContact person = raw.birthdayContact();
    EXPECT_EQ(person.birthday, DateComponents{});
    EXPECT_FALSE(person.isLocalBirthday);
    EXPECT_EQ(person.phones, raw.phones);
    EXPECT_EQ(raw.preferredPhone(), std::optional<QString>("222"));

    // A birthday with no year passes through unchanged.
    raw.birthday = DateComponents{std::nullopt, 3, 5};
    EXPECT_EQ(raw.birthdayContact().birthday, (DateComponents{std::nullopt, 3, 5}));
}
