#pragma once

#include "platform/PhoneLink.h"
#include "platform/UserDefaults.h"
#include "support/StandInPhoneDaemon.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <memory>

inline const QString kPixel = QStringLiteral("a1b2c3d4_pixel");

// A private bus with the stand-in daemon, and a link on this computer's defaults that reaches it.
class PhoneFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (bus.address().isEmpty())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        daemon = std::make_unique<StandInPhoneDaemon>(bus.address());
        ASSERT_TRUE(daemon->isServing());
        // Bounds that only a hung daemon runs into, however busy the machine; a test of the bounds makes
        // a link of its own.
        link = std::make_unique<PhoneLink>(defaults, [this] {
            return QDBusConnection::connectToBus(bus.address(), QStringLiteral("phone-link-test"));
        }, PhoneLink::Bounds{60000, 60000, 60000});
    }

    void TearDown() override
    {
        link.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("phone-link-test"));
    }

    // The pixel, paired, in reach, SMS on, and chosen.
    void choosePixel()
    {
        daemon->addDevice(kPixel, "Pixel 7");
        daemon->setReachable(kPixel, true);
        link->choose({kPixel, "Pixel 7"}, QDateTime::currentDateTimeUtc().addSecs(-60));
    }

    TestHome home;
    UserDefaults defaults{home.configDir() + "/Velmora/defaults.json"};
    PrivateSessionBus bus;
    std::unique_ptr<StandInPhoneDaemon> daemon;
    std::unique_ptr<PhoneLink> link;
};

