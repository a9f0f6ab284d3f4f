// Counts and times as the screens write them, in English, German and the C/POSIX locale.

#include "model/Calendar.h"
#include "ui-kit/LocaleText.h"

#include <gtest/gtest.h>

namespace {

// Three locales whose differences show in the output: a 12-hour clock with comma grouping, a
// 24-hour clock with dot grouping, and the C locale.
const QLocale us(QLocale::English, QLocale::UnitedStates);
const QLocale germany(QLocale::German, QLocale::Germany);
const QLocale posix = QLocale::c();

TEST(LocaleTextTest, CountsTakeTheLanguagesPluralAndTheLocalesGrouping)
{
    struct Case {
        qint64 value;
        QLocale locale;
        const char* expected;
    };
    // The word follows the value: 1 takes the singular, and 0 and 2 take the plural. Grouping
    // follows the locale, giving 10,000 for US and C and 10.000 for Germany, while the word stays
    // English.
    const Case cases[] = {
        {0, us, "0 friends"},     {1, us, "1 friend"},         {2, us, "2 friends"},
        {10000, us, "10,000 friends"}, {10000, germany, "10.000 friends"}, {1, posix, "1 friend"},
        {10000, posix, "10,000 friends"},
    };
    for (const Case& c : cases) {
        // Both forms are passed in; count chooses between them and formats the number.
        EXPECT_EQ(LocaleText::count(c.value, "friend", "friends", c.locale), c.expected)
            << c.value << " in " << c.locale.name().toStdString();
    }
}

TEST(LocaleTextTest, TimesHaveNoSecondsAndReadWellWithoutALocale)
{
    // The 59 seconds mean any seconds in the output would show as 59; using UTC for both the time
    // and the calendar keeps the hour from shifting.
    const QDateTime evening(QDate(2026, 3, 14), QTime(19, 6, 59), QTimeZone::utc());
    const QString inUS = LocaleText::time(evening, Calendar(QTimeZone::utc(), us));
    EXPECT_TRUE(inUS.startsWith("7:06")) << inUS.toStdString();
    EXPECT_TRUE(inUS.endsWith("PM")) << inUS.toStdString();
    EXPECT_EQ(LocaleText::time(evening, Calendar(QTimeZone::utc(), germany)), "19:06");
    const QString inPosix = LocaleText::time(evening, Calendar(QTimeZone::utc(), posix));
    EXPECT_FALSE(inPosix.contains("59")) << inPosix.toStdString();

    // The format for typing a time must have minutes and no seconds in every locale, with AP for
    // the 12-hour US clock and HH:mm for German.
    for (const QLocale& locale : {us, germany, posix}) {
        const QString format = LocaleText::timeFieldFormat(locale);
        EXPECT_FALSE(format.contains(u's')) << format.toStdString();
        EXPECT_TRUE(format.contains("mm")) << format.toStdString();
    }
    EXPECT_TRUE(LocaleText::timeFieldFormat(us).contains("AP"));
    EXPECT_EQ(LocaleText::timeFieldFormat(germany), "HH:mm");
}

// The texts are English: a German system gets English words in its dates and keeps its own clock and order.
TEST(LocaleTextTest, DatesInTheTextsAreInTheTextsLanguageWithTheSystemsRegion)
{
    struct Case {
        QLocale system;
        const char* day; // 14 March 2026 with the skeleton "MMMd"
        const char* time; // how 19:06 begins
    };
    const Case cases[] = {
        {us, "Mar 14", "7:06"},
        {germany, "14 Mar", "19:06"},
        // English has no data for France: US English, as without a locale.
        {QLocale(QLocale::French, QLocale::France), "Mar 14", "7:06"},
        {posix, "Mar 14", "7:06"},
    };
    const QDateTime evening(QDate(2026, 3, 14), QTime(19, 6, 59), QTimeZone::utc());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system.name().toStdString());
        // ofTheTexts keeps the language English for every system locale, while the region decides
        // the order and the clock.
        const QLocale texts = LocaleText::ofTheTexts(c.system);
        EXPECT_EQ(texts.language(), QLocale::English);
        const Calendar calendar(QTimeZone::utc(), texts);
        // "MMMd" is a skeleton, so the calendar orders day and month for the region: "14 Mar" for
        // Germany and "Mar 14" for the others.
        EXPECT_EQ(calendar.formatted(evening, QStringLiteral("MMMd")), QString::fromUtf8(c.day));
        // Only the start is compared, since the US form carries more text after 7:06.
        EXPECT_TRUE(LocaleText::time(evening, calendar).startsWith(QString::fromUtf8(c.time)))
            << LocaleText::time(evening, calendar).toStdString();
    }
}

} // namespace
