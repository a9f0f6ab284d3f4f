#pragma once

#include "platform/JsonFileCache.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

enum class ContactsAuthorization { notDetermined, restricted, denied, authorized };
enum class AutomationAuthorization { notDetermined, denied, authorized };
enum class CalendarAuthorization { notDetermined, denied, fullAccess };

// The stored form ("authorized", "denied", ...); notDetermined has the raw value "notDetermined" but is
// never stored: it is the absence of an entry.
QString rawValue(ContactsAuthorization value);
QString rawValue(AutomationAuthorization value);
QString rawValue(CalendarAuthorization value);
std::optional<ContactsAuthorization> contactsAuthorizationFromRaw(const QString& raw);
std::optional<AutomationAuthorization> automationAuthorizationFromRaw(const QString& raw);
std::optional<CalendarAuthorization> calendarAuthorizationFromRaw(const QString& raw);

// The user's consents to what the app may reach: Contacts, automation of Messages, calendars. One JSON file
// ($DATA/Velmora/privacy.json for the app):
//   {"contacts": "authorized"|"denied"|"restricted", "automation.messages": "authorized"|"denied",
//    "calendars": "fullAccess"|"denied"}
// A missing (or unreadable) entry means not determined. Statuses are read from the file at every call, so
// a change made elsewhere counts at once; it is parsed again only when its bytes changed, and a file larger
// than maxFileBytes is refused (logged, set aside at the next change). Status reads are safe from any thread; requests run on the main
// thread, since the prompter may show a dialog.
class PrivacyConsents : public QObject {
    Q_OBJECT
public:
    enum class Service { contacts, messagesAutomation, calendars };
    Q_ENUM(Service)

    // Asks the user whether the app may use the service; true = allow. The app installs a dialog, tests an
    // answer.
    using Prompter = std::function<bool(Service)>;

    // Three short entries fit many times over.
    static constexpr qint64 maxFileBytes = 64 * 1024;

    explicit PrivacyConsents(QString filePath, QObject* parent = nullptr);

    // The app's instance, on $DATA/Velmora/privacy.json; created on first use.
    static PrivacyConsents& shared();
    static QString standardFilePath();

    QString filePath() const { return m_filePath; }

    void setPrompter(Prompter prompter);

    ContactsAuthorization contactsStatus() const;
    AutomationAuthorization messagesAutomationStatus() const;
    CalendarAuthorization calendarsStatus() const;

    // When not determined, ask through the prompter and store the answer; answers whether access is granted.
    // Without a prompter nothing is asked or stored and the answer is false. Once decided, the stored
    // status answers without asking.
    bool requestContactsAccess();
    bool requestMessagesAutomation();
    bool requestCalendarsFullAccess();

    // For the settings dialog (and tests). notDetermined removes the entry. False when the file could not
    // be written.
    bool setContactsStatus(ContactsAuthorization status);
    bool setMessagesAutomationStatus(AutomationAuthorization status);
    bool setCalendarsStatus(CalendarAuthorization status);

signals:
    // After a setter or an answered request changed a stored status.
    void changed();

private:
    QString rawStatus(const QString& key) const;
    bool store(const QString& key, const QString& raw);
    bool ask(Service service);

    QString m_filePath;
    mutable QMutex m_mutex;
    mutable JsonFileCache m_file; // guarded by m_mutex
    Prompter m_prompter;
};
