#include "store/AppStore.h"

#include "model/Clock.h"
#include "model/PhoneNumber.h"
#include "platform/KeyValueStore.h"
#include "platform/PrivacyConsents.h"
#include "platform/PrivateFile.h"
#include "store/Circles.h"
#include "store/GroupMembership.h"
#include "store/Holidays.h"
#include "store/SendMarkers.h"
#include "store/SettingsSync.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QThreadPool>
#include <utility>


// --- Creation ---------------------------------------------------------------------------------------

AppStore::AppStore(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_writer(std::make_unique<QThreadPool>())
{
    m_writer->setMaxThreadCount(1);
    m_stateFilePath = m_deps.stateFilePath.isEmpty() ? defaultStateFilePath() : m_deps.stateFilePath;
    m_calendarTimer.setSingleShot(true);
    m_calendarTimer.setInterval(m_deps.calendarDebounceMs);
    connect(&m_calendarTimer, &QTimer::timeout, this, [this] {
        if (BirthdayMirror* mirror = birthdayMirror())
            mirror->sync();
    });

    m_isAuthorized = readAuthorization();
    load();
    observeContactsChanges();
    if (m_deps.keyValueStore) {
        connect(m_deps.keyValueStore, &KeyValueStore::changedExternally, this,
                [this](const QStringList& keys) { checkMarkersFromElsewhere(keys); });
    }
}

// The writer's pool finishes every write asked for before it goes.
AppStore::~AppStore() = default;

namespace {
std::function<FamilyPeopleSource*()>& registeredFamilyPeople()
{
    static std::function<FamilyPeopleSource*()> source;
    return source;
}

std::function<BirthdayMirror*()>& registeredBirthdayMirror()
{
    static std::function<BirthdayMirror*()> mirror;
    return mirror;
}
} // namespace

void AppStore::registerFamilyPeople(std::function<FamilyPeopleSource*()> source)
{
    registeredFamilyPeople() = std::move(source);
}

void AppStore::registerBirthdayMirror(std::function<BirthdayMirror*()> mirror)
{
    registeredBirthdayMirror() = std::move(mirror);
}

FamilyPeopleSource* AppStore::familyPeople() const
{
    const auto& source = m_deps.familyShare ? m_deps.familyShare : registeredFamilyPeople();
    return source ? source() : nullptr;
}

BirthdayMirror* AppStore::birthdayMirror() const
{
    const auto& mirror = m_deps.calendarLink ? m_deps.calendarLink : registeredBirthdayMirror();
    return mirror ? mirror() : nullptr;
}

AppStore& AppStore::shared()
{
    static AppStore* store = [] {
        // The services around the store reach back for it; asking for them only on use lets each be made
        // after the store exists.
        Dependencies deps;
        deps.keyValueStore = &SendMarkers::cloudKVS();
        deps.groups = []() -> GroupMembership* { return &Circles::shared(); };
        deps.holidaySettings = []() -> HolidaySettingsSource* { return &Holidays::shared(); };
        deps.pushSettings = [] { SettingsSync::shared().pushIfChanged(); };
        deps.reconcileAfterContactsLoad = [] { SettingsSync::shared().reconcileAfterContactsLoad(); };
        auto* made = new AppStore(std::move(deps));
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, made, [made] { made->finishWrites(); });
        return made;
    }();
    return *store;
}

QString AppStore::defaultStateFilePath()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Velmora");
    PrivateFile::makeFolder(folder);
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


// --- Published state ---------------------------------------------------------------------------

void AppStore::setSettings(const AppSettings& settings)
{
    m_settings = settings;
    if (!m_settings.macSends())
        m_otherComputerSends = false; // the user did what the warning asked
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
    if (value) {
        const ContactOverride before = m_overrides.value(contactID);
        ContactOverride& stored = m_overrides[contactID] = *value;
        // A family-list person's text turned on (or sent to another of their numbers), wherever that happens,
        // is consent for the number and name shown now: the family list turns it off again when a relative
        // changes either.
        const bool consents = stored.enabled.value_or(false)
            && (!before.enabled.value_or(false) || before.phoneNumber != stored.phoneNumber);
        if (consents && m_familyIDs.contains(contactID)) {
            if (const std::optional<BirthdayContact> person = contact(contactID)) {
                stored.consentedNumber = PhoneNumber::numericCharacters(phone(*person).value_or(QString()));
                stored.consentedName = person->fullName;
            }
        }
    } else {
        m_overrides.remove(contactID);
    }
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
    BirthdayMirror* mirror = birthdayMirror();
    if (!mirror || !mirror->mirrorsBirthdays())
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

