/*
 * Sets up one Away Mode and this computer's replier over a Messages database path in the temporary
 * home, and passes both to the Away Mode presenter. databasePath is declared before mac, so it
 * already holds its value when makeMac copies it. The replier's send, link opening and replying
 * check do nothing, so tests reach it only through the access check. Helpers change settings by
 * reading, editing and writing them back, turn a 10–13 July trip on, and read the reply log stored
 * in the device's defaults.
 */
#pragma once

// Away Mode and this computer's replier over temporary files, with the presenter of the Away Mode screen
// on them.

#include "away/AwayFixture.h"
#include "away/MacAwayReplier.h"
#include "platform/MessagesDatabase.h"
#include "screens/away/AwayPresenter.h"

class AwayScreensTest : public AwayFixture {
public:
    QString databasePath = home.dataDir() + "/Velmora/Messages/chat.db";
    std::unique_ptr<AwayMode> away = makeAway();
    std::unique_ptr<MacAwayReplier> mac = makeMac();
    bool macSends = true;

    std::unique_ptr<MacAwayReplier> makeMac()
    {
        MacAwayReplier::Dependencies deps;
        deps.databasePath = databasePath;
        deps.userDefaults = &device.defaults;
        // The lambda reads away when it is called, so the replier always sees the fixture's
        // current AwayMode.
        deps.awayMode = [this] { return away.get(); };
        deps.clock = &clock;
        deps.isReplying = [] { return false; };
        deps.send = [](const QString&, const QString&) { return QtFuture::makeReadyFuture(SendOutcome::handedOver()); };
        deps.openURL = [](const QUrl&) {};
        return std::make_unique<MacAwayReplier>(deps);
    }

    AwayPresenter::Services services()
    {
        AwayPresenter::Services s;
        s.away = away.get();
        s.mac = mac.get();
        s.circles = &groups;
        // Both lambdas read the fixture when called, so a test can change macSends or calendar
        // after services() has built the presenter.
        s.macSends = [this] { return macSends; };
        s.clock = &clock;
        s.calendar = [this] { return calendar; };
        return s;
    }

    AwayPresenter presenter() { return AwayPresenter(services()); }

    // Makes the Messages database readable, so the access probe succeeds.
    void grantMessagesAccess()
    {
        ASSERT_FALSE(MessagesDatabase(databasePath, clock).ensureCreated().has_value());
        mac->checkAccess();
        ASSERT_TRUE(mac->hasMessagesAccess());
    }

    // Writing back the whole copy keeps every field the change leaves alone.
    void edit(const std::function<void(AwaySettings&)>& change)
    {
        AwaySettings settings = away->settings();
        change(settings);
        away->setSettings(settings);
    }

    // Away Mode on for today to three days from now.
    void turnOn(bool focus = true)
    {
        edit([this](AwaySettings& s) {
            s.enabled = true;
            s.start = at(2026, 7, 10);
            s.end = at(2026, 7, 13);
        });
        away->setFocus(focus);
    }

    std::optional<AwayMode::ReplyLog> storedLog() const
    {
        // When the key is absent, an empty byte array is decoded.
        return AwayMode::ReplyLog::decode(device.defaults.data(AwayMode::logKey).value_or(QByteArray()));
    }
};
