// The send pass through the phone: the real PhoneLink and Messages stand-in on a private bus with the stand-in
// of KDE Connect's daemon, the phone's conversation mirror writing the rows of what the phone reports.
#include "platform/MessagesDatabase.h"
#include "platform/MessagesScriptHost.h"
#include "platform/PhoneLink.h"
#include "platform/PhoneTextMirror.h"
#include "platform/WakeObserver.h"
#include "sending/MacScheduler.h"
#include "sending/MessageSender.h"
#include "store/AppStoreTestFixture.h"
#include "store/SendMarkers.h"
#include "support/PrivateSessionBus.h"
#include "support/StandInPhoneDaemon.h"
#include "support/WaitUntil.h"

namespace {

const QString kPixel = QStringLiteral("pixel");
const QString kConnection = QStringLiteral("phone-send-test");

class PhoneSendTest : public StoreTest {
public:
    PrivateSessionBus bus;
    std::unique_ptr<StandInPhoneDaemon> daemon;
    std::unique_ptr<PhoneLink> link;
    MessagesDatabase database{home.dataDir() + QStringLiteral("/Velmora/Messages/chat.db"), clock};
    std::unique_ptr<MessagesScriptHost> messages;
    std::unique_ptr<PhoneTextMirror> mirror;
    std::unique_ptr<AppStore> store;
    std::unique_ptr<MacScheduler> scheduler;
    WakeObserver wake;
    int passes = 0;

    void SetUp() override
    {
        StoreTest::SetUp();
        if (bus.address().isEmpty())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        consents.setMessagesAutomationStatus(AutomationAuthorization::authorized);
        daemon = std::make_unique<StandInPhoneDaemon>(bus.address());
        daemon->addDevice(kPixel, QStringLiteral("Pixel 7"));
        daemon->setReachable(kPixel, true);
        store = makeStore();
        finishSetup(*store);
    }

    void TearDown() override
    {
        if (daemon)
            daemon->resume();
        scheduler.reset();
        mirror.reset();
        messages.reset();
        link.reset();
        daemon.reset();
        QDBusConnection::disconnectFromBus(kConnection);
        StoreTest::TearDown();
    }

    // The link (with these bounds), the Messages stand-in, the mirror and the scheduler, started.
    // The bounds only a hung daemon runs into, however busy the machine, unless a test says otherwise.
    void start(PhoneLink::Bounds bounds = {60000, 60000, 60000})
    {
        link = std::make_unique<PhoneLink>(
            defaults, [this] { return QDBusConnection::connectToBus(bus.address(), kConnection); }, bounds);
        link->choose({kPixel, QStringLiteral("Pixel 7")}, clock.now().addSecs(-3600));
        messages = std::make_unique<MessagesScriptHost>(database, consents, link.get());
        mirror = std::make_unique<PhoneTextMirror>(*link, database);
        mirror->start();
        MacScheduler::Dependencies deps;
        deps.store = store.get();
        deps.clock = &clock;
        deps.wake = &wake;
        deps.phone = link.get();
        deps.send = [this](const QString& text, const QString& phone) {
            return MessageSender::sendAsync(text, phone, *messages);
        };
        deps.handOverCheck = MacScheduler::handOverCheck(database, *link);
        scheduler = std::make_unique<MacScheduler>(std::move(deps));
        QObject::connect(scheduler.get(), &MacScheduler::passFinished, [this] { ++passes; });
        scheduler->start();
    }

    // One pass, as the timer starts one, run to its end.
    void runPass()
    {
        ASSERT_TRUE(waitUntil([&] { return !scheduler->isSending(); }));
        const int before = passes;
        scheduler->sendDue();
        ASSERT_TRUE(waitUntil([&] { return passes > before && !scheduler->isSending(); }));
    }

    static QList<RawContact> threePeopleToday()
    {
        return {rawContact("a", "Ann Lee", monthDay(3, 5), {mobile("+1 555 010 0001")}),
                rawContact("b", "Bea Cruz", monthDay(3, 5), {mobile("+1 555 010 0002")}),
                rawContact("c", "Cal Diaz", monthDay(3, 5), {mobile("+1 555 010 0003")})};
    }

    // How often the phone got a text for each number.
    QMap<QString, int> textsPerNumber() const
    {
        QMap<QString, int> count;
        for (const StandInPhoneDaemon::Sent& sent : daemon->sent())
            count[sent.addresses.join(u',')] += 1;
        return count;
    }

    bool anyMarker() const
    {
        for (const QString& key : kvs.snapshot().keys()) {
            if (key.startsWith(QLatin1String("sent.")))
                return true;
        }
        return false;
    }
};

// ---------------------------------------------------------------------------------------------------------

struct AwayCase {
    const char* name;
    std::function<void(StandInPhoneDaemon&)> away;  // the phone can't take texts from here on
    std::function<void(StandInPhoneDaemon&)> back;  // and is back
    QString reason;                                 // what the banner says meanwhile
    bool shortBound;                                // the status read gives up soon (the daemon hangs)
    bool backNeedsAPass;                            // nothing tells the app it is back: the timer's pass sends
};

void PrintTo(const AwayCase& c, std::ostream* out) { *out << c.name; }

class PhoneAwayTest : public PhoneSendTest, public ::testing::WithParamInterface<AwayCase> {
};

// Out of reach, SMS off, KDE Connect not running or not answering: nothing is handed over, so no attempt is
// spent however many passes run; the banner says why, and once the phone is back each text goes out once.
TEST_P(PhoneAwayTest, SpendsNoAttemptAndSendsEachTextOnceWhenThePhoneIsBack)
{
    const AwayCase& c = GetParam();
    start(c.shortBound ? PhoneLink::Bounds{300, 300} : PhoneLink::Bounds{60000, 60000, 60000});
    c.away(*daemon);
    loadContacts(*store, threePeopleToday());
    for (int pass = 0; pass < 4; ++pass)
        ASSERT_NO_FATAL_FAILURE(runPass());

    EXPECT_TRUE(store->sentLog().isEmpty());
    EXPECT_TRUE(store->inFlight().isEmpty());
    EXPECT_TRUE(serveEventsUntil([&] { return !anyMarker(); })) << "every claim was released";
    EXPECT_EQ(store->waitingForPhone(), c.reason);
    EXPECT_EQ(store->dueTexts(clock.now()).size(), 3);
    EXPECT_TRUE(daemon->sent().isEmpty());

    clock.advance(3 * 3600); // later that day
    c.back(*daemon);
    if (c.shortBound)
        link->setBounds({60000, 60000, 60000}); // it answers again, however slowly
    if (c.backNeedsAPass) {
        ASSERT_NO_FATAL_FAILURE(runPass());
    }
    ASSERT_TRUE(waitUntil([&] { return store->sentLog().size() == 3 && !scheduler->isSending(); }))
        << store->sentLog().size();
    ASSERT_NO_FATAL_FAILURE(runPass());
    EXPECT_EQ(textsPerNumber(), (QMap<QString, int>{{"+1 555 010 0001", 1}, {"+1 555 010 0002", 1}, {"+1 555 010 0003", 1}}));
    for (const SentRecord& record : store->sentLog()) {
        EXPECT_TRUE(record.succeeded) << record.phone.toStdString();
        EXPECT_EQ(record.device, kPixel);
    }
    EXPECT_EQ(store->waitingForPhone(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Phone, PhoneAwayTest,
    ::testing::Values(
        AwayCase{"outOfReach", [](StandInPhoneDaemon& d) { d.setReachable(kPixel, false); },
                 [](StandInPhoneDaemon& d) { d.setReachable(kPixel, true); }, PhoneLink::unreachableText, false, false},
        AwayCase{"smsOff", [](StandInPhoneDaemon& d) { d.setSmsEnabled(kPixel, false); },
                 [](StandInPhoneDaemon& d) { d.setSmsEnabled(kPixel, true); }, PhoneLink::smsOffText, false, false},
        AwayCase{"daemonAbsent", [](StandInPhoneDaemon& d) { d.stop(); },
                 [](StandInPhoneDaemon& d) {
                     d.restart();
                     d.setReachable(kPixel, true);
                 },
                 PhoneLink::noDaemonText, false, false},
        AwayCase{"daemonNotAnswering", [](StandInPhoneDaemon& d) { d.hang(); },
                 [](StandInPhoneDaemon& d) { d.resume(); }, PhoneLink::noAnswerText, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------------

// The daemon's OK is a hand-over. What the phone then reports decides what the text counts as.
TEST_F(PhoneSendTest, ThePhonesReportSettlesTheTextAsSentOrFailedAndANeverReportedOneStaysUnconfirmed)
{
    struct Case {
        const char* name;
        StandInPhoneDaemon::SendBehaviour behaviour;
        bool succeeded;        // as the sent log ends up
        bool confirmed;        // the phone's own message is on the record
        int textsAfterRetries; // what the phone got once the next passes ran
    };
    const Case cases[] = {
        {"sent", StandInPhoneDaemon::SendBehaviour::deliver, true, true, 1},
        // Never confirmed: shown as not confirmed rather than sent, and not sent again (it may have left).
        {"dropped", StandInPhoneDaemon::SendBehaviour::drop, true, false, 1},
        // A failure: the retry rule applies, up to three attempts that day.
        {"phone failed", StandInPhoneDaemon::SendBehaviour::phoneFails, false, true, 3},
    };
    start();
    QList<RawContact> people;
    for (const Case& c : cases)
        people.append(rawContact(c.name, c.name, monthDay(3, 5), {mobile(QStringLiteral("+1 555 020 %1").arg(people.size()))}));
    loadContacts(*store, {});
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QString number = QStringLiteral("+1 555 020 %1").arg(i);
        daemon->setSendBehaviour(kPixel, cases[i].behaviour);
        loadContacts(*store, people.mid(0, i + 1));
        ASSERT_TRUE(waitUntil([&] { return !scheduler->isSending(); }));
        const auto record = [&]() -> std::optional<SentRecord> {
            for (const SentRecord& r : store->sentLog()) {
                if (r.phone == number)
                    return r;
            }
            return std::nullopt;
        };
        ASSERT_TRUE(waitUntil([&] {
            const auto r = record();
            return r && (r->phoneMessage.has_value() == cases[i].confirmed);
        }));
        EXPECT_EQ(record()->succeeded, cases[i].succeeded);
        EXPECT_EQ(record()->awaitsPhone(), !cases[i].confirmed);
        if (!cases[i].succeeded) {
            EXPECT_EQ(record()->error, AppStore::phoneFailedText());
        }
        // Each failure the phone reports starts a pass that tries again. The reports come when the phone sends
        // them, so the test waits for the last one rather than running a number of passes.
        const int failures = cases[i].succeeded ? 0 : cases[i].textsAfterRetries;
        const auto failed = [&] {
            const QList<SentRecord> log = store->sentLog();
            return std::count_if(log.cbegin(), log.cend(),
                                 [&](const SentRecord& r) { return r.phone == number && !r.succeeded; });
        };
        EXPECT_TRUE(waitUntil([&] { return failed() == failures && !scheduler->isSending(); })) << failed();
        for (int pass = 0; pass < 2; ++pass)
            ASSERT_NO_FATAL_FAILURE(runPass());
        EXPECT_EQ(textsPerNumber().value(number), cases[i].textsAfterRetries);
    }
}

// sendSms answered after the bound: the text may have left, so it is unknown and never sent again; the
// phone's report of it settles it as sent.
TEST_F(PhoneSendTest, AnAnswerAfterTheBoundIsNotSentAgainAndThePhonesReportSettlesIt)
{
    start(PhoneLink::Bounds{5000, 300}); // while the daemon holds the text, status reads run out too
    daemon->holdNextSend();
    loadContacts(*store, {threePeopleToday().first()});
    ASSERT_TRUE(waitUntil([&] { return daemon->isHolding(); }));
    ASSERT_TRUE(waitUntil([&] { return !scheduler->isSending(); }));
    EXPECT_TRUE(store->sentLog().isEmpty());
    EXPECT_TRUE(store->inFlight().contains("a|2026-03-05")) << "the attempt stays until the phone tells";
    EXPECT_TRUE(kvs.contains(sentMarkerKey("+1 555 010 0001", "2026-03-05"))) << "and its claim with it";
    EXPECT_EQ(store->waitingForPhone(), PhoneLink::noAnswerText);
    EXPECT_TRUE(store->dueTexts(clock.now()).isEmpty());
    // Passes meanwhile send nothing (a second call would reach the phone once the daemon answers again).
    ASSERT_NO_FATAL_FAILURE(runPass());
    EXPECT_TRUE(daemon->isHolding());

    daemon->resume();
    link->setBounds({60000, 60000, 60000}); // it answers again, however slowly
    ASSERT_TRUE(waitUntil([&] { return !store->sentLog().isEmpty(); }));
    EXPECT_TRUE(store->sentLog().first().succeeded);
    EXPECT_TRUE(store->sentLog().first().phoneMessage.has_value());
    EXPECT_TRUE(store->inFlight().isEmpty());
    ASSERT_NO_FATAL_FAILURE(runPass());
    EXPECT_EQ(textsPerNumber(), (QMap<QString, int>{{"+1 555 010 0001", 1}}));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

namespace {

// What the phone holds of the text when the app starts again.
enum class OnPhone { nothing, olderTextOnly, sent, failed };

struct UnknownCase {
    const char* name;
    bool onItsWay;        // the attempt was marked as on its way to the daemon before the app ended
    OnPhone onPhone;
    bool reachableAtStart; // the phone can be asked at the restart (else it comes back afterwards)
    bool settles;          // the attempt is settled (else it waits in flight, its claim held)
    int textsAfter;        // texts the phone got for the number after the restart
    int failedRecords;     // failed attempts in the sent log
};

void PrintTo(const UnknownCase& c, std::ostream* out) { *out << c.name; }

class UnknownHandOverTest : public PhoneSendTest, public ::testing::WithParamInterface<UnknownCase> {
};

} // namespace

// The app ended while a text was with the phone's daemon (killed between the daemon's OK and any record, or
// the daemon answered after the bound): the restart asks the phone's own record. Found: sent, never again;
// found failed: a failed attempt, tried again; the phone's whole conversation without it: sent once; while
// the phone can't be asked or can't tell, it waits and is never sent again.
TEST_P(UnknownHandOverTest, IsSettledByThePhonesOwnRecord)
{
    const UnknownCase& c = GetParam();
    const QString ann = QStringLiteral("+1 555 010 0001");
    const QList<RawContact> people{threePeopleToday().first()};
    QString text;
    {
        // The run that ended: its attempt saved and claimed, perhaps marked as on its way.
        loadContacts(*store, people);
        const AppStore::DueText due = store->dueTexts(clock.now()).first();
        text = due.message;
        ASSERT_EQ(resultOf(store->beginSendsAsync({due}, clock.now(), kPixel)), QList<bool>{true});
        if (c.onItsWay) {
            ASSERT_TRUE(waitFor(store->noteHandingOver(due, clock.now())));
        }
        store->finishWrites();
    }
    store = makeStore();
    loadContacts(*store, people);
    ASSERT_EQ(store->inFlight().keys(), QStringList{"a|2026-03-05"});

    if (!c.reachableAtStart)
        daemon->setReachable(kPixel, false);
    const auto onPhone = [&](qint32 type, const QString& body, const QDateTime& date) {
        PhoneMessage message;
        message.body = body;
        message.addresses = {ann};
        message.date = date.toMSecsSinceEpoch();
        message.type = type;
        daemon->receive(kPixel, message);
    };
    if (c.onPhone != OnPhone::nothing)
        onPhone(PhoneMessage::typeInbox, QStringLiteral("See you soon"), clock.now().addDays(-20));
    if (c.onPhone == OnPhone::sent)
        onPhone(PhoneMessage::typeSent, text, clock.now().addSecs(2));
    if (c.onPhone == OnPhone::failed)
        onPhone(PhoneMessage::typeFailed, text, clock.now().addSecs(2));

    start();
    ASSERT_NO_FATAL_FAILURE(runPass());
    if (!c.reachableAtStart) {
        EXPECT_TRUE(store->inFlight().contains("a|2026-03-05")) << "it waits while the phone can't be asked";
        EXPECT_TRUE(daemon->sent().isEmpty());
        daemon->setReachable(kPixel, true);
    }
    const auto settled = [&] { return store->inFlight().isEmpty() && !scheduler->isSending(); };
    if (c.settles) {
        ASSERT_TRUE(waitUntil(settled));
    }
    for (int pass = 0; pass < 3; ++pass)
        ASSERT_NO_FATAL_FAILURE(runPass());
    ASSERT_TRUE(waitUntil([&] { return mirror->isIdle(); }));

    EXPECT_EQ(textsPerNumber().value(ann), c.textsAfter);
    EXPECT_EQ(settled(), c.settles);
    int failed = 0;
    int sent = 0;
    for (const SentRecord& record : store->sentLog()) {
        if (record.succeeded)
            ++sent;
        else
            ++failed;
    }
    EXPECT_EQ(failed, c.failedRecords);
    EXPECT_EQ(sent, c.settles ? 1 : 0) << "one text went out, and is on the record once";
    EXPECT_TRUE(kvs.contains(sentMarkerKey(ann, "2026-03-05"))) << "the number stays claimed for the day";
    EXPECT_TRUE(store->dueTexts(clock.now()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Phone, UnknownHandOverTest,
    ::testing::Values(
        UnknownCase{"killedAfterTheDaemonsOk", true, OnPhone::sent, true, true, 0, 0},
        UnknownCase{"phoneFailedIt", true, OnPhone::failed, true, true, 1, 1},
        UnknownCase{"phoneAnswersWithoutIt", true, OnPhone::olderTextOnly, true, true, 1, 0},
        UnknownCase{"phoneOutOfReachThenBack", true, OnPhone::sent, false, true, 0, 0},
        // Never on its way: the daemon never had it, whatever the phone holds.
        UnknownCase{"killedBeforeTheHandOver", false, OnPhone::nothing, true, true, 1, 0},
        // No conversation with the number to look in (the daemon dropped it): it may not be sent again.
        UnknownCase{"phoneHoldsNoConversation", true, OnPhone::nothing, true, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });
