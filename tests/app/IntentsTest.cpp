/*
 * Tests the intents that BirthdayIntents registers on an IntentServer by sending the JSON requests
 * a Shortcuts client would send. Each test gets a fresh store from the StoreTest fixture, and the
 * server reaches that store through a getter lambda that is called only when a request arrives.
 * The list request is checked for both actions, their parameters, the app shortcut and the
 * Birthday Text entity. The run requests check that Get Birthday Texts never hands texts over but
 * stamps each run, and that Confirm turns handed-off texts into sent records once.
 */
#include "app/BirthdayIntents.h"
#include "platform/IntentServer.h"
#include "store/AppStoreTestFixture.h"
#include "store/SendMarkers.h"

#include <QJsonArray>

namespace {

class IntentsTest : public StoreTest {
public:
    std::unique_ptr<AppStore> store;
    IntentServer server;

    void SetUp() override
    {
        StoreTest::SetUp();
        store = makeStore();
        // The getter dereferences store when a request is handled, so store must already be made,
        // as it is on the line above.
        BirthdayIntents::registerAll(server, [this]() -> AppStore& { return *store; });
    }

    // Wraps the title and parameters into the run request shape; the default sends an empty
    // parameters object.
    QJsonObject run(const QString& title, const QJsonObject& parameters = {})
    {
        return server.handle(QJsonObject{{"request", "run"}, {"title", title}, {"parameters", parameters}});
    }

    // Builds a record as if the text had been handed over one hour before the fixture clock's now;
    // key and phone come from the caller so a test can look for the sent marker of that phone.
    SentRecord handedOff(const QString& key, const QString& phone)
    {
        SentRecord record;
        record.key = key;
        record.contactName = QStringLiteral("Ann Adams");
        record.phone = phone;
        record.message = QStringLiteral("Happy birthday, Ann!");
        record.date = clock.now().addSecs(-3600);
        return record;
    }
};

// The checks use indexes, so they depend on Get Birthday Texts being listed before Confirm
// Birthday Texts Sent.
TEST_F(IntentsTest, ListsTheTwoActionsWithTheirParametersTheAppShortcutAndTheTextType)
{
    const QJsonObject response = server.handle(QJsonObject{{"request", "list"}});
    const QJsonArray intents = response.value("intents").toArray();
    ASSERT_EQ(intents.size(), 2);

    const QJsonObject get = intents.at(0).toObject();
    EXPECT_EQ(get.value("title").toString(), "Get Birthday Texts");
    const QJsonArray parameters = get.value("parameters").toArray();
    ASSERT_EQ(parameters.size(), 2);
    EXPECT_EQ(parameters.at(0).toObject(), (QJsonObject{{"name", "markAsSent"}, {"title", "Mark as Sent"},
                                                        {"type", "boolean"}, {"default", true}}));
    EXPECT_EQ(parameters.at(1).toObject(),
              (QJsonObject{{"name", "includeLaterToday"}, {"title", "Include texts scheduled later today"},
                           {"type", "boolean"}, {"default", false}}));

    EXPECT_EQ(intents.at(1).toObject().value("title").toString(), "Confirm Birthday Texts Sent");
    EXPECT_TRUE(intents.at(1).toObject().value("parameters").toArray().isEmpty());

    EXPECT_EQ(response.value("shortcuts").toArray(),
              (QJsonArray{QJsonObject{{"phrase", "Get birthday texts from Quellory"},
                                      {"shortTitle", "Birthday Texts"},
                                      {"systemImage", "birthday.cake"},
                                      {"intent", "Get Birthday Texts"}}}));
    EXPECT_EQ(response.value("entities").toArray(),
              (QJsonArray{QJsonObject{{"name", "Birthday Text"},
                                      {"properties", QJsonArray{QJsonObject{{"name", "name"}, {"title", "Name"}},
                                                                QJsonObject{{"name", "phone"}, {"title", "Phone Number"}},
                                                                QJsonObject{{"name", "message"}, {"title", "Message"}}}},
                                      {"display", QJsonObject{{"title", "name"}, {"subtitle", "message"}}}}}));
}

// Two default-made texts are compared to show that each one draws its own non-null id, and an
// empty name and message still give a display with empty title and subtitle.
TEST(BirthdayText, StartsEmptyWithAnIdentifierOfItsOwnAndShowsNameOverMessage)
{
    const BirthdayText blank;
    const BirthdayText other;
    EXPECT_TRUE(blank.name.isEmpty() && blank.phone.isEmpty() && blank.message.isEmpty());
    EXPECT_FALSE(blank.id.isNull());
    EXPECT_NE(blank.id, other.id);
    EXPECT_EQ(blank.toJson().value("display").toObject(), (QJsonObject{{"title", ""}, {"subtitle", ""}}));

    BirthdayText text;
    text.name = "Ann Adams";
    text.phone = "+1 555 010 0001";
    text.message = "Happy birthday, Ann!";
    const QJsonObject json = text.toJson();
    EXPECT_EQ(json.value("id").toString(), text.id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(json.value("phone").toString(), "+1 555 010 0001");
    EXPECT_EQ(json.value("display").toObject(), (QJsonObject{{"title", "Ann Adams"}, {"subtitle", "Happy birthday, Ann!"}}));
}

TEST_F(IntentsTest, GetBirthdayTextsAnswersNothingWhateverItIsAskedAndStampsTheRun)
{
    // A birthday is due right now, yet nothing is ever handed over.
    loadContacts(*store, {rawContact("ann", "Ann Adams", monthDay(3, 5))});
    ASSERT_EQ(store->dueTexts(clock.now()).size(), 1);

    // The last entry runs the app shortcut's phrase instead of an intent title, so the phrase must
    // reach the same action.
    const QList<std::pair<QString, QJsonObject>> runs = {
        {"Get Birthday Texts", {}},
        {"Get Birthday Texts", {{"markAsSent", false}, {"includeLaterToday", true}}},
        {"Get Birthday Texts", {{"markAsSent", true}, {"includeLaterToday", false}}},
        {"Get birthday texts from Quellory", {}},
    };
    for (const auto& [title, parameters] : runs) {
        // The clock moves 60 seconds before each run, so lastShortcutRun can equal the new now
        // only if this run stamped it, not an earlier one.
        clock.advance(60);
        const int pushesBefore = pushes;
        const QJsonObject response = run(title, parameters);
        EXPECT_TRUE(response.value("ok").toBool()) << title.toStdString();
        EXPECT_EQ(response.value("result"), QJsonValue(QJsonArray())) << title.toStdString();
        EXPECT_EQ(store->settings().lastShortcutRun, clock.now()) << title.toStdString();
        // Each run must push exactly once, whatever parameters it gets.
        EXPECT_EQ(pushes, pushesBefore + 1);
    }
    EXPECT_TRUE(store->handedOff().isEmpty());
    EXPECT_TRUE(store->sentLog().isEmpty());
    // Even the runs with markAsSent true leave Ann due, so none of them recorded anything.
    EXPECT_EQ(store->dueTexts(clock.now()).size(), 1);
    // The stamp reached the state file.
    EXPECT_TRUE(readState().value("settings").toObject().contains("lastShortcutRun"));
}

TEST_F(IntentsTest, ConfirmTurnsTodaysHandedOffTextsIntoSentRecordsOnce)
{
    // The handed-off map is keyed by the same key the record carries.
    store->setHandedOff({{"ann|2026-03-05", handedOff("ann|2026-03-05", "+1 555 010 0001")}});

    QJsonObject response = run("Confirm Birthday Texts Sent");
    EXPECT_TRUE(response.value("ok").toBool());
    const QJsonValue result = response.value("result");
    // Confirm answers no result, and either a null or an absent value is accepted.
    EXPECT_TRUE(result.isNull() || result.isUndefined());
    EXPECT_EQ(store->settings().shortcutConfirms, true);
    ASSERT_EQ(store->sentLog().size(), 1);
    EXPECT_TRUE(store->sentLog().first().succeeded);
    EXPECT_EQ(store->sentLog().first().date, clock.now());
    // The marker key comes from the phone as written, with its spaces, and today's day in the
    // fixture calendar.
    EXPECT_TRUE(kvs.contains(sentMarkerKey("+1 555 010 0001", clock.now(), calendar)));
    // Emptying the handed-off map is what leaves the second run below nothing to confirm.
    EXPECT_TRUE(store->handedOff().isEmpty());

    // A second run finds nothing left to confirm.
    response = run("Confirm Birthday Texts Sent");
    EXPECT_TRUE(response.value("ok").toBool());
    EXPECT_EQ(store->sentLog().size(), 1);
    EXPECT_EQ(store->settings().shortcutConfirms, true);
}

TEST_F(IntentsTest, ConfirmWithNothingHandedOffOnlySetsTheSetting)
{
    EXPECT_TRUE(run("Confirm Birthday Texts Sent").value("ok").toBool());
    EXPECT_EQ(store->settings().shortcutConfirms, true);
    EXPECT_TRUE(store->sentLog().isEmpty());
    // Reading the state file shows the setting was saved, not only changed in memory.
    EXPECT_EQ(readState().value("settings").toObject().value("shortcutConfirms"), QJsonValue(true));
}

} // namespace
