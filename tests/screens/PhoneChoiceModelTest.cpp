// What the phone chooser says under its list, for each answer of KDE Connect's daemon.
#include "screens/birthdays/PhoneChoiceModel.h"

#include <gtest/gtest.h>

namespace {

const QString pairing = PhoneChoiceModel::pairingHelp();

PhoneLink::Listing failed(PhoneLink::Problem problem)
{
    PhoneLink::Listing listing;
    listing.problem = problem;
    listing.error = PhoneLink::problemText(problem);
    return listing;
}

TEST(PhoneChoiceModel, OnlyAListingThatFoundNoPhoneSaysNoneIsPaired)
{
    const PhoneDevice pixel{QStringLiteral("pixel"), QStringLiteral("Pixel 7"), true, true, true, true};
    PhoneLink::Listing one;
    one.devices = {pixel};
    struct Case {
        const char* name;
        bool chosen;
        PhoneLink::Listing listing;
        QString help;
    };
    const Case cases[] = {
        {"one phone", true, one, QString()},
        {"none paired", false, PhoneLink::Listing{}, pairing},
        // A hung daemon tells nothing about pairing: the chosen phone is still the one texts go through.
        {"not answering, phone chosen", true, failed(PhoneLink::Problem::notAnswering), PhoneLink::noAnswerText + u'.'},
        {"not answering, none chosen", false, failed(PhoneLink::Problem::notAnswering), PhoneLink::noAnswerText + u'.'},
        {"not running, phone chosen", true, failed(PhoneLink::Problem::noDaemon), PhoneLink::noDaemonText + u'.'},
        {"not running, none chosen", false, failed(PhoneLink::Problem::noDaemon),
         PhoneLink::noDaemonText + QStringLiteral(". ") + pairing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneChoiceModel model;
        if (c.chosen) {
            model.chosenID = pixel.id;
            model.chosenName = pixel.name;
        }
        model.refreshing = true;
        model.apply(c.listing);
        EXPECT_FALSE(model.refreshing);
        EXPECT_EQ(model.help(), c.help);
        EXPECT_EQ(model.summary(), c.chosen ? QStringLiteral("Texts go out as SMS through Pixel 7.") : PhoneChoiceModel::keptHereText);
    }
}

// Refresh while the daemon hangs: the phones listed before stay, with the reason beside them.
TEST(PhoneChoiceModel, AFailedListingKeepsThePhonesListedBefore)
{
    PhoneChoiceModel model;
    PhoneLink::Listing one;
    one.devices = {PhoneDevice{QStringLiteral("pixel"), QStringLiteral("Pixel 7"), true, true, true, true}};
    model.apply(one);
    model.apply(failed(PhoneLink::Problem::notAnswering));
    ASSERT_TRUE(model.phones);
    EXPECT_EQ(model.phones->size(), 1);
    EXPECT_EQ(model.listError, PhoneLink::noAnswerText);
    model.apply(one);
    EXPECT_EQ(model.listError, std::nullopt);
    EXPECT_EQ(model.help(), QString());
}

} // namespace
