/*
 * An end-to-end check of a holiday text. Contacts are filed into groups, Christmas is turned on
 * for Family alone on its own page, and a scheduler sends through a Messages script host that
 * writes to a database under the test home. The test then moves the clock past the send time, runs
 * two sending passes and reads the outbox. It expects one text for each Family member with a phone
 * and none for anyone else.
 */
#include "screens/holidays/HolidayDetailView.h"

#include "HolidayScreensFixture.h"
#include "platform/MessagesScriptHost.h"
#include "platform/WakeObserver.h"
#include "sending/MacScheduler.h"
#include "sending/MessageSender.h"

#include <QCheckBox>

namespace {

// Christmas turned on for Family on its page; the scheduler sends through the Messages stand-in.
class HolidayTextEndToEndTest : public HolidayScreensTest {
public:
    WakeObserver wake;
    MessagesScriptHost messages{MessagesDatabase(home.dataDir() + "/Velmora/Messages/chat.db", clock), consents};

    void SetUp() override
    {
        HolidayScreensTest::SetUp();
        // Marks automation as authorised so sending is not stopped for lack of consent.
        consents.setMessagesAutomationStatus(AutomationAuthorization::authorized);
    }

    std::unique_ptr<MacScheduler> makeScheduler()
    {
        // Setup is finished before the scheduler is built on the store.
        finishSetup(*store);
        MacScheduler::Dependencies deps;
        deps.store = store.get();
        deps.clock = &clock;
        deps.wake = &wake;
        deps.send = [this](const QString& text, const QString& phone) { return MessageSender::sendAsync(text, phone, messages); };
        return std::make_unique<MacScheduler>(std::move(deps));
    }

    QList<MessagesDatabase::Row> outbox() const
    {
        // An unreadable outbox counts as empty.
        return messages.database().outbox().value_or(QList<MessagesDatabase::Row>{});
    }
};

TEST_F(HolidayTextEndToEndTest, EachFamilyMemberWithAPhoneGetsOneTextAndNobodyElse)
{
    clock.set(utc(2026, 12, 25, 8, 0));
    RawContact eve = person("5", "Eve Sol");
    // Eve gains a work number, yet the expected outbox holds only her mobile: one text per person,
    // not per phone.
    eve.phones.append({QStringLiteral("work"), QStringLiteral("+1 555 020 0005")});
    // Di is in Family with no phone, Bo is in Friends and Cy has no group, so none of them should
    // get a text.
    loadContacts(*store, {person("1", "Ann Lee"), person("2", "Bo Park"), person("3", "Cy Ode"),
                          person("4", "Di Vu", false), eve});
    file("1", PersonGroup::family);
    file("4", PersonGroup::family);
    file("5", PersonGroup::family);
    file("2", PersonGroup::friends);
    file("3", std::nullopt);

    auto scheduler = makeScheduler();
    scheduler->start();
    const Holiday& christmas = holiday("christmas");
    {
        HolidayDetailView page(christmas, *holidays, *circles, *store);
        holidays->toggleGroup(PersonGroup::friends, christmas); // Family only
        page.findChild<QCheckBox*>("enabled")->click();
    }
    // Starting the scheduler and turning the holiday on may start a pass; this waits for it to
    // end.
    ASSERT_TRUE(waitUntil([&] { return !scheduler->isSending(); }));
    EXPECT_TRUE(outbox().isEmpty()) << "nothing before 10:00";

    // 10:05 UTC, just past the send time.
    clock.set(utc(2026, 12, 25, 10, 5));
    scheduler->sendDue();
    ASSERT_TRUE(waitUntil([&] { return !scheduler->isSending(); }));
    scheduler->sendDue(); // a second pass the same day sends nothing again
    ASSERT_TRUE(waitUntil([&] { return !scheduler->isSending(); }));

    QMap<QString, QString> sent;
    // Keyed by handle, so the size check below is what catches two texts to one number, which the
    // map would hide.
    for (const MessagesDatabase::Row& row : outbox())
        sent.insert(row.handle, row.text);
    EXPECT_EQ(outbox().size(), 2);
    EXPECT_EQ(sent, (QMap<QString, QString>{
                        {"+1 555 010 0001", "Merry Christmas, Ann! 🎄 Wishing you and your family a wonderful holiday."},
                        {"+1 555 010 0005", "Merry Christmas, Eve! 🎄 Wishing you and your family a wonderful holiday."},
                    }));
}

} // namespace
