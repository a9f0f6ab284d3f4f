/*
 * Builds a store over three contact accounts whose read drops contacts outside the enabled set,
 * and gives the tests settings and accounts presenters built on that store. The read copies the
 * fixed fetch result and filters only the copy, so switching an account back on brings its people
 * back on the next read. Helpers read the persisted settings object and the names of the texts due
 * at the fixture clock's time.
 */
#pragma once

// A store over three Contacts accounts whose read honours the accounts switched on, as the real one does,
// with the presenters of the settings screens on it.

#include "screens/birthdays/ContactAccountsModel.h"
#include "screens/birthdays/SettingsModel.h"
#include "store/AppStoreTestFixture.h"

// These ids are both the source ids and each contact's containerID, which is the field the read
// filters on.
const QString homeAccount = QStringLiteral("home");
const QString icloud = QStringLiteral("icloud");
const QString work = QStringLiteral("work");

// Ann (home account) and Bob (iCloud) have their birthday today, Cy (work) in July.
class SettingsTest : public StoreTest {
public:
    std::unique_ptr<AppStore> store;
    QMap<QString, ContactsService::Counts> stats;

    void SetUp() override
    {
        StoreTest::SetUp();
        fetched.sources = {{homeAccount, QStringLiteral("Home"), QStringLiteral("On this computer")},
                           {icloud, QStringLiteral("iCloud"), QStringLiteral("Synced account")},
                           {work, QStringLiteral("Work"), QStringLiteral("Exchange account")}};
        fetched.contacts = {inAccount(rawContact(QStringLiteral("ann"), QStringLiteral("Ann Lee"), monthDay(3, 5, 1990)), homeAccount),
                            inAccount(rawContact(QStringLiteral("bob"), QStringLiteral("Bob Ray"), monthDay(3, 5),
                                                 {mobile(QStringLiteral("+1 555 010 0002"))}), icloud),
                            inAccount(rawContact(QStringLiteral("cy"), QStringLiteral("Cy Moe"), monthDay(7, 1),
                                                 {mobile(QStringLiteral("+1 555 010 0003"))}), work)};
        AppStore::Dependencies deps = dependencies();
        // enabled is nullopt when every account is on, and then nothing is removed; an empty set
        // removes everyone, and {homeAccount, work} drops only Bob.
        deps.readContacts = [this](std::optional<QSet<QString>> enabled) {
            ContactsService::Fetched read = fetched;
            read.contacts.removeIf([&enabled](const RawContact& c) { return enabled && !enabled->contains(c.containerID); });
            return QtFuture::makeReadyFuture(read);
        };
        store = std::make_unique<AppStore>(deps);
        store->setOnScheduleChanged([this] { ++hookCalls; });
        ASSERT_TRUE(waitFor(store->refresh()));
    }

    static RawContact inAccount(RawContact contact, const QString& account)
    {
        contact.containerID = account;
        return contact;
    }

    // Without a login accessor, stubs that report off and ignore writes are used, so models made
    // here never change an autostart entry; tests that need the real entry build
    // SettingsModel(*store) themselves.
    SettingsModel model(SettingsModel::LoginItemAccess login = {})
    {
        if (!login.isEnabled) {
            login.isEnabled = [] { return false; };
            login.setEnabled = [](bool) {};
        }
        return SettingsModel(*store, login);
    }
    // The counts callback reads stats each time it is called, so entries a test inserts after
    // setup still show in the rows.
    ContactAccountsModel accounts() { return ContactAccountsModel(*store, [this] { return stats; }); }

    QJsonObject storedSettings() const { return readState().value(QStringLiteral("settings")).toObject(); }

    QStringList dueNames() const
    {
        QStringList names;
        for (const AppStore::DueText& text : store->dueTexts(clock.now()))
            names.append(text.contact.fullName);
        return names;
    }
};

