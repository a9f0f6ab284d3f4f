/*
 * Checks that AwayMode::start acts once: a second call adds no reload and no second observer, so
 * each write from another store on the same file gives exactly one changed signal.
 */
#include "away/AwayMode.h"
#include "platform/KeyValueStore.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

TEST(AwayModeTest, StartsOnceAndReloadsAfterEachChangeAnotherDeviceMakes)
{
    TestHome home;
    const QString path = home.dataDir() + "/Velmora/cloud/kvs.json";
    KeyValueStore mine(path);
    KeyValueStore otherDevice(path);
    AwayMode away(mine);
    QSignalSpy reloads(&away, &AwayMode::changed);

    away.start();
    away.start();
    EXPECT_TRUE(away.isStarted());
    EXPECT_EQ(reloads.count(), 1);

    otherDevice.setString("away.settings.v1", "x");
    QDeadlineTimer deadline(10000);
    while (reloads.count() < 2 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Give a second observer, had start registered one, time to show itself.
    QDeadlineTimer settle(500);
    // The extra half second lets a duplicate observer emit a third signal before the count is
    // checked.
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(reloads.count(), 2);
}

} // namespace
