#include "AwayFixture.h"

namespace {

using Decision = AwayMode::Decision;

class BirthdayThanksTest : public AwayFixture {
public:
    const QString thanks = AwaySettings::defaultThanksMessage();

    // Thank-yous on, the user's birthday today (10 July), Away Mode off.
    std::unique_ptr<AwayMode> makeBirthdayAway(const std::function<void(AwaySettings&)>& change = {})
    {
        auto away = makeAway();
        AwaySettings settings = away->settings();
        settings.thanksEnabledRaw = true;
        settings.myBirthMonth = 7;
        settings.myBirthDay = 10;
        if (change)
            change(settings);
        away->setSettings(settings);
        return away;
    }
    QStringList log() const { return device.defaults.stringList(AwayMode::thanksKey).value_or(QStringList()); }
};

TEST_F(BirthdayThanksTest, OncePerSenderPerYear)
{
    auto away = makeBirthdayAway();
    const QDateTime now = clock.now();
    EXPECT_EQ(recorded(*away, "+1 555 010 0001", "HAPPY BIRTHDAY!!!", now), Decision::reply(thanks));
    EXPECT_EQ(log(), QStringList{"2026|p:5550100001"});
    EXPECT_EQ(recorded(*away, "5550100001", "happy bday again", now), Decision::skip("Already thanked this year"));
    // Without a birthday phrase the away rules decide.
    EXPECT_EQ(recorded(*away, "5550100001", "call me", now), Decision::skip("Away Mode is off"));
    // The same person by e-mail is another sender.
    EXPECT_EQ(recorded(*away, "ann@example.com", "hbd", now), Decision::reply(thanks));
    EXPECT_TRUE(away->replies().isEmpty()); // a thank-you is no away reply

    // Next year the same sender is thanked again, and last year's entries go.
    clock.set(at(2027, 7, 10, 9));
    EXPECT_EQ(recorded(*away, "5550100001", "Feliz cumpleaños!", clock.now()), Decision::reply(thanks));
    EXPECT_EQ(log(), QStringList{"2027|p:5550100001"});
}

TEST_F(BirthdayThanksTest, WhatCountsAsABirthdayWish)
{
    auto away = makeBirthdayAway();
    const QStringList wishes = {"Happy birthday", "happy bday!", "Happy B-Day", "hbd", "your birthday", "BDAY",
                                "b-day", "FELIZ CUMPLE", "buon compleanno", "Joyeux anniversaire"};
    int n = 0;
    for (const QString& wish : wishes) {
        SCOPED_TRACE(wish.toStdString());
        EXPECT_EQ(away->decide(QStringLiteral("55501000%1").arg(10 + n++), wish, clock.now()),
                  Decision::reply(thanks));
    }
    EXPECT_EQ(away->decide("5550100001", "see you soon", clock.now()), Decision::skip("Away Mode is off"));
    EXPECT_EQ(away->decide("5550100001", std::nullopt, clock.now()), Decision::skip("Away Mode is off"));
    EXPECT_TRUE(log().isEmpty()); // nothing written without commit
}

// The thank-you is off unless everything it needs is there; the away rules then decide.
TEST_F(BirthdayThanksTest, SettingsThatTurnItOff)
{
    struct Row {
        const char* name;
        std::function<void(AwaySettings&)> change;
        bool stillMyBirthday = false;
    };
    const QList<Row> rows = {
        {"switch missing", [](AwaySettings& s) { s.thanksEnabledRaw.reset(); }},
        {"switch off", [](AwaySettings& s) { s.thanksEnabledRaw = false; }},
        {"no day", [](AwaySettings& s) { s.myBirthDay.reset(); }},
        {"no month", [](AwaySettings& s) { s.myBirthMonth.reset(); }},
        {"another day", [](AwaySettings& s) { s.myBirthDay = 11; }},
        {"blank message", [](AwaySettings& s) { s.thanksMessageRaw = " \n "; }, true},
        // Stored or synced numbers are not trusted: no date, no rollover into another month.
        {"month 13", [](AwaySettings& s) { s.myBirthMonth = 13; s.myBirthDay = 10; }},
        {"day 40 of June", [](AwaySettings& s) { s.myBirthMonth = 6; s.myBirthDay = 40; }},
        {"huge numbers", [](AwaySettings& s) { s.myBirthMonth = INT64_MAX; s.myBirthDay = INT64_MIN; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto away = makeBirthdayAway(row.change);
        EXPECT_EQ(away->isMyBirthday(clock.now()), row.stillMyBirthday);
        EXPECT_EQ(recorded(*away, "5550100001", "happy birthday", clock.now()), Decision::skip("Away Mode is off"));
    }
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(BirthdayThanksTest, AutomatedSendersGetNoThanksAndTheAwayRulesFollow)
{
    auto away = makeActiveAway();
    AwaySettings settings = away->settings();
    settings.thanksEnabledRaw = true;
    settings.myBirthMonth = 7;
    settings.myBirthDay = 10;
    settings.thanksMessageRaw = "  Thanks!  ";
    away->setSettings(settings);

    for (const char* sender : {"72975", "noreply@shop.com"})
        EXPECT_EQ(recorded(*away, sender, "Happy birthday from us", clock.now()),
                  Decision::skip("Automated sender (short code or business ID)"));
    // A marketer's wish from a toll-free number is a code text: a thank-you would tell them the number is read.
    EXPECT_EQ(recorded(*away, "+1 800 555 0199", "Happy birthday from Acme! Use code BDAY20. Reply STOP to unsubscribe",
                           clock.now()),
              Decision::skip("Looks like a code or automated text"));
    EXPECT_TRUE(log().isEmpty());

    // Answered by the away reply this trip, still thanked; thanked already, no away reply for another wish.
    EXPECT_EQ(recorded(*away, "5550100001", "hi", clock.now()), Decision::reply(AwaySettings::defaultMessage()));
    EXPECT_EQ(recorded(*away, "5550100001", "happy birthday!", clock.now()), Decision::reply("Thanks!"));
    EXPECT_EQ(recorded(*away, "5550100002", "happy birthday!", clock.now()), Decision::reply("Thanks!"));
    EXPECT_EQ(recorded(*away, "5550100002", "birthday dinner?", clock.now()),
              Decision::skip("Already thanked this year"));
    EXPECT_EQ(recorded(*away, "5550100002", "dinner?", clock.now()), Decision::reply(AwaySettings::defaultMessage()));
}

TEST_F(BirthdayThanksTest, LogEntriesOfAYear)
{
    const QSet<QString> log = {"2025|p:1", "2026|p:2", "2026|e:a@b.c", "20261|p:3", "x"};
    EXPECT_EQ(AwayMode::thanksLogEntries(log, 2026), (QSet<QString>{"2026|p:2", "2026|e:a@b.c"}));
    // A stored value of another type reads as an empty log.
    device.defaults.setString(AwayMode::thanksKey, "2026|p:5550100001");
    auto away = makeBirthdayAway();
    EXPECT_EQ(recorded(*away, "5550100001", "hbd", clock.now()), Decision::reply(thanks));
}

} // namespace
