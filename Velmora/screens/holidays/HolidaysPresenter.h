#pragma once

#include "model/Holiday.h"
#include "model/HolidaySetting.h"
#include "model/PersonGroup.h"
#include "model/RawContact.h"

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

class AppStore;
class Circles;
class Holidays;

// What the holidays screen and a holiday's page show, read afresh from the holiday settings, the groups
// and the store at every call; edits go straight to the holiday settings.
class HolidaysPresenter {
public:
    HolidaysPresenter(Holidays& holidays, Circles& circles, AppStore& store);

    struct Row {
        Holiday holiday;
        QString dateLine;    // next date, or "From your contacts"
        bool enabled = false;
        QString badge;       // "3 people" when on, "Off" when off

        friend bool operator==(const Row&, const Row&) = default;
    };

    // --- The list ----------------------------------------------------------------------------------
    // The table's holidays by their next date from now; those without one last; ties keep table order.
    QList<Row> rows() const;
    Row row(const Holiday& holiday) const;
    // While nobody is in any of the three groups.
    bool showsFirstSort() const;
    // "2 family · 0 friends · 1 work"
    QString groupsLine() const;

    // --- One holiday's page ------------------------------------------------------------------------
    static QString switchLabel(const Holiday& holiday);
    // "Thursday, November 27, 2025"; none without a next date (always for anniversaries).
    std::optional<QString> nextLine(const Holiday& holiday) const;
    QList<RawContact> recipients(const Holiday& holiday) const;
    QString recipientsLine(const Holiday& holiday) const;
    // The message as the first recipient (else a sample person) would get it today.
    QString preview(const Holiday& holiday) const;
    // The same for a message being typed.
    QString preview(const Holiday& holiday, const QString& message) const;
    // Whether a text of the holiday could go out today (for anniversaries: any day), so that a message
    // typed now is written only once the edit ends.
    bool holdsMessageEdits(const Holiday& holiday) const;
    bool showsSuggestedMessage(const Holiday& holiday) const;
    int memberCount(PersonGroup group) const;
    // Anniversary list: full name and "Jun 12" (empty when the card's date makes no date).
    QList<std::pair<QString, QString>> anniversaryRows() const;

    HolidaySetting setting(const Holiday& holiday) const;

    // "1 person", "0 people"
    static QString peopleCount(qsizetype count);
    static QString symbolName(PersonGroup group);
    static QColor colour(PersonGroup group);

private:
    Holidays& m_holidays;
    Circles& m_circles;
    AppStore& m_store;
};
