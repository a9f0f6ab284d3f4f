#pragma once

// A store that reads real contact cards from its temporary home, for the person page, the birthday entry
// sheet and the add-birthdays screen.

#include "app/FirstRunFixture.h"
#include "store/AppStoreTestFixture.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QWidget>

class PersonScreensTest : public StoreTest {
public:
    std::unique_ptr<AppStore> store;

    void SetUp() override
    {
        StoreTest::SetUp();
        QDir().mkpath(contactsRoot() + QStringLiteral("/home"));
    }

    // A write to a card starts reads of the cards on the thread pool that may outlast the test's own waits;
    // they use the contacts service, which goes with the fixture.
    void TearDown() override
    {
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
        StoreTest::TearDown();
    }

    // The store reads the cards under contactsRoot() through the contacts service, as the app does.
    void makeCardStore()
    {
        AppStore::Dependencies deps = dependencies();
        deps.readContacts = {};
        store = std::make_unique<AppStore>(deps);
        store->setOnScheduleChanged([this] { ++hookCalls; });
        ASSERT_TRUE(waitFor(store->refresh()));
    }

    QString cardPath(const QString& file) const { return contactsRoot() + QStringLiteral("/home/") + file; }

    // A vCard 3.0 file for one person; bday as "1990-05-17" or "--05-17", none when empty.
    void writeCard(const QString& file, const QString& uid, const QString& given, const QString& family,
                   const QStringList& phones, const QString& bday = QString())
    {
        QString text = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:%1;%2;;;\r\nFN:%2 %1\r\n").arg(family, given);
        for (const QString& phone : phones)
            text += QStringLiteral("TEL;TYPE=CELL:") + phone + QStringLiteral("\r\n");
        if (!bday.isEmpty())
            text += QStringLiteral("BDAY:") + bday + QStringLiteral("\r\n");
        text += QStringLiteral("UID:") + uid + QStringLiteral("\r\nEND:VCARD\r\n");
        QFile out(cardPath(file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
    }

    QByteArray readCard(const QString& file) const
    {
        QFile in(cardPath(file));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    void refresh() { ASSERT_TRUE(waitFor(store->refresh())); }
};

template <class T>
T* named(QWidget* root, const QString& name)
{
    return root->findChild<T*>(name);
}
