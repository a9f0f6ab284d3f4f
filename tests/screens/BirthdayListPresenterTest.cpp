// The birthday list's decisions, over a store with a fixed clock and no widgets.

#include "platform/PhoneLink.h"
#include "screens/birthdays/BirthdayListPresenter.h"
#include "screens/BirthdayListFixture.h"
#include "support/WaitUntil.h"

namespace {

using Tone = StatusText::Tone;

// --- Sections and their order ---------------------------------------------------------------------

TEST_F(BirthdayListTest, BirthdayTodayTakesThePlaceOfUpNextAndIsInNoMonth)
{
    // Ann's birthday falls on the fixed clock's date (5 March), so she gets a today card. Bob on 6
    // March would otherwise be up next, yet the test expects no up-next card while someone has a
    // birthday today.
    load({person("ann", "Ann Lee", 3, 5, 1990), person("bob", "Bob Stone", 3, 6), person("cy", "Cy Moss", 4, 2)});
    const auto content = build();
    EXPECT_EQ(todayNames(content), QStringList{"Ann Lee"});
    // The age is 2026 minus Ann's year 1990, which gives 36. Only Ann carries a year here, so only
    // her line can state an age.
    EXPECT_EQ(content.today.first().line, "Turns 36 today 🎉");
    EXPECT_FALSE(content.upNext);
    // Ann is left out of the March group, while Bob, whose birthday is tomorrow, stays in it.
    EXPECT_EQ(monthsOf(content), (QStringList{"March: Bob Stone", "April: Cy Moss"}));
}

TEST_F(BirthdayListTest, UpNextIsTheSoonestBirthdayWhenNoneIsToday)
{
    // The contacts are loaded out of date order, Cy on the 17th before Bob on the 6th. Bob coming
    // out as up next shows the pick goes by the soonest date, not by list position.
    load({person("cy", "Cy Moss", 3, 17), person("bob", "Bob Stone", 3, 6, 1990)});
    const auto content = build();
    EXPECT_TRUE(content.today.isEmpty());
    ASSERT_TRUE(content.upNext);
    EXPECT_EQ(content.upNext->name, "Bob Stone");
    // 6 March is one day after the clock's 5 March, and one day reads "Tomorrow" rather than a day
    // count.
    EXPECT_EQ(content.upNext->countdown, "Tomorrow");
    // The line joins the age (2026 − 1990 = 36) and the long weekday and date with a middle dot.
    EXPECT_EQ(content.upNext->dateLine, "Turns 36 · Friday, Mar 6");
    // Up next is also listed in its month.
    EXPECT_EQ(monthsOf(content), QStringList{"March: Bob Stone, Cy Moss"});
}

TEST_F(BirthdayListTest, UpNextCountdownAndChip)
{
    // Every row uses the same id "p" and gives one contact, an optional override for it, and the
    // countdown and chip the up-next card should show.
    struct Case {
        const char* what;
        RawContact contact;
        std::optional<ContactOverride> custom;
        QString countdown;
        StatusText chip;
    };
    // An override that only sets enabled to false turns texts off for that contact.
    ContactOverride off;
    off.enabled = false;
    ContactOverride evening;
    // 18:30 in 24-hour form should read "6:30 PM" in the fixture's US English.
    evening.customTime = SendTime{18, 30};
    // 17 March minus 5 March is 12 days, so "In 12 days". The "no phone" row passes an empty phone
    // list and expects the same "Text off" chip as an explicit override.
    const QList<Case> cases = {
        {"in 12 days, default time", person("p", "Pat Kim", 3, 17), std::nullopt, "In 12 days",
         {"9:00 AM", "paperplane.fill", Tone::secondary}},
        {"own time", person("p", "Pat Kim", 3, 6), evening, "Tomorrow", {"6:30 PM", "paperplane.fill", Tone::secondary}},
        {"texts off", person("p", "Pat Kim", 3, 6), off, "Tomorrow", {"Text off", "bell.slash.fill", Tone::secondary}},
        {"no phone", rawContact("p", "Pat Kim", monthDay(3, 6), {}), std::nullopt, "Tomorrow",
         {"Text off", "bell.slash.fill", Tone::secondary}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The override is set on every pass, nullopt included, because all cases share the id "p".
        store->setOverride("p", c.custom);
        load({c.contact});
        const auto content = build();
        ASSERT_TRUE(content.upNext);
        EXPECT_EQ(content.upNext->countdown, c.countdown);
        EXPECT_EQ(content.upNext->chip.symbol, c.chip.symbol);
        // Both steps normalise the time's spacing, so the expected chip can be written with plain
        // spaces.
        EXPECT_EQ(content.upNext->chip.text.simplified().replace(QChar(0x202F), ' '), c.chip.text);
    }
}

TEST_F(BirthdayListTest, MonthsOfTheNextYearCarryTheYear)
{
    // On 20 December 2026 the coming birthdays reach into 2027.
    clock.set(utc(2026, 12, 20, 10));
    // Dee's 19 December has already passed this year, so her next birthday is in December 2027 and
    // gets its own last group, titled with the year. Ann (24th) and Eve (31st) stay in this
    // December, whose title carries no year.
    load({person("a", "Ann Lee", 12, 24), person("b", "Bob Stone", 1, 3), person("c", "Cy Moss", 2, 29),
          person("d", "Dee Holt", 12, 19), person("e", "Eve Park", 12, 31)});
    EXPECT_EQ(monthsOf(build()), (QStringList{"December: Ann Lee, Eve Park", "January 2027: Bob Stone",
                                               "February 2027: Cy Moss", "December 2027: Dee Holt"}));
}

TEST_F(BirthdayListTest, TwentyNinthOfFebruaryOutsideLeapYearsIsTheTwentyEighth)
{
    struct Case {
        QDateTime now;
        bool today;
        QString upNextLine;
    };
    // 2027 is not a leap year, so on 28 Feb 2027 Lea counts as today. On the 27th her birthday is
    // tomorrow, the 28th. In leap year 2028 it is the real 29th, one day after the 28th.
    const QList<Case> cases = {
        {utc(2027, 2, 28, 10), true, QString()},
        {utc(2027, 2, 27, 10), false, "Sunday, Feb 28"},
        {utc(2028, 2, 28, 10), false, "Tuesday, Feb 29"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now.toString(Qt::ISODate).toStdString());
        clock.set(c.now);
        // Max, on 1 June, comes after every case's date, so up next still has to pick Lea over
        // another candidate.
        load({person("leap", "Lea Day", 2, 29), person("later", "Max Late", 6, 1)});
        const auto content = build();
        // Lea should have a today card exactly in the case marked today.
        EXPECT_EQ(!content.today.isEmpty(), c.today);
        if (!c.today) {
            ASSERT_TRUE(content.upNext);
            EXPECT_EQ(content.upNext->countdown, "Tomorrow");
            EXPECT_EQ(content.upNext->dateLine, c.upNextLine);
            // In each non-today case Lea heads a February group titled without a year, since the
            // clock is in that same year.
            EXPECT_EQ(monthsOf(content).first(), "February: Lea Day");
        }
    }
}

TEST_F(BirthdayListTest, EmptyListOffersAddingBirthdaysOnlyWhenSomeAreMissing)
{
    // With no contacts at all there is nothing to add, so no offer appears.
    load({});
    auto content = build();
    EXPECT_TRUE(content.isEmpty);
    EXPECT_FALSE(content.offersAddBirthdays);
    EXPECT_TRUE(content.months.isEmpty());

    // A single contact without a birthday leaves the list empty but turns the offer on. The empty
    // state shows no missing-birthdays row of its own.
    load({rawContact("m", "Mo Nobirth", std::nullopt)});
    content = build();
    EXPECT_TRUE(content.isEmpty);
    EXPECT_TRUE(content.offersAddBirthdays);
    EXPECT_FALSE(content.missingLine);
}

TEST_F(BirthdayListTest, MissingBirthdaysRowCountsThem)
{
    // Mo and Ola lack a birthday and keep the helper's default phone. "No Phone" lacks both and is
    // left out, so the count is 2.
    load({person("a", "Ann Lee", 4, 1), rawContact("m", "Mo Nobirth", std::nullopt),
          rawContact("n", "No Phone", std::nullopt, {}), rawContact("o", "Ola Nobirth", std::nullopt)});
    // Contacts without a phone cannot be texted, so they are not asked for a birthday.
    EXPECT_EQ(build().missingLine, QString("2 contacts don't have one yet"));
}

// --- Search ---------------------------------------------------------------------------------------

TEST_F(BirthdayListTest, SearchMatchesFullNamesIgnoringCaseAndAccents)
{
    // Bob's nickname contains "ann" and his phone contains "555". The last two cases use these to
    // show that neither field is searched.
    RawContact bob = person("bob", "Bob Stone", 3, 20);
    bob.nickname = "Annie";
    bob.phones = {mobile("+1 555 777 1234")};
    load({person("jo", "Joanna Berg", 3, 10), person("eric", "Éric Dupont", 4, 1), person("zoe", "Zoë Ann", 5, 2),
          bob, person("plain", "Eric Plain", 6, 3)});

    // "ann" matches inside "Joanna", so matching is by substring. "ÉRIC" finds the plain "Eric"
    // and "eric" finds "Éric", so case and accents are folded both ways. "zoe ann" spans the first
    // and last names, so the whole full name is the search target.
    const QList<std::pair<QString, QStringList>> cases = {
        {"ann", {"March: Joanna Berg", "May: Zoë Ann"}},
        {"ANN", {"March: Joanna Berg", "May: Zoë Ann"}},
        {"eric", {"April: Éric Dupont", "June: Eric Plain"}},
        {"ÉRIC", {"April: Éric Dupont", "June: Eric Plain"}},
        {"zoe ann", {"May: Zoë Ann"}},
        {"annie", {}}, // nicknames are not searched
        {"555", {}},   // nor phone numbers
    };
    for (const auto& [search, months] : cases) {
        SCOPED_TRACE(search.toStdString());
        EXPECT_EQ(monthsOf(build(search)), months);
    }
}

TEST_F(BirthdayListTest, SearchHidesUpNextAndMissingRowAndSaysWhenNothingMatches)
{
    // Bob on 6 March would be up next, and Mo lacks a birthday. The search "ann" matches Joanna
    // alone.
    load({person("jo", "Joanna Berg", 3, 10), person("bo", "Bob Stone", 3, 6),
          rawContact("m", "Mo Nobirth", std::nullopt)});
    auto content = build("ann");
    EXPECT_FALSE(content.upNext);
    EXPECT_FALSE(content.missingLine);
    // noMatch stays unset while at least one person matches.
    EXPECT_FALSE(content.noMatch);
    EXPECT_EQ(monthsOf(content), QStringList{"March: Joanna Berg"});

    content = build("xyz");
    EXPECT_TRUE(content.months.isEmpty());
    // With no match, the message quotes the search text in curly quotes. The banner is still
    // filled in as usual.
    EXPECT_EQ(content.noMatch, QString("No one with a birthday matches “xyz”."));
    EXPECT_EQ(content.banner.text, "Texts send automatically from this computer");
}

TEST_F(BirthdayListTest, SearchFiltersTodaysCardsToo)
{
    // Ann and Bea both have their birthday on the clock's day, so both get a today card.
    load({person("ann", "Ann Lee", 3, 5), person("bea", "Bea Ray", 3, 5), person("cy", "Cy Moss", 4, 1)});
    EXPECT_EQ(todayNames(build()), (QStringList{"Ann Lee", "Bea Ray"}));
    EXPECT_EQ(todayNames(build("bea")), QStringList{"Bea Ray"});
    // Cy matches "cy", but his birthday is in April, so no today card appears. The today cards are
    // filtered by the same search as the months.
    EXPECT_TRUE(build("cy").today.isEmpty());
}

// --- Status texts ---------------------------------------------------------------------------------

TEST(BirthdayListBanner, EveryState)
{
    // sending stands for the sending switch, and macSends for the raw setting, where unset is a
    // third state.
    struct Case {
        bool sending;
        std::optional<bool> macSends;
        StatusText banner;
    };
    const StatusText paused{"Birthday texts are paused", "pause.circle.fill", Tone::orange};
    const StatusText here{"Texts send automatically from this computer", "checkmark.circle.fill", Tone::green};
    const StatusText elsewhere{"Another computer sends your texts — changes here sync to it", "checkmark.circle.fill",
                               Tone::green};
    // When sending is off, the banner reads paused whatever macSends holds. When it is on, only an
    // explicit false means another computer sends; unset counts the same as true, meaning this
    // computer.
    const QList<Case> cases = {
        {false, std::nullopt, paused}, {false, false, paused}, {false, true, paused},
        {true, false, elsewhere},      {true, std::nullopt, here}, {true, true, here},
    };
    for (const Case& c : cases) {
        AppSettings settings;
        settings.sendingEnabled = c.sending;
        settings.macSendsRaw = c.macSends;
        // The failure message prints sending and macSends, with -1 for unset, so a failing row can
        // be found.
        EXPECT_EQ(BirthdayListPresenter::banner(settings), c.banner)
            << c.sending << " " << (c.macSends ? int(*c.macSends) : -1);
    }
}

TEST(BirthdayListBanner, WithoutAPhoneTextsAreKeptHere)
{
    // macSendsRaw is left unset, which the cases above treat as this computer sending.
    AppSettings settings;
    settings.sendingEnabled = true;
    // The second argument is false here, and the banner then warns in orange that texts stay on
    // this computer.
    EXPECT_EQ(BirthdayListPresenter::banner(settings, false),
              (StatusText{"Texts are kept on this computer and not sent — no phone is chosen",
                          "exclamationmark.triangle.fill", Tone::orange}));
    // Once another computer sends, the missing phone here no longer counts, and the banner turns
    // green again.
    settings.macSendsRaw = false;
    EXPECT_EQ(BirthdayListPresenter::banner(settings, false).tone, Tone::green) << "another computer sends";
}

TEST_F(BirthdayListTest, TheBannerSaysWhenSendingIsBlockedAndWhereToAllowIt)
{
    // Sending is blocked while it is on and this computer sends, which gives an orange banner
    // pointing to Privacy & Security.
    store->setSendingBlocked(true);
    const StatusText blocked = build().banner;
    EXPECT_TRUE(blocked.text.startsWith("Sending is blocked")) << blocked.text.toStdString();
    EXPECT_TRUE(blocked.text.contains("Privacy & Security")) << blocked.text.toStdString();
    EXPECT_EQ(blocked.tone, Tone::orange);

    // Paused, or another computer sends: this computer's refusal does not matter.
    AppSettings settings = store->settings();
    // With another computer sending, the built banner is the plain settings banner, as if nothing
    // were blocked.
    settings.macSendsRaw = false;
    store->setSettings(settings);
    EXPECT_EQ(build().banner, BirthdayListPresenter::banner(settings));

    // Once unblocked, and with this computer sending again, the default green text returns.
    store->setSendingBlocked(false);
    settings.macSendsRaw = true;
    store->setSettings(settings);
    EXPECT_EQ(build().banner.text, "Texts send automatically from this computer");
}

TEST_F(BirthdayListTest, TheBannerSaysWhenTextsWaitForThePhone)
{
    // The banner repeats PhoneLink's unreachable text word for word, with the warning symbol.
    // Clearing the wait brings back the default text.
    store->setWaitingForPhone(PhoneLink::unreachableText);
    EXPECT_EQ(build().banner, (StatusText{PhoneLink::unreachableText, "exclamationmark.triangle.fill", Tone::orange}));
    store->setWaitingForPhone(std::nullopt);
    EXPECT_EQ(build().banner.text, "Texts send automatically from this computer");
}

// arrange runs against the fixture after Ann is loaded and before the build. status and tone are
// what her card should show.
struct TodayStatusCase {
    const char* what;
    std::function<void(BirthdayListTest&)> arrange;
    QString status;
    Tone tone;
};

// GoogleTest uses PrintTo to name a parameter in failure output, so a failing case shows its
// description.
void PrintTo(const TodayStatusCase& c, std::ostream* out) { *out << c.what; }

class TodayCardStatus : public BirthdayListTest, public ::testing::WithParamInterface<TodayStatusCase> {};

TEST_P(TodayCardStatus, SaysWhatHappensToTodaysText)
{
    // Ann's birthday is on the clock's day, so she has exactly one today card.
    load({person("ann", "Ann Lee", 3, 5)});
    // arrange runs after load, because several setups need Ann's due text, which exists only once
    // she is in the store.
    GetParam().arrange(*this);
    const auto content = build();
    ASSERT_EQ(content.today.size(), 1);
    EXPECT_EQ(content.today.first().status.text.simplified().replace(QChar(0x202F), ' '), GetParam().status);
    EXPECT_EQ(content.today.first().status.tone, GetParam().tone);
}

// Builds an arrange step that starts from a fresh override, lets the case change it, and sets the
// result on "ann".
std::function<void(BirthdayListTest&)> customized(std::function<void(ContactOverride&)> change)
{
    return [change](BirthdayListTest& t) {
        ContactOverride value;
        change(value);
        t.store->setOverride("ann", value);
    };
}

// Records times failed sends of Ann's birthday text at the clock's current time.
std::function<void(BirthdayListTest&)> failed(int times)
{
    return [times](BirthdayListTest& t) {
        for (int i = 0; i < times; ++i)
            t.store->recordSend(t.dueTextFor("ann"), false, QString("Messages couldn't send the text."), t.clock.now());
    };
}

// Two failures still read as due, and the third ends the retries. A custom message made only of
// whitespace counts as empty. Pausing goes through the settings, not through an override.
INSTANTIATE_TEST_SUITE_P(
    Cases, TodayCardStatus,
    ::testing::Values(
        TodayStatusCase{"due", [](BirthdayListTest&) {}, "Going out at 9:00 AM", Tone::secondary},
        TodayStatusCase{"own time", customized([](ContactOverride& o) { o.customTime = SendTime{18, 30}; }),
                        "Going out at 6:30 PM", Tone::secondary},
        TodayStatusCase{"sent through the phone",
                        [](BirthdayListTest& t) {
                            // Starting a send to "phone-1" must succeed first. Only then does the
                            // recorded success read "Sent"; a success recorded on its own reads as
                            // kept on this computer.
                            const AppStore::DueText text = t.dueTextFor("ann");
                            ASSERT_EQ(resultOf(t.store->beginSendNowAsync(text, t.clock.now(), QString("phone-1"))),
                                      std::optional<bool>(true));
                            t.store->recordSend(text, true, {}, t.clock.now());
                        },
                        "Sent", Tone::green},
        TodayStatusCase{"kept on this computer: no phone took it",
                        [](BirthdayListTest& t) { t.store->recordSend(t.dueTextFor("ann"), true, {}, t.clock.now()); },
                        "Kept on this computer — no phone was chosen", Tone::orange},
        TodayStatusCase{"two failures: tried again", failed(2), "Going out at 9:00 AM", Tone::secondary},
        TodayStatusCase{"three failures: given up", failed(3), "Failed 3 times today — won't be tried again",
                        Tone::orange},
        TodayStatusCase{"empty message", customized([](ContactOverride& o) { o.customMessage = QString("  \n"); }),
                        "The message is empty — won't be sent", Tone::orange},
        TodayStatusCase{"paused",
                        [](BirthdayListTest& t) {
                            // The pause is a global setting and covers every contact, not just
                            // Ann.
                            AppSettings settings = t.store->settings();
                            settings.sendingEnabled = false;
                            t.store->setSettings(settings);
                        },
                        "Paused — won't go out", Tone::orange},
        TodayStatusCase{"texts off", customized([](ContactOverride& o) { o.enabled = false; }), "Texts off",
                        Tone::secondary}));

// Send times are written once per build and time of day: everyone today shows their own, and a changed
// default shows at the next build.
TEST_F(BirthdayListTest, EachTodayCardShowsItsOwnSendTimeAtEveryBuild)
{
    // All three have today's birthday; only Bo gets his own 18:30 send time.
    load({person("ann", "Ann Lee", 3, 5), person("bo", "Bo Park", 3, 5), person("cy", "Cy Moss", 3, 5)});
    ContactOverride evening;
    evening.customTime = SendTime{18, 30};
    store->setOverride("bo", evening);
    // Each call runs a full build, so every call reflects the settings as they are at that moment.
    const auto statuses = [this] {
        QStringList texts;
        for (const BirthdayListPresenter::TodayCard& card : build().today)
            texts.append(card.name + u' ' + card.status.text.simplified().replace(QChar(0x202F), ' '));
        return texts;
    };
    EXPECT_EQ(statuses(), (QStringList{"Ann Lee Going out at 9:00 AM", "Bo Park Going out at 6:30 PM",
                                       "Cy Moss Going out at 9:00 AM"}));
    // Only the default time changes. Ann and Cy follow it to 11:15, and Bo keeps his own 18:30.
    AppSettings settings = store->settings();
    settings.defaultTime = SendTime{11, 15};
    store->setSettings(settings);
    EXPECT_EQ(statuses(), (QStringList{"Ann Lee Going out at 11:15 AM", "Bo Park Going out at 6:30 PM",
                                       "Cy Moss Going out at 11:15 AM"}));
}

TEST_F(BirthdayListTest, TodayCardWithoutPhoneOrYear)
{
    // Ann has an empty phone list and no birth year.
    load({rawContact("ann", "Ann Lee", monthDay(3, 5), {})});
    const auto card = build().today.value(0);
    EXPECT_EQ(card.status, (StatusText{"No phone number", "exclamationmark.triangle.fill", Tone::orange}));
    EXPECT_EQ(card.line, "Birthday today 🎉");
    // The default message greets her by her first name, "Ann" from "Ann Lee".
    EXPECT_EQ(card.message, "Happy birthday, Ann! 🎉 Hope you have an amazing day!");
}

TEST_F(BirthdayListTest, TextsOffStillShowTheMessage)
{
    ContactOverride off;
    off.enabled = false;
    // {first} becomes the first name and {age} the ordinal age: 2026 − 1990 = 36 gives "36th".
    off.customMessage = "Hi {first}, {age} already!";
    store->setOverride("ann", off);
    load({person("ann", "Ann Lee", 3, 5, 1990)});
    const auto card = build().today.value(0);
    // The message is still rendered even though texts are off for her.
    EXPECT_EQ(card.message, "Hi Ann, 36th already!");
    EXPECT_EQ(card.status.text, "Texts off");
}

TEST_F(BirthdayListTest, RowDateLineAndMarker)
{
    struct Case {
        const char* what;
        std::optional<qint64> year;
        std::function<void(ContactOverride&)> change;
        QString dateLine;
        QString marker; // empty: none
    };
    // Years 1 and 0 count as unknown, so their line has no "turns" part. Row lines use the short
    // weekday "Fri", unlike up next's long form. Texts-off's bell marker takes precedence over the
    // sparkles of a custom message.
    const QList<Case> cases = {
        {"plain", 1990, nullptr, "Fri, Mar 6 · turns 36", QString()},
        {"year 1 is no year", 1, nullptr, "Fri, Mar 6", QString()},
        {"year 0 is no year", 0, nullptr, "Fri, Mar 6", QString()},
        {"own message", std::nullopt, [](ContactOverride& o) { o.customMessage = "Hi"; }, "Fri, Mar 6", "sparkles"},
        {"own time", std::nullopt, [](ContactOverride& o) { o.customTime = SendTime{7, 0}; }, "Fri, Mar 6", "sparkles"},
        {"off wins over own message", std::nullopt,
         [](ContactOverride& o) {
             o.enabled = false;
             o.customMessage = "Hi";
         },
         "Fri, Mar 6", "bell.slash.fill"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContactOverride value;
        if (c.change)
            c.change(value);
        // An untouched override counts as empty and is passed as nullopt, so the year-only rows
        // have no override at all.
        store->setOverride("p", value.isEmpty() ? std::nullopt : std::optional(value));
        load({person("p", "Pat Kim", 3, 6, c.year)});
        const auto content = build();
        // row() takes the content and a position from a month's people. The first person of the
        // first month is Pat, the only contact.
        const BirthdayListPresenter::Row row = presenter->row(content, content.months.value(0).people.value(0));
        EXPECT_EQ(row.name, "Pat Kim");
        // 6 March is one day from the clock's 5 March.
        EXPECT_EQ(row.days, 1);
        EXPECT_EQ(row.dateLine, c.dateLine);
        EXPECT_EQ(row.marker ? row.marker->symbol : QString(), c.marker);
    }
}

// --- Holiday and anniversary cards ----------------------------------------------------------------

class HolidayCardsTest : public BirthdayListTest {
public:
    // Christmas is looked up by its id among all holidays. The dereference relies on it being in
    // the list.
    const Holiday& christmas = *std::find_if(Holiday::all().begin(), Holiday::all().end(),
                                             [](const Holiday& h) { return h.id == "christmas"; });

    void SetUp() override
    {
        BirthdayListTest::SetUp();
        clock.set(utc(2026, 12, 25, 8)); // before the 10:00 send time: texts still count
    }

    // Each member gets id f0, f1, … and a distinct mobile, and is put in the family group.
    // groups.effective is filled before load, and the fixture's holidayRecipients reads it.
    void loadFamily(int members)
    {
        QList<RawContact> people;
        for (int i = 0; i < members; ++i) {
            const QString id = QString("f%1").arg(i);
            // The number is padded to two digits: i = 3 gives "+1 555 010 0003".
            people.append(rawContact(id, QString("Fam Member%1").arg(i), monthDay(6, 1),
                                     {mobile(QString("+1 555 010 00%1").arg(i, 2, 10, QChar('0')))}));
            groups.effective[id] = PersonGroup::family;
        }
        load(people);
    }

    // Finds this contact's holiday text due now and records one send; a failed send carries the
    // error "failed".
    void record(const QString& contactID, bool succeeded)
    {
        for (const AppStore::DueText& text : store->holidayDueTexts(clock.now(), true)) {
            if (text.contact.id == contactID) {
                store->recordSend(text, succeeded, succeeded ? std::nullopt : std::optional<QString>("failed"),
                                  clock.now());
                return;
            }
        }
        ADD_FAILURE() << "no holiday text for " << contactID.toStdString();
    }

    // Expects exactly one holiday card. value(0) returns a default card if there is none, so later
    // checks fail instead of crashing.
    BirthdayListPresenter::HolidayCard card()
    {
        const auto content = build();
        EXPECT_EQ(content.holidays.size(), 1);
        return content.holidays.value(0);
    }
};

TEST_F(HolidayCardsTest, HolidayNeverTurnedOnIsNotShown)
{
    loadFamily(2);
    EXPECT_TRUE(build().holidays.isEmpty());
    // A stored setting that is switched off still shows no card.
    holidays.stored["christmas"] = HolidaySetting{false, "Hi", SendTime{10, 0}, {PersonGroup::family}};
    EXPECT_TRUE(build().holidays.isEmpty());
}

TEST_F(HolidayCardsTest, CountsDownToAllSent)
{
    turnOn(christmas);
    loadFamily(2);
    auto shown = card();
    EXPECT_EQ(shown.title, "Today is Christmas");
    EXPECT_EQ(shown.emoji, "🎄");
    // Both family members have a phone, so both are counted.
    EXPECT_EQ(shown.subtitle, "2 holiday texts to go");
    record("f0", true);
    // With one text left, the subtitle uses the singular "text".
    EXPECT_EQ(card().subtitle, "1 holiday text to go");
    record("f1", true);
    shown = card();
    EXPECT_EQ(shown.subtitle, "All holiday texts sent");
    EXPECT_EQ(shown.subtitleTone, Tone::secondary);
}

TEST_F(HolidayCardsTest, DoesNotClaimAllSentWhenTextsFailedOrNobodyGetsOne)
{
    turnOn(christmas);
    loadFamily(2);
    // f0 succeeds and f1 fails twice here, then a third time below.
    record("f0", true);
    for (int i = 0; i < 2; ++i)
        record("f1", false);
    EXPECT_EQ(card().subtitle, "1 holiday text to go"); // still tried again
    record("f1", false);
    auto shown = card();
    EXPECT_EQ(shown.subtitle, "1 holiday text failed");
    EXPECT_EQ(shown.subtitleTone, Tone::orange);

    // Now only the work group gets texts, and no family member is in it, so nobody is a recipient.
    turnOn(christmas, {PersonGroup::work});
    shown = card();
    EXPECT_EQ(shown.subtitle, "No one is set to get this text");
    EXPECT_EQ(shown.subtitleTone, Tone::orange);
}

TEST_F(HolidayCardsTest, EmptyMessageIsNotCountedAsSent)
{
    turnOn(christmas);
    loadFamily(2);
    record("f0", true);
    // The message becomes whitespace after f0 was sent. f1's text is then counted as won't be
    // sent, not as to go or sent.
    holidays.stored["christmas"] = HolidaySetting{true, "   ", SendTime{10, 0}, {PersonGroup::family}};
    const auto shown = card();
    EXPECT_EQ(shown.subtitle, "1 holiday text won't be sent");
    EXPECT_EQ(shown.subtitleTone, Tone::orange);
}

TEST_F(HolidayCardsTest, StaysDuringSearchAndWithoutBirthdays)
{
    turnOn(christmas);
    // Mo joins the family group before loading. He has no birthday but keeps the default phone, so
    // he gets the holiday text.
    groups.effective["m"] = PersonGroup::family;
    load({rawContact("m", "Mo Nobirth", std::nullopt)});
    auto content = build();
    EXPECT_TRUE(content.isEmpty);
    EXPECT_EQ(content.holidays.value(0).subtitle, "1 holiday text to go");

    // Ann replaces Mo. The search "nobody" matches no one, yet the holiday card stays.
    load({person("a", "Ann Lee", 6, 1)});
    content = build("nobody");
    EXPECT_TRUE(content.noMatch);
    EXPECT_EQ(content.holidays.size(), 1);
}

TEST_F(HolidayCardsTest, AnniversaryComesLastAndOnlyWithSomeoneToText)
{
    turnOn(christmas);
    loadFamily(1);
    // Wed has a phone and an anniversary on 25 December. No Phone has the same anniversary day but
    // no phone.
    RawContact wed = rawContact("w", "Wed Ding", monthDay(7, 1), {mobile("+1 555 020 0000")});
    wed.anniversary = monthDay(12, 25, 2000);
    RawContact noPhone = rawContact("x", "No Phone", monthDay(7, 2), {});
    noPhone.anniversary = monthDay(12, 25);

    load({wed, noPhone});
    EXPECT_EQ(build().holidays.size(), 1); // anniversaries never turned on
    // With no groups, the fixture's recipient function returns nobody. The one text counted is
    // Wed's: his anniversary is today and he has a phone, and No Phone is left out.
    holidays.stored["anniversary"] =
        HolidaySetting{true, Holiday::anniversary().defaultMessage, SendTime{10, 0}, {}};
    auto content = build();
    ASSERT_EQ(content.holidays.size(), 2);
    EXPECT_EQ(content.holidays.at(1).title, "Anniversary today");
    EXPECT_EQ(content.holidays.at(1).subtitle, "1 holiday text to go");

    // Moving Wed to the 26th leaves only No Phone with an anniversary today, and he can't be
    // texted, so the anniversary card goes.
    wed.anniversary = monthDay(12, 26);
    load({wed, noPhone});
    EXPECT_EQ(build().holidays.size(), 1);
}

} // namespace
