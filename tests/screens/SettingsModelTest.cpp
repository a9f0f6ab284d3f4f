/*
 * Exercises SettingsModel and ContactAccountsModel on the three-account store of SettingsTest.
 * Each setter is checked three ways: the store's settings, the settings object in the state file,
 * and the counts of pushes and schedule hook calls. Other tests cover how stored values map to
 * what the screens show: heads-up options, extra message versions, footers, appearance, send time
 * and the preview. The login switch is checked against the autostart entry LoginItem reports, and
 * the account switches against which people the store reads and which texts come due.
 */
#include "platform/LoginItem.h"
#include "screens/SettingsFixture.h"
#include "support/LogCapture.h"

#include <QJsonArray>

namespace {

// Each case resets the settings, applies one edit through a fresh model and expects exactly one
// push and one hook call from that edit.
TEST_F(SettingsTest, EveryWriteChangesItsFieldAndRunsTheChangeStepsOnce)
{
    struct Case {
        const char* name;
        std::function<void(SettingsModel&)> edit;
        std::function<bool(const AppSettings&)> holds;
    };
    // Some edits store an encoding rather than the value shown: heads-up index 3 becomes 7 days,
    // and switching the computer off stores false in macSendsRaw.
    const Case cases[] = {
        {"send time", [](SettingsModel& m) { m.setSendTime(QTime(7, 45)); },
         [](const AppSettings& s) { return s.defaultTime == SendTime{7, 45}; }},
        {"message", [](SettingsModel& m) { m.setDefaultMessage(QStringLiteral("Hi {first}")); },
         [](const AppSettings& s) { return s.defaultMessage == QStringLiteral("Hi {first}"); }},
        {"empty message", [](SettingsModel& m) { m.setDefaultMessage(QString()); },
         [](const AppSettings& s) { return s.defaultMessage.isEmpty(); }},
        {"add version", [](SettingsModel& m) { m.addExtraMessage(); },
         [](const AppSettings& s) { return s.extraMessages == QStringList{SettingsModel::newVersionText()}; }},
        {"heads-up", [](SettingsModel& m) { m.setHeadsUpIndex(3); }, [](const AppSettings& s) { return s.headsUpDays == 7; }},
        {"sending off", [](SettingsModel& m) { m.setSendingEnabled(false); }, [](const AppSettings& s) { return !s.sendingEnabled; }},
        {"computer off", [](SettingsModel& m) { m.setComputerSends(false); }, [](const AppSettings& s) { return s.macSendsRaw == false; }},
        {"pick by hand", [](SettingsModel& m) { m.setIncludeNewContacts(false); },
         [](const AppSettings& s) { return !s.includeNewContactsByDefault; }},
        {"dark", [](SettingsModel& m) { m.setAppearance(AppAppearance::dark); },
         [](const AppSettings& s) { return s.appearanceRaw == AppAppearance::dark; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting each case from defaults keeps it from passing on a value an earlier case left
        // behind.
        store->setSettings(AppSettings());
        // Baselines are read after the reset, so only the edit's own writes are counted.
        const int pushesBefore = pushes;
        const int hooksBefore = hookCalls;
        SettingsModel settings = model();
        c.edit(settings);
        EXPECT_TRUE(c.holds(store->settings()));
        EXPECT_EQ(pushes - pushesBefore, 1);
        EXPECT_EQ(hookCalls - hooksBefore, 1);
        // The stored object is parsed back the way settings are read; an empty result stops the
        // case.
        const std::optional<AppSettings> saved = AppSettings::fromJson(storedSettings());
        ASSERT_TRUE(saved.has_value());
        EXPECT_TRUE(c.holds(*saved)) << "the state file has it too";
    }
}

TEST_F(SettingsTest, ExtraVersionsAreEditedByPositionAndTheLastRemovalLeavesNoList)
{
    SettingsModel settings = model();
    // With no extra versions the footer invites adding one; once a version exists it describes the
    // yearly rotation instead.
    EXPECT_EQ(settings.messageFooter(), QStringLiteral("Everyone gets this unless you customize it on their page. Add "
                                                       "another version so people get a different message each year."));
    settings.addExtraMessage();
    settings.addExtraMessage();
    EXPECT_EQ(store->settings().extraMessages,
              (QStringList{SettingsModel::newVersionText(), SettingsModel::newVersionText()}));
    EXPECT_EQ(SettingsModel::newVersionText(), QStringLiteral("Happy birthday, {first}! 🎂 Have a great one!"));
    EXPECT_TRUE(settings.messageFooter().startsWith(QStringLiteral("Each person gets a different version each year.")));

    // Versions are addressed by index; index 0 still holds the default new-version text.
    settings.setExtraMessage(1, QStringLiteral("Second"));
    EXPECT_EQ(settings.extraMessage(0), SettingsModel::newVersionText());
    EXPECT_EQ(settings.extraMessage(1), QStringLiteral("Second"));

    settings.removeExtraMessage(0);
    EXPECT_EQ(store->settings().extraMessages, QStringList{QStringLiteral("Second")});

    // A field left over from a row that has gone writes nothing.
    const int pushesBefore = pushes;
    // Only index 0 exists by now, so this write and the removal after it must leave the push count
    // as it was, and reading index 1 gives an empty string.
    settings.setExtraMessage(1, QStringLiteral("stale"));
    settings.removeExtraMessage(1);
    EXPECT_EQ(pushes, pushesBefore);
    EXPECT_EQ(settings.extraMessage(1), QString());
    EXPECT_EQ(store->settings().extraMessages, QStringList{QStringLiteral("Second")});

    // Removing the last version clears the list to nullopt, and the state file then omits the key.
    settings.removeExtraMessage(0);
    EXPECT_EQ(store->settings().extraMessages, std::nullopt);
    EXPECT_FALSE(storedSettings().contains(QStringLiteral("extraMessages"))) << "absent, not an empty list";
    EXPECT_TRUE(settings.messageFooter().startsWith(QStringLiteral("Everyone gets this")));
}

// Option indices 0 to 3 map to no heads-up, then 1, 3 and 7 days; the cases end on 0, so the state
// file is checked right after Off.
TEST_F(SettingsTest, HeadsUpOptionsMapToDays)
{
    EXPECT_EQ(SettingsModel::headsUpTitles(),
              (QStringList{QStringLiteral("Off"), QStringLiteral("1 day before"), QStringLiteral("3 days before"),
                           QStringLiteral("1 week before")}));
    struct Case {
        int index;
        std::optional<qint64> days;
    };
    const Case cases[] = {{1, 1}, {2, 3}, {3, 7}, {0, std::nullopt}};
    SettingsModel settings = model();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        settings.setHeadsUpIndex(c.index);
        EXPECT_EQ(store->settings().headsUpDays, c.days);
        EXPECT_EQ(settings.headsUpIndex(), c.index);
    }
    EXPECT_FALSE(storedSettings().contains(QStringLiteral("headsUpDays"))) << "Off stores nothing";

    // A day count set straight on the settings that no option holds reads back as no index rather
    // than the nearest one.
    AppSettings odd = store->settings();
    odd.headsUpDays = 5;
    store->setSettings(odd);
    EXPECT_EQ(settings.headsUpIndex(), std::nullopt) << "a stored 5 matches no option";
}

TEST_F(SettingsTest, WithoutAPhoneTheFooterSaysTextsStayHere)
{
    SettingsModel settings = model();
    // The phone check is a callable asked whenever the footer is built, so swapping it changes the
    // text without any settings write.
    settings.setPhoneChosen([] { return false; });
    EXPECT_TRUE(settings.sendingFooter().endsWith(
        QStringLiteral("No phone is chosen, so texts are kept on this computer and not sent: choose your phone "
                       "under Phone.")));
    settings.setPhoneChosen([] { return true; });
    EXPECT_FALSE(settings.sendingFooter().contains(QStringLiteral("No phone")));
}

TEST_F(SettingsTest, TheComputerSendsSwitchHidesWithSendingButKeepsItsSetting)
{
    SettingsModel settings = model();
    EXPECT_TRUE(settings.computerSends()) << "absent reads as on";
    EXPECT_TRUE(settings.sendingFooter().startsWith(QStringLiteral("Quellory sends through your phone")));

    // The computer switch is turned off before sending is, and its false value must survive while
    // the switch is hidden.
    settings.setComputerSends(false);
    settings.setSendingEnabled(false);
    EXPECT_FALSE(settings.showsComputerSendsSwitch());
    EXPECT_EQ(store->settings().macSendsRaw, false);
    EXPECT_TRUE(settings.sendingFooter().startsWith(QStringLiteral("This computer won't send texts.")))
        << "the footer follows the setting while sending is off";

    // Turning sending back on shows the switch again, still holding its kept off value.
    settings.setSendingEnabled(true);
    EXPECT_TRUE(settings.showsComputerSendsSwitch());
    EXPECT_FALSE(settings.computerSends());
    settings.setComputerSends(true);
    EXPECT_EQ(store->settings().macSendsRaw, true) << "on is stored as true, not as absent";
    EXPECT_EQ(storedSettings().value(QStringLiteral("macSendsRaw")), QJsonValue(true));
}

TEST_F(SettingsTest, SystemAppearanceIsStoredAndAbsentReadsAsSystem)
{
    SettingsModel settings = model();
    // With nothing stored the model reads system; choosing system explicitly stores the string
    // rather than dropping the key.
    EXPECT_EQ(settings.appearance(), AppAppearance::system);
    settings.setAppearance(AppAppearance::light);
    EXPECT_EQ(settings.appearance(), AppAppearance::light);
    settings.setAppearance(AppAppearance::system);
    EXPECT_EQ(store->settings().appearanceRaw, AppAppearance::system);
    EXPECT_EQ(storedSettings().value(QStringLiteral("appearanceRaw")), QJsonValue(QStringLiteral("system")));
}

TEST_F(SettingsTest, ThePreviewIsTheFirstPersonOrAlexWithoutAnyone)
{
    SettingsModel settings = model();
    settings.setDefaultMessage(QStringLiteral("{first} turns {age}"));
    // The first person of the schedule is previewed, and {age} renders as an ordinal such as 36th.
    EXPECT_EQ(settings.previewText(), QStringLiteral("Ann turns 36th")) << "Ann is first: her birthday is today";

    // With no contacts loaded the model falls back to a built-in sample person whose birth year
    // gives the same age.
    loadContacts(*store, {});
    EXPECT_EQ(settings.previewPerson().fullName, QStringLiteral("Alex Rivera"));
    EXPECT_EQ(settings.previewText(), QStringLiteral("Alex turns 36th")) << "born 1 June 1990, seen on 5 March 2026";
    // Restoring the default message from a fresh AppSettings shows the sample's first name in the
    // standard greeting.
    settings.setDefaultMessage(AppSettings().defaultMessage);
    EXPECT_EQ(settings.previewText(), QStringLiteral("Happy birthday, Alex! 🎉 Hope you have an amazing day!"));
}

TEST_F(SettingsTest, TheSendTimeShowsAsATimeOfDay)
{
    SettingsModel settings = model();
    // The default send time is 9:00; a stored 25:30 is expected to wrap past midnight to 1:30.
    EXPECT_EQ(settings.sendTime(), QTime(9, 0));
    AppSettings synced = store->settings();
    synced.defaultTime = SendTime{25, 30}; // synced from elsewhere without a range check
    store->setSettings(synced);
    EXPECT_EQ(settings.sendTime(), QTime(1, 30));
}

TEST_F(SettingsTest, TheAccountsRowCountsTheAccountsSwitchedOn)
{
    struct Case {
        const char* name;
        std::optional<QSet<QString>> enabled;
        const char* value;
    };
    // nullopt means every account, so all three count; an id no source has, like "gone", is not
    // counted, leaving one.
    const Case cases[] = {
        {"no choice", std::nullopt, "3 on"},
        {"none", QSet<QString>{}, "0 on"},
        {"one and a vanished one", QSet<QString>{icloud, QStringLiteral("gone")}, "1 on"},
    };
    SettingsModel settings = model();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings chosen = store->settings();
        chosen.enabledContainerIDs = c.enabled;
        store->setSettings(chosen);
        EXPECT_EQ(settings.accountsValue(), QString::fromUtf8(c.value));
    }
}

TEST_F(SettingsTest, TheLoginSwitchShowsWhatTheAutostartEntryIs)
{
    LoginItem item;
    // model({}) gets the stubbed accessor, which always reports off.
    EXPECT_FALSE(model({}).launchAtLogin()) << "no entry yet";
    // Built with only the store, the model drives the real autostart entry, which LoginItem then
    // reports as enabled.
    SettingsModel settings(*store);
    settings.setLaunchAtLogin(true);
    EXPECT_TRUE(settings.launchAtLogin());
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);

    // Removed elsewhere: the next visit shows it off, and one flip registers it again.
    ASSERT_TRUE(QFile::remove(item.entryPath()));
    // A new model reads the entry afresh instead of remembering the earlier switch.
    SettingsModel later(*store);
    EXPECT_FALSE(later.launchAtLogin());
    later.setLaunchAtLogin(true);
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    // Turning the switch off removes the entry file itself.
    later.setLaunchAtLogin(false);
    EXPECT_FALSE(later.launchAtLogin());
    EXPECT_FALSE(QFileInfo::exists(item.entryPath()));
}

TEST_F(SettingsTest, AFailedLoginItemWriteLeavesTheSwitchOff)
{
    // The autostart folder cannot be made: a file stands where it should be.
    const QString folder = QFileInfo(LoginItem().entryPath()).absolutePath();
    // The parent is made first so the blocking file can be written where the folder belongs.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // The failure must reach the log, and the switch reads off because no entry was written.
    LogCapture log;
    SettingsModel settings(*store);
    settings.setLaunchAtLogin(true);
    EXPECT_FALSE(settings.launchAtLogin());
    EXPECT_TRUE(std::any_of(log.lines().cbegin(), log.lines().cend(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Launch at login change failed:"));
    })) << log.lines().join(u'\n').toStdString();
}

TEST_F(SettingsTest, AccountRowsShowTheirSwitchAndCountsOrKind)
{
    // Counts go by account id: one contact reads in the singular, and an account with no counts,
    // like work, shows its source's description instead.
    stats.insert(homeAccount, {12, 5});
    stats.insert(icloud, {1, 0});
    const QList<ContactAccountsModel::Row> rows = accounts().rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0), (ContactAccountsModel::Row{homeAccount, QStringLiteral("Home"), QStringLiteral("12 contacts · 5 birthdays"), true}));
    EXPECT_EQ(rows.at(1).detail, QStringLiteral("1 contact · 0 birthdays"));
    EXPECT_EQ(rows.at(2).detail, QStringLiteral("Exchange account")) << "not counted: its kind";

    AppSettings none = store->settings();
    // An empty enabled set switches every row off.
    none.enabledContainerIDs = QSet<QString>{};
    store->setSettings(none);
    for (const ContactAccountsModel::Row& row : accounts().rows())
        EXPECT_FALSE(row.enabled) << row.id.toStdString();
}

TEST_F(SettingsTest, AnAccountSwitchedOffDropsItsPeopleUntilEveryAccountIsBackOn)
{
    // Only the two March birthdays are due at the fixture clock's time.
    ASSERT_EQ(dueNames(), (QStringList{QStringLiteral("Ann Lee"), QStringLiteral("Bob Ray")}));
    ContactAccountsModel model = accounts();

    // Switching one account off stores the other two explicitly; the store then reads again, so
    // the wait covers that reload before the due texts are checked.
    model.setEnabled(icloud, false);
    EXPECT_EQ(store->settings().enabledContainerIDs, (QSet<QString>{homeAccount, work}));
    ASSERT_TRUE(waitUntil([this] { return store->contacts().size() == 2; }));
    EXPECT_EQ(dueNames(), QStringList{QStringLiteral("Ann Lee")});
    EXPECT_FALSE(model.rows().at(1).enabled);
    EXPECT_EQ(model.rows().size(), 3) << "the account itself stays listed";

    // Switching the last account back on stores nullopt instead of the full set, and the wait
    // covers the reload that brings Bob back.
    model.setEnabled(icloud, true);
    EXPECT_EQ(store->settings().enabledContainerIDs, std::nullopt) << "every account again is stored as all";
    EXPECT_FALSE(storedSettings().contains(QStringLiteral("enabledContainerIDs")));
    ASSERT_TRUE(waitUntil([this] { return store->contacts().size() == 3; }));
    EXPECT_EQ(dueNames(), (QStringList{QStringLiteral("Ann Lee"), QStringLiteral("Bob Ray")}));
}

} // namespace
