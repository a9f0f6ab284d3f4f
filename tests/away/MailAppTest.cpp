/*
 * Tests for MailApp, covering four behaviours. The reminders it builds from away settings, their
 * times and their wording for the chosen mail app. How scheduling them into a NotificationCenter
 * replaces earlier ones while leaving other requests alone. How the default app is detected from
 * the desktop's mimeapps.list files. The fixture supplies clock, calendar, home and the at()
 * helper, and trip() builds the enabled settings every reminder case starts from.
 */
#include "AwayFixture.h"

#include "away/MailApp.h"
#include "platform/MimeApps.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationRequest.h"

namespace {

class MailAppTest : public AwayFixture {
public:
    // The lambda captures this, so the center reads the fixture's current calendar on each call
    // rather than a copy taken at construction. Its store lives under the temporary home's data
    // directory.
    NotificationCenter center{{home.dataDir() + "/Velmora/notifications.json", &clock, [this] { return calendar; }, {}}};

    // Starts from the defaults for the fixture's clock and calendar and turns Away Mode on.
    // Passing std::nullopt for mail means no app was chosen, and the tests expect no reminders in
    // that case.
    AwaySettings trip(const QDateTime& start, const QDateTime& end, std::optional<QString> mail = "gmail") const
    {
        AwaySettings settings = AwaySettings::defaults(clock, calendar);
        settings.enabled = true;
        settings.start = start;
        settings.end = end;
        settings.workMailRaw = std::move(mail);
        return settings;
    }
};

// Pairs each request's identifier with its resolved time, so a whole expected list is compared in
// one EXPECT_EQ. The defaulted == compares both fields.
struct Firing {
    QString identifier;
    QDateTime at;
    friend bool operator==(const Firing&, const Firing&) = default;
};

TEST_F(MailAppTest, RemindersFollowTheTripAndTheTime)
{
    const QString start = MailApp::startReminderID;
    const QString end = MailApp::endReminderID;
    // The clock reads Friday 10 July 2026, 10:30 in New York.
    struct Case {
        const char* name;
        QDateTime start, end;
        QDateTime now;
        QList<Firing> expected;
    };
    // The start reminder falls at 8:00 on the start date even when the trip starts later, as in
    // "ahead", where a 17:00 start still gives 8:00. Once 8:00 has passed on the start day, it
    // moves to one minute after now: 10:30 gives 10:31. On the end day at 15:00 both times have
    // passed, so nothing is built. Across the November change both reminders stay at 8:00 local
    // time.
    const QList<Case> cases = {
        {"ahead", at(2026, 7, 13, 17), at(2026, 7, 20), at(2026, 7, 10, 10, 30),
         {{start, at(2026, 7, 13, 8)}, {end, at(2026, 7, 20, 8)}}},
        {"started today, after eight", at(2026, 7, 10), at(2026, 7, 13), at(2026, 7, 10, 10, 30),
         {{start, at(2026, 7, 10, 10, 31)}, {end, at(2026, 7, 13, 8)}}},
        {"started today, before eight", at(2026, 7, 10), at(2026, 7, 13), at(2026, 7, 10, 7, 15),
         {{start, at(2026, 7, 10, 8)}, {end, at(2026, 7, 13, 8)}}},
        {"ends today, afternoon", at(2026, 7, 6), at(2026, 7, 10), at(2026, 7, 10, 15), {}},
        {"across the November clock change", at(2026, 10, 30), at(2026, 11, 2), at(2026, 10, 1),
         {{start, at(2026, 10, 30, 8)}, {end, at(2026, 11, 2, 8)}}},
    };
    for (const Case& c : cases) {
        QList<Firing> fired;
        // Each request stores calendar fields rather than a QDateTime. The calendar turns them
        // back into a time, and the result is dereferenced on the expectation that every built
        // request resolves.
        for (const NotificationRequest& request : MailApp::reminders(trip(c.start, c.end), c.now, calendar))
            fired.append({request.identifier,
                          *calendar.dateTime(request.year, request.month, request.day, request.hour, request.minute)});
        // The case name is streamed so a failure shows which row broke.
        EXPECT_EQ(fired, c.expected) << c.name;
    }
}

TEST_F(MailAppTest, RemindersNameTheChosenApp)
{
    // The start reminder comes first and the end reminder second. The checks below index them in
    // that order.
    const QList<NotificationRequest> gmail = MailApp::reminders(trip(at(2026, 7, 13), at(2026, 7, 20)), clock.now(), calendar);
    ASSERT_EQ(gmail.size(), 2);
    EXPECT_EQ(gmail[0].title, "Quiet your work email");
    EXPECT_EQ(gmail[0].body, "Your trip starts today. Turn off work email notifications in Gmail.");
    EXPECT_EQ(gmail[1].title, "Welcome back");
    EXPECT_EQ(gmail[1].body, "Turn your work email notifications in Gmail back on.");
    for (const NotificationRequest& request : gmail) {
        // The raw key, not the display name, is carried in userInfo.
        EXPECT_EQ(request.userInfo, (QMap<QString, QString>{{"mailApp", "gmail"}}));
        EXPECT_TRUE(request.sound);
    }

    const QList<NotificationRequest> other =
        MailApp::reminders(trip(at(2026, 7, 13), at(2026, 7, 20), "other"), clock.now(), calendar);
    ASSERT_EQ(other.size(), 2);
    EXPECT_EQ(other[0].body, "Your trip starts today. Turn off work email notifications in Another app.");
    EXPECT_EQ(other[1].body, "Turn your work email notifications in Another app back on.");
    EXPECT_EQ(MailApp(MailApp::other).steps().first(), "Open Another app ▸ Settings.");
    EXPECT_EQ(MailApp(MailApp::apple).steps().at(1), "Pick your work account and uncheck “Enable this account”.");
    // The desktop's own clients come with their own steps.
    const QList<NotificationRequest> thunderbird =
        MailApp::reminders(trip(at(2026, 7, 13), at(2026, 7, 20), "thunderbird"), clock.now(), calendar);
    ASSERT_EQ(thunderbird.size(), 2);
    EXPECT_EQ(thunderbird[1].body, "Turn your work email notifications in Thunderbird back on.");
    EXPECT_EQ(MailApp(MailApp::evolution).steps().first(), "Open Evolution ▸ Edit ▸ Accounts.");
    // fromRaw maps the lowercase key to the app, whose name() is the display form.
    EXPECT_EQ(MailApp::fromRaw("kmail")->name(), "KMail");
    EXPECT_EQ(MailApp(MailApp::geary).steps().size(), 3);

    // Nothing chosen, an unknown app, or Away Mode off: no reminders.
    EXPECT_TRUE(MailApp::reminders(trip(at(2026, 7, 13), at(2026, 7, 20), std::nullopt), clock.now(), calendar).isEmpty());
    // A capitalised key is not recognised, so raw keys are matched exactly.
    EXPECT_TRUE(MailApp::reminders(trip(at(2026, 7, 13), at(2026, 7, 20), "Gmail"), clock.now(), calendar).isEmpty());
    AwaySettings off = trip(at(2026, 7, 13), at(2026, 7, 20));
    off.enabled = false;
    EXPECT_TRUE(MailApp::reminders(off, clock.now(), calendar).isEmpty());
}

TEST_F(MailAppTest, SchedulingReplacesOnlyItsOwnReminders)
{
    NotificationRequest unrelated;
    unrelated.identifier = "birthday.reminder";
    unrelated.year = 2026;
    unrelated.month = 8;
    unrelated.day = 1;
    // An unrelated pending request, added first, must survive every call below.
    center.add(unrelated);

    MailApp::scheduleReminders(trip(at(2026, 7, 13), at(2026, 7, 20)), clock.now(), calendar, center);
    // The second call replaces the first call's two reminders instead of adding to them, which is
    // why there are three and not five requests. The day and the Outlook wording show the second
    // trip won.
    MailApp::scheduleReminders(trip(at(2026, 7, 14), at(2026, 7, 21), "outlook"), clock.now(), calendar, center);
    QList<NotificationRequest> pending = center.pending();
    ASSERT_EQ(pending.size(), 3);
    EXPECT_EQ(pending[1].identifier, MailApp::startReminderID);
    EXPECT_EQ(pending[1].day, 14);
    EXPECT_EQ(pending[2].body, "Turn your work email notifications in Outlook back on.");

    AwaySettings off = trip(at(2026, 7, 14), at(2026, 7, 21));
    off.enabled = false;
    // With Away Mode off, scheduling removes its own reminders and adds none.
    MailApp::scheduleReminders(off, clock.now(), calendar, center);
    pending = center.pending();
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.first().identifier, "birthday.reminder");
}

TEST_F(MailAppTest, DefaultMailAppIsTheDesktopsMailtoHandler)
{
    const QString config = home.path() + "/mimeconfig";
    const QString systemConfig = home.path() + "/etc-xdg";
    const QString data = home.path() + "/mimedata";
    const QString systemData = home.path() + "/usr-share";
    // ASSERT_TRUE inside the lambda only returns from the lambda on failure. Truncating lets each
    // case overwrite the previous file.
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    // Each desktop file is installed in the system data directory, so it counts as installed for
    // the lookup.
    for (const char* id : {"com.microsoft.Outlook.desktop", "google-chrome.desktop", "org.mozilla.Thunderbird.desktop",
                           "Mail.desktop", "readdle-spark.desktop", "org.gnome.Evolution.desktop",
                           "org.gnome.Geary.desktop", "unknown-mailer.desktop"})
        write(systemData + "/applications/" + id, "[Desktop Entry]\n");
    // Placed in a kde4 subdirectory of user data, so its desktop id becomes "kde4-kmail2.desktop",
    // the name the list refers to.
    write(data + "/applications/kde4/kmail2.desktop", "[Desktop Entry]\n");
    // "gnome" is the desktop name that makes gnome-mimeapps.list take part in the lookup.
    const MimeApps apps(config, {systemConfig}, data, {systemData}, {"gnome"});

    // No list has been written yet, so there is no handler.
    EXPECT_EQ(MailApp::detectDefault(apps), std::nullopt); // no handler at all

    struct Case {
        const char* list;
        std::optional<MailApp> expected;
    };
    // Browser and unrecognised handlers still map: google-chrome gives gmail, and an installed
    // unknown mailer gives other. A path that climbs out of applications and a list with no mailto
    // entry give nothing.
    const QList<Case> cases = {
        {"[Default Applications]\nx-scheme-handler/mailto=com.microsoft.Outlook.desktop\n", MailApp::outlook},
        {"[Default Applications]\nx-scheme-handler/mailto=google-chrome.desktop;\n", MailApp::gmail},
        {"[Default Applications]\nx-scheme-handler/mailto=org.mozilla.Thunderbird.desktop\n", MailApp::thunderbird},
        {"[Default Applications]\nx-scheme-handler/mailto=Mail.desktop\n", MailApp::apple},
        {"[Default Applications]\nx-scheme-handler/mailto=readdle-spark.desktop\n", MailApp::spark},
        {"[Default Applications]\nx-scheme-handler/mailto=kde4-kmail2.desktop\n", MailApp::kmail},
        {"[Default Applications]\nx-scheme-handler/mailto=org.gnome.Evolution.desktop\n", MailApp::evolution},
        {"[Default Applications]\nx-scheme-handler/mailto=org.gnome.Geary.desktop\n", MailApp::geary},
        {"[Default Applications]\nx-scheme-handler/mailto=unknown-mailer.desktop\n", MailApp::other},
        // Not installed: the next one listed, then the added associations.
        {"[Default Applications]\nx-scheme-handler/mailto=gone.desktop;google-chrome.desktop\n", MailApp::gmail},
        {"[Default Applications]\nx-scheme-handler/mailto=gone.desktop\n"
         "[Added Associations]\nx-scheme-handler/mailto=com.microsoft.Outlook.desktop\n",
         MailApp::outlook},
        {"[Default Applications]\nx-scheme-handler/mailto=../../usr-share/applications/Mail.desktop\n", std::nullopt},
        {"[Default Applications]\ntext/html=google-chrome.desktop\n", std::nullopt},
    };
    for (const Case& c : cases) {
        // Every case rewrites the same user list, so earlier cases never leak into later ones.
        write(config + "/mimeapps.list", c.list);
        EXPECT_EQ(MailApp::detectDefault(apps), c.expected) << c.list;
    }

    // The user's desktop-specific list comes before the plain one, and the user's before the system's.
    write(systemConfig + "/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=Mail.desktop\n");
    write(config + "/gnome-mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=readdle-spark.desktop\n");
    EXPECT_EQ(MailApp::detectDefault(apps), MailApp::spark);
    // With both user lists gone, only the system list remains, and its Mail.desktop gives apple.
    QFile::remove(config + "/gnome-mimeapps.list");
    QFile::remove(config + "/mimeapps.list");
    EXPECT_EQ(MailApp::detectDefault(apps), MailApp::apple);
}

} // namespace
