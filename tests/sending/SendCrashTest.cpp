#include "family/FamilyShare.h"
#include "platform/MessagesDatabase.h"
#include "platform/ContinueIn.h"
#include "platform/MessagesScriptHost.h"
#include "platform/WakeObserver.h"
#include "sending/MacScheduler.h"
#include "sending/MessageSender.h"
#include "store/SendMarkers.h"
#include "store/AppStoreTestFixture.h"
#include "support/WaitUntil.h"
#include "platform/FolderHandle.h"

#include <QProcess>
#include <csignal>

// A send pass that ends abruptly (kill -9, power loss) between handing a text to Messages and saving the
// outcome: after the restart nobody is texted twice and the sent log holds every text that went out.

namespace {

constexpr char kDeviceDirVariable[] = "QUELLORY_TEST_SEND_CRASH_DIR";

QList<RawContact> threePeopleToday()
{
    return {rawContact("a", "Ann Lee", monthDay(3, 5), {mobile("+1 555 010 0001")}),
            rawContact("b", "Bea Cruz", monthDay(3, 5), {mobile("+1 555 010 0002")}),
            rawContact("c", "Cal Diaz", monthDay(3, 5), {mobile("+1 555 010 0003")})};
}

// One run of the app on a device folder: its state file, key-value store and Messages database.
class Device {
public:
    explicit Device(const QString& folder)
        : m_folder(folder)
        , kvs(folder + "/cloud/kvs.json")
        , consents(folder + "/privacy.json")
        , database(folder + "/Messages/chat.db", clock)
        , messages(database, consents)
    {
        consents.setContactsStatus(ContactsAuthorization::authorized);
        consents.setMessagesAutomationStatus(AutomationAuthorization::authorized);
        fetched.contacts = threePeopleToday();

        AppStore::Dependencies deps;
        deps.clock = &clock;
        deps.calendar = [this] { return calendar; };
        deps.stateFilePath = folder + "/state.json";
        deps.keyValueStore = &kvs;
        deps.consents = &consents;
        deps.contactsService = []() -> ContactsService* { return nullptr; };
        deps.calendarLink = []() -> CalendarLink* { return nullptr; };
        deps.familyShare = [this] { return &family; };
        deps.readContacts = [this](std::optional<QSet<QString>>) { return QtFuture::makeReadyFuture(fetched); };
        store = std::make_unique<AppStore>(deps);
        AppSettings settings = store->settings();
        settings.hasCompletedSetup = true;
        store->setSettings(settings);
    }

    // Reads the contacts; no pass runs until the scheduler is asked.
    bool loadContacts() { return waitFor(store->refresh()); }

    std::unique_ptr<MacScheduler> scheduler(std::function<void()> afterHandOver = {})
    {
        MacScheduler::Dependencies deps;
        deps.store = store.get();
        deps.clock = &clock;
        deps.wake = &wake;
        deps.send = [this, afterHandOver](const QString& text, const QString& phone) {
            return continueIn(&messages, MessageSender::sendAsync(text, phone, messages),
                              [afterHandOver](const SendOutcome& outcome) {
                                  if (afterHandOver)
                                      afterHandOver();
                                  return outcome;
                              });
        };
        deps.handOverCheck = MacScheduler::messagesDatabaseCheck(database);
        return std::make_unique<MacScheduler>(std::move(deps));
    }

    bool runPass(MacScheduler& scheduler)
    {
        scheduler.sendDue();
        return waitUntil([&] { return !scheduler.isSending(); });
    }

    QStringList outboxNumbers() const
    {
        QStringList numbers;
        for (const MessagesDatabase::Row& row : database.outbox().value_or(QList<MessagesDatabase::Row>{}))
            numbers.prepend(row.handle);
        return numbers;
    }

    QMap<QString, bool> sentLogByPhone() const
    {
        QMap<QString, bool> log;
        for (const SentRecord& record : store->sentLog())
            log.insert(record.phone, record.succeeded);
        return log;
    }

    QString m_folder;
    FixedClock clock{utc(2026, 3, 5, 10, 0)};
    Calendar calendar{QTimeZone::utc(), QLocale(QLocale::English, QLocale::UnitedStates)};
    KeyValueStore kvs;
    PrivacyConsents consents;
    MessagesDatabase database;
    MessagesScriptHost messages;
    FamilyShare family;
    WakeObserver wake;
    ContactsService::Fetched fetched;
    std::unique_ptr<AppStore> store;
};

// Runs one SendCrashChild test in a child process on the device folder and expects it to die by its own kill.
void runChildUntilKilled(const QString& folder, const char* childTest)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kDeviceDirVariable, folder);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SendCrashChild.") + QLatin1String(childTest)});
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().constData();
}

} // namespace

// Not a test of its own: the body of the child process below. It sends the due texts through the Messages
// stand-in and is killed right after the second text is handed over, before its outcome is saved.
TEST(SendCrashChild, DiesBetweenTheHandOverAndTheSave)
{
    const QString folder = qEnvironmentVariable(kDeviceDirVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of SendCrash";
    Device device(folder);
    ASSERT_TRUE(device.loadContacts());
    int handedOver = 0;
    auto scheduler = device.scheduler([&] {
        if (++handedOver == 2)
            std::raise(SIGKILL);
    });
    device.runPass(*scheduler);
    FAIL() << "the child outlived its second hand-over";
}

TEST(SendCrash, AKillBetweenTheHandOverAndTheSaveNeitherTextsAgainNorLosesTheRecord)
{
    TestHome home;
    const QString folder = home.dataDir() + "/device";
    ASSERT_NO_FATAL_FAILURE(runChildUntilKilled(folder, "DiesBetweenTheHandOverAndTheSave"));

    Device device(folder);
    // The kill came where it was meant to: two texts out, and the state file still holds the slice's three
    // attempts as in flight (outcomes are saved with the next slice or at the end of the pass).
    ASSERT_EQ(device.outboxNumbers(), (QStringList{"+1 555 010 0001", "+1 555 010 0002"}));
    ASSERT_EQ(device.store->inFlight().keys(), (QStringList{"a|2026-03-05", "b|2026-03-05", "c|2026-03-05"}));
    ASSERT_TRUE(device.store->sentLog().isEmpty());

    ASSERT_TRUE(device.loadContacts());
    auto scheduler = device.scheduler();
    ASSERT_TRUE(device.runPass(*scheduler));

    EXPECT_EQ(device.outboxNumbers(), (QStringList{"+1 555 010 0001", "+1 555 010 0002", "+1 555 010 0003"}));
    EXPECT_EQ(device.sentLogByPhone(), (QMap<QString, bool>{{"+1 555 010 0001", true},
                                                            {"+1 555 010 0002", true},
                                                            {"+1 555 010 0003", true}}));
    EXPECT_TRUE(device.store->inFlight().isEmpty());
    EXPECT_TRUE(device.kvs.contains(sentMarkerKey("+1 555 010 0002", "2026-03-05")));
}

// Not a test of its own: the body of the child process below. Killed once the pass's attempts are in the
// state file, as the key-value store's lock is taken for their claims.
TEST(SendCrashChild, DiesBetweenTheSavedAttemptsAndTheirClaims)
{
    const QString folder = qEnvironmentVariable(kDeviceDirVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of SendCrash";
    Device device(folder);
    ASSERT_TRUE(device.loadContacts());
    FolderHandle::setRaceHook([folder](FolderHandle::Step step, const QString& name) {
        if (step != FolderHandle::Step::locked || name != QLatin1String("kvs.json.lock"))
            return;
        QFile state(folder + "/state.json");
        if (state.open(QIODevice::ReadOnly) && state.readAll().contains("c|2026-03-05"))
            std::raise(SIGKILL);
    });
    auto scheduler = device.scheduler();
    device.runPass(*scheduler);
    FAIL() << "the child outlived the claims of its saved attempts";
}

TEST(SendCrash, AKillBetweenTheSavedAttemptsAndTheirClaimsNeitherTextsAgainNorLosesAText)
{
    TestHome home;
    const QString folder = home.dataDir() + "/device";
    ASSERT_NO_FATAL_FAILURE(runChildUntilKilled(folder, "DiesBetweenTheSavedAttemptsAndTheirClaims"));

    Device device(folder);
    // The kill came where it was meant to: the attempts saved, none claimed, nothing handed over.
    ASSERT_EQ(device.store->inFlight().keys(), (QStringList{"a|2026-03-05", "b|2026-03-05", "c|2026-03-05"}));
    ASSERT_FALSE(device.kvs.contains(sentMarkerKey("+1 555 010 0001", "2026-03-05")));
    ASSERT_TRUE(device.outboxNumbers().isEmpty());

    ASSERT_TRUE(device.loadContacts());
    auto scheduler = device.scheduler();
    ASSERT_TRUE(device.runPass(*scheduler));
    ASSERT_TRUE(device.runPass(*scheduler));

    EXPECT_EQ(device.outboxNumbers(), (QStringList{"+1 555 010 0001", "+1 555 010 0002", "+1 555 010 0003"}));
    EXPECT_EQ(device.sentLogByPhone(), (QMap<QString, bool>{{"+1 555 010 0001", true},
                                                            {"+1 555 010 0002", true},
                                                            {"+1 555 010 0003", true}}));
    EXPECT_TRUE(device.store->inFlight().isEmpty());
    for (const char* number : {"+1 555 010 0001", "+1 555 010 0002", "+1 555 010 0003"})
        EXPECT_TRUE(device.kvs.contains(sentMarkerKey(number, "2026-03-05"))) << number;
}

namespace {

struct InterruptedCase {
    const char* name;
    bool rowWritten;          // Messages had the text when the app ended
    bool databaseUnreadable;  // the database cannot be opened at the restart
    int textsAfterRestart;    // rows for the number once the restart's pass ran
    bool recordedAsSent;
    bool stillInFlight;
};

class InterruptedAttemptTest : public ::testing::TestWithParam<InterruptedCase> {
};

} // namespace

// An attempt saved as in flight, then the app ended; the restart settles it before sending anything.
TEST_P(InterruptedAttemptTest, IsSettledByTheMessagesDatabaseBeforeAnythingIsSentAgain)
{
    const InterruptedCase& c = GetParam();
    TestHome home;
    const QString folder = home.dataDir() + "/device";
    const QString ann = QStringLiteral("+1 555 010 0001");
    {
        Device crashed(folder);
        ASSERT_TRUE(crashed.loadContacts());
        const AppStore::DueText text = crashed.store->dueTexts(crashed.clock.now()).first();
        ASSERT_EQ(resultOf(crashed.store->beginSendsAsync({text}, crashed.clock.now())), QList<bool>{true});
        if (c.rowWritten) {
            ASSERT_TRUE(crashed.database.appendOutgoing(ann, MessagesDatabase::iMessageService, text.message));
        }
        // Ends here without recording the outcome.
    }
    if (c.databaseUnreadable) {
        QFile::remove(folder + "/Messages/chat.db");
        QDir().mkpath(folder + "/Messages/chat.db"); // a folder where the database should be
    }

    Device restarted(folder);
    ASSERT_TRUE(restarted.loadContacts());
    auto scheduler = restarted.scheduler();
    ASSERT_TRUE(restarted.runPass(*scheduler));

    const QStringList numbers = c.databaseUnreadable ? QStringList() : restarted.outboxNumbers();
    EXPECT_EQ(numbers.count(ann), c.textsAfterRestart);
    EXPECT_EQ(restarted.sentLogByPhone().value(ann), c.recordedAsSent);
    EXPECT_EQ(restarted.store->inFlight().contains("a|2026-03-05"), c.stillInFlight);
    // Until it is settled, the claim keeps every device from texting the number.
    EXPECT_TRUE(restarted.kvs.contains(sentMarkerKey(ann, "2026-03-05")));
}

INSTANTIATE_TEST_SUITE_P(
    Restart, InterruptedAttemptTest,
    ::testing::Values(InterruptedCase{"wentOut", true, false, 1, true, false},
                      InterruptedCase{"neverHandedOver", false, false, 1, true, false},
                      InterruptedCase{"databaseUnreadable", false, true, 0, false, true}),
    [](const auto& info) { return std::string(info.param.name); });
