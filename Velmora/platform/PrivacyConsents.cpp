/*
 * Keeps the user's consents for contacts, Messages automation and calendars as string entries of
 * one JSON file, read through a cache under a mutex. The enum converters map each status to its
 * stored string and back. The status getters fall back to notDetermined for anything they do not
 * recognize. Requests read the status, call the prompter only while it is undetermined, and store
 * the answer. Every write goes through store, which reads the file again, changes one key, writes
 * atomically, refreshes the cache and then emits changed.
 */
#include "platform/PrivacyConsents.h"

#include "platform/PrivateFile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QtDebug>

namespace {
const QString kContacts = QStringLiteral("contacts");
const QString kMessages = QStringLiteral("automation.messages");
const QString kCalendars = QStringLiteral("calendars");
const QString kNotDetermined = QStringLiteral("notDetermined");
}

QString rawValue(ContactsAuthorization value)
{
    switch (value) {
    case ContactsAuthorization::notDetermined: return kNotDetermined;
    case ContactsAuthorization::restricted: return QStringLiteral("restricted");
    case ContactsAuthorization::denied: return QStringLiteral("denied");
    case ContactsAuthorization::authorized: return QStringLiteral("authorized");
    }
    // Reached only for a value outside the enumerators.
    return kNotDetermined;
}

QString rawValue(AutomationAuthorization value)
{
    switch (value) {
    case AutomationAuthorization::notDetermined: return kNotDetermined;
    case AutomationAuthorization::denied: return QStringLiteral("denied");
    case AutomationAuthorization::authorized: return QStringLiteral("authorized");
    }
    return kNotDetermined;
}

QString rawValue(CalendarAuthorization value)
{
    switch (value) {
    case CalendarAuthorization::notDetermined: return kNotDetermined;
    case CalendarAuthorization::denied: return QStringLiteral("denied");
    case CalendarAuthorization::fullAccess: return QStringLiteral("fullAccess");
    }
    return kNotDetermined;
}

std::optional<ContactsAuthorization> contactsAuthorizationFromRaw(const QString& raw)
{
    // Each enumerator's raw form is compared in turn, so both directions stay in step; any other
    // string gives nothing.
    for (auto value : {ContactsAuthorization::notDetermined, ContactsAuthorization::restricted,
                       ContactsAuthorization::denied, ContactsAuthorization::authorized})
        if (rawValue(value) == raw)
            return value;
    return std::nullopt;
}

std::optional<AutomationAuthorization> automationAuthorizationFromRaw(const QString& raw)
{
    for (auto value : {AutomationAuthorization::notDetermined, AutomationAuthorization::denied,
                       AutomationAuthorization::authorized})
        if (rawValue(value) == raw)
            return value;
    return std::nullopt;
}

std::optional<CalendarAuthorization> calendarAuthorizationFromRaw(const QString& raw)
{
    for (auto value : {CalendarAuthorization::notDetermined, CalendarAuthorization::denied,
                       CalendarAuthorization::fullAccess})
        if (rawValue(value) == raw)
            return value;
    return std::nullopt;
}

// m_file is built from m_filePath, which works because m_filePath is declared before m_file;
// reordering those members would hand the cache an unconstructed path.
PrivacyConsents::PrivacyConsents(QString filePath, QObject* parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
    , m_file(m_filePath, maxFileBytes)
{
}

QString PrivacyConsents::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Velmora/privacy.json");
}

PrivacyConsents& PrivacyConsents::shared()
{
    static PrivacyConsents* const instance = new PrivacyConsents(standardFilePath());
    return *instance;
}

void PrivacyConsents::setPrompter(Prompter prompter)
{
    QMutexLocker lock(&m_mutex);
    m_prompter = std::move(prompter);
}

QString PrivacyConsents::rawStatus(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    const PrivateFile::JsonRead& read = m_file.read();
    // Any read status other than ok, or a value that is not a string, reads as not determined.
    if (read.status != PrivateFile::Status::ok)
        return kNotDetermined;
    const QJsonValue value = read.object.value(key);
    return value.isString() ? value.toString() : kNotDetermined;
}

// A value the app does not know counts as not determined: the user is asked again rather than a
// consent being assumed.
ContactsAuthorization PrivacyConsents::contactsStatus() const
{
    return contactsAuthorizationFromRaw(rawStatus(kContacts)).value_or(ContactsAuthorization::notDetermined);
}

AutomationAuthorization PrivacyConsents::messagesAutomationStatus() const
{
    return automationAuthorizationFromRaw(rawStatus(kMessages)).value_or(AutomationAuthorization::notDetermined);
}

CalendarAuthorization PrivacyConsents::calendarsStatus() const
{
    return calendarAuthorizationFromRaw(rawStatus(kCalendars)).value_or(CalendarAuthorization::notDetermined);
}

bool PrivacyConsents::setContactsStatus(ContactsAuthorization status)
{
    // notDetermined is passed on as an empty string, which store takes as removing the key.
    return store(kContacts, status == ContactsAuthorization::notDetermined ? QString() : rawValue(status));
}

bool PrivacyConsents::setMessagesAutomationStatus(AutomationAuthorization status)
{
    return store(kMessages, status == AutomationAuthorization::notDetermined ? QString() : rawValue(status));
}

bool PrivacyConsents::setCalendarsStatus(CalendarAuthorization status)
{
    return store(kCalendars, status == CalendarAuthorization::notDetermined ? QString() : rawValue(status));
}

bool PrivacyConsents::ask(Service service)
{
    Prompter prompter;
    {
        QMutexLocker lock(&m_mutex);
        // The prompter is copied under the lock and called without it. A dialog may run an event
        // loop that reads statuses or installs another prompter, and the non-recursive mutex would
        // otherwise block it.
        prompter = m_prompter;
    }
    return prompter && prompter(service);
}

bool PrivacyConsents::requestContactsAccess()
{
    const ContactsAuthorization status = contactsStatus();
    if (status != ContactsAuthorization::notDetermined)
        return status == ContactsAuthorization::authorized;
    {
        QMutexLocker lock(&m_mutex);
        // Checked here so that a missing prompter leaves the status undetermined; ask alone would
        // answer false, and the denial would be stored.
        if (!m_prompter)
            return false;
    }
    const bool granted = ask(Service::contacts);
    // A failed write is not reported: the answer is still returned, and since nothing was stored
    // the next request asks again.
    setContactsStatus(granted ? ContactsAuthorization::authorized : ContactsAuthorization::denied);
    return granted;
}

bool PrivacyConsents::requestMessagesAutomation()
{
    const AutomationAuthorization status = messagesAutomationStatus();
    if (status != AutomationAuthorization::notDetermined)
        return status == AutomationAuthorization::authorized;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_prompter)
            return false;
    }
    const bool granted = ask(Service::messagesAutomation);
    setMessagesAutomationStatus(granted ? AutomationAuthorization::authorized : AutomationAuthorization::denied);
    return granted;
}

bool PrivacyConsents::requestCalendarsFullAccess()
{
    const CalendarAuthorization status = calendarsStatus();
    if (status != CalendarAuthorization::notDetermined)
        return status == CalendarAuthorization::fullAccess;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_prompter)
            return false;
    }
    const bool granted = ask(Service::calendars);
    setCalendarsStatus(granted ? CalendarAuthorization::fullAccess : CalendarAuthorization::denied);
    return granted;
}

// raw empty = remove the entry. Reads the file again first so entries changed elsewhere are kept.
bool PrivacyConsents::store(const QString& key, const QString& raw)
{
    {
        QMutexLocker lock(&m_mutex);
        const PrivateFile::JsonRead read = m_file.read();
        // An unreadable file is moved aside before it is replaced; if that fails, nothing is
        // written, so its contents are kept.
        if (read.status == PrivateFile::Status::unreadable && !PrivateFile::setAside(m_filePath, read.identity)) {
            qWarning("PrivacyConsents: cannot set aside the unreadable %s; not overwriting it",
                     qPrintable(m_filePath));
            return false;
        }
        QJsonObject object = read.object;
        const QJsonValue before = object.value(key);
        if (raw.isEmpty())
            object.remove(key);
        else
            object.insert(key, raw);
        // Nothing changed, as when storing "denied" over "denied": no write and no changed signal.
        if (read.status == PrivateFile::Status::ok && object.value(key) == before)
            return true;
        // With no file and nothing to keep, as when an entry is cleared on a fresh install, no
        // file is created.
        if (read.status == PrivateFile::Status::missing && object.isEmpty())
            return true;

        QString error;
        const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
        if (!PrivateFile::writeAtomically(m_filePath, bytes, &error)) {
            qWarning("PrivacyConsents: %s", qPrintable(error));
            return false;
        }
        // The cache is given the bytes and object just written, so it holds what is now on disk.
        m_file.wrote(bytes, object);
    }
    // Emitted after the lock is released, so slots can read statuses straight away.
    emit changed();
    return true;
}
