/*
 * Turns the holiday settings, the circles, and the store's contacts and clock into what the
 * holiday screens show. That covers list rows sorted by next date, group counts, the recipients
 * line, the next-date line, message previews and the anniversary list. Beyond its references it
 * holds no state, so each call asks Holidays, Circles or the store afresh, using the store's
 * calendar for time zone and locale. Symbol names and colours per group are static, so views can
 * draw them without a presenter.
 */
#include "screens/holidays/HolidaysPresenter.h"
#include "ui-kit/LocaleText.h"

#include "model/Calendar.h"
#include "model/MessageTemplate.h"
#include "screens/birthdays/DateTexts.h"
#include "store/AppStore.h"
#include "store/Circles.h"
#include "store/Holidays.h"

#include <algorithm>

HolidaysPresenter::HolidaysPresenter(Holidays& holidays, Circles& circles, AppStore& store)
    : m_holidays(holidays), m_circles(circles), m_store(store)
{
}

HolidaySetting HolidaysPresenter::setting(const Holiday& holiday) const
{
    return m_holidays.setting(holiday);
}

QString HolidaysPresenter::peopleCount(qsizetype count)
{
    return LocaleText::count(count, QStringLiteral("person"), QStringLiteral("people"));
}

HolidaysPresenter::Row HolidaysPresenter::row(const Holiday& holiday) const
{
    const Calendar calendar = m_store.calendar();
    // With no next date, the row says the date comes from contacts; a disabled holiday's badge
    // reads Off instead of its recipient count.
    const std::optional<QDateTime> next = Holiday::nextDate(holiday, m_store.now(), calendar);
    Row row;
    row.holiday = holiday;
    row.dateLine = next ? DateTexts::shortWeekdayMonthDay(*next, calendar) : QStringLiteral("From your contacts");
    row.enabled = setting(holiday).enabled;
    row.badge = row.enabled ? peopleCount(recipients(holiday).size()) : QStringLiteral("Off");
    return row;
}

QList<HolidaysPresenter::Row> HolidaysPresenter::rows() const
{
    const Calendar calendar = m_store.calendar();
    const QDateTime now = m_store.now();
    QList<std::pair<std::optional<QDateTime>, Holiday>> dated;
    for (const Holiday& holiday : Holiday::all())
        dated.append({Holiday::nextDate(holiday, now, calendar), holiday});
    // Dated holidays come first, earliest first, and undated ones follow. The stable sort keeps
    // the order of Holiday::all() among ties, so two undated holidays stay in their listed order.
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
        // When either date is missing, a comes first only if it has a date and b has none; two
        // undated entries compare as equal.
        if (!a.first || !b.first)
            return a.first.has_value() && !b.first.has_value();
        return *a.first < *b.first;
    });
    QList<Row> result;
    for (const auto& [date, holiday] : dated)
        result.append(row(holiday));
    return result;
}

int HolidaysPresenter::memberCount(PersonGroup group) const
{
    return int(m_circles.members(group).size());
}

bool HolidaysPresenter::showsFirstSort() const
{
    const QList<PersonGroup> groups = allPersonGroups();
    // True only when every group is empty.
    return std::all_of(groups.begin(), groups.end(), [this](PersonGroup g) { return memberCount(g) == 0; });
}

QString HolidaysPresenter::groupsLine() const
{
    // Family and work show bare numbers; friends uses the singular or plural word from
    // LocaleText::count.
    return LocaleText::number(memberCount(PersonGroup::family)) + QStringLiteral(" family · ")
        + LocaleText::count(memberCount(PersonGroup::friends), QStringLiteral("friend"), QStringLiteral("friends"))
        + QStringLiteral(" · ") + LocaleText::number(memberCount(PersonGroup::work)) + QStringLiteral(" work");
}

QString HolidaysPresenter::switchLabel(const Holiday& holiday)
{
    return QStringLiteral("Send a ") + holiday.name + QStringLiteral(" text");
}

std::optional<QString> HolidaysPresenter::nextLine(const Holiday& holiday) const
{
    const Calendar calendar = m_store.calendar();
    const std::optional<QDateTime> next = Holiday::nextDate(holiday, m_store.now(), calendar);
    if (!next)
        return std::nullopt;
    // The date is taken in the calendar's time zone, so the named day matches the user's calendar.
    return calendar.locale().toString(next->toTimeZone(calendar.timeZone()).date(), QLocale::LongFormat);
}

QList<RawContact> HolidaysPresenter::recipients(const Holiday& holiday) const
{
    return m_holidays.recipients(holiday, m_store.rawContacts());
}

QString HolidaysPresenter::recipientsLine(const Holiday& holiday) const
{
    const QList<RawContact> people = recipients(holiday);
    if (people.isEmpty())
        return QStringLiteral("No one yet. Sort your contacts into Family, Friends and Work first.");
    QStringList names;
    // At most four names are listed: with six recipients, the line is the count, four names, then
    // and more.
    for (const RawContact& person : people.first(std::min<qsizetype>(people.size(), 4)))
        names.append(person.fullName);
    QString line = peopleCount(people.size()) + QStringLiteral(": ") + names.join(QStringLiteral(", "));
    if (people.size() > 4)
        line += QStringLiteral(" and more");
    return line;
}

QString HolidaysPresenter::preview(const Holiday& holiday) const
{
    return preview(holiday, setting(holiday).message);
}

bool HolidaysPresenter::holdsMessageEdits(const Holiday& holiday) const
{
    // The anniversary always holds edits; any other holiday holds them only when its next date
    // equals the start of today.
    if (holiday.id == Holiday::anniversary().id)
        return true;
    const Calendar calendar = m_store.calendar();
    const std::optional<QDateTime> next = Holiday::nextDate(holiday, m_store.now(), calendar);
    return next && *next == calendar.startOfDay(m_store.now());
}

QString HolidaysPresenter::preview(const Holiday& holiday, const QString& message) const
{
    const QList<RawContact> people = recipients(holiday);
    BirthdayContact contact;
    // The first recipient fills the template; with no recipients, a sample contact named Alex is
    // used so the preview still reads as a message.
    if (!people.isEmpty()) {
        contact = people.first().birthdayContact();
    } else {
        contact.id = QStringLiteral("sample");
        contact.fullName = QStringLiteral("Alex Rivera");
        contact.givenName = QStringLiteral("Alex");
    }
    return renderMessageTemplate(message, contact, m_store.now(), m_store.calendar());
}

bool HolidaysPresenter::showsSuggestedMessage(const Holiday& holiday) const
{
    return setting(holiday).message != holiday.defaultMessage;
}

QList<std::pair<QString, QString>> HolidaysPresenter::anniversaryRows() const
{
    const Calendar calendar = m_store.calendar();
    QList<std::pair<QString, QString>> result;
    for (const RawContact& person : recipients(Holiday::anniversary())) {
        QString value;
        // Only contacts with both a month and a day get a date. The year 2000 is a leap year, so a
        // February 29 anniversary still forms a date. Otherwise the row's date stays empty.
        if (person.anniversary && person.anniversary->month && person.anniversary->day) {
            if (const std::optional<QDateTime> date =
                    calendar.date(2000, *person.anniversary->month, *person.anniversary->day))
                value = calendar.locale().toString(date->toTimeZone(calendar.timeZone()).date(),
                                                   QStringLiteral("MMM d"));
        }
        result.append({person.fullName, value});
    }
    return result;
}

QString HolidaysPresenter::symbolName(PersonGroup group)
{
    switch (group) {
    case PersonGroup::family: return QStringLiteral("house.fill");
    case PersonGroup::friends: return QStringLiteral("heart.fill");
    case PersonGroup::work: return QStringLiteral("briefcase.fill");
    }
    // Reached only for a value outside the three cases, and returns an empty name.
    return QString();
}

QColor HolidaysPresenter::colour(PersonGroup group)
{
    switch (group) {
    case PersonGroup::family: return QColor::fromRgbF(1.0f, 0.45f, 0.35f);
    case PersonGroup::friends: return QColor::fromRgbF(0.95f, 0.3f, 0.55f);
    case PersonGroup::work: return QColor::fromRgbF(0.35f, 0.5f, 0.95f);
    }
    // Reached only for a value outside the three cases, and returns an invalid colour.
    return QColor();
}
