#include "platform/PhoneTextMirror.h"

#include "away/MacAwayReplier.h"
#include "platform/MessagesScriptHost.h"
#include "platform/PhoneFixture.h"
#include "platform/PrivacyConsents.h"
#include "sending/MessageSender.h"
#include "support/WaitUntil.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class PhoneTextMirrorTest : public PhoneFixture {
protected:
    void SetUp() override
    {
        PhoneFixture::SetUp();
        if (IsSkipped())
            return;
        mirror = std::make_unique<PhoneTextMirror>(*link, database);
    }

    void TearDown() override
    {
        mirror.reset();
        PhoneFixture::TearDown();
    }

    // The texts the away replier would read: one-to-one, incoming, oldest first. A fresh read-only connection
    // may be told "busy" while the mirror writes; the replier takes that as "next pass", so this reads again.
    QList<MacAwayReplier::Incoming> incoming() const
    {
        MacAwayReplier::Dependencies deps;
        deps.databasePath = database.filePath();
        deps.userDefaults = const_cast<UserDefaults*>(&defaults);
        const MacAwayReplier replier(deps);
        std::optional<QList<MacAwayReplier::Incoming>> rows;
        serveEventsUntil([&] { return (rows = replier.fetchNew(0)).has_value(); });
        return rows.value_or(QList<MacAwayReplier::Incoming>());
    }

    bool waitForIncoming(qsizetype count)
    {
        return serveEventsUntil([&] { return incoming().size() >= count; });
    }

    // Waits until the mirror has taken in everything the daemon reported so far. The daemon's signals reach
    // the mirror in the order sent and the mirror writes in that order: a text on a thread the daemon knows,
    // sent once it is through with the requests for threads, comes after all of it. Once its row is there
    // and no page is asked for, nothing earlier is still on its way.
    bool takeInEverything(const QString& lastText)
    {
        if (!serveEventsUntil([&] { return daemon->threadRequestsDone() == daemon->threadRequests(); }))
            return false;
        // Dated after every other text of these tests, so its row is the last one so far.
        daemon->receive(kPixel, "+15550100002", lastText, QDateTime::currentDateTimeUtc().addSecs(3600));
        return serveEventsUntil([&] {
            const auto rows = incoming();
            return mirror->isIdle() && !rows.isEmpty() && rows.last().text == lastText;
        });
    }

    MessagesDatabase database{home.dataDir() + "/Velmora/Messages/chat.db"};
    std::unique_ptr<PhoneTextMirror> mirror;
};

TEST_F(PhoneTextMirrorTest, IncomingTextsBecomeRowsOnceEachAlsoAcrossReconnects)
{
    choosePixel();
    mirror->start();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    daemon->receive(kPixel, "+15550100002", "Are you around this week?", now);
    ASSERT_TRUE(waitForIncoming(1));
    ASSERT_TRUE(serveEventsUntil([&] { return daemon->threadRequests() == 1; })); // connected once

    // Out of reach: the phone keeps what arrives; back in reach, the daemon's cache is empty and the
    // mirror asks for the threads again.
    daemon->setReachable(kPixel, false);
    daemon->receive(kPixel, "+15550100002", "Hello?", now.addSecs(60));
    daemon->receive(kPixel, "+15550100003", "Dinner on Friday?", now.addSecs(61));
    daemon->setReachable(kPixel, true);
    // (The first request's answer may still bring them: it comes a moment after the call.)
    ASSERT_TRUE(serveEventsUntil([&] { return daemon->threadRequests() == 2; }));
    ASSERT_TRUE(waitForIncoming(3));

    // The daemon quits and starts again: the same texts are reported anew and stay single rows.
    daemon->stop();
    daemon->restart();
    daemon->setReachable(kPixel, true);
    ASSERT_TRUE(serveEventsUntil([&] { return daemon->threadRequests() == 3; }));
    ASSERT_TRUE(takeInEverything("Last one"));
    const auto rows = incoming();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].handle, "+15550100002");
    EXPECT_EQ(rows[0].text, "Are you around this week?");
    EXPECT_EQ(rows[1].text, "Hello?");
    EXPECT_EQ(rows[2].handle, "+15550100003");
    EXPECT_EQ(rows[2].text, "Dinner on Friday?");
}

TEST_F(PhoneTextMirrorTest, TextsThatArePresentAtStartAreCaughtUp)
{
    choosePixel();
    daemon->receive(kPixel, "+15550100002", "Sent while Quellory was closed", QDateTime::currentDateTimeUtc());
    mirror->start();
    ASSERT_TRUE(waitForIncoming(1));
    EXPECT_EQ(incoming().first().text, "Sent while Quellory was closed");
}

TEST_F(PhoneTextMirrorTest, OnlyOneToOneTextsFromAfterThePhoneWasChosenAreMirrored)
{
    const QDateTime chosen(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);
    link->choose({kPixel, "Pixel 7"}, chosen);
    PhoneMessage base;
    base.body = "Hi";
    base.addresses = {"+15550100002"};
    base.date = chosen.addSecs(5).toMSecsSinceEpoch();
    base.threadID = 4;
    base.uID = 40;

    struct Case {
        const char* name;
        std::function<void(PhoneMessage&)> change;
        bool mirrored;
    };
    qint32 uID = 40; // each its own message, unless said otherwise
    const Case cases[] = {
        {"before the phone was chosen", [&](PhoneMessage& m) { m.date = chosen.addSecs(-5).toMSecsSinceEpoch(); }, false},
        {"a group text", [](PhoneMessage& m) { m.addresses.append("+15550100003"); }, false},
        {"marked as a group text", [](PhoneMessage& m) { m.event |= PhoneMessage::eventMultiTarget; }, false},
        {"a draft", [](PhoneMessage& m) { m.type = 3; }, false},
        {"no text", [](PhoneMessage& m) { m.body.clear(); }, false},
        {"no sender", [](PhoneMessage& m) { m.addresses = {"  "}; }, false},
        {"a one-to-one text", [](PhoneMessage& m) { m.uID = 100; }, true},
        {"the same one again", [](PhoneMessage& m) { m.uID = 100; }, false},
        {"the same identity on another thread", [](PhoneMessage& m) { m.uID = 100; m.threadID = 5; }, true},
        // A phone giving microseconds for milliseconds: a date no Messages row can hold.
        {"dated in microseconds", [&](PhoneMessage& m) { m.date = chosen.toMSecsSinceEpoch() * 1000; }, false},
        // The latest date a row can hold, on our own send: looking for its row a few minutes around it stays
        // within the dates there are.
        {"our own send at the latest date a row holds", [](PhoneMessage& m) {
             m.type = PhoneMessage::typeSent;
             m.date = 978'307'200'000 + std::numeric_limits<qint64>::max() / 1'000'000;
         }, true},
    };
    QSignalSpy mirrored(mirror.get(), &PhoneTextMirror::mirrored);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneMessage message = base;
        message.uID = uID++;
        c.change(message);
        const qsizetype before = mirrored.count();
        mirror->mirror(message);
        ASSERT_TRUE(serveEventsUntil([&] { return mirror->isIdle(); }));
        EXPECT_EQ(mirrored.count() - before, c.mirrored ? 1 : 0);
    }
    EXPECT_EQ(incoming().size(), 2);
}

// After the phone was out of reach: every thread with news is asked for until all of it is there, also one
// whose newest message makes no row (a picture) and one with more texts than a page.
TEST_F(PhoneTextMirrorTest, ACatchUpAsksForEveryThreadWithNewsUntilItIsAllThere)
{
    choosePixel();
    mirror->start();
    ASSERT_TRUE(serveEventsUntil([&] { return daemon->threadRequests() == 1; }));
    daemon->setReachable(kPixel, false);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    constexpr int many = PhoneTextMirror::catchUpCount + 10;
    for (int i = 0; i < many; ++i)
        daemon->receive(kPixel, "+15550100002", QStringLiteral("Text %1").arg(i), now.addSecs(i));
    daemon->receive(kPixel, "+15550100003", "Look at this", now.addSecs(1));
    PhoneMessage picture;
    picture.addresses = {"+15550100003"};
    picture.date = now.addSecs(2).toMSecsSinceEpoch();
    picture.attachmentCount = 1;
    daemon->receive(kPixel, picture);
    PhoneMessage nobody = picture;
    nobody.addresses = {""};
    nobody.body = "Who am I";
    nobody.attachmentCount = 0;
    daemon->receive(kPixel, nobody);
    daemon->setReachable(kPixel, true);

    ASSERT_TRUE(waitForIncoming(many + 1));
    ASSERT_TRUE(takeInEverything("Caught up"));
    const auto rows = incoming();
    EXPECT_EQ(rows.size(), many + 2);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row.handle == "+15550100003"; }), 1);
    EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const auto& row) { return row.handle.trimmed().isEmpty(); }));

    // Back again with nothing new: the threads are known, nothing more is asked for or written.
    const int pagesAskedFor = daemon->conversationRequests();
    daemon->setReachable(kPixel, false);
    daemon->setReachable(kPixel, true);
    ASSERT_TRUE(serveEventsUntil([&] { return daemon->threadRequests() == 3; }));
    ASSERT_TRUE(takeInEverything("Still here"));
    EXPECT_EQ(daemon->conversationRequests(), pagesAskedFor);
    EXPECT_EQ(incoming().size(), many + 3);
}

TEST_F(PhoneTextMirrorTest, TheSendThePhoneReportsBackIsRecordedOnce)
{
    choosePixel();
    mirror->start();
    PrivacyConsents consents(home.dataDir() + "/privacy.json");
    consents.setMessagesAutomationStatus(AutomationAuthorization::authorized);
    MessagesScriptHost host(database, consents, link.get());
    QSignalSpy mirrored(mirror.get(), &PhoneTextMirror::mirrored);
    QSignalSpy reported(link.get(), &PhoneLink::messageReported);

    const auto sent = resultOf(MessageSender::sendAsync("Happy birthday!", "+15550100001", host), 120000);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(sent->wasHandedOver()) << sent->message.toStdString();
    // The send writes no row of its own: the row is the phone's report of the text it sent, written once.
    ASSERT_TRUE(serveEventsUntil([&] {
        for (const QList<QVariant>& signal : std::as_const(reported)) {
            if (signal.first().value<PhoneMessage>().isSent())
                return true;
        }
        return false;
    }));
    // The mirror heard the report before the spy did: once it is idle, it has decided about it.
    ASSERT_TRUE(serveEventsUntil([&] { return mirror->isIdle(); }));
    EXPECT_EQ(database.outbox()->size(), 1);
    EXPECT_EQ(mirrored.count(), 1);

    // A text typed on the phone itself is recorded as sent too.
    PhoneMessage typed;
    typed.type = PhoneMessage::typeSent;
    typed.body = "On my way";
    typed.addresses = {"+15550100004"};
    typed.date = QDateTime::currentDateTimeUtc().toMSecsSinceEpoch();
    typed.threadID = 9;
    typed.uID = 900;
    mirror->mirror(typed);
    ASSERT_TRUE(serveEventsUntil([&] { return mirror->isIdle(); }));
    EXPECT_EQ(mirrored.count(), 2);
    EXPECT_EQ(database.outbox()->size(), 2);
    EXPECT_TRUE(incoming().isEmpty());
}

} // namespace
