#include "store/AppStore.h"

#include "calendar/CalendarLink.h"
#include "family/FamilyShare.h"
#include "model/DayKey.h"
#include "model/Holiday.h"
#include "model/JsonCoding.h"
#include "model/MessageTemplate.h"
#include "model/PhoneNumber.h"
#include "model/SortByName.h"
#include "model/StableHash.h"
#include "model/TextTrim.h"
#include "platform/Clock.h"
#include "platform/KeyValueStore.h"
#include "platform/PrivacyConsents.h"
#include "store/Circles.h"
#include "store/GroupMembership.h"
#include "store/Holidays.h"
#include "store/SendMarkers.h"
#include "store/SettingsSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent>
#include <algorithm>
#include <limits>
#include <utility>

namespace {

constexpr int maxFailuresPerDay = 3;

QString sendKey(const QString& keyBase, const QString& day)
{
    return keyBase + QLatin1Char('|') + day;
}

QString holidayKeyBase(const QString& holidayID, const QString& contactID)
{
    return QStringLiteral("h.") + holidayID + QLatin1Char('.') + contactID;
}

// Minutes since midnight of a stored send time; absent for a time no clock shows, which is never due.
std::optional<qint64> minutesOfDay(const SendTime& time)
{
    if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59)
        return std::nullopt;
    return time.hour * 60 + time.minute;
}

// The person with a birthday the app keeps, for a card that has none.
BirthdayContact withKeptBirthday(const RawContact& raw, const LocalBirthday& kept)
{
    BirthdayContact person = raw.birthdayContact();
    person.birthday = DateComponents{kept.year, kept.month, kept.day};
    person.isLocalBirthday = true;
    return person;
}

// Plain text order: Unicode scalars of the canonically composed texts, one by one.
QList<uint> plainOrderKey(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C).toUcs4();
}

template <class T>
QJsonObject encodeMap(const QMap<QString, T>& map)
{
    QJsonObject object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        object.insert(it.key(), it.value().toJson());
    return object;
}

template <class T>
bool decodeMap(const QJsonObject& object, QMap<QString, T>& out, QString* error, const QString& what)
{
    out.clear();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        QString inner;
        std::optional<T> decoded = T::fromJson(it.value(), &inner);
        if (!decoded) {
            if (error)
                *error = QStringLiteral("%1 \"%2\": %3").arg(what, it.key(), inner);
            return false;
        }
        out.insert(it.key(), std::move(*decoded));
    }
    return true;
}

} // namespace

// What one pass over the rules needs again and again, worked out once.
struct AppStore::PassContext {
    QDateTime date;
    Calendar calendar;
    DateComponents today;
    qint64 minuteOfDay = 0;
    QString dayKey;
    QSet<QString> succeededKeys;     // today's keys with a text that went out
    QHash<QString, int> failureCounts; // today's keys with failed attempts
};

QString AppStore::DueText::id() const
{
    return holidayID ? holidayKeyBase(*holidayID, contact.id) : contact.id;
}

// --- Persisted ------------------------------------------------------------------------------------

QJsonObject AppStore::Persisted::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("settings"), settings.toJson());
    object.insert(QStringLiteral("overrides"), encodeMap(overrides));
    QJsonArray log;
    for (const SentRecord& record : sentLog)
        log.append(record.toJson());
    object.insert(QStringLiteral("sentLog"), log);
    object.insert(QStringLiteral("localBirthdays"), encodeMap(localBirthdays));
    object.insert(QStringLiteral("handedOff"), encodeMap(handedOff));
    return object;
}

std::optional<AppStore::Persisted> AppStore::Persisted::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    if (!JsonCoding::object(value, object, error, QStringLiteral("state")))
        return std::nullopt;
    Persisted persisted;
    if (!JsonCoding::requiredRecord(object, QStringLiteral("settings"), persisted.settings, error))
        return std::nullopt;

    QJsonObject overrides;
    if (!JsonCoding::requiredObject(object, QStringLiteral("overrides"), overrides, error)
        || !decodeMap(overrides, persisted.overrides, error, QStringLiteral("override")))
        return std::nullopt;

    const QJsonValue log = object.value(QStringLiteral("sentLog"));
    if (!log.isArray()) {
        if (error)
            *error = QStringLiteral("key \"sentLog\": expected an array");
        return std::nullopt;
    }
    for (const QJsonValue& entry : log.toArray()) {
        QString inner;
        std::optional<SentRecord> record = SentRecord::fromJson(entry, &inner);
        if (!record) {
            if (error)
                *error = QStringLiteral("sent record: %1").arg(inner);
            return std::nullopt;
        }
        persisted.sentLog.append(std::move(*record));
    }

    std::optional<QJsonObject> localBirthdays;
    if (!JsonCoding::optionalObject(object, QStringLiteral("localBirthdays"), localBirthdays, error))
        return std::nullopt;
    if (localBirthdays
        && !decodeMap(*localBirthdays, persisted.localBirthdays, error, QStringLiteral("local birthday")))
        return std::nullopt;

    std::optional<QJsonObject> handedOff;
    if (!JsonCoding::optionalObject(object, QStringLiteral("handedOff"), handedOff, error))
        return std::nullopt;
    if (handedOff && !decodeMap(*handedOff, persisted.handedOff, error, QStringLiteral("handed-off text")))
        return std::nullopt;
    return persisted;
}

// --- Creation ---------------------------------------------------------------------------------------

AppStore::AppStore(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    m_stateFilePath = m_deps.stateFilePath.isEmpty() ? defaultStateFilePath() : m_deps.stateFilePath;
    m_calendarTimer.setSingleShot(true);
    m_calendarTimer.setInterval(m_deps.calendarDebounceMs);
    connect(&m_calendarTimer, &QTimer::timeout, this, [this] {
        if (CalendarLink* link = m_deps.calendarLink ? m_deps.calendarLink() : &CalendarLink::shared())
            link->sync();
    });

    m_isAuthorized = readAuthorization();
    load();
    observeContactsChanges();
}

AppStore::~AppStore() = default;

AppStore& AppStore::shared()
{
    static AppStore* store = [] {
        // The services around the store reach back for it; asking for them only on use lets each be made
        // after the store exists.
        Dependencies deps;
        deps.groups = []() -> GroupMembership* { return &Circles::shared(); };
        deps.holidaySettings = []() -> HolidaySettingsSource* { return &Holidays::shared(); };
        deps.pushSettings = [] { SettingsSync::shared().pushIfChanged(); };
        deps.reconcileAfterContactsLoad = [] { SettingsSync::shared().reconcileAfterContactsLoad(); };
        return new AppStore(std::move(deps));
    }();
    return *store;
}

QString AppStore::defaultStateFilePath()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Velmora");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/state.json");
}

Calendar AppStore::calendar() const
{
    if (m_deps.calendar)
        return m_deps.calendar();
    // Screens ask per person; making the calendar's ICU objects each time would cost more than the rule.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QLocale locale;
    if (!m_currentCalendar || m_currentCalendar->timeZone() != zone || m_currentCalendar->locale() != locale)
        m_currentCalendar = Calendar(zone, locale);
    return *m_currentCalendar;
}

QDateTime AppStore::now() const
{
    return (m_deps.clock ? *m_deps.clock : Clock::system()).now();
}

KeyValueStore& AppStore::kvs() const
{
    return m_deps.keyValueStore ? *m_deps.keyValueStore : SendMarkers::cloudKVS();
}

GroupMembership* AppStore::groups() const
{
    return m_deps.groups ? m_deps.groups() : nullptr;
}

HolidaySettingsSource* AppStore::holidaySettings() const
{
    return m_deps.holidaySettings ? m_deps.holidaySettings() : nullptr;
}

bool AppStore::readAuthorization() const
{
    const PrivacyConsents& consents = m_deps.consents ? *m_deps.consents : PrivacyConsents::shared();
    return consents.contactsStatus() == ContactsAuthorization::authorized;
}

void AppStore::load()
{
    m_isLoading = true;
    QFile file(m_stateFilePath);
    if (file.exists() && file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        file.close();
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
        std::optional<Persisted> persisted;
        if (parseError.error == QJsonParseError::NoError && document.isObject())
            persisted = Persisted::fromJson(document.object());
        if (persisted) {
            setSettings(persisted->settings);
            setOverrides(persisted->overrides);
            m_sentLog = persisted->sentLog;
            m_localBirthdays = persisted->localBirthdays;
            const QString today = dayKey(now(), calendar());
            m_handedOff.clear();
            for (auto it = persisted->handedOff.constBegin(); it != persisted->handedOff.constEnd(); ++it) {
                if (it.key().endsWith(today))
                    m_handedOff.insert(it.key(), it.value());
            }
            emit changed();
        } else {
            keepUndecodableStateFile();
        }
    }
    m_isLoading = false;
}

// The first save would replace a state file we could not read with the defaults, losing the user's
// overrides, kept birthdays and sent log for good; a copy beside it keeps them recoverable.
void AppStore::keepUndecodableStateFile()
{
    const QString stamp = now().toLocalTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    const QString base = m_stateFilePath + QStringLiteral(".bad-") + stamp;
    QString target = base;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    if (QFile::copy(m_stateFilePath, target))
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// --- Published state ---------------------------------------------------------------------------

void AppStore::setSettings(const AppSettings& settings)
{
    m_settings = settings;
    emit changed();
    runChangeSteps();
}

void AppStore::setOverrides(const QMap<QString, ContactOverride>& overrides)
{
    m_overrides = overrides;
    emit changed();
    runChangeSteps();
}

void AppStore::setOverride(const QString& contactID, const std::optional<ContactOverride>& value)
{
    if (value)
        m_overrides.insert(contactID, *value);
    else
        m_overrides.remove(contactID);
    emit changed();
    runChangeSteps();
}

void AppStore::setSentLog(const QList<SentRecord>& log)
{
    m_sentLog = log;
    emit changed();
}

void AppStore::setLocalBirthdays(const QMap<QString, LocalBirthday>& birthdays)
{
    m_localBirthdays = birthdays;
    emit changed();
}

void AppStore::setHandedOff(const QMap<QString, SentRecord>& handedOff)
{
    m_handedOff = handedOff;
    emit changed();
}

void AppStore::setOnScheduleChanged(std::function<void()> hook)
{
    m_onScheduleChanged = std::move(hook);
}

void AppStore::announceChange()
{
    emit changed();
}

void AppStore::runChangeSteps()
{
    save();
    scheduleChanged();
    // While the state file loads the settings sync has not started; its push would publish nothing, and
    // reaching for it here would reach for the store that is still being made.
    if (!m_isLoading && m_deps.pushSettings)
        m_deps.pushSettings();
}

// --- State file and change steps --------------------------------------------------------------------

void AppStore::save()
{
    if (m_isLoading)
        return;
    Persisted persisted{m_settings, m_overrides, m_sentLog, m_localBirthdays, m_handedOff};
    const QByteArray bytes = QJsonDocument(persisted.toJson()).toJson(QJsonDocument::Compact);

    QDir().mkpath(QFileInfo(m_stateFilePath).absolutePath());
    // A complete new file replaces the old one in one step, so a crash mid-write leaves the old state.
    QSaveFile file(m_stateFilePath);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

void AppStore::scheduleChanged()
{
    if (m_isLoading)
        return;
    if (m_scheduleHolds > 0) {
        m_schedulePending = true;
        return;
    }
    if (m_onScheduleChanged)
        m_onScheduleChanged();
    CalendarLink* link = m_deps.calendarLink ? m_deps.calendarLink() : &CalendarLink::shared();
    if (!link || link->settings().mode == CalendarLink::Mode::off)
        return;
    // Restarting the single-shot timer drops the pending sync: a burst of changes syncs once.
    m_calendarTimer.start();
}

AppStore::ScheduleHold::ScheduleHold(AppStore& store) : m_store(&store)
{
    ++m_store->m_scheduleHolds;
}

AppStore::ScheduleHold::~ScheduleHold()
{
    release();
}

void AppStore::ScheduleHold::release()
{
    if (!m_store)
        return;
    AppStore* store = std::exchange(m_store, nullptr);
    if (--store->m_scheduleHolds == 0 && std::exchange(store->m_schedulePending, false))
        store->scheduleChanged();
}

// --- Due texts -----------------------------------------------------------------------------------

AppStore::PassContext AppStore::makePassContext(const QDateTime& date) const
{
    PassContext pass{date, calendar(), {}, 0, {}, {}, {}};
    pass.today = pass.calendar.components(date);
    pass.minuteOfDay = qint64(pass.calendar.hour(date)) * 60 + pass.calendar.minute(date);
    pass.dayKey = dayKey(date, pass.calendar);
    const QString suffix = QLatin1Char('|') + pass.dayKey;
    for (const SentRecord& record : m_sentLog) {
        if (!record.key.endsWith(suffix))
            continue;
        if (record.succeeded)
            pass.succeededKeys.insert(record.key);
        else
            ++pass.failureCounts[record.key];
    }
    return pass;
}

bool AppStore::passesSendTime(const PassContext& pass, const SendTime& time, bool ignoringTime) const
{
    const std::optional<qint64> minutes = minutesOfDay(time);
    if (!minutes)
        return false;
    return ignoringTime || pass.minuteOfDay >= *minutes;
}

namespace {

// The birthday placed in the year of the day under test falls on that day (29 February on 28 February
// outside leap years).
bool isBirthdayOn(const DateComponents& birthday, const DateComponents& today)
{
    if (!birthday.month || !birthday.day || !today.year || !today.month || !today.day)
        return false;
    if (*birthday.month == *today.month && *birthday.day == *today.day)
        return true;
    return *birthday.month == 2 && *birthday.day == 29 && *today.month == 2 && *today.day == 28
        && !Calendar::isGregorianLeapYear(*today.year);
}

} // namespace

// A due text with the number part of its marker, worked out once per text.
struct AppStore::Candidate {
    DueText text;
    QString number;
};

QList<AppStore::DueText> AppStore::textsOf(QList<Candidate>& candidates)
{
    QList<DueText> texts;
    texts.reserve(candidates.size());
    for (Candidate& candidate : candidates)
        texts.append(std::move(candidate.text));
    return texts;
}

QList<AppStore::DueText> AppStore::dueTexts(const QDateTime& date, bool ignoringTime) const
{
    if (!m_settings.sendingEnabled)
        return {};
    const PassContext pass = makePassContext(date);
    const KeyValueStore& store = kvs();
    QList<Candidate> candidates;

    for (const BirthdayContact& person : m_contacts) {
        // The day test goes first: it is the cheapest and rules out nearly everyone.
        if (!isBirthdayOn(person.birthday, pass.today))
            continue;
        if (!isEnabled(person))
            continue;
        const std::optional<QString> number = phone(person);
        if (!number)
            continue;
        const auto found = m_overrides.constFind(person.id);
        const bool hasOverride = found != m_overrides.constEnd();
        const SendTime time =
            hasOverride && found->customTime ? *found->customTime : m_settings.defaultTime;
        if (!passesSendTime(pass, time, ignoringTime))
            continue;
        const QString key = sendKey(person.id, pass.dayKey);
        if (pass.succeededKeys.contains(key))
            continue;
        const QString markerNumber = PhoneNumber::lastTen(*number);
        if (store.contains(SendMarkers::markerKey(markerNumber, pass.dayKey)))
            continue;
        if (m_handedOff.contains(key))
            continue;
        if (pass.failureCounts.value(key) >= maxFailuresPerDay)
            continue;
        const QString text =
            renderMessageTemplate(message(person, *pass.today.year), person, date, pass.calendar);
        if (text.isEmpty())
            continue;
        candidates.append(Candidate{DueText{person, *number, text, std::nullopt}, markerNumber});
    }
    collectHolidayTexts(pass, ignoringTime, candidates);
    collectAnniversaryTexts(pass, ignoringTime, candidates);

    // A number gets one text a day: two people sharing a number, or a birthday on a holiday, would
    // otherwise be texted twice in the same pass. The first in the list's order stays.
    QSet<QString> numbers;
    numbers.reserve(candidates.size());
    QList<DueText> texts;
    texts.reserve(candidates.size());
    for (Candidate& candidate : candidates) {
        if (numbers.contains(candidate.number))
            continue;
        numbers.insert(candidate.number);
        texts.append(std::move(candidate.text));
    }
    return texts;
}

std::optional<AppStore::Candidate> AppStore::occasionText(const PassContext& pass, BirthdayContact person,
                                                          const QString& holidayID, const QString& message) const
{
    std::optional<QString> number = person.preferredPhone();
    if (!number)
        return std::nullopt;
    const QString key = sendKey(holidayKeyBase(holidayID, person.id), pass.dayKey);
    if (pass.succeededKeys.contains(key))
        return std::nullopt;
    QString markerNumber = PhoneNumber::lastTen(*number);
    if (kvs().contains(SendMarkers::markerKey(markerNumber, pass.dayKey)))
        return std::nullopt;
    if (m_handedOff.contains(key))
        return std::nullopt;
    if (pass.failureCounts.value(key) >= maxFailuresPerDay)
        return std::nullopt;
    // Rendering costs the most, so it comes last; the tests before it have no side effects.
    QString text = renderMessageTemplate(message, person, pass.date, pass.calendar);
    if (text.isEmpty())
        return std::nullopt;
    return Candidate{DueText{std::move(person), std::move(*number), std::move(text), holidayID},
                     std::move(markerNumber)};
}

void AppStore::collectHolidayTexts(const PassContext& pass, bool ignoringTime, QList<Candidate>& out) const
{
    HolidaySettingsSource* source = holidaySettings();
    if (!source || !pass.today.year)
        return;
    for (const Holiday& holiday : Holiday::all()) {
        const std::optional<HolidaySetting> setting = source->storedSetting(holiday.id);
        if (!setting || !setting->enabled)
            continue;
        const std::optional<QDateTime> day = holiday.dateInYear(*pass.today.year, pass.calendar);
        if (!day || pass.calendar.components(*day) != pass.today)
            continue;
        if (!passesSendTime(pass, setting->time, ignoringTime))
            continue;
        GroupMembership* membership = groups();
        if (!membership)
            continue;

        // The recipients: contacts with a phone whose group is one of the setting's, by name.
        QSet<QString> members;
        for (PersonGroup group : setting->groups)
            members.unite(membership->members(group));
        QList<const RawContact*> recipients;
        for (const RawContact& raw : m_rawContacts) {
            if (!raw.phones.isEmpty() && members.contains(raw.id))
                recipients.append(&raw);
        }
        const QLocale locale = pass.calendar.locale();
        std::stable_sort(recipients.begin(), recipients.end(), [&locale](const RawContact* a, const RawContact* b) {
            return localizedCaseInsensitiveLess(a->fullName, b->fullName, locale);
        });
        for (const RawContact* raw : std::as_const(recipients)) {
            BirthdayContact person = raw->birthdayContact();
            if (std::optional<Candidate> text = occasionText(pass, std::move(person), holiday.id, setting->message))
                out.append(std::move(*text));
        }
    }
}

void AppStore::collectAnniversaryTexts(const PassContext& pass, bool ignoringTime, QList<Candidate>& out) const
{
    HolidaySettingsSource* source = holidaySettings();
    if (!source)
        return;
    const QString& id = Holiday::anniversary().id;
    const std::optional<HolidaySetting> setting = source->storedSetting(id);
    if (!setting || !setting->enabled)
        return;
    if (!passesSendTime(pass, setting->time, ignoringTime))
        return;
    for (const RawContact& raw : anniversaryContacts(pass.date)) {
        BirthdayContact person = raw.birthdayContact();
        if (std::optional<Candidate> text = occasionText(pass, std::move(person), id, setting->message))
            out.append(std::move(*text));
    }
}

QList<AppStore::DueText> AppStore::holidayDueTexts(const QDateTime& date, bool ignoringTime) const
{
    QList<Candidate> candidates;
    collectHolidayTexts(makePassContext(date), ignoringTime, candidates);
    return textsOf(candidates);
}

QList<AppStore::DueText> AppStore::anniversaryDueTexts(const QDateTime& date, bool ignoringTime) const
{
    QList<Candidate> candidates;
    collectAnniversaryTexts(makePassContext(date), ignoringTime, candidates);
    return textsOf(candidates);
}

QList<RawContact> AppStore::anniversaryContacts(const QDateTime& date) const
{
    const DateComponents today = calendar().components(date);
    QList<RawContact> result;
    for (const RawContact& raw : m_rawContacts) {
        if (!raw.anniversary || raw.phones.isEmpty())
            continue;
        if (raw.anniversary->month == today.month && raw.anniversary->day == today.day
            && raw.anniversary->month && raw.anniversary->day)
            result.append(raw);
    }
    return result;
}

std::optional<AppStore::DueText> AppStore::anniversaryDueText(const RawContact& contact,
                                                              const HolidaySetting& setting,
                                                              const QDateTime& date) const
{
    BirthdayContact person = contact.birthdayContact();
    std::optional<Candidate> candidate =
        occasionText(makePassContext(date), std::move(person), Holiday::anniversary().id, setting.message);
    if (!candidate)
        return std::nullopt;
    return std::move(candidate->text);
}

ContactOverride AppStore::override(const BirthdayContact& contact) const
{
    return m_overrides.value(contact.id);
}

bool AppStore::isEnabled(const BirthdayContact& contact) const
{
    const auto found = m_overrides.constFind(contact.id);
    const std::optional<bool> enabled = found != m_overrides.constEnd() ? found->enabled : std::nullopt;
    // People who come only from the family list are texted only when switched on for themselves.
    if (m_familyIDs.contains(contact.id))
        return enabled.value_or(false);
    return enabled.value_or(m_settings.includeNewContactsByDefault);
}

std::optional<QString> AppStore::phone(const BirthdayContact& contact) const
{
    const auto found = m_overrides.constFind(contact.id);
    if (found != m_overrides.constEnd() && found->phoneNumber) {
        for (const BirthdayContact::LabeledPhone& labeled : contact.phones) {
            if (labeled.number == *found->phoneNumber)
                return labeled.number;
        }
    }
    return contact.preferredPhone();
}

QString AppStore::message(const BirthdayContact& contact, qint64 year) const
{
    const auto found = m_overrides.constFind(contact.id);
    if (found != m_overrides.constEnd() && found->customMessage)
        return *found->customMessage;
    QStringList candidates{m_settings.defaultMessage};
    for (const QString& extra : m_settings.extraMessages.value_or(QStringList())) {
        if (!trimSpacesAndTabs(extra).isEmpty())
            candidates.append(extra);
    }
    if (candidates.size() == 1)
        return m_settings.defaultMessage;
    const qint64 n = candidates.size();
    // stableHash is below 2^31 and years are small, so the sum cannot overflow; the remainder is made
    // non-negative for years before 0.
    const qint64 index = ((stableHash(contact.fullName) + year % n) % n + n) % n;
    return candidates.at(index);
}

bool AppStore::wasSent(const BirthdayContact& contact, const QDateTime& date) const
{
    const QString day = dayKey(date, calendar());
    const QString key = sendKey(contact.id, day);
    for (const SentRecord& record : m_sentLog) {
        if (record.succeeded && record.key == key)
            return true;
    }
    const std::optional<QString> number = phone(contact);
    return number && kvs().contains(sentMarkerKey(*number, day));
}

bool AppStore::wasSentForKey(const QString& keyBase, const QString& phone, const QDateTime& date) const
{
    const QString day = dayKey(date, calendar());
    const QString key = sendKey(keyBase, day);
    for (const SentRecord& record : m_sentLog) {
        if (record.succeeded && record.key == key)
            return true;
    }
    return kvs().contains(sentMarkerKey(phone, day));
}

bool AppStore::isHandedOff(const BirthdayContact& contact, const QDateTime& date) const
{
    return m_handedOff.contains(sendKey(contact.id, dayKey(date, calendar())));
}

std::optional<QDateTime> AppStore::nextSendDate(const BirthdayContact& contact, const QDateTime& date) const
{
    const Calendar cal = calendar();
    const auto found = m_overrides.constFind(contact.id);
    const SendTime time = found != m_overrides.constEnd() && found->customTime ? *found->customTime
                                                                               : m_settings.defaultTime;
    const QDateTime birthday = contact.nextBirthday(date, cal);
    const auto qualifies = [&](const QDateTime& day) -> std::optional<QDateTime> {
        const std::optional<QDateTime> moment = cal.timeOnDay(day, time.hour, time.minute);
        if (moment && (*moment >= date || cal.startOfDay(*moment) == cal.startOfDay(date)))
            return moment;
        return std::nullopt;
    };
    if (std::optional<QDateTime> moment = qualifies(birthday))
        return moment;
    const std::optional<qint64> year = cal.components(birthday).year;
    if (!year || *year >= std::numeric_limits<qint64>::max())
        return std::nullopt;
    const std::optional<QDateTime> following = contact.dateInYear(*year + 1, cal);
    if (!following)
        return std::nullopt;
    return qualifies(*following);
}

// --- Sent log ------------------------------------------------------------------------------------

void AppStore::writeMarker(const QString& phone, const QDateTime& date)
{
    KeyValueStore& store = kvs();
    store.setNumber(sentMarkerKey(phone, date, calendar()),
                    static_cast<double>(now().toMSecsSinceEpoch()) / 1000.0);
    store.synchronize();
}

void AppStore::recordSend(const DueText& text, bool succeeded, const std::optional<QString>& error,
                          const QDateTime& date)
{
    const QString key = sendKey(text.id(), dayKey(date, calendar()));
    SentRecord record;
    record.key = key;
    record.contactName = text.contact.fullName;
    record.phone = text.phone;
    record.message = text.message;
    record.date = date;
    record.succeeded = succeeded;
    record.error = succeeded ? std::nullopt : error;
    m_sentLog.prepend(record);
    if (m_sentLog.size() > sentLogLimit)
        m_sentLog.resize(sentLogLimit);
    emit changed();

    if (!succeeded) {
        save();
        return;
    }
    writeMarker(text.phone, date);
    if (m_handedOff.remove(key) > 0)
        emit changed();
    save();
    scheduleChanged();
}

int AppStore::confirmHandedOff(const QDateTime& date)
{
    const QString day = dayKey(date, calendar());
    int confirmed = 0;
    for (const SentRecord& handed : std::as_const(m_handedOff)) {
        if (!handed.key.endsWith(day))
            continue;
        SentRecord record = handed;
        record.date = date;
        record.succeeded = true;
        record.error.reset();
        m_sentLog.prepend(record);
        writeMarker(record.phone, date);
        ++confirmed;
    }
    m_handedOff.clear();
    emit changed();
    save();
    scheduleChanged();
    return confirmed;
}

// --- Contacts and the birthday list ----------------------------------------------------------------

ContactsService* AppStore::contactsService() const
{
    return m_deps.contactsService ? m_deps.contactsService() : &ContactsService::shared();
}

void AppStore::observeContactsChanges()
{
    ContactsService* service = contactsService();
    if (!service)
        return;
    // Each change starts its own refresh, queued so the notifier is never re-entered; the store as the
    // context drops the call once the store is gone.
    connect(&service->store(), &ContactStore::changed, this, [this] {
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
    });
}

QFuture<void> AppStore::refresh()
{
    const bool authorized = readAuthorization();
    if (authorized != m_isAuthorized) {
        m_isAuthorized = authorized;
        emit changed();
    }
    if (!authorized)
        return QtFuture::makeReadyFuture();

    const std::optional<QSet<QString>> enabled = m_settings.enabledContainerIDs;
    QFuture<ContactsService::Fetched> read;
    if (m_deps.readContacts) {
        read = m_deps.readContacts(enabled);
    } else if (ContactsService* service = contactsService()) {
        read = service->fetchInBackground(enabled);
    } else {
        return QtFuture::makeReadyFuture();
    }
    // Refreshes overlap; a read that ends after a newer one has been applied is stale and dropped, so the
    // lists never go back in time.
    const quint64 generation = ++m_refreshGeneration;
    return read.then(this, [this, generation](const ContactsService::Fetched& fetched) {
        if (generation < m_appliedGeneration)
            return;
        m_appliedGeneration = generation;
        applyContactsRead(fetched);
    });
}

void AppStore::applyContactsRead(const ContactsService::Fetched& read)
{
    m_rawContacts = read.contacts;
    m_sources = read.sources;
    emit changed();
    if (GroupMembership* membership = groups())
        membership->refreshFromGroups();
    rebuildContacts();
    m_lastRefresh = now();
    emit changed();
    if (m_deps.reconcileAfterContactsLoad)
        m_deps.reconcileAfterContactsLoad();
    scheduleChanged();
}

QFuture<void> AppStore::requestAccess()
{
    ContactsService* service = contactsService();
    QFuture<bool> asked = service ? service->requestAccess() : QtFuture::makeReadyFuture(false);
    return asked
        .then(this,
              [this](bool) {
                  const bool authorized = readAuthorization();
                  if (authorized != m_isAuthorized) {
                      m_isAuthorized = authorized;
                      emit changed();
                  }
                  return refresh();
              })
        .unwrap();
}

void AppStore::rebuildContacts()
{
    QList<BirthdayContact> people;
    QList<RawContact> missing;
    for (const RawContact& raw : std::as_const(m_rawContacts)) {
        if (raw.birthday) {
            people.append(raw.birthdayContact());
        } else if (const auto local = m_localBirthdays.constFind(raw.id); local != m_localBirthdays.constEnd()) {
            people.append(withKeptBirthday(raw, *local));
        } else if (!raw.phones.isEmpty()) {
            missing.append(raw);
        }
    }

    QSet<QString> listed;
    listed.reserve(people.size());
    for (const BirthdayContact& person : std::as_const(people))
        listed.insert(person.id);
    FamilyShare* family = m_deps.familyShare ? m_deps.familyShare() : &FamilyShare::shared();
    const QList<BirthdayContact> familyPeople = family ? family->birthdayContacts(m_rawContacts, listed)
                                                       : QList<BirthdayContact>();
    QSet<QString> familyIDs;
    for (const BirthdayContact& person : familyPeople)
        familyIDs.insert(person.id);
    people += familyPeople;

    // Sort keys are worked out once, against one "now": a comparison whose answer changed while the sort
    // runs (midnight passing) would break the sort.
    const Calendar cal = calendar();
    const QDateTime moment = now();
    struct Keyed {
        qint64 days;
        QList<uint> name;
        qsizetype index;
    };
    QList<Keyed> keys;
    keys.reserve(people.size());
    for (qsizetype i = 0; i < people.size(); ++i)
        keys.append(Keyed{people.at(i).daysUntilBirthday(moment, cal), plainOrderKey(people.at(i).fullName), i});
    std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
        if (a.days != b.days)
            return a.days < b.days;
        return a.name < b.name;
    });
    QList<BirthdayContact> sorted;
    sorted.reserve(people.size());
    for (const Keyed& key : std::as_const(keys))
        sorted.append(std::move(people[key.index]));

    missing.removeIf([&familyIDs](const RawContact& raw) { return familyIDs.contains(raw.id); });
    const QLocale locale = cal.locale();
    std::stable_sort(missing.begin(), missing.end(), [&locale](const RawContact& a, const RawContact& b) {
        return localizedCaseInsensitiveLess(a.fullName, b.fullName, locale);
    });

    m_familyIDs = familyIDs;
    emit changed();
    m_contacts = sorted;
    emit changed();
    m_missingBirthdays = missing;
    emit changed();
}

QFuture<std::optional<QString>> AppStore::setBirthday(qint64 month, qint64 day, std::optional<qint64> year,
                                                      const QString& contactID)
{
    const DateComponents birthday{year, month, day};
    ContactsService* service = contactsService();
    const std::optional<QString> failure =
        service ? service->setBirthday(birthday, contactID) : std::optional<QString>(QString());
    std::optional<QString> answer;
    if (!failure) {
        m_localBirthdays.remove(contactID);
    } else {
        m_localBirthdays.insert(contactID, LocalBirthday{month, day, year});
        answer = QStringLiteral("Couldn't update the contact card (") + *failure
            + QStringLiteral("), so the birthday was saved in Quellory only.");
    }
    emit changed();
    save();
    return refresh().then(this, [answer] { return answer; });
}

std::optional<BirthdayContact> AppStore::contact(const QString& contactID) const
{
    for (const BirthdayContact& person : m_contacts) {
        if (person.id == contactID)
            return person;
    }
    return std::nullopt;
}

void AppStore::setSourceEnabled(const QString& containerID, bool enabled)
{
    QSet<QString> all;
    for (const ContactSource& source : std::as_const(m_sources))
        all.insert(source.id);
    QSet<QString> chosen = m_settings.enabledContainerIDs.value_or(all);
    if (enabled)
        chosen.insert(containerID);
    else
        chosen.remove(containerID);
    AppSettings settings = m_settings;
    // "Every account" only when every account now listed is in the set; equal counts alone could hide a
    // switched-off account behind the identifier of one that has gone.
    const bool holdsEvery = std::all_of(all.cbegin(), all.cend(), [&chosen](const QString& id) {
        return chosen.contains(id);
    });
    settings.enabledContainerIDs = holdsEvery ? std::nullopt : std::optional<QSet<QString>>(chosen);
    setSettings(settings);
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}
