#pragma once

#include "model/BirthdayContact.h"
#include "model/NameSearch.h"
#include "model/Calendar.h"
#include "model/Holiday.h"
#include "model/RawContact.h"
#include "screens/birthdays/StatusText.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class AppStore;
class HolidaySettingsSource;
struct AppSettings;

// Everything the birthday list shows, worked out from the store without widgets: the status banner, today's
// holiday cards, the today and up-next cards, the missing-birthdays row, the month groups and the search.
// Rows of the month groups are formatted on demand (row()), so a list of thousands costs only what is seen.
class BirthdayListPresenter {
public:
    using Tone = StatusText::Tone;
    using Status = StatusText;

    struct HolidayCard {
        QString holidayID;
        QString emoji;
        QString title;
        QString subtitle;
        Tone subtitleTone = Tone::secondary;
        friend bool operator==(const HolidayCard&, const HolidayCard&) = default;
    };

    struct TodayCard {
        QString contactID;
        QString name;
        QString line;    // "Turns 36 today 🎉"
        QString message; // the text as it goes out
        Status status;
        friend bool operator==(const TodayCard&, const TodayCard&) = default;
    };

    struct UpNext {
        QString contactID;
        QString name;
        QString dateLine;  // "Turns 36 · Tuesday, Mar 14"
        QString countdown; // "Tomorrow", "In 12 days"
        Status chip;       // the send time, or "Text off"
        friend bool operator==(const UpNext&, const UpNext&) = default;
    };

    struct Row {
        QString contactID;
        QString name;
        QString dateLine; // "Tue, Mar 14 · turns 36"
        qint64 days = 0;
        std::optional<Status> marker; // symbol and tone only
        friend bool operator==(const Row&, const Row&) = default;
    };

    struct Month {
        QString title;      // "March", "January 2027"
        QList<int> people;  // positions in Content::contacts
        friend bool operator==(const Month&, const Month&) = default;
    };

    struct Content {
        QDateTime now;
        QList<BirthdayContact> contacts; // the store's list when built; months point into it
        Status banner;
        bool bannerOpensPrivacy = false; // sending is blocked: the banner leads to where it is allowed
        QList<HolidayCard> holidays;
        bool isEmpty = false;            // nobody has a birthday: the empty state instead of items below
        bool offersAddBirthdays = false; // the empty state's "Add birthdays" button
        QList<TodayCard> today;
        std::optional<UpNext> upNext;
        std::optional<QString> missingLine; // "3 contacts don't have one yet"
        QList<Month> months;
        std::optional<QString> noMatch;     // the "No match" message
    };

    struct Dependencies {
        // The stored holiday settings (a holiday never stored is off); none: no holiday cards.
        std::function<const HolidaySettingsSource*()> holidaySettings;
        // Who is to get the holiday's texts among the store's contacts (not used for the anniversary).
        std::function<QList<RawContact>(const Holiday&)> holidayRecipients;
        // Whether a phone carries the texts; none: as if one does.
        std::function<bool()> phoneChosen;
    };

    BirthdayListPresenter(const AppStore& store, Dependencies dependencies);

    // The whole screen for the search text, at the store's now.
    Content build(const QString& search) const;
    // One row of a month group.
    Row row(const Content& content, int position) const;

    // phoneChosen: a phone carries the texts; without one they stay on this computer.
    static Status banner(const AppSettings& settings, bool phoneChosen = true);
    // The banner with what the send passes found out: sending refused on this computer, or another
    // computer sending the same texts.
    static Status banner(const AppStore& store, bool phoneChosen = true);
    // This computer sends, and may not: the texts wait until it is allowed.
    static bool sendingBlockedHere(const AppStore& store);
    static QString twoComputersText();
    // Whether the full name contains the search, by the rule of every people search (NameSearch).
    bool matches(const QString& fullName, const QString& search) const;

private:
    struct Next {
        QDateTime date;
        qint64 days = 0;
        qint64 year = 0;
        qint64 month = 0;
    };
    // Next birthdays depend only on month and day: worked out once per day of the year per build.
    class NextBirthdays;

    QList<HolidayCard> holidayCards(const QDateTime& now, const Calendar& calendar) const;
    HolidayCard holidayCard(const Holiday& holiday, const QList<RawContact>& recipients,
                            const QDateTime& now) const;
    TodayCard todayCard(const BirthdayContact& person, const QDateTime& now, const Calendar& calendar) const;
    Status todayStatus(const BirthdayContact& person, const QString& message, const QDateTime& now,
                       const Calendar& calendar) const;
    UpNext upNext(const BirthdayContact& person, const Next& next, const QDateTime& now,
                  const Calendar& calendar) const;
    QString sendTimeText(const BirthdayContact& person, const QDateTime& now, const Calendar& calendar) const;
    int failuresToday(const QString& keyBase, const QDateTime& now, const Calendar& calendar) const;
    static std::optional<qint64> age(const BirthdayContact& person, qint64 nextYear);

    const AppStore& m_store;
    Dependencies m_deps;
    mutable NameSearch::Keys m_searchKeys; // kept between builds
    // The send times written out during one build, by minute of the day: most people share the default
    // time, and each writing asks the locale's formats afresh.
    mutable QHash<int, QString> m_sendTimeTexts;
};
