#pragma once

#include "model/LocalBirthday.h"
#include "model/NameSearch.h"
#include "model/RawContact.h"

#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <optional>

class AppStore;
class CalendarLink;
class PrivacyConsents;

// What the add-birthdays screen lists and does: the contacts with a phone but no birthday, narrowed by the
// search; birthdays the calendars suggest for them; and saving one birthday onto a contact card.
class AddBirthdaysModel : public QObject {
    Q_OBJECT
public:
    AddBirthdaysModel(AppStore& store, CalendarLink& calendarLink, PrivacyConsents& consents, QObject* parent = nullptr);

    QString search() const { return m_search; }
    void setSearch(const QString& search);
    // The people whose full name holds the search (case and accents ignored, as every people search), in
    // the store's order; everyone without one.
    QList<RawContact> people() const;
    // The same as positions in the store's list of people without a birthday.
    QList<int> positions() const;
    // "<everyone missing a birthday, whatever the search> contacts without a birthday".
    QString headerText() const;

    // noContacts: nobody at all was read, so nobody can be said to have a birthday.
    enum class EmptyState { none, noContacts, everyoneHasOne, noSearchResults };
    EmptyState emptyState() const;

    // Whether "Find birthdays in my calendar" is offered: calendar access is not granted yet and someone
    // is missing a birthday.
    bool offersCalendarSearch() const;
    // The screen came into view: with calendar access, look for suggestions (access is never asked here).
    void shown();
    // Asks for calendar access; when granted, looks for suggestions for the people listed then.
    QFuture<void> findInCalendar();
    const QMap<QString, LocalBirthday>& fromCalendar() const { return m_fromCalendar; }

    // The line under a name: the calendar's suggestion, else the first phone number; none without either.
    struct Detail {
        QString text;
        bool isSuggestion = false;
    };
    std::optional<Detail> detail(const RawContact& person) const;
    // Where the entry sheet starts: the suggestion's month and day, or nothing (1 January).
    std::optional<LocalBirthday> sheetStart(const RawContact& person) const;

    // Writes the birthday onto the person's card; answers the reason when that failed (the app then keeps
    // the birthday itself). The outcome shows at the top of the list.
    QFuture<std::optional<QString>> save(const RawContact& person, const LocalBirthday& birthday);
    struct Outcome {
        QString text;
        bool failed = false;
    };
    std::optional<Outcome> lastSaved() const { return m_lastSaved; }

signals:
    // Anything the screen shows changed (the store's lists included).
    void changed();

private:
    bool hasCalendarAccess() const;
    void lookInCalendar();

    AppStore& m_store;
    CalendarLink& m_calendarLink;
    PrivacyConsents& m_consents;
    QString m_search;
    mutable NameSearch::Keys m_searchKeys;
    QMap<QString, LocalBirthday> m_fromCalendar;
    std::optional<Outcome> m_lastSaved;
};
