/*
 * Tests AwayMode, which decides whether an incoming text gets an automatic away reply. It turns a
 * sender handle into a Who keyed by phone, e-mail or contact name, passes over automated senders
 * and code-like texts, skips family, friends and a chosen contact group, and answers each sender
 * once per trip. The tests draw on AwayFixture's clock, card files, groups, consents and device
 * stores; makeActiveAway gives an AwayMode already on, within its dates and with Focus on.
 * decide() only reports an outcome, while the fixture's recorded() also leaves the reply in the
 * log kept in both the device's local defaults and its shared store.
 */
#include "AwayFixture.h"

#include <functional>

namespace {

using Decision = AwayMode::Decision;

// The reply expected whenever a test leaves the settings' message untouched.
const QString awayText = AwaySettings::defaultMessage();

class AwayDecisionTest : public AwayFixture {};

// Each row starts from an active trip (on, within the dates, Focus on) on a device of its own and changes one
// thing; the rows follow the order of the steps, so each shows that the steps before it let the text through.
TEST_F(AwayDecisionTest, EveryStepInOrderWithItsReason)
{
    // Writes the fixture's standard cards; the group row below relies on Cara's address and the
    // club group found there.
    writeAddressBook();
    // Bob is a friend, and the raw contact gives him a number, so a call from that number in any
    // format finds his card.
    groups.byGroup[PersonGroup::friends] = {"bob"};
    rawContacts = {RawContact{"bob", "Bob Stone", "Bob", "", std::nullopt, {{"mobile", "555-010-0002"}}, "home", {}}};

    // One case: `setup` may be empty, leaving the active trip as made; `text` may be missing, as a
    // text with no body.
    struct Row {
        const char* name;
        std::function<void(AwayMode&, AwaySettings&)> setup;
        QString sender;
        std::optional<QString> text;
        Decision expected;
    };
    // Turns thanks on and sets my birthday to the fixture clock's day, as the first row's thanks
    // reply shows.
    const auto birthdayToday = [](AwayMode&, AwaySettings& s) {
        s.thanksEnabledRaw = true;
        s.myBirthMonth = 7;
        s.myBirthDay = 10;
    };
    const QString thanks = AwaySettings::defaultThanksMessage();
    // Birthday rows come first because a wish is thanked even with Away Mode off, so that check
    // runs before the on/off one; each later row proves the steps above it let a plain text
    // through.
    const QList<Row> rows = {
        {"birthday wish, even with Away Mode off",
         [&](AwayMode& a, AwaySettings& s) { birthdayToday(a, s); s.enabled = false; }, "+1 555 010 0009",
         "HAPPY BIRTHDAY!!!", Decision::reply(thanks)},
        {"birthday wish already thanked",
         [&](AwayMode& a, AwaySettings& s) {
             birthdayToday(a, s);
             a.setSettings(s);
             // Records a wish from the same number at the trip's start, so a second wish, though
             // worded differently, is skipped as already thanked this year.
             recorded(a, "5550100009", "happy bday", a.settings().start);
         },
         "+1 555 010 0009", "hbd", Decision::skip("Already thanked this year")},
        {"off, even without a sender", [](AwayMode&, AwaySettings& s) { s.enabled = false; }, "  \n",
         "hello", Decision::skip("Away Mode is off")},
        {"trip over", [this](AwayMode&, AwaySettings& s) { s.start = s.end = at(2026, 7, 1); }, "5550100009",
         "hello", Decision::skip("Today isn't between your away dates")},
        {"Focus off", [](AwayMode& a, AwaySettings&) { a.setFocus(false); }, "5550100009", "hello",
         Decision::skip("“I'm away” is off")},
        {"no sender", {}, " \t\n", "hello", Decision::skip("No sender")},
        {"short code", {}, "72975", "hello", Decision::skip("Automated sender (short code or business ID)")},
        {"code text", {}, "5550100009", "Your Verification Code is 1234",
         Decision::skip("Looks like a code or automated text")},
        {"friend by a number on the card, no group chosen", {}, "(555) 010-0002", "hi",
         Decision::skip("In your skip group")},
        {"member of the chosen group, by e-mail",
         [](AwayMode&, AwaySettings& s) {
             // With a group chosen, its members are skipped; Cara is found by her address, not her
             // number.
             s.skipGroupID = "club";
             // The name is used only in the reason text, as "In your Book Club group".
             s.skipGroupName = "Book Club";
         },
         "Cara@Example.com", "hi", Decision::skip("In your Book Club group")},
        {"answered this trip",
         [](AwayMode& a, AwaySettings&) { recorded(a, "5550100009", "hi", a.settings().start); }, "555 010 0009",
         "again", Decision::skip("Already got your reply this trip")},
        {"blank message", [](AwayMode&, AwaySettings& s) { s.message = " \n\t "; }, "5550100009", "hi",
         Decision::skip("Your away message is empty")},
        {"a missing text passes the code step", {}, "5550100009", std::nullopt, Decision::reply(awayText)},
        {"everything passes, message trimmed", [](AwayMode&, AwaySettings& s) { s.message = "  Back soon!\n"; },
         "5550100009", "hi", Decision::reply("Back soon!")},
    };

    // Each row gets its own directory, so replies recorded by one row never reach the next.
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString dir = home.path() + QStringLiteral("/row%1").arg(index++);
        AwayDevice own(dir + "/defaults.json", dir + "/kvs.json");
        auto away = makeActiveAway(own);
        AwaySettings settings = away->settings();
        if (row.setup)
            row.setup(*away, settings);
        // Applied even when setup already called setSettings, so rows that only edit the copy take
        // effect.
        away->setSettings(settings);
        EXPECT_EQ(away->decide(row.sender, row.text, clock.now()), row.expected);
    }
}

TEST_F(AwayDecisionTest, SenderKinds)
{
    writeAddressBook();
    auto away = makeAway();
    // A missing key means who() gives nothing, whether the handle is automated or cannot be
    // anyone's number or address.
    struct Row {
        QString handle;
        std::optional<QString> key; // none: automated
        std::optional<QString> phone = std::nullopt;
        std::optional<QString> email = std::nullopt;
        QSet<QString> contactIDs = {};
    };
    // A phone key keeps the last ten digits: "+123 456 789 012 345" has fifteen and keys as
    // 6789012345, while seven-digit "555-0100" and sixteen-digit "1234567890123456" give no Who.
    // E-mail keys are lowercased; name keys only arise when a card matches.
    const QList<Row> rows = {
        {"+1 (555) 010-0001", "p:5550100001", "5550100001"},
        {"5550100001", "p:5550100001", "5550100001"},
        {"+44 20 7946 0958", "p:2079460958", "2079460958"},
        // Arabic-Indic digits are numbers too.
        {QString::fromUtf8("٥٥٥٠١٠٠٠٠١"), QString::fromUtf8("p:٥٥٥٠١٠٠٠٠١"), QString::fromUtf8("٥٥٥٠١٠٠٠٠١")},
        {"72975", std::nullopt},
        {"555-0100", std::nullopt},
        {"Ann.Lee@Example.COM", "e:ann.lee@example.com", std::nullopt, "ann.lee@example.com"},
        {"jo@alerts.example.com", "e:jo@alerts.example.com", std::nullopt, "jo@alerts.example.com"},
        {"noreply@shop.com", std::nullopt},
        {"No-Reply@shop.com", std::nullopt},
        {"donotreply@x.org", std::nullopt},
        {"do-not-reply@x.org", std::nullopt},
        {"account-notification@bank.com", std::nullopt},
        {"notifications@github.com", std::nullopt},
        {"fraud-alerts@bank.com", std::nullopt},
        {"MAILER-DAEMON@mx.example.com", std::nullopt},
        {"bounce-42@lists.example.com", std::nullopt},
        {"@alerts@example.com", std::nullopt},
        {"annie", "n:annie", "5550100001", "ann.lee@example.com", {"ann"}},
        {"ANN LEE", "n:ann lee", "5550100001", "ann.lee@example.com", {"ann"}},
        {"Ann Marie Lee", "n:ann marie lee", "5550100001", "ann.lee@example.com", {"ann"}},
        {"Acme Travel", "n:acme travel", std::nullopt, std::nullopt, {"acme"}},
        {"Marie", std::nullopt},
        {"Lee", std::nullopt},
        {"Zed Stranger", std::nullopt},
        {"5550100001x", std::nullopt},
        // A card number without digits gives no phone, rather than an empty one.
        {"Dee Hill", "n:dee hill", std::nullopt, std::nullopt, {"dee"}},
        // Only what can be someone's number or address is answered.
        {"+123 456 789 012 345", "p:6789012345", "6789012345"},
        {QString(5000, QLatin1Char('5')), std::nullopt},
        {"1234567890123456", std::nullopt},
        {"+1 555\n010 0001", std::nullopt},
        {"555#010#0001", std::nullopt},
        {"ann\n@example.com", std::nullopt},
        {"ann lee@example.com", std::nullopt},
        {"ann@", std::nullopt},
        {QString(65, QLatin1Char('a')) + "@example.com", std::nullopt},
        {"annie\u2028", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.handle.toStdString());
        const std::optional<AwayMode::Who> who = away->who(row.handle);
        // Whether a Who exists must follow the row before any field is compared.
        ASSERT_EQ(who.has_value(), row.key.has_value());
        if (!who)
            continue;
        EXPECT_EQ(who->key, *row.key);
        // The label is the handle exactly as it came, whatever key it gives.
        EXPECT_EQ(who->label, row.handle);
        EXPECT_EQ(who->phone, row.phone);
        EXPECT_EQ(who->email, row.email);
        EXPECT_EQ(who->contactIDs, row.contactIDs);
        // Only a name key carries the matched name; phone and e-mail keys never do.
        EXPECT_EQ(who->name.has_value(), row.key->startsWith("n:"));
    }

    // Without Contacts access no name can be looked up, so a name handle gives nothing.
    consents.setContactsStatus(ContactsAuthorization::denied);
    EXPECT_FALSE(away->who("Annie").has_value());
    EXPECT_TRUE(away->who("5550100001").has_value()); // numbers and addresses need no Contacts
}

TEST_F(AwayDecisionTest, TheSixteenCodePhrasesAnywhereInAnyCase)
{
    const QStringList phrases = {"verification code", "your code",     "security code",        "login code",
                                 "one-time",          "one time pass", "passcode",             "otp",
                                 "2fa",               "do not share",  "don't share this code", "reply stop",
                                 "stop to unsubscribe", "txt stop",    "msg&data",             "msg & data"};
    for (const QString& phrase : phrases) {
        SCOPED_TRACE(phrase.toStdString());
        // Each phrase is uppercased and set amid other words, so matching is a case-insensitive
        // search anywhere in the text.
        EXPECT_TRUE(AwayMode::looksLikeCode("Hey. " + phrase.toUpper() + " 123456"));
    }
    EXPECT_TRUE(AwayMode::looksLikeCode("Shotput practice tonight")); // "otp" inside a word counts
    // "code" alone is none of the phrases; only the listed ones count.
    EXPECT_FALSE(AwayMode::looksLikeCode("See you at dinner, code review later"));
    EXPECT_FALSE(AwayMode::looksLikeCode(""));
}

TEST_F(AwayDecisionTest, OneReplyPerSenderPerTripAndNothingRecordedWithoutCommit)
{
    auto away = makeActiveAway();
    const QDateTime now = clock.now();

    // Deciding does not record, so the same sender gets the reply every time.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(away->decide("+1 (555) 010-0001", "hi", now), Decision::reply(awayText));
    EXPECT_TRUE(away->replies().isEmpty());
    // The log under logKey exists in local defaults yet holds no entries.
    EXPECT_EQ(AwayMode::ReplyLog::decode(*device.defaults.data(AwayMode::logKey))->entries.size(), 0);

    // Surrounding spaces and a newline still give the key p:5550100001, so the next, differently
    // written number hits the same entry.
    EXPECT_EQ(recorded(*away, " +1 (555) 010-0001\n", "hi", now), Decision::reply(awayText));
    EXPECT_EQ(recorded(*away, "5550100001", "hi again", now), Decision::skip("Already got your reply this trip"));
    EXPECT_EQ(recorded(*away, "ME@x.org", "hi", now), Decision::reply(awayText));
    // The address is lowercased for its key, so a change of case is the same sender.
    EXPECT_EQ(recorded(*away, "me@X.ORG", "hi", now), Decision::skip("Already got your reply this trip"));

    // Each entry keeps the first handle as it was written, not its normalised form.
    const QList<AwayReply> expected = {{"p:5550100001", "+1 (555) 010-0001", now}, {"e:me@x.org", "ME@x.org", now}};
    EXPECT_EQ(away->replies(), expected);
    const auto local = AwayMode::ReplyLog::decode(*device.defaults.data(AwayMode::logKey));
    const auto shared = AwayMode::ReplyLog::decode(*device.kvs.data(AwayMode::logKey));
    // The log is tagged with the trip's sessionID, and the shared copy must match the local one.
    EXPECT_EQ(local, (AwayMode::ReplyLog{away->settings().sessionID, expected}));
    EXPECT_EQ(shared, local);

    // A blank message records nothing, so the sender is answered once there is a message again.
    AwaySettings settings = away->settings();
    settings.message = "   ";
    away->setSettings(settings);
    // Skipping for a blank message records nothing, so the same number is answered once a message
    // is set.
    EXPECT_EQ(recorded(*away, "5550100002", "hi", now), Decision::skip("Your away message is empty"));
    settings.message = "Out until Monday";
    away->setSettings(settings);
    EXPECT_EQ(recorded(*away, "5550100002", "hi", now), Decision::reply("Out until Monday"));
}

TEST_F(AwayDecisionTest, FamilyAndFriendsRule)
{
    writeAddressBook();
    groups.byGroup[PersonGroup::family] = {"ann"};
    groups.byGroup[PersonGroup::work] = {"bob"};
    rawContacts = {
        RawContact{"ann", "Ann Marie Lee", "Ann", "Annie", std::nullopt, {{"mobile", "+1 (555) 010-0001"}}, "home", {}},
        RawContact{"bob", "Bob Stone", "Bob", "", std::nullopt, {{"mobile", "555-010-0002"}}, "home", {}},
        RawContact{"dee", "Dee Hill", "Dee", "", std::nullopt, {{"other", "ask me"}}, "home", {}},
    };
    auto away = makeActiveAway();
    // Dereferences who() unchecked, so every handle passed here must resolve.
    const auto skipped = [&](const QString& handle) { return away->isSkipped(*away->who(handle)); };

    EXPECT_TRUE(skipped("5550100001"));       // a number on a family card
    EXPECT_TRUE(skipped("Annie"));            // the name of a family contact
    EXPECT_FALSE(skipped("5550100002"));      // Work is not skipped
    EXPECT_FALSE(skipped("ann.lee@example.com")); // an address is never found by this rule

    // An empty phone key is no phone: a number without digits on a family card matches no other one.
    groups.byGroup[PersonGroup::family] = {"ann", "dee"};
    // A Who whose phone is present but empty; Dee's card has a number with no digits, so an empty
    // phone must not count as matching it.
    const AwayMode::Who emptyPhone{"n:someone", "Someone", QString(), std::nullopt, {}, std::nullopt};
    EXPECT_FALSE(away->isFamilyOrFriend(emptyPhone));
    EXPECT_FALSE(away->who("Dee Hill")->phone.has_value());
    // Dee's own name still finds her card, and she is skipped through its identifier.
    EXPECT_TRUE(skipped("Dee Hill")); // still found, by identifier

    AwaySettings settings = away->settings();
    // With the family-and-friends rule off, Ann's family number is no longer skipped.
    settings.skipFamilyFriendsRaw = false;
    away->setSettings(settings);
    groups.byGroup[PersonGroup::family] = {"ann"};
    EXPECT_FALSE(skipped("5550100001"));
}

TEST_F(AwayDecisionTest, SkipGroupRuleAndItsMemberCache)
{
    writeAddressBook();
    writeCard("eve.vcf", "N:Moss;Eve;;;\r\nFN:Eve Moss\r\nTEL:+1 555 010 0005\r\nUID:eve\r\n");
    auto away = makeActiveAway();
    AwaySettings settings = away->settings();
    settings.skipGroupID = "club";
    away->setSettings(settings);

    // The group's members, gathered into sets of ids, phone keys, lowercased addresses and
    // lowercased full names.
    const std::optional<AwayMode::GroupMembers> members = away->members("club");
    ASSERT_TRUE(members.has_value());
    EXPECT_EQ(members->ids, QSet<QString>{"cara"});
    EXPECT_TRUE(members->phones.isEmpty()); // "12345" is too short to identify anyone
    EXPECT_EQ(members->emails, QSet<QString>{"cara@example.com"});
    // Names are stored lowercased and whole, so "Cara Diaz" in any case matches.
    EXPECT_EQ(members->names, (QSet<QString>{"cara diaz"}));

    EXPECT_TRUE(away->isSkipped(*away->who("CARA@example.com")));
    EXPECT_TRUE(away->isSkipped(*away->who("Cara Diaz")));
    EXPECT_FALSE(away->isSkipped(*away->who("5550100005")));
    // Eve is not yet in the group, so her text passes every step and gets the reply.
    EXPECT_EQ(away->decide("5550100005", "hi", clock.now()), Decision::reply(awayText));

    // Eve joins the group: the cached list answers until it is five minutes old.
    writeCard("club.vcf", "UID:club\r\nX-ADDRESSBOOKSERVER-KIND:group\r\nFN:Book Club\r\nN:Book Club\r\n"
                          "X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:cara\r\nX-ADDRESSBOOKSERVER-MEMBER:urn:uuid:eve\r\n");
    // At 299 seconds the cached member list still answers, without Eve.
    clock.advance(299);
    EXPECT_FALSE(away->isSkipped(*away->who("5550100005")));
    // At 300 seconds the list is five minutes old and is read again, now with Eve.
    clock.advance(1);
    EXPECT_TRUE(away->isSkipped(*away->who("5550100005")));

    // Choosing another group drops the cache at once; an unknown group or no access skips no one.
    settings = away->settings();
    // Changing the group drops the cache at once; an unknown group has no members.
    settings.skipGroupID = "no-such-group";
    away->setSettings(settings);
    EXPECT_FALSE(away->members("no-such-group").has_value());
    EXPECT_FALSE(away->isSkipped(*away->who("cara@example.com")));
    settings.skipGroupID = "club";
    away->setSettings(settings);
    // Without Contacts access the group cannot be read, so even Cara is not skipped.
    consents.setContactsStatus(ContactsAuthorization::denied);
    EXPECT_FALSE(away->isSkipped(*away->who("cara@example.com")));
}

TEST_F(AwayDecisionTest, NameMatchIsExactOnFullShortNickOrOrganization)
{
    PlatformContact contact;
    contact.givenName = "Ann";
    contact.middleName = "Marie";
    contact.familyName = "Lee";
    contact.nickname = "Annie";
    contact.organizationName = "Lee & Co";
    // Each needle is a whole lowercase full name, given plus family name, nickname or
    // organization.
    for (const char* needle : {"ann marie lee", "ann lee", "annie", "lee & co"})
        EXPECT_TRUE(AwayMode::nameMatches(contact, needle)) << needle;
    // Parts of a name never match, nor does an empty needle, and "Annie" fails because matching
    // does not lowercase the needle.
    for (const char* needle : {"marie", "ann", "lee", "ann marie", "", "Annie"})
        EXPECT_FALSE(AwayMode::nameMatches(contact, needle)) << needle;
    // An empty needle fails even against a contact whose fields are all empty.
    EXPECT_FALSE(AwayMode::nameMatches(PlatformContact{}, ""));
}

} // namespace
