#pragma once

#include "away/AwayMode.h"
#include "model/Calendar.h"
#include "model/Clock.h"
#include "model/PersonGroup.h"
#include "model/RawContact.h"
#include "platform/KeyValueStore.h"
#include "platform/PrivacyConsents.h"
#include "platform/UserDefaults.h"
#include "store/ContactsService.h"
#include "store/GroupMembership.h"
#include "support/KeyValueTesting.h"
#include "support/TestHome.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

// Family and Friends as the groups service would answer them (named apart from the store fixture's fake,
// since the screen tests build both into one program).
class AwayGroups : public GroupMembership {
public:
    QMap<PersonGroup, QSet<QString>> byGroup;
    QSet<QString> members(PersonGroup group) const override { return byGroup.value(group); }
    void refreshFromGroups() override {}
};

// A text decided and recorded as the replier and the intent do it, under the shared file's lock; a test
// failure when no decision could be made.
inline AwayMode::Decision recorded(AwayMode& away, const QString& sender, const std::optional<QString>& text,
                                   const QDateTime& now)
{
    const std::optional<std::optional<AwayMode::Decision>> decision = resultOf(away.decideAndRecord(sender, text, now));
    if (!decision || !*decision) {
        ADD_FAILURE() << "no decision for " << sender.toStdString();
        return AwayMode::Decision::skip(QStringLiteral("not decided"));
    }
    return **decision;
}

// Serves events until the future has finished (a reload after reading the shared file, a start).
template <typename T>
bool finished(const QFuture<T>& future)
{
    return serveEventsUntil([&future] { return future.isFinished(); }, 30000);
}

// Another program holding the shared key-value file's lock (flock(1), while its input stays open) until
// released.
class OtherProgramHoldsTheLock {
public:
    explicit OtherProgramHoldsTheLock(const QString& kvsPath)
    {
        m_process.start(QStringLiteral("flock"), {kvsPath + QStringLiteral(".lock"), QStringLiteral("-c"),
                                                  QStringLiteral("echo held; exec cat")});
    }
    ~OtherProgramHoldsTheLock()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // Waits until it has the lock.
    bool holds()
    {
        return m_process.waitForStarted() && m_process.waitForReadyRead(30000) && m_process.readLine().trimmed() == "held";
    }
    bool release()
    {
        m_process.closeWriteChannel();
        return m_process.waitForFinished(30000) && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
};

// One device of the user: its own user defaults and its own view of the shared key-value file.
struct AwayDevice {
    UserDefaults defaults;
    KeyValueStore kvs;
    AwayDevice(const QString& defaultsPath, const QString& kvsPath) : defaults(defaultsPath), kvs(kvsPath)
    {
        settle(kvs); // it has read the shared file, as a running device has
    }
};

// Away Mode over temporary files, a fixed clock in New York (which changes its clocks), a small address
// book and fake groups. The hooks into the Messages replier and the reminders are counted.
class AwayFixture : public ::testing::Test {
public:
    TestHome home;
    QString kvsPath = home.dataDir() + "/Velmora/cloud/kvs.json";
    AwayDevice device{home.configDir() + "/Velmora/defaults.json", kvsPath};
    QTimeZone zone{"America/New_York"};
    // A Friday in July, mid-morning.
    FixedClock clock{QDateTime(QDate(2026, 7, 10), QTime(10, 30), zone)};
    Calendar calendar{zone, QLocale(QLocale::English, QLocale::UnitedStates)};
    QString contactsRoot = home.dataDir() + "/contacts";
    PrivacyConsents consents{home.dataDir() + "/Velmora/privacy.json"};
    ContactsService contacts{contactsRoot, consents};
    AwayGroups groups;
    QList<RawContact> rawContacts;
    int baselines = 0;
    std::function<void()> baselineHook; // the replier's baseline step, where a test wires one
    int polls = 0;
    int reminders = 0;

    AwayFixture()
    {
        consents.setContactsStatus(ContactsAuthorization::authorized);
        QDir().mkpath(contactsRoot + "/home");
    }

    QDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) const
    {
        return QDateTime(QDate(year, month, day), QTime(hour, minute, second), zone);
    }

    AwayMode::Dependencies dependencies(AwayDevice& on)
    {
        AwayMode::Dependencies deps;
        deps.userDefaults = &on.defaults;
        deps.keyValueStore = &on.kvs;
        deps.clock = &clock;
        deps.calendar = [this] { return calendar; };
        deps.contactsService = [this] { return &contacts; };
        deps.groups = [this] { return &groups; };
        deps.rawContacts = [this] { return rawContacts; };
        deps.syncBaseline = [this] {
            ++baselines;
            if (baselineHook)
                baselineHook();
        };
        deps.poll = [this] { ++polls; };
        deps.scheduleReminders = [this] { ++reminders; };
        return deps;
    }

    std::unique_ptr<AwayMode> makeAway() { return makeAway(device); }
    std::unique_ptr<AwayMode> makeAway(AwayDevice& on) { return std::make_unique<AwayMode>(dependencies(on)); }

    // Away Mode on for a trip from today to three days from now, the Focus on, the default message; written
    // to the shared file.
    std::unique_ptr<AwayMode> makeActiveAway() { return makeActiveAway(device); }
    std::unique_ptr<AwayMode> makeActiveAway(AwayDevice& on)
    {
        auto away = makeAway(on);
        AwaySettings settings = away->settings();
        settings.enabled = true;
        settings.start = at(2026, 7, 10);
        settings.end = at(2026, 7, 13);
        away->setSettings(settings);
        away->setFocus(true);
        EXPECT_TRUE(settle(on.kvs)); // in the shared file, for the other devices
        return away;
    }

    // Writes a vCard file into the account folder (made when missing).
    void writeCard(const QString& fileName, const QString& lines, const QString& account = "home")
    {
        QDir().mkpath(contactsRoot + "/" + account);
        QFile file(contactsRoot + "/" + account + "/" + fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(("BEGIN:VCARD\r\nVERSION:3.0\r\n" + lines + "END:VCARD\r\n").toUtf8());
    }

    void writeAccount(const QString& account, const QString& displayName, const QString& type)
    {
        QDir().mkpath(contactsRoot + "/" + account);
        if (!displayName.isNull()) {
            QFile name(contactsRoot + "/" + account + "/displayname");
            ASSERT_TRUE(name.open(QIODevice::WriteOnly));
            name.write(displayName.toUtf8());
        }
        QFile kind(contactsRoot + "/" + account + "/type");
        ASSERT_TRUE(kind.open(QIODevice::WriteOnly));
        kind.write(type.toUtf8());
    }

    // Ann (with a middle name and a nickname), Bob, an organization, and the "Book Club" group holding
    // Cara, whose card has a number too short to be a key.
    void writeAddressBook()
    {
        writeCard("ann.vcf", "N:Lee;Ann;Marie;;\r\nFN:Ann Marie Lee\r\nNICKNAME:Annie\r\n"
                             "TEL;type=CELL:+1 (555) 010-0001\r\nEMAIL:Ann.Lee@Example.com\r\nUID:ann\r\n");
        writeCard("bob.vcf", "N:Stone;Bob;;;\r\nFN:Bob Stone\r\nTEL;type=CELL:555-010-0002\r\nUID:bob\r\n");
        writeCard("cara.vcf", "N:Diaz;Cara;;;\r\nFN:Cara Diaz\r\nTEL:12345\r\nEMAIL:cara@example.com\r\nUID:cara\r\n");
        writeCard("nodigits.vcf", "N:Hill;Dee;;;\r\nFN:Dee Hill\r\nTEL:ask me\r\nUID:dee\r\n");
        writeCard("acme.vcf", "N:;;;;\r\nFN:Acme Travel\r\nORG:Acme Travel\r\nUID:acme\r\n");
        writeCard("club.vcf", "UID:club\r\nX-ADDRESSBOOKSERVER-KIND:group\r\nFN:Book Club\r\nN:Book Club\r\n"
                              "X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:cara\r\n");
    }
};
