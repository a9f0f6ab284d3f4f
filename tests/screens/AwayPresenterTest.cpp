// The Away Mode screen without widgets: its states, the check of one sender, the trip's reply list and
// the settings its controls write.

#include "screens/AwayScreensFixture.h"

namespace {

using MacStatus = AwayPresenter::MacStatus;

TEST_F(AwayScreensTest, HeaderFollowsTheStateOfAwayMode)
{
    AwayPresenter screen = presenter();
    EXPECT_EQ(screen.statusText(), "Off");
    EXPECT_EQ(screen.symbolName(), "airplane.circle");

    // On, but the trip is over.
    edit([this](AwaySettings& s) {
        s.enabled = true;
        s.start = at(2026, 7, 1);
        s.end = at(2026, 7, 5);
    });
    EXPECT_EQ(screen.statusText(), "Your away dates are over");
    EXPECT_FALSE(screen.isActive());

    // Within the dates, but the Vacation Focus is off: the outlined symbol still.
    turnOn(false);
    EXPECT_EQ(screen.statusText(), "Waiting for you to turn on “I'm away”");
    EXPECT_EQ(screen.symbolName(), "airplane.circle");

    // Only with Focus on as well does the screen count as active and show the filled symbol.
    away->setFocus(true);
    EXPECT_TRUE(screen.isActive());
    EXPECT_EQ(screen.symbolName(), "airplane.circle.fill");
    EXPECT_TRUE(screen.statusText().startsWith("Replying until ")) << screen.statusText().toStdString();
}

TEST_F(AwayScreensTest, ThisComputersStatusDependsOnTheReplyingDeviceSendingAndAccess)
{
    AwayPresenter screen = presenter();
    // The fixture's default sender is this computer.
    EXPECT_EQ(away->settings().sender, AwaySender::mac); // this computer unless the user picks the phone
    screen.setSender(AwaySender::iphone);
    EXPECT_EQ(screen.macStatus(), MacStatus::hidden);
    EXPECT_EQ(screen.senderText(), "Quellory on this computer sends no replies: only a script of your own that runs "
                                   "“Vacation Reply” answers (see Setup). Without one, choose “This computer”.");

    screen.setSender(AwaySender::mac);
    EXPECT_EQ(away->settings().sender, AwaySender::mac);
    // Checking access before any Messages database exists leaves the state at needsAccess.
    mac->checkAccess(); // no Messages database yet
    EXPECT_EQ(screen.macStatus(), MacStatus::needsAccess);

    grantMessagesAccess();
    EXPECT_EQ(screen.macStatus(), MacStatus::ready);

    // A computer set not to send texts says so instead of showing the access state.
    macSends = false;
    EXPECT_EQ(screen.macStatus(), MacStatus::notSending);

    screen.setSender(AwaySender::iphone);
    EXPECT_EQ(screen.macStatus(), MacStatus::hidden);
    EXPECT_FALSE(screen.lastErrorLine());
}

TEST_F(AwayScreensTest, CheckNeedsMoreThanBlanks)
{
    const struct {
        const char* typed;
        bool enabled;
    } cases[] = {{"", false}, {"  \t ", false}, {"\n", true}, {" 555 0100 ", true}, {"Ann", true}};
    for (const auto& c : cases)
        EXPECT_EQ(AwayPresenter::canCheck(QString::fromUtf8(c.typed)), c.enabled) << c.typed;
}

TEST_F(AwayScreensTest, CheckGivesTheReasonAndRecordsNothing)
{
    AwayPresenter screen = presenter();
    const QString number = QStringLiteral("  +1 555 010 0199 ");
    // Reasons are expected in this order: off first, then dates, then the sender's own answer.
    EXPECT_EQ(screen.check(number), "Away Mode is off");

    edit([this](AwaySettings& s) {
        s.enabled = true;
        // These dates do not include the fixture clock's day.
        s.start = at(2026, 7, 20);
        s.end = at(2026, 7, 25);
    });
    EXPECT_EQ(screen.check(number), "Today isn't between your away dates");

    turnOn();
    // A snapshot of the stored log, so the checks below can be shown to have written nothing.
    const std::optional<AwayMode::ReplyLog> logBefore = storedLog();
    // The reply text itself is never shown, and checking twice gives the same answer: nothing was recorded.
    EXPECT_EQ(screen.check(number), "Gets your away reply");
    EXPECT_EQ(screen.check(number), "Gets your away reply");
    EXPECT_TRUE(away->replies().isEmpty());
    EXPECT_EQ(storedLog(), logBefore);
    // A five-digit number is expected to count as an automated sender.
    EXPECT_EQ(screen.check(QStringLiteral("12345")), "Automated sender (short code or business ID)");

    ASSERT_TRUE(recorded(*away, number, std::nullopt, clock.now()).isReply());
    // The reply was recorded for "+1 555 010 0199", and this dashed form without +1 is still
    // matched to it.
    EXPECT_EQ(screen.check(QStringLiteral("555-010-0199")), "Already got your reply this trip");
    // The check after the real reply added no second entry.
    EXPECT_EQ(away->replies().size(), 1);
}

TEST_F(AwayScreensTest, RepliesNewestFirstAndClearingKeepsTheTrip)
{
    AwayPresenter screen = presenter();
    EXPECT_EQ(screen.repliedTitle(), "Replied this trip (0)");
    turnOn();
    const QString trip = away->settings().sessionID;
    const QDateTime early = at(2026, 7, 10, 9);
    const QDateTime late = at(2026, 7, 10, 11);
    // Second is newest; First and Third share a time and are expected to keep their stored order.
    away->setReplies({{"p:1", "First", early}, {"p:2", "Second", late}, {"p:3", "Third", early}});
    EXPECT_EQ(screen.repliedTitle(), "Replied this trip (3)");
    QStringList order;
    for (const AwayReply& reply : screen.orderedReplies())
        order.append(reply.label);
    EXPECT_EQ(order, QStringList({"Second", "First", "Third"}));

    // Clearing empties the list but writes an empty log under the same session ID, so the trip
    // itself continues.
    screen.clearReplies();
    EXPECT_TRUE(away->replies().isEmpty());
    EXPECT_EQ(away->settings().sessionID, trip);
    const std::optional<AwayMode::ReplyLog> stored = storedLog();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->session, trip);
    EXPECT_TRUE(stored->entries.isEmpty());
}

TEST_F(AwayScreensTest, AClearedSenderIsAnsweredAgainInTheSameTrip)
{
    AwayPresenter screen = presenter();
    turnOn();
    const QString number = QStringLiteral("+1 555 010 0199");
    ASSERT_TRUE(recorded(*away, number, QStringLiteral("hi"), clock.now()).isReply());
    // A second message in the same trip gets no reply.
    EXPECT_FALSE(recorded(*away, number, QStringLiteral("hi"), clock.now()).isReply());
    screen.clearReplies();
    EXPECT_TRUE(recorded(*away, number, QStringLiteral("hi again"), clock.now()).isReply());
}

TEST_F(AwayScreensTest, SuggestedMessageIsOfferedOnlyWhenTheTextDiffers)
{
    AwayPresenter screen = presenter();
    // A fresh screen's message already equals the suggested one, so nothing is offered.
    EXPECT_FALSE(screen.offersSuggestedMessage());
    screen.setMessage(AwayPresenter::suggestedMessage() + u'.');
    EXPECT_TRUE(screen.offersSuggestedMessage());
    // An empty message also differs from the suggestion and brings the offer back.
    screen.setMessage(QString());
    EXPECT_TRUE(screen.offersSuggestedMessage());
    screen.useSuggestedMessage();
    EXPECT_EQ(away->settings().message, AwayPresenter::suggestedMessage());
    EXPECT_FALSE(screen.offersSuggestedMessage());
}

// A picked day is that day from its first moment, in the zone it was picked in.
TEST_F(AwayScreensTest, DatePickersSetTheDay)
{
    AwayPresenter screen = presenter();
    // The 15:45 time of day is dropped when a new day is picked.
    edit([this](AwaySettings& s) { s.end = at(2026, 7, 17, 15, 45); });
    screen.setEnd(QDate(2026, 7, 20));
    EXPECT_EQ(away->settings().end, at(2026, 7, 20));
    EXPECT_EQ(away->settings().endZone, "America/New_York");
    EXPECT_EQ(screen.end(), QDate(2026, 7, 20));
    screen.setStart(QDate(2026, 7, 12));
    EXPECT_EQ(screen.start(), QDate(2026, 7, 12));
}

TEST_F(AwayScreensTest, SortedPeopleLineCountsFamilyAndFriendsWhateverTheSwitch)
{
    AwayPresenter screen = presenter();
    EXPECT_EQ(screen.sortedPeopleLine(),
              "Sort your contacts into Family, Friends and Work (Holidays tab) and they're skipped automatically.");
    // Work people are set too, but only the Family and Friends count shows up in the line.
    groups.byGroup[PersonGroup::family] = {"ann"};
    groups.byGroup[PersonGroup::work] = {"bob", "cy"};
    EXPECT_EQ(screen.sortedPeopleLine(), "1 person you sorted into Family or Friends won't get the away reply.");
    // Turning the switch off leaves the count in the line unchanged.
    screen.setSkipFamilyFriends(false);
    EXPECT_FALSE(away->settings().skipFamilyFriends());
    EXPECT_EQ(screen.sortedPeopleLine(), "1 person you sorted into Family or Friends won't get the away reply.");
}

TEST_F(AwayScreensTest, SkipGroupsAreLabelledAndChosenInTwoChanges)
{
    AwayPresenter screen = presenter();
    EXPECT_EQ(screen.skipGroupLine(), "You don't have any Contacts groups yet. Make one (like “Family”) in your "
                                      "address book (Evolution, KAddressBook or your CardDAV account's web page), and "
                                      "it shows up here.");
    writeAccount("a-icloud", "Card", "cardDAV");
    writeAccount("b-local", "", "local");
    writeCard("f1.vcf", "UID:g-fam1\r\nX-ADDRESSBOOKSERVER-KIND:group\r\nFN:Family\r\nN:Family\r\n", "a-icloud");
    writeCard("f2.vcf", "UID:g-fam2\r\nX-ADDRESSBOOKSERVER-KIND:group\r\nFN:Family\r\nN:Family\r\n", "b-local");
    // Together with the two Family groups from two accounts, this gives three groups to list.
    writeAddressBook(); // "Book Club" holding Cara, in the home account
    // appear() loads the groups; without it groupItems would not include the files written above.
    screen.appear();

    QStringList labels;
    for (const AwayPresenter::GroupItem& item : screen.groupItems())
        labels.append(item.label);
    // "No one" comes first; the two groups named Family are told apart by a suffix from their
    // accounts.
    EXPECT_EQ(labels, QStringList({"No one (reply to everyone)", "Book Club", "Family (CardDAV)", "Family (Contacts)"}));
    EXPECT_EQ(screen.skipGroupLine(), "Pick a group like Family or Friends. Anyone not in it gets your reply once.");

    // Every settings change ends with the replier's baseline step.
    const int before = baselines;
    screen.chooseSkipGroup(QStringLiteral("club"));
    // Choosing a group writes the ID and the name as two separate changes, each followed by a
    // baseline step.
    EXPECT_EQ(baselines - before, 2);
    EXPECT_EQ(away->settings().skipGroupID, "club");
    EXPECT_EQ(away->settings().skipGroupName, "Book Club");
    EXPECT_EQ(screen.skipGroupLine(), "1 person in Book Club won't get the reply. Everyone else gets it once.");

    // Passing nullopt clears both the ID and the stored name.
    screen.chooseSkipGroup(std::nullopt);
    EXPECT_FALSE(away->settings().skipGroupID);
    EXPECT_FALSE(away->settings().skipGroupName);
}

TEST_F(AwayScreensTest, AGroupGoneFromContactsKeepsItsStoredName)
{
    edit([](AwaySettings& s) {
        s.skipGroupID = QStringLiteral("gone");
        s.skipGroupName = QStringLiteral("Neighbours");
    });
    AwayPresenter screen = presenter();
    screen.appear();
    // With no such group in Contacts, the stored name is still shown, with a count of 0.
    EXPECT_EQ(screen.skipGroupLine(), "0 people in Neighbours won't get the reply. Everyone else gets it once.");
}

} // namespace
