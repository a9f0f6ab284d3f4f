/*
 * Tests FamilyRecordsModel and FamilyRecordsSection in a temporary home. The model is checked for
 * choosing and clearing the records folder in the defaults and for signing in with a typed name.
 * The section is checked for its widgets before and after sign-in, and when the folder comes from
 * the environment. model() hands each model a factory that builds a RecordServer over a folder and
 * account file in the temporary home on every call, so every model and section made by the test
 * sees the same files.
 */
#include "screens/family/FamilyRecordsModel.h"
#include "screens/family/FamilyRecordsSection.h"

#include "platform/UserDefaults.h"
#include "support/TestHome.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// The family list's settings over a record server folder and account file in a temporary home.
class FamilyRecordsTest : public ::testing::Test {
public:
    TestHome home;
    UserDefaults defaults{home.configDir() + QStringLiteral("/Velmora/defaults.json")};
    // The account file that signing in writes and that the account check reads back.
    QString accountFile = home.dataDir() + QStringLiteral("/Velmora/records-account.json");

    FamilyRecordsModel model()
    {
        return FamilyRecordsModel(defaults, [this] {
            return RecordServer(home.dataDir() + QStringLiteral("/Velmora/cloudkit"), accountFile);
        });
    }

    // Reads the raw setting: nullopt means it was never written, and an empty string means it was
    // cleared to the default.
    std::optional<QString> storedFolder() const
    {
        return defaults.string(QStringLiteral("family.recordsFolder"));
    }
};

TEST_F(FamilyRecordsTest, FolderSettingIsWrittenAndClearedToTheDefault)
{
    FamilyRecordsModel m = model();
    EXPECT_TRUE(m.usesDefaultFolder());
    m.chooseFolder(QString()); // a cancelled choice
    EXPECT_EQ(storedFolder(), std::nullopt);
    m.chooseFolder(QStringLiteral("/mnt/family share"));
    EXPECT_EQ(storedFolder(), std::optional<QString>(QStringLiteral("/mnt/family share")));
    EXPECT_FALSE(m.usesDefaultFolder());
    // Going back to the default stores an empty string instead of removing the key.
    m.useDefaultFolder();
    EXPECT_EQ(storedFolder(), std::optional<QString>(QString()));
    EXPECT_TRUE(m.usesDefaultFolder());
}

TEST_F(FamilyRecordsTest, SignInMakesAnAccountWithTheNameGiven)
{
    FamilyRecordsModel m = model();
    EXPECT_EQ(m.accountName(), std::nullopt);
    QString problem;
    // A name of only spaces is refused, fills in the message, and makes no account.
    EXPECT_FALSE(m.signIn(QStringLiteral("   "), &problem));
    EXPECT_EQ(problem, QStringLiteral("Enter your name to sign in."));
    EXPECT_EQ(m.accountName(), std::nullopt);

    // Surrounding spaces are trimmed from the account name.
    ASSERT_TRUE(m.signIn(QStringLiteral(" Ann Lee "), &problem));
    EXPECT_EQ(m.accountName(), std::optional<QString>(QStringLiteral("Ann Lee")));
    EXPECT_EQ(defaults.string(QStringLiteral("family.myName")), std::optional<QString>(QStringLiteral("Ann Lee")))
        << "the name shown to family starts as the one signed in with";
    ASSERT_TRUE(m.signIn(QStringLiteral("Bea"), &problem));
    EXPECT_EQ(defaults.string(QStringLiteral("family.myName")), std::optional<QString>(QStringLiteral("Ann Lee")))
        << "a name already given stays";
    RecordAccount account;
    // The account read back from the file has an identifier that parses as a UUID.
    ASSERT_TRUE(RecordServer(home.dataDir(), accountFile).account(&account).ok());
    EXPECT_FALSE(QUuid::fromString(account.identifier).isNull());
}

TEST_F(FamilyRecordsTest, SectionSignsInAndSaysWhereTheFolderComesFrom)
{
    FamilyRecordsSection section(model());
    auto* name = section.findChild<QLineEdit*>(QStringLiteral("accountName"));
    auto* signedIn = section.findChild<QLabel*>(QStringLiteral("signedIn"));
    ASSERT_TRUE(name && signedIn);
    EXPECT_FALSE(name->isHidden());
    EXPECT_TRUE(signedIn->isHidden());
    section.signIn(); // nothing typed
    EXPECT_FALSE(section.findChild<QLabel*>(QStringLiteral("signInProblem"))->isHidden());
    name->setText(QStringLiteral("Ann"));
    section.findChild<QPushButton*>(QStringLiteral("signIn"))->click();
    EXPECT_FALSE(signedIn->isHidden());
    EXPECT_TRUE(signedIn->text().endsWith(QStringLiteral("as Ann")));
    // The name field is gone once signed in, whether hidden itself or inside a hidden parent.
    EXPECT_TRUE(name->isHidden() || !name->isVisibleTo(&section));

    // The variable is set only while the second section is built and is unset before the checks,
    // so the folder note and the disabled Choose button must be decided during construction.
    qputenv("QUELLORY_RECORDS_DIR", QFile::encodeName(home.path() + QStringLiteral("/share")));
    FamilyRecordsSection fromEnvironment(model());
    qunsetenv("QUELLORY_RECORDS_DIR");
    EXPECT_FALSE(fromEnvironment.findChild<QLabel*>(QStringLiteral("folderNote"))->isHidden());
    EXPECT_FALSE(fromEnvironment.findChild<QPushButton*>(QStringLiteral("chooseFolder"))->isEnabled());
}

} // namespace
