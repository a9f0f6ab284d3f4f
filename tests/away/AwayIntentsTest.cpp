#include "AwayFixture.h"

#include "away/AwayIntents.h"
#include "platform/IntentServer.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

class AwayIntentsTest : public AwayFixture {
public:
    std::unique_ptr<AwayMode> away = makeActiveAway();
    IntentServer server;

    AwayIntentsTest()
    {
        AwayIntents::registerAll(server, [this]() -> AwayMode& { return *away; }, clock);
    }

    // Runs an intent as quellory-shortcuts would; answers the response's result.
    QJsonValue run(const QString& title, const QJsonObject& parameters)
    {
        const QJsonObject response = server.handle({{"request", "run"}, {"title", title}, {"parameters", parameters}});
        EXPECT_TRUE(response.value("ok").toBool()) << response.value("error").toString().toStdString();
        return response.value("result");
    }
    QJsonValue reply(const QString& sender, const QJsonValue& message = QJsonValue::Undefined)
    {
        QJsonObject parameters{{"sender", sender}};
        if (!message.isUndefined())
            parameters.insert("message", message);
        return run(AwayIntents::replyTitle, parameters);
    }
    void focusFilter(bool on) { run(AwayIntents::focusFilterTitle, {{"awayReplies", on}}); }
};

TEST_F(AwayIntentsTest, ListsBothWithTheirParameters)
{
    const QJsonArray intents = server.handle({{"request", "list"}}).value("intents").toArray();
    ASSERT_EQ(intents.size(), 2);
    EXPECT_EQ(intents.at(0).toObject(),
              (QJsonObject{{"title", "Vacation Reply"},
                           {"parameters", QJsonArray{QJsonObject{{"name", "sender"}, {"title", "Sender"}, {"type", "text"}},
                                                     QJsonObject{{"name", "message"}, {"title", "Message"}, {"type", "text"}}}}}));
    EXPECT_EQ(intents.at(1).toObject(),
              (QJsonObject{{"title", "Away Mode"},
                           {"parameters", QJsonArray{QJsonObject{{"name", "awayReplies"}, {"title", "Send away replies"},
                                                                 {"type", "boolean"}, {"default", false}}}}}));
}

TEST_F(AwayIntentsTest, VacationReplyAnswersEachSenderOncePerTrip)
{
    AwaySettings settings = away->settings();
    settings.message = "  Back on Monday.\n";
    away->setSettings(settings);

    EXPECT_EQ(reply("+1 555 010 0001", "Are you around?"), QJsonValue("Back on Monday."));
    ASSERT_EQ(away->replies().size(), 1);
    EXPECT_EQ(away->replies().first().key, "p:5550100001");
    EXPECT_TRUE(reply("+15550100001", "Hello?").isNull());
    // No text passed: the code rule has nothing to look at.
    EXPECT_EQ(reply("friend@example.com"), QJsonValue("Back on Monday."));
    EXPECT_TRUE(reply("+15550100004", "Your verification code is 1234").isNull());
    EXPECT_TRUE(reply("22000", "Table ready").isNull());
    EXPECT_TRUE(run(AwayIntents::replyTitle, {}).isNull()); // no sender: nothing, not an error
}

TEST_F(AwayIntentsTest, FocusFilterGatesRepliesAndPollsWhenItTurnsOn)
{
    focusFilter(false); // the Vacation Focus ended: the parameter's default
    EXPECT_FALSE(away->focusOn());
    EXPECT_TRUE(reply("+15550100001", "Hi").isNull());
    EXPECT_TRUE(away->replies().isEmpty());
    const int pollsBefore = polls;

    run(AwayIntents::focusFilterTitle, {}); // the default is off
    EXPECT_FALSE(away->focusOn());
    EXPECT_EQ(polls, pollsBefore);

    focusFilter(true);
    EXPECT_TRUE(away->focusOn());
    EXPECT_EQ(polls, pollsBefore + 1);
    EXPECT_EQ(AwayMode::FocusState::decode(*device.defaults.data(AwayMode::focusKey))->on, true);
    EXPECT_TRUE(reply("+15550100001", "Hi").isString());
}

TEST_F(AwayIntentsTest, DecisionsFollowTheUsersOtherDevices)
{
    AwayDevice phone{home.configDir() + "/phone.json", kvsPath};
    auto onPhone = makeAway(phone);
    onPhone->reloadFromCloud();
    EXPECT_TRUE(onPhone->isActive());

    // The phone answers through its own intent; this device then leaves the same person alone.
    EXPECT_TRUE(AwayIntents::vacationReply(*onPhone, "+15550100001", "Hi", clock).has_value());
    device.kvs.synchronize(); // what the file watcher would bring in
    EXPECT_TRUE(reply("+15550100001", "Hi again").isNull());

    // Away Mode turned off on the phone: taken over before deciding.
    clock.advance(60);
    AwaySettings settings = onPhone->settings();
    settings.enabled = false;
    onPhone->setSettings(settings);
    device.kvs.synchronize();
    EXPECT_TRUE(reply("+15550100002", "Hi").isNull());
    EXPECT_FALSE(away->settings().enabled);
}

TEST_F(AwayIntentsTest, BirthdayWishesAreThankedWhileAwayModeIsOff)
{
    AwaySettings settings = away->settings();
    settings.enabled = false;
    settings.setThanksEnabled(true);
    settings.myBirthMonth = clock.now().date().month();
    settings.myBirthDay = clock.now().date().day();
    away->setSettings(settings);

    EXPECT_EQ(reply("+15550100001", "Happy birthday!!"), QJsonValue(settings.thanksMessage().trimmed()));
    EXPECT_TRUE(reply("+15550100002", "See you Tuesday").isNull());
}

} // namespace
