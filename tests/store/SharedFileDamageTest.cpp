#include "store/AppStoreTestFixture.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

// Two computers on one shared key-value folder. Computer A texted everyone due today; then the shared file
// was damaged, deleted or replaced while both were off, and B starts again: B texts no one again, and what
// B knew is back in the shared file for a computer that never saw it.

namespace {

struct Damage {
    const char* name;
    // Does it to the shared file; older: the file's bytes before A texted anyone.
    std::function<void(const QString& path, const QByteArray& older)> apply;
};

void tearAt(const QString& path, double fraction)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(qint64(double(file.size()) * fraction)));
}

void replaceWith(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void PrintTo(const Damage& damage, std::ostream* out)
{
    *out << damage.name;
}

Damage tornAt(const char* name, double fraction)
{
    return {name, [fraction](const QString& path, const QByteArray&) { tearAt(path, fraction); }};
}

const Damage kDamages[] = {
    tornAt("torn0", 0.0),
    tornAt("torn3", 0.03),
    tornAt("torn10", 0.10),
    tornAt("torn30", 0.30),
    // The trip's reply log sorts before the markers: these cut markers only.
    tornAt("torn60", 0.60),
    tornAt("torn90", 0.90),
    {"zerosInTheMiddle",
     [](const QString& path, const QByteArray&) {
         QByteArray bytes = contentOf(path);
         const qsizetype from = bytes.size() / 3;
         bytes.replace(from, bytes.size() / 3, QByteArray(bytes.size() / 3, '\0'));
         replaceWith(path, bytes);
     }},
    {"deleted", [](const QString& path, const QByteArray&) { ASSERT_TRUE(QFile::remove(path)); }},
    {"notJson", [](const QString& path, const QByteArray&) { replaceWith(path, QByteArray(4096, '\xff')); }},
    {"over8MB",
     [](const QString& path, const QByteArray&) {
         replaceWith(path, contentOf(path) + QByteArray(KeyValueStore::maxFileBytes, ' '));
     }},
    {"danglingLink",
     [](const QString& path, const QByteArray&) {
         ASSERT_TRUE(QFile::remove(path));
         ASSERT_EQ(::symlink("nowhere.json", QFile::encodeName(path).constData()), 0);
     }},
    {"fifo",
     [](const QString& path, const QByteArray&) {
         ASSERT_TRUE(QFile::remove(path));
         ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
     }},
    {"folder",
     [](const QString& path, const QByteArray&) {
         ASSERT_TRUE(QFile::remove(path));
         ASSERT_TRUE(QDir().mkpath(path));
     }},
    {"olderCopy", [](const QString& path, const QByteArray& older) { replaceWith(path, older); }},
};

class SharedFileDamageTest : public StoreTest, public ::testing::WithParamInterface<Damage> {
public:
    QString sharedPath() const { return home.dataDir() + QStringLiteral("/shared/kvs.json"); }

    // A computer: its own key-value store (with its durable copy) and state file on the shared folder.
    struct Computer {
        std::unique_ptr<KeyValueStore> kvs;
        std::unique_ptr<AppStore> store;
    };

    Computer start(const QString& name, bool keepsACopy = true)
    {
        KeyValueStore::Options options;
        if (keepsACopy)
            options.keptCopyPath = home.dataDir() + QStringLiteral("/%1/kvs-copy.json").arg(name);
        Computer computer;
        computer.kvs = std::make_unique<KeyValueStore>(sharedPath(), options);
        EXPECT_TRUE(settle(*computer.kvs));
        auto deps = dependencies();
        deps.stateFilePath = home.dataDir() + QStringLiteral("/%1/state.json").arg(name);
        deps.keyValueStore = computer.kvs.get();
        computer.store = std::make_unique<AppStore>(deps);
        loadContacts(*computer.store, eightPeopleToday());
        return computer;
    }

    static void quit(Computer& computer)
    {
        computer.store.reset();
        computer.kvs.reset(); // closes: what is pending is written
    }

    static QList<RawContact> eightPeopleToday()
    {
        QList<RawContact> people;
        for (int i = 0; i < 8; ++i)
            people.append(rawContact(QStringLiteral("p%1").arg(i), QStringLiteral("Person %1").arg(i), monthDay(3, 5),
                                     {mobile(QStringLiteral("+1 555 010 %1").arg(1000 + i))}));
        return people;
    }
};

TEST_P(SharedFileDamageTest, TheOtherComputerTextsNoOneAgain)
{
    const QDateTime now = clock.now();
    Computer a = start(QStringLiteral("a"));
    Computer b = start(QStringLiteral("b"));

    // A trip's reply log, larger than the day's markers and sorted before them.
    a.kvs->setData(QStringLiteral("away.log.v1"), QByteArray(6000, 'r'));
    ASSERT_TRUE(settle(*a.kvs));
    const QByteArray beforeTheTexts = contentOf(sharedPath());

    const QList<AppStore::DueText> due = a.store->dueTexts(now);
    ASSERT_EQ(due.size(), 8);
    for (const AppStore::DueText& text : due)
        a.store->recordSend(text, true, std::nullopt, now);
    ASSERT_TRUE(settle(*a.kvs));
    ASSERT_TRUE(settle(*b.kvs));
    ASSERT_TRUE(b.store->dueTexts(now).isEmpty()) << "B heard of A's texts while running";

    // This computer's own copy is private to its user.
    const QString copy = home.dataDir() + QStringLiteral("/b/kvs-copy.json");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);

    quit(a);
    quit(b);
    GetParam().apply(sharedPath(), beforeTheTexts);

    b = start(QStringLiteral("b"));
    EXPECT_TRUE(b.store->dueTexts(now).isEmpty());
    ASSERT_TRUE(settle(*b.kvs)); // its repair is written

    // Recreated from everything B knew, not from B's own changes only.
    Computer newcomer = start(QStringLiteral("c"), /*keepsACopy*/ false);
    EXPECT_TRUE(newcomer.store->dueTexts(now).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Damages, SharedFileDamageTest, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

} // namespace
