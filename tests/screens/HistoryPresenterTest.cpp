// The sent history's rows and its Clear.

#include "screens/birthdays/HistoryPresenter.h"
#include "store/AppStoreTestFixture.h"

#include <QJsonArray>

namespace {

// Tests for the sent history's presenter over a store holding one contact, Ann, born on March 5.
// Each test records send attempts through the store, then reads the presenter's rows, or clears
// through it and checks both the store and the state read back as JSON. annsText returns the
// single text the store reports as due and flags a test that sees any other count.
class HistoryTest : public StoreTest {
public:
    std::unique_ptr<AppStore> store;

    void SetUp() override
    {
        StoreTest::SetUp();
        store = makeStore();
        loadContacts(*store, {rawContact("ann", "Ann Lee", monthDay(3, 5))});
    }

    AppStore::DueText annsText() const
    {
        const QList<AppStore::DueText> texts = store->dueTexts(clock.now(), true);
        EXPECT_EQ(texts.size(), 1);
        return texts.value(0);
    }
};

TEST_F(HistoryTest, OneRowPerAttemptNewestFirstWithItsOutcome)
{
    const AppStore::DueText text = annsText();
    // Three attempts a minute apart: failed with no error, failed with an error text, then
    // succeeded. Newest first puts the success at row 0 and the silent failure at row 2.
    store->recordSend(text, false, std::nullopt, clock.now());
    clock.advance(60);
    store->recordSend(text, false, QString("Messages couldn't send the text."), clock.now());
    clock.advance(60);
    store->recordSend(text, true, std::nullopt, clock.now());

    const QList<HistoryPresenter::Entry> entries = HistoryPresenter(*store).entries();
    ASSERT_EQ(entries.size(), 3);
    // No phone took it: it stayed on this computer, which is not "Sent".
    EXPECT_EQ(entries.at(0).outcome, StatusText::keptOnThisComputer());
    // This copies a logged record and sets a device on it. Its expected outcome is Sent, while row
    // 0's record, which has no device, reads as kept on this computer.
    SentRecord throughPhone = store->sentLog().first();
    throughPhone.device = QStringLiteral("phone-1");
    EXPECT_EQ(HistoryPresenter::entry(throughPhone, store->calendar()).outcome,
              (StatusText{"Sent", "checkmark.circle.fill", StatusText::Tone::green}));
    EXPECT_EQ(entries.at(1).outcome, (StatusText{"Messages couldn't send the text.", "xmark.octagon.fill",
                                                 StatusText::Tone::red}));
    EXPECT_EQ(entries.at(2).outcome, (StatusText{"Failed", "xmark.octagon.fill", StatusText::Tone::red}));
    for (const HistoryPresenter::Entry& entry : entries) {
        EXPECT_EQ(entry.name, "Ann Lee");
        EXPECT_EQ(entry.message, text.message);
    }
    // Whitespace is normalised, and U+202F, the narrow no-break space some locale data puts before
    // AM or PM, becomes a plain space, so the strings compare alike. The two rows are the first
    // attempt and the one two minutes later.
    EXPECT_EQ(entries.at(2).date.simplified().replace(QChar(0x202F), ' '), "Mar 5, 2026, 10:00 AM");
    EXPECT_EQ(entries.at(0).date.simplified().replace(QChar(0x202F), ' '), "Mar 5, 2026, 10:02 AM");
}

TEST_F(HistoryTest, DateIsWrittenInTheUsersZone)
{
    // entry formats with the calendar it is given, so this calendar decides both the zone and the
    // US English date format.
    calendar = Calendar(QTimeZone("Pacific/Auckland"), QLocale(QLocale::English, QLocale::UnitedStates));
    SentRecord record;
    record.contactName = "Ann Lee";
    record.date = utc(2026, 3, 5, 23, 30); // 12:30 on the 6th in Auckland
    EXPECT_EQ(HistoryPresenter::entry(record, calendar).date.simplified().replace(QChar(0x202F), ' '),
              "Mar 6, 2026, 12:30 PM");
}

TEST_F(HistoryTest, ClearEmptiesLogAndHandOffsAndKeepsEverythingElse)
{
    AppSettings settings = store->settings();
    settings.defaultMessage = "Hi {first}";
    store->setSettings(settings);
    ContactOverride custom;
    custom.note = "likes cake";
    store->setOverride("ann", custom);
    store->recordSend(annsText(), true, std::nullopt, clock.now());
    SentRecord handed;
    handed.key = "someone|2026-03-05";
    // A handed-off record under its own key, so Clear can be seen emptying that map too.
    store->setHandedOff({{handed.key, handed}});

    HistoryPresenter history(*store);
    ASSERT_FALSE(history.isEmpty());
    history.clear();
    EXPECT_TRUE(history.isEmpty());
    EXPECT_TRUE(store->handedOff().isEmpty());

    // The saved state shows that Clear wrote its result, not only changed memory, and that
    // settings and overrides were left in it.
    const QJsonObject state = readState();
    EXPECT_EQ(state.value("sentLog"), QJsonArray());
    EXPECT_EQ(state.value("handedOff"), QJsonObject());
    EXPECT_EQ(state.value("settings").toObject().value("defaultMessage"), "Hi {first}");
    EXPECT_TRUE(state.value("overrides").toObject().contains("ann"));
}

TEST_F(HistoryTest, AfterClearASentTextStaysSentAndAGivenUpTextIsTriedAgain)
{
    store->recordSend(annsText(), true, std::nullopt, clock.now());
    HistoryPresenter(*store).clear();
    EXPECT_TRUE(store->dueTexts(clock.now()).isEmpty()); // its send marker remains

    loadContacts(*store, {rawContact("bob", "Bob Stone", monthDay(3, 5), {mobile("+1 555 010 0002")})});
    // The helper only expects one due text; after this load it is Bob's.
    const AppStore::DueText bobs = annsText();
    // Three failures make the store give up on the text, as the next check expects. Clear must
    // undo that while keeping the sent marker above.
    for (int i = 0; i < 3; ++i)
        store->recordSend(bobs, false, QString("no"), clock.now());
    EXPECT_TRUE(store->dueTexts(clock.now()).isEmpty());
    HistoryPresenter(*store).clear();
    EXPECT_EQ(store->dueTexts(clock.now()).size(), 1);
}

} // namespace
