/*
 * Plays out two relatives on separate machines, each with their own AppStore, FamilyShare, user
 * defaults and settings model, who share only a common family folder that acts as the record
 * storage. Ann's FamilyListView shows the sign-in prompt until both sign in and she refreshes. Her
 * invite dialog then fills in a link, which is copied to the clipboard. Bob pastes that link into
 * his join dialog and adds Gran from his own contacts. Ann refreshes again and sees the entry as a
 * family contact captioned with Bob's name.
 */
#include "FamilyScreensFixture.h"

#include "screens/CandidateClicks.h"
#include "screens/family/AddToFamilyView.h"
#include "screens/family/FamilyInviteDialog.h"
#include "screens/family/FamilyJoinDialog.h"
#include "screens/family/FamilyListView.h"
#include "screens/family/FamilyRecordsModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// What two relatives do on their own computers, through the screens: sign in under Settings, start the list
// and copy its invitation, paste it under Join with a link, add from the sheet, and see each other's birthdays.
class FamilyUserPathTest : public FamilyScreensTest {};

TEST_F(FamilyUserPathTest, FromSigningInToASharedListThroughTheScreens)
{
    const QString folder = home.path() + "/family";
    QDir().mkpath(folder);
    // Each call builds a RecordServer on the shared folder but with a per-person json file, so the
    // two sides keep separate account state while reading and writing the same records.
    const auto serverOf = [folder, this](const QString& who) { return RecordServer(folder, home.path() + "/" + who + ".json"); };
    UserDefaults bobDefaults(home.path() + "/bobdefaults.json");
    FamilyRecordsModel annSettings(defaults, [&] { return serverOf("ann"); });
    FamilyRecordsModel bobSettings(bobDefaults, [&] { return serverOf("bob"); });

    // The shares are declared before the stores because each store's familyShare getter reads them
    // lazily by reference. The shares in turn need the store pointers, so the stores are built
    // first and the shares second.
    std::unique_ptr<FamilyShare> ann;
    std::unique_ptr<FamilyShare> bob;
    AppStore::Dependencies annDeps = dependencies();
    annDeps.familyShare = [&] { return ann.get(); };
    auto annStore = std::make_unique<AppStore>(annDeps);
    AppStore::Dependencies bobDeps = dependencies();
    bobDeps.familyShare = [&] { return bob.get(); };
    auto bobStore = std::make_unique<AppStore>(bobDeps);
    ann = std::make_unique<FamilyShare>([&] { return serverOf("ann"); }, annStore.get());
    bob = std::make_unique<FamilyShare>([&] { return serverOf("bob"); }, bobStore.get());
    // Only Bob has contacts; Gran's July 4 birthday is what later shows up in Ann's caption as
    // "Jul 4".
    loadContacts(*bobStore, {rawContact("gran", "Gran Smith", monthDay(7, 4), {mobile("555 100 2000")})});

    FamilyListView annView(*ann, *annStore, defaults);
    annView.show();
    // Before anyone signs in, the view's status carries the sign-in prompt; the status filling in
    // at all means the first load finished.
    ASSERT_TRUE(waitUntil([&] { return ann->status().has_value(); }));
    EXPECT_EQ(*ann->status(), FamilyShare::signInText());
    ASSERT_TRUE(annSettings.signIn("Ann"));
    ASSERT_TRUE(bobSettings.signIn("Bob"));
    // Signing in does not update the view by itself; the refresh reloads, and the status clears
    // once the list is available.
    annView.findChild<QAbstractButton*>("refresh")->click();
    ASSERT_TRUE(waitUntil([&] { return !ann->status().has_value(); }));
    // The name comes with the account's details, which may answer after the list.
    const QLineEdit* myName = annView.findChild<QLineEdit*>("myName");
    EXPECT_TRUE(waitUntil([&] { return myName->text() == "Ann"; })) << "the name signed in with: " << myName->text().toStdString();

    annView.findChild<QAbstractButton*>("invite")->click();
    auto* invite = qobject_cast<FamilyInviteDialog*>(annView.sheet());
    ASSERT_TRUE(invite);
    // The link is filled in asynchronously, so copying earlier would put an empty string on the
    // clipboard.
    ASSERT_TRUE(waitUntil([&] { return !invite->linkField()->text().isEmpty(); }));
    invite->copyButton()->click();
    invite->close();

    FamilyListView bobView(*bob, *bobStore, bobDefaults);
    bobView.show();
    bobView.findChild<QAbstractButton*>("join")->click();
    auto* join = qobject_cast<FamilyJoinDialog*>(bobView.sheet());
    ASSERT_TRUE(join);
    // The clipboard is the only thing passed between the two sides, as it would be between two
    // computers.
    join->linkField()->setText(QGuiApplication::clipboard()->text());
    join->joinButton()->click();
    ASSERT_TRUE(waitUntil([&] { return bob->hasList(); }));
    EXPECT_EQ(bob->status(), std::nullopt);
    QCoreApplication::processEvents();
    bobView.findChild<QAbstractButton*>("addBirthdays")->click();
    auto* sheet = qobject_cast<AddToFamilyView*>(bobView.sheet());
    ASSERT_TRUE(sheet);
    QCoreApplication::processEvents();
    clickCandidate(*sheet, "gran");
    QCoreApplication::processEvents();
    sheet->addButton()->click();
    // Bob's share holds the new entry only after the add has gone through, so the count is polled.
    ASSERT_TRUE(waitUntil([&] { return bob->entries().size() == 1; }));

    // Ann's view does not notice Bob's addition until she refreshes.
    annView.findChild<QAbstractButton*>("refresh")->click();
    ASSERT_TRUE(waitUntil([&] { return ann->entries().size() == 1; }));
    QCoreApplication::processEvents();
    // A shared entry surfaces in her store as a contact whose id is the entry id prefixed with
    // "family:".
    EXPECT_TRUE(annStore->contact("family:" + ann->entries().first().id));
    auto* row = annView.findChild<QWidget*>("entry." + ann->entries().first().id);
    ASSERT_TRUE(row);
    // The caption joins the birthday's month and day with the name of whoever added it.
    EXPECT_EQ(row->findChild<QLabel*>("caption")->text(), "Jul 4 · added by Bob");
    EXPECT_TRUE(row->findChild<QAction*>("remove")); // her own list
}

} // namespace
