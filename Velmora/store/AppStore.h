#pragma once

#include "model/AppSettings.h"
#include "model/BirthdayContact.h"
#include "model/Calendar.h"
#include "model/ContactOverride.h"
#include "model/ContactSource.h"
#include "model/LocalBirthday.h"
#include "model/RawContact.h"
#include "model/SentRecord.h"
#include "platform/SendOutcome.h"
#include "store/BirthdayMirror.h"
#include "store/ContactsService.h"
#include "store/FamilyPeopleSource.h"
#include "store/HolidaySettingsSource.h"

#include <QDateTime>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class GroupMembership;
class QThreadPool;
class KeyValueStore;
class PrivacyConsents;
struct PhoneMessage;

// The central store: settings, per-person overrides, sent log, birthdays kept in the app, handed-off texts
// (all kept in the state file) and the lists built from Contacts. Main thread only. Every published field
// announces its changes through changed().
class AppStore : public QObject {
    Q_OBJECT

public:
    // One text that is due now.
    struct DueText {
        BirthdayContact contact;
        QString phone;          // as stored with the person
        QString message;        // rendered, ready to send
        std::optional<QString> holidayID; // absent for a birthday text

        // "h.<holiday>.<contact>" for holiday and anniversary texts, the contact identifier otherwise.
        QString id() const;
        friend bool operator==(const DueText&, const DueText&) = default;
    };

    // The record written to the state file.
    struct Persisted {
        AppSettings settings;
        QMap<QString, ContactOverride> overrides;
        QList<SentRecord> sentLog;
        QMap<QString, LocalBirthday> localBirthdays;
        QMap<QString, SentRecord> handedOff;
        QMap<QString, SentRecord> inFlight; // attempts whose outcome was not saved yet, by send key

        QJsonObject toJson() const;
        static std::optional<Persisted> fromJson(const QJsonValue& value, QString* error = nullptr);
    };

    // Everything the store talks to. Empty members fall back to the app's shared services; tests fill in
    // their own. Providers are asked lazily, on first use, so services that themselves reach for the store
    // can be created after it.
    struct Dependencies {
        const Clock* clock = nullptr;                    // Clock::system()
        std::function<Calendar()> calendar;              // Calendar::current()
        QString stateFilePath;                           // defaultStateFilePath()
        KeyValueStore* keyValueStore = nullptr;          // KeyValueStore::shared()
        PrivacyConsents* consents = nullptr;             // PrivacyConsents::shared()
        std::function<ContactsService*()> contactsService;        // ContactsService::shared()
        std::function<GroupMembership*()> groups;                 // the groups service; none: no holiday recipients
        std::function<HolidaySettingsSource*()> holidaySettings;  // the holiday settings; none: every holiday off
        std::function<BirthdayMirror*()> calendarLink;            // the registered mirror (the calendar link)
        std::function<FamilyPeopleSource*()> familyShare;         // the registered family people (the family list)
        std::function<void()> pushSettings;              // the settings sync's push, after each settings/overrides change
        std::function<void()> reconcileAfterContactsLoad; // the settings sync's step after each refresh with contacts
        // Reads Contacts off the main thread with the given enabled containers (absent: every one).
        // Default: the contacts service's background read.
        std::function<QFuture<ContactsService::Fetched>(std::optional<QSet<QString>>)> readContacts;
        int calendarDebounceMs = 2000;
    };

    explicit AppStore(Dependencies dependencies, QObject* parent = nullptr);
    ~AppStore() override;

    // The app's one store, on the default state file and the shared services.
    static AppStore& shared();
    // The features built on the store register here at start-up; a store whose dependencies leave one
    // empty asks these (none registered: no family people, no mirror).
    static void registerFamilyPeople(std::function<FamilyPeopleSource*()> source);
    static void registerBirthdayMirror(std::function<BirthdayMirror*()> mirror);
    // $DATA/Velmora/state.json; creates the folder.
    static QString defaultStateFilePath();

    // --- Published state -------------------------------------------------------------------------
    const AppSettings& settings() const { return m_settings; }
    // Runs the change steps: save, scheduleChanged, settings push.
    void setSettings(const AppSettings& settings);
    const QMap<QString, ContactOverride>& overrides() const { return m_overrides; }
    void setOverrides(const QMap<QString, ContactOverride>& overrides);
    // One member of the overrides (absent removes it); runs the change steps.
    void setOverride(const QString& contactID, const std::optional<ContactOverride>& value);
    const QList<SentRecord>& sentLog() const { return m_sentLog; }
    void setSentLog(const QList<SentRecord>& log); // no save; callers save
    const QList<BirthdayContact>& contacts() const { return m_contacts; }
    const QList<RawContact>& missingBirthdays() const { return m_missingBirthdays; }
    const QMap<QString, LocalBirthday>& localBirthdays() const { return m_localBirthdays; }
    void setLocalBirthdays(const QMap<QString, LocalBirthday>& birthdays); // no save; callers save
    const QList<RawContact>& rawContacts() const { return m_rawContacts; }
    const QList<ContactSource>& sources() const { return m_sources; }
    bool isAuthorized() const { return m_isAuthorized; }
    std::optional<QDateTime> lastRefresh() const { return m_lastRefresh; }
    const QSet<QString>& familyIDs() const { return m_familyIDs; }
    const QMap<QString, SentRecord>& handedOff() const { return m_handedOff; }
    void setHandedOff(const QMap<QString, SentRecord>& handedOff); // no save; callers save

    // Installed once by the send scheduler; called by scheduleChanged.
    void setOnScheduleChanged(std::function<void()> hook);
    bool isLoading() const { return m_isLoading; }

    // Tells observers that something they show changed (group or holiday edits made elsewhere).
    void announceChange();

    // --- State file and change steps -------------------------------------------------------------
    // Writes the state file atomically and waits for it; nothing while loading; failures are silent (false).
    bool save();
    // The same without waiting: the bytes are those of now, the write happens on the store's writer, after
    // every write asked for before it (save() goes through the same writer, so no write overtakes another).
    // The future says whether this write reached the disk; canceled while loading.
    QFuture<bool> saveInBackground();
    // Waits until every write asked for is on disk (at quit: the shared store is never destroyed).
    void finishWrites();
    // Calls the scheduler hook and restarts the calendar mirror after a debounce when it is on.
    void scheduleChanged();
    // Whether a calendar sync waits out its debounce.
    bool isCalendarSyncPending() const { return m_calendarTimer.isActive(); }

    // Holds the schedule-changed step back while changes that belong together are made one by one (a
    // synced payload's settings and overrides), so no send pass sees half of them. The step runs once when
    // the last hold is released, if anything asked for it meanwhile.
    class ScheduleHold {
    public:
        explicit ScheduleHold(AppStore& store);
        ~ScheduleHold();
        ScheduleHold(const ScheduleHold&) = delete;
        ScheduleHold& operator=(const ScheduleHold&) = delete;
        void release();

    private:
        AppStore* m_store;
    };
    QString stateFilePath() const { return m_stateFilePath; }

    // --- Due texts ------------------------------------------------------------------------------
    // Birthday, then holiday, then anniversary texts due at date; one text per number.
    QList<DueText> dueTexts(const QDateTime& date, bool ignoringTime = false) const;
    QList<DueText> holidayDueTexts(const QDateTime& date, bool ignoringTime = false) const;
    QList<DueText> anniversaryDueTexts(const QDateTime& date, bool ignoringTime = false) const;
    // Contacts with a phone whose anniversary's month and day are those of date.
    QList<RawContact> anniversaryContacts(const QDateTime& date) const;
    std::optional<DueText> anniversaryDueText(const RawContact& contact,
                                              const HolidaySetting& setting,
                                              const QDateTime& date) const;

    ContactOverride override(const BirthdayContact& contact) const;
    bool isEnabled(const BirthdayContact& contact) const;
    std::optional<QString> phone(const BirthdayContact& contact) const;
    // The unrendered template of the person's birthday text in that year.
    QString message(const BirthdayContact& contact, qint64 year) const;
    bool wasSent(const BirthdayContact& contact, const QDateTime& date) const;
    bool wasSentForKey(const QString& keyBase, const QString& phone, const QDateTime& date) const;
    bool isHandedOff(const BirthdayContact& contact, const QDateTime& date) const;
    std::optional<QDateTime> nextSendDate(const BirthdayContact& contact, const QDateTime& date) const;

    // --- Sent log -------------------------------------------------------------------------------
    void recordSend(const DueText& text, bool succeeded, const std::optional<QString>& error,
                    const QDateTime& date);
    // Turns today's handed-off texts into sent records; answers how many.
    int confirmHandedOff(const QDateTime& date);
    static constexpr int sentLogLimit = 500;

    // Records what became of a begun attempt. Handed over or failed: recordSend (a text handed to the phone
    // is kept as sent through that device, awaiting the phone's report). Nothing handed over: no attempt,
    // the attempt is dropped and its claim released. Unknown (it may have gone out): the attempt stays in
    // flight, its claim held, until its outcome is settled against the phone's own record.
    void recordOutcome(const DueText& text, const SendOutcome& outcome, const QDateTime& date);
    // The phone's report of a text it sent (type 2) or failed to send (type 5) settles the attempt in flight
    // or the record awaiting the phone it belongs to: same device, number and text, dated after the attempt
    // began. A failure counts as one of the day's failed attempts and frees the number for a retry. Each
    // report settles one attempt at most. Answers whether it settled one.
    bool notePhoneReport(const QString& deviceID, const PhoneMessage& message);
    // "<thread>/<message>": the phone's identity for one of its messages.
    static QString phoneMessageID(const PhoneMessage& message);
    // What a sent log record says when the phone reported the text failed.
    static QString phoneFailedText();

    // Just before a pass hands texts over: re-checks them against the sent log and the handed-off texts,
    // saves them as attempts in flight on the store's writer, then claims their numbers for the day in the
    // shared key-value store (no device holds them yet), one claim under the file's lock for the slice, decided
    // on the store's worker. Answers, in the texts' order, whether each may go out; the caller then hands it
    // over and records what became of it with recordOutcome (or recordSend). A claim that could not be
    // decided sends nothing. device: the phone they will be handed to, none when they stay in Messages here.
    // Saved first, so a crash after the claim always leaves an attempt to settle.
    QFuture<QList<bool>> beginSendsAsync(const QList<DueText>& texts, const QDateTime& date,
                                         const std::optional<QString>& device = std::nullopt);
    // Send-now: the same claim and saved attempt, whatever the log and the markers say (the user asked for
    // this text). A marker another device holds stays as it is. False when the attempt could not be saved or
    // the claim could not be decided; nothing may go out then.
    QFuture<bool> beginSendNowAsync(const DueText& text, const QDateTime& date,
                                    const std::optional<QString>& device = std::nullopt);
    // Just before an attempt's text goes to the phone's daemon: marks it as on its way and saves that on the
    // store's writer; the text may go once the future says the mark is saved. From then on only the phone's
    // own record can settle the attempt; an attempt without the mark never reached the daemon.
    QFuture<bool> noteHandingOver(const DueText& text, const QDateTime& date);
    // How far the phone's clock may run behind this computer's when its record of a text is matched to the
    // attempt: a text dated earlier than that before the attempt began belongs to an earlier one.
    static constexpr qint64 phoneClockLeewaySeconds = 120;
    // Drops begun attempts that were never tried (sending was refused before any number was reached):
    // their claims are released and nothing is recorded.
    void abandonSends(const QList<DueText>& texts, const QDateTime& date);
    // Where and when today's text to the person's number went out, if it did: from this computer (the
    // sent log) or from another (its send marker).
    struct SentToday {
        bool fromThisComputer = false;
        QDateTime at;
        // Handed to the phone, which has not reported it sent.
        bool awaitsPhone = false;
    };
    std::optional<SentToday> sentToday(const BirthdayContact& contact, const QDateTime& date) const;
    // Attempts saved as in flight whose outcome never reached the state file (the app ended in between, or
    // the phone's daemon never answered), and those being sent right now.
    const QMap<QString, SentRecord>& inFlight() const { return m_inFlight; }
    // The attempts in flight that no send of this process is waiting for: those to settle.
    QList<SentRecord> openAttempts() const;
    // What became of an attempt in flight, as Messages or the phone's own record tells: it went out, it
    // never left, the phone failed to send it, or nothing can be told yet. phoneMessage: the phone's message
    // that told (see phoneMessageID).
    enum class HandOver { wentOut, notSent, failed, unknown };
    struct Settlement {
        HandOver result = HandOver::unknown;
        std::optional<QString> phoneMessage;
    };
    // Settles each in-flight attempt by what the check says of it: one that went out becomes a sent record
    // (and keeps its marker), one that never left is dropped and its claim released so it is sent again,
    // one the phone failed to send becomes a failed record, one that cannot be told yet stays (its claim
    // keeps every device from sending it).
    void settleInFlight(const std::function<Settlement(const SentRecord& attempt)>& check);

    // Held while a pass records text after text: changed() is announced once, and the recordings reach the
    // state file with the next attempt's save (beginSendsAsync) or when the last hold is released. Nothing is
    // lost meanwhile: until then the file holds the attempt as in flight, which settles as sent.
    class RecordingHold {
    public:
        explicit RecordingHold(AppStore& store);
        ~RecordingHold();
        RecordingHold(const RecordingHold&) = delete;
        RecordingHold& operator=(const RecordingHold&) = delete;

    private:
        AppStore* m_store;
    };

    // Set by the send pass when this computer may not send at all (the permission was refused); memory
    // only. The texts stay due and go out once sending is allowed.
    bool sendingBlocked() const { return m_sendingBlocked; }
    void setSendingBlocked(bool blocked);
    // Set by the send pass when the phone could not take the texts (out of reach, SMS off, its daemon absent
    // or not answering): why; memory only. The texts stay due and go out once the phone is back.
    const std::optional<QString>& waitingForPhone() const { return m_waitingForPhone; }
    void setWaitingForPhone(const std::optional<QString>& why);
    // True once this computer, while it sends, has seen another computer claim or send a text that was
    // due here: two computers send, and one of them should stop. Memory only; cleared when this computer
    // stops sending.
    bool otherComputerSends() const { return m_otherComputerSends; }

    // --- Contacts and the birthday list ---------------------------------------------------------
    // Reads Contacts off the main thread and rebuilds the lists; a read overtaken by a newer one is dropped.
    QFuture<void> refresh();
    QFuture<void> requestAccess();
    void rebuildContacts();
    // Writes the birthday onto the card, or keeps it in the app when that fails (answering why).
    QFuture<std::optional<QString>> setBirthday(qint64 month, qint64 day, std::optional<qint64> year,
                                                const QString& contactID);
    std::optional<BirthdayContact> contact(const QString& contactID) const;
    void setSourceEnabled(const QString& containerID, bool enabled);
    // A contact's identifier changed (its card was given a UID): what is kept under the old one moves.
    void renameContact(const QString& from, const QString& to);

    // The key-value store the user's computers share (send markers and other claims).
    KeyValueStore& keyValueStore() const { return kvs(); }

    // The calendar the store works in right now, and now.
    Calendar calendar() const;
    QDateTime now() const;

signals:
    // Any published field changed.
    void changed();

private:
    FamilyPeopleSource* familyPeople() const;
    BirthdayMirror* birthdayMirror() const;
    struct PassContext;

    void load();
    void observeContactsChanges();
    void runChangeSteps();
    void writeMarker(const QString& phone, const QDateTime& date);
    void noteOtherComputerSends();
    void checkMarkersFromElsewhere(const QStringList& keys);
    void releaseClaim(const SentRecord& attempt);
    // Whether a device holds the day's marker (one of ours being released does not).
    bool markerHeld(const QString& marker) const;
    void settle(const QString& key, const Settlement& settlement);
    // A slice's attempts put in flight, waiting for their save and their claims.
    struct Begun {
        QDateTime date;
        QStringList keys;           // every text's send key
        QList<qsizetype> candidates; // the texts put in flight
        QStringList markers;        // their markers
        QList<bool> mayGo;
    };
    Begun prepareAttempts(const QList<DueText>& texts, const QDateTime& date, const std::optional<QString>& device);
    // Answers which texts may go once their claims are answered (KeyValueStore::Claim, in the markers' order).
    QList<bool> takeClaims(Begun begun, const QList<int>& claims);
    static SentRecord attemptRecord(const QString& key, const DueText& text, const QDateTime& date,
                                   const std::optional<QString>& device);
    void prependToSentLog(const SentRecord& record);
    void noteChanged();
    void saveUnlessHeld();
    QByteArray stateBytes() const;
    void applyContactsRead(const ContactsService::Fetched& read);
    ContactsService* contactsService() const;
    bool readAuthorization() const;
    PassContext makePassContext(const QDateTime& date) const;
    bool passesSendTime(const PassContext& pass, const SendTime& time, bool ignoringTime) const;
    struct Candidate;
    std::optional<Candidate> occasionText(const PassContext& pass, BirthdayContact person,
                                          const QString& holidayID, const QString& message) const;
    void collectHolidayTexts(const PassContext& pass, bool ignoringTime, QList<Candidate>& out) const;
    void collectAnniversaryTexts(const PassContext& pass, bool ignoringTime, QList<Candidate>& out) const;
    static QList<DueText> textsOf(QList<Candidate>& candidates);

    KeyValueStore& kvs() const;
    GroupMembership* groups() const;
    HolidaySettingsSource* holidaySettings() const;

    Dependencies m_deps;
    QString m_stateFilePath;
    // Writes the state file, one write at a time, in order.
    std::unique_ptr<QThreadPool> m_writer;

    AppSettings m_settings;
    QMap<QString, ContactOverride> m_overrides;
    QList<SentRecord> m_sentLog;
    QList<BirthdayContact> m_contacts;
    QList<RawContact> m_missingBirthdays;
    QMap<QString, LocalBirthday> m_localBirthdays;
    QList<RawContact> m_rawContacts;
    QList<ContactSource> m_sources;
    bool m_isAuthorized = false;
    std::optional<QDateTime> m_lastRefresh;
    QSet<QString> m_familyIDs;
    std::function<void()> m_onScheduleChanged;
    bool m_isLoading = false;
    QMap<QString, SentRecord> m_handedOff;
    QMap<QString, SentRecord> m_inFlight;
    // Claims of ours being released by the key-value store's worker, by marker, with the claim's value: such
    // a marker holds the number no longer (a new claim of it queues behind the release).
    QMap<QString, double> m_releasing;
    QSet<QString> m_sending; // keys of m_inFlight whose send this process still waits for
    bool m_sendingBlocked = false;
    std::optional<QString> m_waitingForPhone;
    bool m_otherComputerSends = false;
    int m_recordingHolds = 0;
    bool m_changePending = false;
    bool m_savePending = false;
    QTimer m_calendarTimer;
    mutable std::optional<Calendar> m_currentCalendar; // the user's, kept while zone and locale stay
    int m_scheduleHolds = 0;
    bool m_schedulePending = false;
    quint64 m_refreshGeneration = 0;
    quint64 m_appliedGeneration = 0;
};
