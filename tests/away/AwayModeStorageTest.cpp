#include "AwayFixture.h"

#include "platform/ThisComputer.h"
#include "model/JsonCoding.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QUuid>

#include <cstdio>

namespace {

using Decision = AwayMode::Decision;

class AwayModeStorageTest : public AwayFixture {
public:
    std::optional<AwaySettings> storedSettings(AwayDevice& on) const
    {
        const auto local = on.defaults.data(AwayMode::settingsKey);
        return local ? AwaySettings::decode(*local) : std::nullopt;
    }
    std::optional<AwayMode::ReplyLog> storedLog(const std::optional<QByteArray>& data) const
    {
        return data ? AwayMode::ReplyLog::decode(*data) : std::nullopt;
    }
    AwaySettings edited(const AwayMode& away, const std::function<void(AwaySettings&)>& change) const
    {
        AwaySettings settings = away.settings();
        change(settings);
        return settings;
    }
};

TEST_F(AwayModeStorageTest, RecordsReadBackAndRejectIncompleteOrUnknownValues)
{
    AwaySettings settings = AwaySettings::defaults(clock, calendar);
    settings.skipGroupID = "club";
    settings.thanksMessageRaw = "Merci!";
    settings.myBirthMonth = 13; // kept as stored; it simply matches no day
    settings.sender = AwaySender::mac;
    settings.updatedAt = clock.now().addMSecs(250);
    EXPECT_EQ(AwaySettings::decode(settings.encoded()), settings);

    const QJsonObject json = settings.toJson();
    EXPECT_FALSE(json.contains("skipGroupName")); // missing optionals are left out, not null
    EXPECT_EQ(json.value("sender").toString(), "mac");
    EXPECT_DOUBLE_EQ(json.value("start").toDouble(), JsonCoding::secondsSinceReferenceDate(settings.start));

    const auto without = [&](const char* key) {
        QJsonObject copy = json;
        copy.remove(key);
        return AwaySettings::fromJson(copy);
    };
    for (const char* required : {"enabled", "message", "start", "end", "sender", "sessionID", "updatedAt"})
        EXPECT_FALSE(without(required).has_value()) << required;
    EXPECT_TRUE(without("thanksEnabledRaw").has_value());
    QJsonObject badSender = json;
    badSender["sender"] = "ipad";
    EXPECT_FALSE(AwaySettings::fromJson(badSender).has_value());
    QJsonObject extra = json;
    extra["future"] = 1;
    EXPECT_TRUE(AwaySettings::fromJson(extra).has_value());
    EXPECT_FALSE(AwaySettings::decode("{not json").has_value());

    const AwayMode::ReplyLog log{"TRIP", {{"p:5550100001", "555", clock.now()}}};
    EXPECT_EQ(AwayMode::ReplyLog::decode(log.encoded()), log);
    EXPECT_FALSE(AwayMode::ReplyLog::decode(R"({"session":"T","entries":[{"key":"k","label":"l"}]})").has_value());
    const AwayMode::FocusState focus{true, clock.now()};
    EXPECT_EQ(AwayMode::FocusState::decode(focus.encoded()), focus);
    EXPECT_FALSE(AwayMode::FocusState::decode(R"({"on":1,"at":0})").has_value());
}

TEST_F(AwayModeStorageTest, DefaultsWhenNothingIsStoredWriteNothing)
{
    device.defaults.setData(AwayMode::settingsKey, "garbage");
    auto away = makeAway();
    EXPECT_FALSE(away->settings().enabled);
    EXPECT_EQ(away->settings().message, AwaySettings::defaultMessage());
    EXPECT_EQ(away->settings().start, at(2026, 7, 10));
    EXPECT_EQ(away->settings().end, at(2026, 7, 17));
    EXPECT_EQ(away->settings().sender, AwaySender::mac); // this computer replies unless the user picks the phone
    EXPECT_EQ(away->settings().updatedAt, AwaySettings::distantPast());
    EXPECT_FALSE(QUuid::fromString(away->settings().sessionID).isNull());
    EXPECT_EQ(away->settings().sessionID, away->settings().sessionID.toUpper());
    EXPECT_FALSE(away->focusOn());
    EXPECT_TRUE(away->replies().isEmpty());
    EXPECT_EQ(device.defaults.data(AwayMode::settingsKey), QByteArray("garbage"));
    EXPECT_FALSE(device.kvs.contains(AwayMode::settingsKey));
}

TEST_F(AwayModeStorageTest, TurningOnStartsATripAndOffKeepsIt)
{
    auto away = makeAway();
    const QString firstTrip = away->settings().sessionID;
    away->setSettings(edited(*away, [](AwaySettings& s) { s.enabled = true; }));
    const QString trip = away->settings().sessionID;
    EXPECT_NE(trip, firstTrip);
    EXPECT_EQ(away->settings().updatedAt, clock.now());
    EXPECT_EQ(storedSettings(device), away->settings());
    EXPECT_EQ(AwaySettings::decode(*device.kvs.data(AwayMode::settingsKey)), away->settings());
    EXPECT_EQ(storedLog(device.kvs.data(AwayMode::logKey)), (AwayMode::ReplyLog{trip, {}}));
    EXPECT_EQ(reminders, 1);
    EXPECT_EQ(baselines, 1);

    away->setFocus(true);
    recorded(*away, "5550100001", "hi", clock.now());
    away->setSettings(edited(*away, [](AwaySettings& s) { s.enabled = false; }));
    EXPECT_EQ(away->settings().sessionID, trip);
    EXPECT_EQ(away->replies().size(), 1);
    EXPECT_EQ(reminders, 2);

    away->setSettings(edited(*away, [](AwaySettings& s) { s.enabled = true; }));
    EXPECT_NE(away->settings().sessionID, trip);
    EXPECT_TRUE(away->replies().isEmpty());
    EXPECT_EQ(recorded(*away, "5550100001", "hi", clock.now()), Decision::reply(AwaySettings::defaultMessage()));
}

// Which edits begin a new trip and which follow-up steps each runs.
TEST_F(AwayModeStorageTest, WhatEachEditDoesToTheTrip)
{
    struct Row {
        const char* name;
        std::function<void(AwaySettings&)> change;
        bool newTrip;
        bool reschedules;
    };
    const QList<Row> rows = {
        {"message", [](AwaySettings& s) { s.message = "Gone fishing"; }, false, false},
        {"device", [](AwaySettings& s) { s.sender = AwaySender::mac; }, false, false},
        {"thank-you fields", [](AwaySettings& s) { s.thanksEnabledRaw = true; s.myBirthMonth = 2; }, false, false},
        {"end date", [this](AwaySettings& s) { s.end = at(2026, 7, 20); }, false, true},
        {"work mail", [](AwaySettings& s) { s.workMailRaw = "outlook"; }, false, true},
        {"start later the same day", [this](AwaySettings& s) { s.start = at(2026, 7, 10, 23, 59); }, false, true},
        {"start on another day", [this](AwaySettings& s) { s.start = at(2026, 7, 11); }, true, true},
        {"start on another day while off",
         [this](AwaySettings& s) { s.enabled = false; s.start = at(2026, 7, 9, 23, 59); }, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto away = makeActiveAway();
        recorded(*away, "5550100001", "hi", clock.now());
        const QString trip = away->settings().sessionID;
        const int remindersBefore = reminders;
        const int baselinesBefore = baselines;
        clock.advance(60);
        away->setSettings(edited(*away, row.change));
        EXPECT_EQ(away->settings().sessionID != trip, row.newTrip);
        EXPECT_EQ(away->replies().isEmpty(), row.newTrip);
        EXPECT_EQ(reminders - remindersBefore, row.reschedules ? 1 : 0);
        EXPECT_EQ(baselines - baselinesBefore, 1);
        EXPECT_EQ(away->settings().updatedAt, clock.now());
        EXPECT_EQ(storedSettings(device), away->settings());
    }
}

// The first day is compared as a day of the user's calendar: 8 March 2026 has only 23 hours in New York, and
// moving the start within it, across the clock change, keeps the trip.
TEST_F(AwayModeStorageTest, FirstDayAcrossAClockChange)
{
    auto away = makeAway();
    away->setSettings(edited(*away, [this](AwaySettings& s) {
        s.enabled = true;
        s.start = at(2026, 3, 8, 0, 30);
        s.end = at(2026, 3, 8);
    }));
    const QString trip = away->settings().sessionID;
    EXPECT_EQ(away->settings().end, at(2026, 3, 8, 0, 30)); // an end before the start becomes the start
    away->setSettings(edited(*away, [this](AwaySettings& s) { s.start = at(2026, 3, 8, 23, 30); }));
    EXPECT_EQ(away->settings().sessionID, trip);
    // Seen from Tokyo the days stay those picked in New York: 23:31 on 8 March there is still 8 March.
    calendar = Calendar(QTimeZone("Asia/Tokyo"), calendar.locale());
    away->setSettings(edited(*away, [this](AwaySettings& s) { s.start = at(2026, 3, 8, 23, 31); }));
    EXPECT_EQ(away->settings().sessionID, trip);
    // A day picked in Tokyo is a day of Tokyo: its midnight is 8 March in New York, but it is 9 March.
    away->setSettings(edited(*away, [this](AwaySettings& s) { s.setFirstDay(QDate(2026, 3, 9), calendar); }));
    EXPECT_EQ(away->settings().start, at(2026, 3, 8, 11, 0));
    EXPECT_NE(away->settings().sessionID, trip);
}

TEST_F(AwayModeStorageTest, FocusIsStoredSharedAndPollsWhenTurnedOn)
{
    auto away = makeAway();
    away->setFocus(true);
    EXPECT_TRUE(away->focusOn());
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(AwayMode::FocusState::decode(*device.kvs.data(AwayMode::focusKey)),
              (AwayMode::FocusState{true, clock.now()}));
    away->setFocus(false);
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(AwayMode::FocusState::decode(*device.defaults.data(AwayMode::focusKey))->on, false);
    away->setFocus(true);
    EXPECT_TRUE(makeAway()->focusOn()); // read back at creation
}

TEST_F(AwayModeStorageTest, ReloadTakesOverOnlyNewerCopies)
{
    auto away = makeAway();
    away->setSettings(edited(*away, [](AwaySettings& s) { s.message = "mine"; }));
    const int baselinesBefore = baselines;

    AwaySettings cloud = away->settings();
    cloud.message = "theirs";
    device.kvs.setData(AwayMode::settingsKey, cloud.encoded()); // same time stamp
    away->reloadFromCloud();
    EXPECT_EQ(away->settings().message, "mine");

    cloud.updatedAt = clock.now().addSecs(1);
    cloud.enabled = true; // turned on elsewhere: the trip comes with it, no new one is made here
    const QByteArray bytes = cloud.encoded();
    device.kvs.setData(AwayMode::settingsKey, bytes);
    away->reloadFromCloud();
    EXPECT_EQ(away->settings(), cloud);
    EXPECT_EQ(device.defaults.data(AwayMode::settingsKey), bytes);
    // Replying may start with what was taken over: the replier takes its baseline first.
    EXPECT_EQ(baselines, baselinesBefore + 1);
    EXPECT_EQ(reminders, 0);

    device.kvs.setData(AwayMode::settingsKey, "{}");
    away->reloadFromCloud();
    EXPECT_EQ(away->settings(), cloud);

    // Focus: a newer state is taken over without a poll; an older one is not.
    away->setFocus(false);
    device.kvs.setData(AwayMode::focusKey, AwayMode::FocusState{true, clock.now().addSecs(-5)}.encoded());
    away->reloadFromCloud();
    EXPECT_FALSE(away->focusOn());
    device.kvs.setData(AwayMode::focusKey, AwayMode::FocusState{true, clock.now().addSecs(5)}.encoded());
    away->reloadFromCloud();
    EXPECT_TRUE(away->focusOn());
    EXPECT_EQ(polls, 0);
}

// Another device started a new trip: the people this device answered on the old one are owed a reply again,
// and the replies the other device already gave on the new trip are kept.
TEST_F(AwayModeStorageTest, TakingOverAnotherTripStartsFromItsReplies)
{
    auto away = makeActiveAway();
    recorded(*away, "5550100001", "hi", clock.now());
    recorded(*away, "5550100002", "hi", clock.now());

    AwaySettings cloud = away->settings();
    cloud.sessionID = AwaySettings::newSessionID();
    cloud.updatedAt = clock.now().addSecs(10);
    device.kvs.setData(AwayMode::settingsKey, cloud.encoded());
    const AwayReply theirs{"p:5550100002", "555 010 0002", clock.now()};
    device.kvs.setData(AwayMode::logKey, AwayMode::ReplyLog{cloud.sessionID, {theirs}}.encoded());
    away->reloadFromCloud();

    EXPECT_EQ(away->replies(), QList<AwayReply>{theirs});
    EXPECT_EQ(storedLog(device.defaults.data(AwayMode::logKey)), (AwayMode::ReplyLog{cloud.sessionID, {theirs}}));
    EXPECT_EQ(away->decide("5550100001", "hi", clock.now()), Decision::reply(AwaySettings::defaultMessage()));
    EXPECT_EQ(away->decide("5550100002", "hi", clock.now()), Decision::skip("Already got your reply this trip"));

    // Without a cloud log of the new trip the list is simply empty, also after a restart.
    cloud.sessionID = AwaySettings::newSessionID();
    cloud.updatedAt = clock.now().addSecs(20);
    device.kvs.setData(AwayMode::settingsKey, cloud.encoded());
    away->reloadFromCloud();
    EXPECT_TRUE(away->replies().isEmpty());
    EXPECT_TRUE(makeAway()->replies().isEmpty());
}

TEST_F(AwayModeStorageTest, ReplyLogAtCreationBelongsToTheCurrentTrip)
{
    auto first = makeActiveAway();
    const QString tripA = first->settings().sessionID;
    const AwayReply a1{"p:1111111111", "a1", clock.now()};
    const AwayReply a2{"p:2222222222", "a2", clock.now()};
    const AwayReply b1{"p:3333333333", "b1", clock.now()};
    first.reset();

    // Same trip on both sides: the local entries, then the shared ones not yet there.
    device.defaults.setData(AwayMode::logKey, AwayMode::ReplyLog{tripA, {a1}}.encoded());
    device.kvs.setData(AwayMode::logKey, AwayMode::ReplyLog{tripA, {a1, a2}}.encoded());
    EXPECT_EQ(makeAway()->replies(), (QList<AwayReply>{a1, a2}));

    // Different trips: the local copy wins, and only when it is the current trip.
    device.kvs.setData(AwayMode::logKey, AwayMode::ReplyLog{"TRIP-B", {b1}}.encoded());
    EXPECT_EQ(makeAway()->replies(), QList<AwayReply>{a1});
    device.defaults.setData(AwayMode::logKey, AwayMode::ReplyLog{"TRIP-C", {a1}}.encoded());
    EXPECT_TRUE(makeAway()->replies().isEmpty());

    // Only the shared copy: taken when it is the current trip.
    device.defaults.remove(AwayMode::logKey);
    device.kvs.setData(AwayMode::logKey, AwayMode::ReplyLog{tripA, {b1}}.encoded());
    EXPECT_EQ(makeAway()->replies(), QList<AwayReply>{b1});
}

TEST_F(AwayModeStorageTest, ReloadMergesTheSharedLogOfTheSameTripWithoutRewritingIt)
{
    auto away = makeActiveAway();
    recorded(*away, "5550100001", "hi", clock.now());
    const QByteArray before = *device.defaults.data(AwayMode::logKey);
    QSignalSpy changed(away.get(), &AwayMode::changed);

    device.kvs.setData(AwayMode::logKey, before);
    away->reloadFromCloud();
    EXPECT_EQ(device.defaults.data(AwayMode::logKey), before);
    EXPECT_EQ(changed.count(), 0);

    device.kvs.setData(AwayMode::logKey, AwayMode::ReplyLog{"OTHER", {{"p:9", "9", clock.now()}}}.encoded());
    away->reloadFromCloud();
    EXPECT_EQ(away->replies().size(), 1);
}

// Two devices on one shared key-value folder: each answers a sender once for the whole trip.
TEST_F(AwayModeStorageTest, TwoDevicesShareOneTripsReplies)
{
    AwayDevice laptopFiles(home.configDir() + "/laptop/defaults.json", kvsPath);
    auto desktop = makeActiveAway();
    auto laptop = makeAway(laptopFiles);
    ASSERT_TRUE(finished(desktop->start()));
    ASSERT_TRUE(finished(laptop->start()));
    EXPECT_EQ(laptop->settings().sessionID, desktop->settings().sessionID);
    EXPECT_TRUE(laptop->focusOn());

    const auto waitFor = [](const std::function<bool()>& done) {
        QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    };

    EXPECT_TRUE(recorded(*desktop, "+1 555 010 0001", "hi", clock.now()).isReply());
    ASSERT_TRUE(waitFor([&] { return laptop->replies().size() == 1; }));
    EXPECT_EQ(recorded(*laptop, "5550100001", "hello?", clock.now()),
              Decision::skip("Already got your reply this trip"));

    EXPECT_TRUE(recorded(*laptop, "bo@example.com", "hi", clock.now()).isReply());
    ASSERT_TRUE(waitFor([&] { return desktop->replies().size() == 2; }));
    EXPECT_EQ(recorded(*desktop, "BO@example.com", "hi", clock.now()),
              Decision::skip("Already got your reply this trip"));
    EXPECT_EQ(desktop->replies(), laptop->replies());
}

TEST_F(AwayModeStorageTest, StartRunsOnceAndFollowsOtherDevices)
{
    AwayDevice other(home.configDir() + "/other/defaults.json", kvsPath);
    auto away = makeAway();
    ASSERT_TRUE(finished(away->start()));
    AwaySettings newer = away->settings();
    newer.message = "written here after the start";
    newer.updatedAt = clock.now();
    device.kvs.setData(AwayMode::settingsKey, newer.encoded()); // its own write: no change signal
    ASSERT_TRUE(settle(device.kvs)); // in the file before the other device writes
    away->start();
    EXPECT_TRUE(away->isStarted());
    EXPECT_EQ(away->settings().message, AwaySettings::defaultMessage()); // no second reload

    newer.message = "from the phone";
    newer.updatedAt = clock.now().addSecs(1);
    other.kvs.setData(AwayMode::settingsKey, newer.encoded());
    QDeadlineTimer deadline(10000);
    while (away->settings().message != newer.message && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(away->settings(), newer);
}

} // namespace

// Two computers on a folder a file-sync tool copies (no lock shared between them): each answers the same
// person on its own copy. When the copies meet, each of them is told at once; replies of one computer
// alone, or given another way (no holder), tell nothing.
TEST_F(AwayModeStorageTest, TwoComputersThatAnsweredTheSamePersonAreToldWhenTheirCopiesMeet)
{
    auto here = makeActiveAway();
    ASSERT_TRUE(settle(device.kvs));
    const QString copyThere = home.dataDir() + "/synced/kvs.json";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(copyThere).absolutePath()));
    ASSERT_TRUE(QFile::copy(kvsPath, copyThere));
    AwayDevice laptop(home.configDir() + "/laptop/defaults.json", copyThere);
    auto there = makeAway(laptop);
    ASSERT_TRUE(finished(there->reloadFromFile()));
    ASSERT_EQ(there->settings().sessionID, here->settings().sessionID);

    const auto answer = [this](AwayMode& mode, const QString& sender, const QString& holder) {
        AwayMode::Batch batch;
        batch.texts = {{sender, QStringLiteral("Hi"), clock.now()}};
        batch.holder = holder;
        const auto decided = resultOf(mode.decideTogether(batch));
        ASSERT_TRUE(decided && decided->size() == 1 && decided->first().decision);
        EXPECT_TRUE(decided->first().decision->isReply());
    };
    // As a sync tool puts a file in place: whole, never missing meanwhile (a store that found its file
    // gone would write back what it knows).
    const auto syncOnto = [](const QString& from, const QString& to) {
        const QString part = to + QStringLiteral(".sync");
        QFile::remove(part);
        ASSERT_TRUE(QFile::copy(from, part));
        ASSERT_EQ(::rename(QFile::encodeName(part).constData(), QFile::encodeName(to).constData()), 0);
    };
    answer(*here, "+15550100001", ThisComputer::id(device.defaults));
    answer(*there, "+15550100002", ThisComputer::id(laptop.defaults)); // someone else
    answer(*there, "+15550100003", QString()); // the Vacation Reply intent
    answer(*here, "+15550100003", ThisComputer::id(device.defaults));
    syncOnto(kvsPath, copyThere);
    ASSERT_TRUE(finished(there->reloadFromFile()));
    EXPECT_FALSE(there->twoComputersAnswer());

    answer(*there, "+15550100004", ThisComputer::id(laptop.defaults));
    answer(*here, "+15550100004", ThisComputer::id(device.defaults));
    const QString hereBefore = home.path() + "/here-before.json";
    syncOnto(kvsPath, hereBefore);
    syncOnto(copyThere, kvsPath);
    ASSERT_TRUE(finished(here->reloadFromFile()));
    EXPECT_TRUE(here->twoComputersAnswer());
    EXPECT_FALSE(there->twoComputersAnswer());
    syncOnto(hereBefore, copyThere);
    ASSERT_TRUE(finished(there->reloadFromFile()));
    EXPECT_TRUE(there->twoComputersAnswer());
}
