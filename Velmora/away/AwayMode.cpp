/*
 * Loads Away Mode's stored state and answers the queries about it: whether the trip is active,
 * since when texts are answered, and the Away screen's status line. The constructor reads
 * settings, Focus state and reply log from the user defaults. start, run once, follows key-value
 * store changes and begins a reload of the shared file. The accessors fall back to the shared
 * services when a dependency is empty, and they resolve it on each call. isWithinDates is the date
 * check behind isActive, answeringSince and statusText, and ICU formats the dates they show.
 */
#include "away/AwayMode.h"

#include "away/MacAwayReplier.h"
#include "away/MailApp.h"
#include "model/Clock.h"
#include "model/SortByName.h"
#include "platform/KeyValueStore.h"
#include "platform/UserDefaults.h"
#include "store/AppStore.h"
#include "store/Circles.h"
#include "store/ContactsService.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

namespace {

// The date alone in the locale's abbreviated style ("Jan 5, 2026"); empty for a date no calendar holds.
QString abbreviatedDate(const QDateTime& date, const Calendar& calendar)
{
    // A date with no valid start of day in this calendar gives an empty text instead of a
    // formatted one.
    if (!calendar.startOfDay(date).isValid())
        return QString();
    const icu::Locale locale(Calendar::icuLocaleId(calendar.locale()).constData());
    // kMedium is ICU's abbreviated style. A null format, when ICU cannot make one for the locale,
    // also gives an empty text.
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
    if (!format)
        return QString();
    // An invalid calendar zone formats in UTC, so the date shown may then differ from the user's
    // local day.
    const QByteArray zone = calendar.timeZone().isValid() ? calendar.timeZone().id() : QByteArrayLiteral("UTC");
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.constData())));
    icu::UnicodeString text;
    format->format(UDate(date.toMSecsSinceEpoch()), text);
    // ICU's buffer is UTF-16 like QChar, and length() counts UTF-16 units, so the text is copied
    // unchanged.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

AwayMode::AwayMode(Dependencies dependencies, QObject* parent) : QObject(parent), m_deps(std::move(dependencies))
{
    const std::optional<QByteArray> storedSettings = defaults().data(QString::fromLatin1(settingsKey));
    // Missing or undecodable settings fall back to defaults built from the clock and calendar.
    // They are not written back here.
    const std::optional<AwaySettings> settings = storedSettings ? AwaySettings::decode(*storedSettings) : std::nullopt;
    m_settings = settings ? *settings : AwaySettings::defaults(clock(), calendar());

    const std::optional<QByteArray> storedFocus = defaults().data(QString::fromLatin1(focusKey));
    // Without a decodable Focus state, the Focus stays off with an invalid time.
    if (const std::optional<FocusState> focus = storedFocus ? FocusState::decode(*storedFocus) : std::nullopt) {
        m_focusOn = focus->on;
        m_focusAt = focus->at;
    }

    // loadReplyLog may give an empty log of the current trip. Without any log, the replies stay
    // empty.
    if (const std::optional<ReplyLog> log = loadReplyLog())
        m_replies = log->entries;
}

AwayMode& AwayMode::shared()
{
    // The static initializer runs once. The hooks look up MacAwayReplier and MailApp only when
    // called, so those need not exist yet.
    static AwayMode* away = [] {
        Dependencies deps;
        deps.syncBaseline = [] { MacAwayReplier::shared().syncBaseline(); };
        deps.poll = [] { MacAwayReplier::shared().poll(); };
        deps.scheduleReminders = [] { MailApp::scheduleReminders(); };
        return new AwayMode(std::move(deps));
    }();
    return *away;
}

UserDefaults& AwayMode::defaults() const
{
    // Each fallback is resolved on every call, so a dependency left empty always means the shared
    // instance.
    return m_deps.userDefaults ? *m_deps.userDefaults : UserDefaults::standard();
}

KeyValueStore& AwayMode::kvs() const
{
    return m_deps.keyValueStore ? *m_deps.keyValueStore : KeyValueStore::shared();
}

const Clock& AwayMode::clock() const
{
    return m_deps.clock ? *m_deps.clock : Clock::system();
}

Calendar AwayMode::calendar() const
{
    // The calendar is asked for on each use, so a change of zone or locale applies to the next
    // query.
    return m_deps.calendar ? m_deps.calendar() : Calendar::current();
}

QDateTime AwayMode::now() const
{
    return clock().now();
}

ContactsService* AwayMode::contactsService() const
{
    return m_deps.contactsService ? m_deps.contactsService() : &ContactsService::shared();
}

bool AwayMode::hasContactsAccess() const
{
    ContactsService* service = contactsService();
    return service && service->hasAccess();
}

void AwayMode::setSettings(const AwaySettings& settings)
{
    // The old settings are kept so settingsDidChange can compare them. Listeners hear changed
    // before the save and the other steps run.
    const AwaySettings old = m_settings;
    m_settings = settings;
    emit changed();
    settingsDidChange(old);
}

void AwayMode::setReplies(const QList<AwayReply>& replies)
{
    m_replies = replies;
    emit changed();
}

QFuture<void> AwayMode::start()
{
    // Later calls return the first call's reload future, so every caller waits for the same
    // reload.
    if (m_started)
        return m_starting ? *m_starting : QtFuture::makeReadyFuture();
    m_started = true;
    // Queued, so the reload runs as its own step after the store has finished announcing the change.
    connect(&kvs(), &KeyValueStore::changedExternally, this, [this] { reloadFromCloud(); }, Qt::QueuedConnection);
    m_starting = reloadFromFile();
    // Groups load right away, without waiting for the reload started just before.
    loadGroups();
    return *m_starting;
}

void AwayMode::loadGroups()
{
    // changed is emitted even here, so a screen that listed groups clears them when Contacts
    // access is lost.
    if (!hasContactsAccess()) {
        m_groups.clear();
        emit changed();
        return;
    }
    const ContactStore& store = contactsService()->store();
    QList<ContactGroup> groups;
    for (const PlatformContainer& container : store.containers()) {
        QString account = container.name;
        // A book named "Card" is treated like an unnamed one.
        if (account.isEmpty() || account == u"Card")
            // An unnamed address book is named for what it is here: one synced over CardDAV, or local.
            account = container.type == PlatformContainer::Type::cardDAV ? QStringLiteral("CardDAV")
                                                                         : QStringLiteral("Contacts");
        for (const PlatformGroup& group : store.groups(container.identifier))
            groups.append(ContactGroup{group.identifier, group.name, account});
    }
    sortByName(groups, calendar().locale());
    m_groups = groups;
    // The cached skip-group members may name groups that changed, so the next members() call reads
    // Contacts again.
    m_groupCache.reset();
    emit changed();
}

bool AwayMode::isWithinDates(const QDateTime& now) const
{
    // The trip's days in the zone the user is in now, whatever zone they were picked in; the bound is the
    // next calendar day's first moment, so a clock change inside the trip neither adds nor removes an hour.
    const Calendar cal = calendar();
    const QDate lastDay = m_settings.lastDay(cal);
    const QDateTime first = AwaySettings::startOf(m_settings.firstDay(cal), cal);
    // An invalid last day leaves the bound invalid, and then no moment counts as within. Example:
    // first day Jan 5 and last day Jan 7 give a bound of Jan 8 at 00:00, so 23:59 on Jan 7 is
    // within and midnight is not.
    const QDateTime bound = lastDay.isValid() ? AwaySettings::startOf(lastDay.addDays(1), cal) : QDateTime();
    if (!first.isValid() || !bound.isValid() || !now.isValid())
        return false;
    return now >= first && now < bound;
}

bool AwayMode::isActive() const
{
    // All three must hold. Dates alone, or the Focus alone, never make Away Mode active.
    return m_settings.enabled && isWithinDates(now()) && m_focusOn;
}

QDateTime AwayMode::answeringSince() const
{
    const QDateTime current = now();
    const Calendar cal = calendar();
    QDateTime since;
    if (isActive()) {
        since = AwaySettings::startOf(m_settings.firstDay(cal), cal);
        // A Focus that came on after the trip began moves the start later. An earlier Focus time
        // leaves the trip's first moment.
        if (m_focusAt.isValid() && m_focusAt > since)
            since = m_focusAt;
    }
    // The birthday counts even when Away Mode is inactive, and its midnight wins when it is
    // earlier than the trip's start.
    if (isMyBirthday(current)) {
        const QDateTime birthday = cal.startOfDay(current);
        if (!since.isValid() || birthday < since)
            since = birthday;
    }
    return since;
}

QString AwayMode::statusText() const
{
    if (!m_settings.enabled)
        return QStringLiteral("Off");
    const Calendar cal = calendar();
    const QDateTime current = now();
    const QDateTime first = AwaySettings::startOf(m_settings.firstDay(cal), cal);
    // The checks run in order: off, not yet started, over, Focus off, replying. So a trip that has
    // not begun reads "Starts" whatever the Focus says.
    if (first.isValid() && current < first)
        return QStringLiteral("Starts ") + abbreviatedDate(first, cal);
    if (!isWithinDates(current))
        return QStringLiteral("Your away dates are over");
    if (!m_focusOn)
        return QStringLiteral("Waiting for you to turn on “I'm away”");
    // The start of the last day is formatted, so the date shown is the last away day itself.
    return QStringLiteral("Replying until ") + abbreviatedDate(AwaySettings::startOf(m_settings.lastDay(cal), cal), cal);
}

bool AwayMode::wantsMacReplies() const
{
    // Thank-yous alone are enough for this machine to watch Messages, but only when the Mac is the
    // chosen sender.
    return m_settings.sender == AwaySender::mac && (m_settings.enabled || m_settings.thanksEnabled());
}
