/*
 * Turns the store's contacts, settings, send log and holiday settings into what the birthday list
 * shows. build walks the contacts once in the store's order and filters them by search. It puts
 * today's birthdays on cards, groups the other people under month titles, and picks the first
 * upcoming person for the up-next card. row formats one person's row from the built content when
 * it is asked for. The banners, today cards and holiday cards take their status from the store's
 * sending state and its sent log. The only state kept between calls is the send-time text cache
 * and the search key cache.
 */
#include "screens/birthdays/BirthdayListPresenter.h"
#include "ui-kit/LocaleText.h"

#include "model/Clock.h"
#include "model/DayKey.h"
#include "model/MessageTemplate.h"
#include "screens/birthdays/DateTexts.h"
#include "store/AppStore.h"
#include "store/AppStoreKeys.h"
#include "store/HolidaySettingsSource.h"

#include <QSet>
#include <array>

namespace {

QString countText(qsizetype count, const QString& what)
{
    // The suffix is appended right after the counted noun, so it must start with a space, as " to
    // go" and " failed" do.
    return LocaleText::count(count, QStringLiteral("holiday text"), QStringLiteral("holiday texts")) + what;
}

} // namespace

// Next birthdays by month and day, from one now. Birthdays without a month and day ask the person.
class BirthdayListPresenter::NextBirthdays {
public:
    // The calendar is held by reference, so it must outlive this object; in build it is a local
    // that lives through both uses.
    NextBirthdays(const QDateTime& now, const Calendar& calendar) : m_now(now), m_calendar(calendar) {}

    Next of(const BirthdayContact& person)
    {
        const std::optional<qint64>& month = person.birthday.month;
        const std::optional<qint64>& day = person.birthday.day;
        // Only a month from 1 to 12 with a day from 1 to 31 gets a slot. For example, 15 March
        // uses slot 2*31+14 = 76, and everyone born on 15 March shares one computed Next, since
        // now and the calendar are fixed.
        const bool cacheable = month && day && *month >= 1 && *month <= 12 && *day >= 1 && *day <= 31;
        if (cacheable) {
            std::optional<Next>& slot = m_byDay[size_t((*month - 1) * 31 + (*day - 1))];
            if (!slot)
                slot = compute(person);
            return *slot;
        }
        // A birthday without a month and day, or with an out-of-range one, is computed again on
        // every call.
        return compute(person);
    }

private:
    Next compute(const BirthdayContact& person) const
    {
        Next next;
        next.date = person.nextBirthday(m_now, m_calendar);
        next.days = person.daysUntilBirthday(m_now, m_calendar);
        const DateComponents date = m_calendar.components(next.date);
        // A year or month the calendar cannot give becomes 0.
        next.year = date.year.value_or(0);
        next.month = date.month.value_or(0);
        return next;
    }

    QDateTime m_now;
    const Calendar& m_calendar;
    std::array<std::optional<Next>, 12 * 31> m_byDay;
};

BirthdayListPresenter::BirthdayListPresenter(const AppStore& store, Dependencies dependencies)
    : m_store(store)
    , m_deps(std::move(dependencies))
{
}

StatusText BirthdayListPresenter::banner(const AppSettings& settings, bool phoneChosen)
{
    // The checks run in order: a pause outranks everything, then another computer doing the
    // sending, then a missing phone.
    if (!settings.sendingEnabled)
        return {QStringLiteral("Birthday texts are paused"), QStringLiteral("pause.circle.fill"), Tone::orange};
    if (!settings.macSends())
        return {QStringLiteral("Another computer sends your texts — changes here sync to it"),
                QStringLiteral("checkmark.circle.fill"), Tone::green};
    if (!phoneChosen)
        return {QStringLiteral("Texts are kept on this computer and not sent — no phone is chosen"),
                QStringLiteral("exclamationmark.triangle.fill"), Tone::orange};
    return {QStringLiteral("Texts send automatically from this computer"), QStringLiteral("checkmark.circle.fill"),
            Tone::green};
}

QString BirthdayListPresenter::twoComputersText()
{
    return QStringLiteral("Two computers send your texts. Turn off \u201CThis computer sends the texts\u201D in "
                          "Settings on all but the one that's always on.");
}

bool BirthdayListPresenter::sendingBlockedHere(const AppStore& store)
{
    const AppSettings& settings = store.settings();
    // A block only matters when sending is on and this computer is the one that sends.
    return settings.sendingEnabled && settings.macSends() && store.sendingBlocked();
}

StatusText BirthdayListPresenter::banner(const AppStore& store, bool phoneChosen)
{
    const AppSettings& settings = store.settings();
    // The store-level problems come first, in this order: a block, then a phone that is waiting,
    // then two senders. Only after them come the settings-only states.
    if (sendingBlockedHere(store))
        return {QStringLiteral("Sending is blocked: allow Quellory to send texts in Privacy & Security ▸ "
                               "Sending texts. Today's texts go out once it's allowed."),
                QStringLiteral("exclamationmark.triangle.fill"), Tone::orange};
    // The phone could not take today's texts (out of reach, SMS off, KDE Connect absent or not answering):
    // its reason says that they wait for it.
    if (settings.sendingEnabled && settings.macSends() && store.waitingForPhone())
        return {*store.waitingForPhone(), QStringLiteral("exclamationmark.triangle.fill"), Tone::orange};
    if (settings.sendingEnabled && settings.macSends() && store.otherComputerSends())
        return {twoComputersText(), QStringLiteral("exclamationmark.triangle.fill"), Tone::orange};
    return banner(settings, phoneChosen);
}

bool BirthdayListPresenter::matches(const QString& fullName, const QString& search) const
{
    return m_searchKeys.of(fullName).contains(NameSearch::key(search));
}

std::optional<qint64> BirthdayListPresenter::age(const BirthdayContact& person, qint64 nextYear)
{
    // A missing year, or one below 2, gives no age. Otherwise the age is the next birthday's year
    // minus the birth year, for example 2025 − 1990 = 35.
    if (!person.birthday.year || *person.birthday.year < 2)
        return std::nullopt;
    return nextYear - *person.birthday.year;
}

BirthdayListPresenter::Content BirthdayListPresenter::build(const QString& search) const
{
    Content content;
    // The cache is rebuilt on each build, so a changed default time or a changed override shows at
    // once.
    m_sendTimeTexts.clear();
    content.now = m_store.now();
    const Calendar calendar = m_store.calendar();
    content.contacts = m_store.contacts();
    // With no phoneChosen dependency, a phone counts as chosen.
    content.banner = banner(m_store, !m_deps.phoneChosen || m_deps.phoneChosen());
    content.bannerOpensPrivacy = sendingBlockedHere(m_store);
    content.holidays = holidayCards(content.now, calendar);
    // With no contacts, the banner and holiday cards are still filled in, and adding birthdays is
    // offered only when the store lists contacts that have none.
    if (content.contacts.isEmpty()) {
        content.isEmpty = true;
        content.offersAddBirthdays = !m_store.missingBirthdays().isEmpty();
        return content;
    }

    m_searchKeys.trim(content.contacts.size());
    const QString searchFor = NameSearch::key(search);
    const std::optional<qint64> thisYear = calendar.components(content.now).year;
    NextBirthdays nextBirthdays(content.now, calendar);
    bool anyMatch = false;
    std::optional<int> firstUpcoming;
    // month is below 16, so each year and month gets its own key; March 2025 gives 2025*16+3 =
    // 32403.
    QHash<qint64, QString> titles; // year * 16 + month
    for (int i = 0; i < content.contacts.size(); ++i) {
        const BirthdayContact& person = content.contacts.at(i);
        if (!search.isEmpty() && !m_searchKeys.of(person.fullName).contains(searchFor))
            continue;
        anyMatch = true;
        const Next next = nextBirthdays.of(person);
        // A days value of 0 means the birthday is today. That person gets a today card and does
        // not count as upcoming or belong to any month.
        if (next.days == 0) {
            content.today.append(todayCard(person, content.now, calendar));
            continue;
        }
        if (!firstUpcoming)
            firstUpcoming = i;
        const qint64 month = next.month;
        QString& title = titles[next.year * 16 + month];
        if (title.isNull()) {
            title = calendar.monthName(month);
            // The year is appended only outside the current year, so in December 2025 a January
            // title reads "January 2026". If the calendar gives no year for now, every title
            // carries its year.
            if (next.year != thisYear)
                title += u' ' + QString::number(next.year);
        }
        // A new month starts each time the title differs from the last one, so people are grouped
        // by runs in contact order.
        if (content.months.isEmpty() || content.months.constLast().title != title)
            content.months.append(Month{title, {}});
        // The months store indices into content.contacts; row() later reads the person at that
        // index.
        content.months.last().people.append(i);
    }

    if (content.today.isEmpty() && search.isEmpty() && firstUpcoming) {
        const BirthdayContact& person = content.contacts.at(*firstUpcoming);
        // The cached Next from the loop is reused for the person chosen.
        content.upNext = upNext(person, nextBirthdays.of(person), content.now, calendar);
    }
    if (search.isEmpty() && !m_store.missingBirthdays().isEmpty()) {
        const qint64 missing = m_store.missingBirthdays().size();
        content.missingLine = LocaleText::isOne(missing)
            ? LocaleText::number(missing) + QStringLiteral(" contact doesn't have one yet")
            : LocaleText::number(missing) + QStringLiteral(" contacts don't have one yet");
    }
    if (!search.isEmpty() && !anyMatch)
        content.noMatch = QStringLiteral("No one with a birthday matches “") + search + QStringLiteral("”.");
    return content;
}

BirthdayListPresenter::Row BirthdayListPresenter::row(const Content& content, int position) const
{
    const BirthdayContact& person = content.contacts.at(position);
    const Calendar calendar = m_store.calendar();
    Row row;
    row.contactID = person.id;
    row.name = person.fullName;
    const QDateTime next = person.nextBirthday(content.now, calendar);
    row.days = person.daysUntilBirthday(content.now, calendar);
    row.dateLine = DateTexts::shortWeekdayMonthDay(next, calendar);
    // The age uses the year of the next birthday, so the row shows the age the person turns.
    if (const std::optional<qint64> years = age(person, calendar.components(next).year.value_or(0)))
        row.dateLine += QStringLiteral(" · turns ") + QString::number(*years);
    // Texts off outranks the marker for a custom send time or message.
    if (!m_store.isEnabled(person)) {
        row.marker = StatusText{QString(), QStringLiteral("bell.slash.fill"), Tone::secondary, QStringLiteral("Texts off")};
    } else {
        const ContactOverride custom = m_store.override(person);
        if (custom.customTime || custom.customMessage)
            row.marker = StatusText{QString(), QStringLiteral("sparkles"), Tone::accent,
                                    QStringLiteral("Own send time or message")};
    }
    return row;
}

// --- Cards -------------------------------------------------------------------------------------------

QString BirthdayListPresenter::sendTimeText(const BirthdayContact& person, const QDateTime& now,
                                            const Calendar& calendar) const
{
    const SendTime time = m_store.override(person).customTime.value_or(m_store.settings().defaultTime);
    // The cache key is minutes since midnight, so 9:30 uses slot 570. Each time of day is
    // formatted once per build.
    QString& text = m_sendTimeTexts[int(time.hour * 60 + time.minute)];
    if (text.isNull()) {
        // The fixed clock pins the time to now's date before it is formatted.
        const FixedClock clock(now);
        text = DateTexts::shortTime(time.date(clock, calendar), calendar);
    }
    return text;
}

int BirthdayListPresenter::failuresToday(const QString& keyBase, const QDateTime& now, const Calendar& calendar) const
{
    // Only failed records with today's send key count, so failures from earlier days do not weigh.
    const QString key = sendKey(keyBase, dayKey(now, calendar));
    int failures = 0;
    for (const SentRecord& record : m_store.sentLog()) {
        if (!record.succeeded && record.key == key)
            ++failures;
    }
    return failures;
}

BirthdayListPresenter::TodayCard BirthdayListPresenter::todayCard(const BirthdayContact& person, const QDateTime& now,
                                                                  const Calendar& calendar) const
{
    TodayCard card;
    card.contactID = person.id;
    card.name = person.fullName;
    // The birthday is today, so the age uses now's year.
    const qint64 year = calendar.components(now).year.value_or(0);
    const std::optional<qint64> years = age(person, year);
    card.line = years ? QStringLiteral("Turns ") + QString::number(*years) + QStringLiteral(" today 🎉")
                      : QStringLiteral("Birthday today 🎉");
    card.message = renderMessageTemplate(m_store.message(person, year), person, now, calendar);
    card.status = todayStatus(person, card.message, now, calendar);
    return card;
}

StatusText BirthdayListPresenter::todayStatus(const BirthdayContact& person, const QString& message,
                                                                 const QDateTime& now, const Calendar& calendar) const
{
    // Being sent is checked first, so a sent text shows as such even if texts were later turned
    // off for that person.
    if (m_store.wasSent(person, now)) {
        // The newest record of today's text tells whether a phone took it; a text sent by another computer
        // has none here.
        const QString key = sendKey(person.id, dayKey(now, calendar));
        for (const SentRecord& record : m_store.sentLog()) {
            // The first successful record with today's key decides. No device means the text was
            // kept here; otherwise, or when no record is found, "Sent" is shown.
            if (record.succeeded && record.key == key) {
                if (!record.device)
                    return StatusText::keptOnThisComputer();
                break;
            }
        }
        return {QStringLiteral("Sent"), QStringLiteral("checkmark.circle.fill"), Tone::green};
    }
    if (!m_store.isEnabled(person))
        return {QStringLiteral("Texts off"), QStringLiteral("bell.slash"), Tone::secondary};
    if (!m_store.phone(person))
        return {QStringLiteral("No phone number"), QStringLiteral("exclamationmark.triangle.fill"), Tone::orange};
    // Each of these keeps the text from going out today, so the card must not promise it.
    if (failuresToday(person.id, now, calendar) >= maxFailuresPerDay)
        return {QStringLiteral("Failed %1 times today — won't be tried again").arg(maxFailuresPerDay),
                QStringLiteral("xmark.octagon.fill"), Tone::orange};
    if (message.isEmpty())
        return {QStringLiteral("The message is empty — won't be sent"), QStringLiteral("exclamationmark.triangle.fill"),
                Tone::orange};
    if (!m_store.settings().sendingEnabled)
        return {QStringLiteral("Paused — won't go out"), QStringLiteral("pause.circle.fill"), Tone::orange};
    return {QStringLiteral("Going out at ") + sendTimeText(person, now, calendar), QStringLiteral("clock"),
            Tone::secondary};
}

BirthdayListPresenter::UpNext BirthdayListPresenter::upNext(const BirthdayContact& person, const Next& next,
                                                            const QDateTime& now, const Calendar& calendar) const
{
    UpNext card;
    card.contactID = person.id;
    card.name = person.fullName;
    card.dateLine = DateTexts::weekdayMonthDay(next.date, calendar);
    if (const std::optional<qint64> years = age(person, next.year))
        card.dateLine = QStringLiteral("Turns ") + QString::number(*years) + QStringLiteral(" · ") + card.dateLine;
    // One day reads "Tomorrow"; any other count is spelled out in days.
    card.countdown = next.days == 1 ? QStringLiteral("Tomorrow") : QStringLiteral("In ") + LocaleText::count(next.days, QStringLiteral("day"), QStringLiteral("days"));
    // The send time is shown only when the person's texts are on and a phone number exists.
    if (m_store.isEnabled(person) && m_store.phone(person))
        card.chip = StatusText{sendTimeText(person, now, calendar), QStringLiteral("paperplane.fill"), Tone::secondary};
    else
        card.chip = StatusText{QStringLiteral("Text off"), QStringLiteral("bell.slash.fill"), Tone::secondary};
    return card;
}

// --- Holidays ----------------------------------------------------------------------------------------

QList<BirthdayListPresenter::HolidayCard> BirthdayListPresenter::holidayCards(const QDateTime& now,
                                                                              const Calendar& calendar) const
{
    QList<HolidayCard> cards;
    // A missing dependency, or one that returns no source, gives no holiday cards at all.
    const HolidaySettingsSource* settings = m_deps.holidaySettings ? m_deps.holidaySettings() : nullptr;
    if (!settings)
        return cards;
    const DateComponents today = calendar.components(now);
    if (!today.year)
        return cards;
    for (const Holiday& holiday : Holiday::all()) {
        const std::optional<QDateTime> day = holiday.dateInYear(*today.year, calendar);
        // A holiday shows only when its date in this year matches today's components.
        if (!day || calendar.components(*day) != today)
            continue;
        const std::optional<HolidaySetting> setting = settings->storedSetting(holiday.id);
        if (!setting || !setting->enabled)
            continue;
        const QList<RawContact> recipients =
            m_deps.holidayRecipients ? m_deps.holidayRecipients(holiday) : QList<RawContact>();
        cards.append(holidayCard(holiday, recipients, now));
    }
    // The anniversary is not part of the loop over holidays. Its card appears only when the
    // setting is on and someone has an anniversary today.
    const Holiday& anniversary = Holiday::anniversary();
    const std::optional<HolidaySetting> setting = settings->storedSetting(anniversary.id);
    if (setting && setting->enabled) {
        const QList<RawContact> recipients = m_store.anniversaryContacts(now);
        if (!recipients.isEmpty())
            cards.append(holidayCard(anniversary, recipients, now));
    }
    return cards;
}

BirthdayListPresenter::HolidayCard BirthdayListPresenter::holidayCard(const Holiday& holiday,
                                                                      const QList<RawContact>& recipients,
                                                                      const QDateTime& now) const
{
    HolidayCard card;
    card.holidayID = holiday.id;
    card.emoji = holiday.emoji;
    card.title = holiday.id == Holiday::anniversary().id ? QStringLiteral("Anniversary today")
                                                         : QStringLiteral("Today is ") + holiday.name;

    // Texts not sent yet but still to be tried today, counted whatever their send time.
    qsizetype remaining = 0;
    QSet<QString> due;
    const QList<AppStore::DueText> texts = holiday.id == Holiday::anniversary().id
        ? m_store.anniversaryDueTexts(now, true)
        : m_store.holidayDueTexts(now, true);
    for (const AppStore::DueText& text : texts) {
        // Only due texts for this holiday count; their ids are kept to tell pending texts from
        // unsent ones below.
        if (text.holidayID == holiday.id) {
            ++remaining;
            due.insert(text.id());
        }
    }
    // While any text is still due, the count of due texts is shown, and the delivery checks below
    // are skipped.
    if (remaining > 0) {
        card.subtitle = countText(remaining, QStringLiteral(" to go"));
        return card;
    }

    // Nothing left to try: say whether everyone got their text. A text that failed for the day or will not
    // go out (an empty message) is not "sent".
    const Calendar calendar = m_store.calendar();
    const QString day = dayKey(now, calendar);
    qsizetype failed = 0;
    qsizetype unsent = 0;
    for (const RawContact& raw : recipients) {
        BirthdayContact person = raw.birthdayContact();
        const std::optional<QString> phone = person.preferredPhone();
        if (!phone)
            continue;
        // The key base is built the same way as a DueText's id, so it matches both the ids in due
        // and the keys in the sent log.
        const QString keyBase = AppStore::DueText{person, *phone, QString(), holiday.id}.id();
        // A text that was sent, or handed off for today, counts as delivered and is left out of
        // both tallies.
        if (m_store.wasSentForKey(keyBase, *phone, now) || m_store.handedOff().contains(sendKey(keyBase, day)))
            continue;
        // A recipient who has reached the failure limit counts as failed. A recipient neither
        // failed nor due counts as unsent, which covers an empty message.
        if (failuresToday(keyBase, now, calendar) >= maxFailuresPerDay)
            ++failed;
        else if (!due.contains(keyBase))
            ++unsent;
    }
    // The order picks one subtitle: no recipients, then failures, then unsent texts, and only then
    // "All holiday texts sent".
    if (recipients.isEmpty()) {
        card.subtitle = QStringLiteral("No one is set to get this text");
        card.subtitleTone = Tone::orange;
    } else if (failed > 0) {
        card.subtitle = countText(failed, QStringLiteral(" failed"));
        card.subtitleTone = Tone::orange;
    } else if (unsent > 0) {
        card.subtitle = countText(unsent, QStringLiteral(" won't be sent"));
        card.subtitleTone = Tone::orange;
    } else {
        card.subtitle = QStringLiteral("All holiday texts sent");
    }
    return card;
}
