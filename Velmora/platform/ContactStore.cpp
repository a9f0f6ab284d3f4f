/*
 * Presents a root folder whose subfolders are accounts as an address book. Each account folder's
 * .vcf files come parsed from the shared ContactCardCache, and contacts, card groups and
 * CATEGORIES groups are built from them on every call. Reads go through scan, and People merges
 * cards that share one identifier across accounts into a single person. Every write holds a
 * process-wide mutex, rescans, finds each file holding the card, reads it from disk again, changes
 * its cards and writes it back. With watching on, an inotify descriptor on the root and account
 * folders plus a single-shot timer turn bursts of events and the store's own writes into one
 * changed signal.
 */
#include "platform/ContactStore.h"

#include "platform/ContactCardCache.h"
#include "platform/ContactCardReader.h"
#include "platform/FolderHandle.h"
#include "platform/InotifyEvents.h"
#include "platform/PrivateFile.h"
#include "platform/VCard.h"
#include "platform/VCardProperty.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bigger files are not address book cards.
constexpr qint64 maximumCardFileSize = 32 * 1024 * 1024;
// Changes that come in a burst (a sync writing many files) are announced once.
constexpr int changeMergeMs = 250;

// One mutex for the whole process, made on first use. Writes of every store, on any thread, run
// one at a time, so no two of them read and rewrite the same file at once.
QMutex& writeMutex()
{
    static QMutex mutex;
    return mutex;
}

// The C library's message for an errno value, decoded in the local 8-bit encoding.
QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The account's "displayname" or "type" file: only a regular file of a sane size is read, so a pipe or a
// huge file there cannot hold up the start.
QString readSmallTextFile(const QString& path)
{
    // Any read that is not ok, a missing file included, gives an empty string. The size limit is
    // 64 KiB.
    const PrivateFile::Read read = PrivateFile::readRegularFile(path, 64 * 1024);
    return read.status == PrivateFile::Status::ok ? QString::fromUtf8(read.bytes) : QString();
}

PlatformContainer::Type containerType(const QString& text)
{
    // Trimmed and compared without case. An empty or missing type file means a local account; an
    // unknown word means unassigned.
    const QString value = text.trimmed();
    if (value.isEmpty() || value.compare(u"local", Qt::CaseInsensitive) == 0)
        return PlatformContainer::Type::local;
    if (value.compare(u"cardDAV", Qt::CaseInsensitive) == 0)
        return PlatformContainer::Type::cardDAV;
    if (value.compare(u"exchange", Qt::CaseInsensitive) == 0)
        return PlatformContainer::Type::exchange;
    return PlatformContainer::Type::unassigned;
}

// A container identifier names a folder right under the root: no separators, nothing hidden.
bool isPlainFolderName(const QString& name)
{
    // Rejects "", ".hidden", "../x" (it starts with a dot), "a/b" and names holding a NUL, so root
    // + '/' + name stays one level under the root.
    return !name.isEmpty() && !name.startsWith(u'.') && !name.contains(u'/') && !name.contains(QChar(0));
}

// A card file of a scan: its folder, name and account, plus the parsed content the cache shares.
// path() joins folder and name.
struct CardFile {
    QString folderPath;
    QString fileName;
    QString containerIdentifier;
    ContactCardCache::Content content;

    QString path() const { return folderPath + u'/' + fileName; }
};

// The account folder's card files through the cache.
std::optional<QList<CardFile>> listFolder(const QString& folderPath, const QString& containerIdentifier,
                                          ContactCardCache& cache, QString* error)
{
    // The cache's error text passes through unchanged, and the files keep the cache's name order.
    const auto files = cache.folder(folderPath, containerIdentifier, error);
    if (!files)
        return std::nullopt;
    QList<CardFile> result;
    result.reserve(files->size());
    for (const ContactCardCache::File& file : *files)
        result.append(CardFile{folderPath, file.name, containerIdentifier, file.content});
    return result;
}

// An account's card files through the cache. The identifier comes from outside: it only ever names a folder
// right under the root.
std::optional<QList<ContactCardCache::File>> accountFiles(ContactCardCache& cache, const QString& rootPath,
                                                          const QString& containerIdentifier, QString* error)
{
    // An outside identifier that is not a plain folder name gets the same answer as a missing
    // account, before any file system call.
    if (!isPlainFolderName(containerIdentifier)) {
        if (error)
            *error = QStringLiteral("No such account.");
        return std::nullopt;
    }
    return cache.folder(rootPath + u'/' + containerIdentifier, containerIdentifier, error);
}

bool containsContact(const ContactCardReader::FileContent& content, const QString& identifier)
{
    // Identifiers are compared as the reader made them, so a card without a UID is matched by its
    // file-based identifier.
    return std::any_of(content.contacts.begin(), content.contacts.end(),
                       [&identifier](const PlatformContact& contact) { return contact.identifier == identifier; });
}

bool containsGroup(const ContactCardReader::FileContent& content, const QString& identifier)
{
    return std::any_of(content.groups.begin(), content.groups.end(),
                       [&identifier](const PlatformGroup& group) { return group.identifier == identifier; });
}

// A new card holds personal data: only its owner may read it. A replaced file keeps its mode.
bool writeCardFile(const QString& path, const QByteArray& data, bool isNew, QString* error)
{
    // Opens the card's parent folder and writes the file there by name. A new file is owner-only;
    // a replaced one keeps its mode or else becomes owner-only.
    const QFileInfo info(path);
    return FolderHandle::open(info.absolutePath())
        .write(info.fileName(), data, isNew ? FolderHandle::Access::ownerOnly : FolderHandle::Access::keepOrOwnerOnly,
               error);
}

// Applies change to the cards of the file it accepts and writes the file back when any changed.
std::optional<QString> rewriteCards(const CardFile& target,
                                    const std::function<bool(VCard& card, const QString& identifier)>& change,
                                    bool* changed)
{
    // Reads the file from disk again instead of using the cache, so the change starts from its
    // bytes as they are now. A missing file is reported as "it is gone."
    const PrivateFile::Read read = PrivateFile::readRegularFile(target.path(), maximumCardFileSize);
    if (read.status != PrivateFile::Status::ok) {
        if (read.tooLarge)
            return QStringLiteral("The contact card is too large.");
        return QStringLiteral("The contact card couldn't be read: %1")
            .arg(read.status == PrivateFile::Status::missing ? QStringLiteral("it is gone.") : read.problem);
    }
    const QByteArray& data = read.bytes;

    QList<VCard> cards = VCard::parseAll(data);
    bool any = false;
    for (qsizetype i = 0; i < cards.size(); ++i) {
        // Identifiers are remade with the same position index the reader used, so a file-based
        // identifier such as "work/a.vcf#2" picks the same card.
        const QString identifier =
            ContactCardReader::identifier(cards.at(i), target.containerIdentifier, target.fileName, i);
        if (change(cards[i], identifier))
            any = true;
    }
    // When no card changed, the file is not written, so its bytes and modification time stay as
    // they were.
    if (!any)
        return std::nullopt;
    QString error;
    if (!writeCardFile(target.path(), VCard::serializeAll(cards), false, &error))
        return QStringLiteral("The contact card couldn't be saved: %1").arg(error);
    *changed = true;
    return std::nullopt;
}

QString twoDigits(qint64 value)
{
    // Pads to two digits: 4 gives "04".
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Apple's address books write a date without a year as a placeholder year named by X-APPLE-OMIT-YEAR; other
// programs read that placeholder as a real year, so the form is kept only for cards already in Apple's hands.
bool usesApplesYearlessForm(const VCard& card)
{
    // The card counts as already in that form when its PRODID holds the vendor string tested here,
    // in any letter case, or when any line already carries X-APPLE-OMIT-YEAR.
    if (const VCardProperty* product = card.first(u"PRODID");
        product && product->text().contains(u"Apple", Qt::CaseInsensitive))
        return true;
    return std::any_of(card.properties().begin(), card.properties().end(),
                       [](const VCardProperty& property) { return property.hasParameter(u"X-APPLE-OMIT-YEAR"); });
}

VCardProperty birthdayProperty(const QString& group, const DateComponents& birthday, const VCard& card)
{
    // The caller must pass a month and a day; setBirthday checks both. For 1990-04-12, v4 writes
    // "19900412" and v3 writes "1990-04-12". Without a year, v4 writes "--0412"; v3 writes
    // "1604-04-12" with X-APPLE-OMIT-YEAR=1604 in the placeholder form, else "--04-12".
    const QString month = twoDigits(*birthday.month);
    const QString day = twoDigits(*birthday.day);
    const QString name = QStringLiteral("BDAY");
    const bool v4 = card.dialect() == VCardProperty::Dialect::v4_0;
    if (birthday.year) {
        // Years pad to four digits: 42 gives "0042".
        const QString year = QStringLiteral("%1").arg(*birthday.year, 4, 10, QLatin1Char('0'));
        return VCardProperty(group, name, {}, v4 ? year + month + day : QStringLiteral("%1-%2-%3").arg(year, month, day));
    }
    if (v4)
        return VCardProperty(group, name, {}, QStringLiteral("--%1%2").arg(month, day));
    if (usesApplesYearlessForm(card)) {
        return VCardProperty(group, name,
                             {VCardProperty::Parameter{QStringLiteral("X-APPLE-OMIT-YEAR"), {QStringLiteral("1604")}}},
                             QStringLiteral("1604-%1-%2").arg(month, day));
    }
    // The form Google's vCard 3.0 exports use.
    return VCardProperty(group, name, {}, QStringLiteral("--%1-%2").arg(month, day));
}

// The words of a name, case folded, split at any white space.
void appendWords(const QString& text, QStringList& words)
{
    // Each run of non-space characters becomes one folded word: "Mary  Ann" adds "mary" and "ann".
    // The loop runs one past the end so the last word is closed.
    const QString folded = text.toCaseFolded();
    qsizetype start = -1;
    for (qsizetype i = 0; i <= folded.size(); ++i) {
        const bool boundary = i == folded.size() || folded.at(i).isSpace();
        if (boundary && start >= 0) {
            words.append(folded.mid(start, i - start));
            start = -1;
        } else if (!boundary && start < 0) {
            start = i;
        }
    }
}

bool isMemberLine(const VCardProperty& property)
{
    return property.name() == u"MEMBER" || property.name() == u"X-ADDRESSBOOKSERVER-MEMBER";
}

} // namespace

// One pass over every account: containers in byte order of folder name, then their files.
struct ContactStore::Scan {
    QList<PlatformContainer> containers;
    QList<CardFile> files; // account by account, each ordered by file name
};

// The root is made absolute and cleaned, so folder paths built from it match the paths held in the
// watch maps as text.
ContactStore::ContactStore(QString rootPath, bool watch, QObject* parent)
    : QObject(parent)
    , m_rootPath(QDir::cleanPath(QFileInfo(rootPath).absoluteFilePath()))
    , m_cache(ContactCardCache::shared())
{
    // A store without watching has no timer, so noteChange, setChangeMergeInterval and
    // announcePendingChange do nothing.
    if (!watch)
        return;
    m_notifyTimer = new QTimer(this);
    // The timer is single-shot and started only when idle, so a burst of changes gives one changed
    // signal, changeMergeMs after the first change.
    m_notifyTimer->setSingleShot(true);
    m_notifyTimer->setInterval(changeMergeMs);
    connect(m_notifyTimer, &QTimer::timeout, this, &ContactStore::changed);
    // inotify rather than a directory watcher: edits made to a card in place must count too.
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Without inotify the timer still exists, so the store's own writes are still announced.
    if (m_inotify < 0)
        return;
    m_notifier = new QSocketNotifier(m_inotify, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ContactStore::takeEvents);
    updateWatches();
}

ContactStore::~ContactStore()
{
    // The notifier goes before its descriptor is closed.
    delete m_notifier;
    if (m_inotify >= 0)
        ::close(m_inotify);
}

QString ContactStore::standardRootPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/contacts");
}

void ContactStore::updateWatches()
{
    // Account folders report every change to their files and their own removal or move. The parent
    // of a missing root reports only names that appear in it.
    constexpr uint32_t folderEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO
                                      | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    constexpr uint32_t parentEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;
    QHash<QString, uint32_t> wanted;
    // The root and each account it lists are watched. When the root is not a folder, its parent is
    // watched instead so the root's creation is seen.
    if (QFileInfo(m_rootPath).isDir()) {
        wanted.insert(m_rootPath, folderEvents);
        for (const PlatformContainer& container : containers())
            wanted.insert(m_rootPath + u'/' + container.identifier, folderEvents);
    } else {
        // Wait for the root to appear.
        const QString parent = QFileInfo(m_rootPath).absolutePath();
        if (QFileInfo(parent).isDir())
            wanted.insert(parent, parentEvents);
    }
    // Watches no longer wanted are removed from the kernel and from both maps.
    for (auto it = m_watchByPath.begin(); it != m_watchByPath.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        inotify_rm_watch(m_inotify, it.value());
        m_pathByWatch.remove(it.value());
        it = m_watchByPath.erase(it);
    }
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        // Adding again refreshes a watch whose folder was replaced by another of the same name.
        const int watch = inotify_add_watch(m_inotify, QFile::encodeName(it.key()).constData(), it.value());
        // A folder that cannot be watched is skipped; the next layout change tries it again.
        if (watch < 0)
            continue;
        if (const auto old = m_watchByPath.constFind(it.key()); old != m_watchByPath.constEnd() && *old != watch) {
            inotify_rm_watch(m_inotify, *old);
            m_pathByWatch.remove(*old);
        }
        m_watchByPath.insert(it.key(), watch);
        m_pathByWatch.insert(watch, it.key());
    }
}

void ContactStore::takeEvents()
{
    bool changed = false;
    bool layoutChanged = false;
    // Reads every queued event. A queue overflow could hide any change, so it counts as both
    // kinds. Root events mean an account came or went. Events of a watch outside the root can only
    // come from the parent of a missing root and matter for the layout alone. Anything else is a
    // change inside an account.
    readInotifyEvents(m_inotify, [&](const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            changed = layoutChanged = true;
            return;
        }
        const QString path = m_pathByWatch.value(event.wd);
        // Events of a watch already removed have no path and are skipped.
        if (path.isEmpty())
            return;
        if (path == m_rootPath) {
            changed = true;
            layoutChanged = true; // an account came or went
        } else if (!path.startsWith(m_rootPath + u'/')) {
            layoutChanged = true; // beside a missing root: only its creation matters
        } else {
            changed = true;
        }
        // A watch the kernel dropped, or a folder removed or moved, calls for the watches to be
        // set again.
        if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))
            layoutChanged = true;
    });
    if (layoutChanged) {
        // Example: the root is created. Its parent's event changes the layout, and updateWatches
        // now watches the root. Since the root was not watched before, the store announces a
        // change.
        const bool rootWatched = m_watchByPath.contains(m_rootPath);
        updateWatches();
        if (!rootWatched && m_watchByPath.contains(m_rootPath))
            changed = true;
    }
    if (changed)
        noteChange();
}

void ContactStore::setChangeMergeInterval(int milliseconds)
{
    if (m_notifyTimer)
        m_notifyTimer->setInterval(milliseconds);
}

// Drains events waiting on the descriptor first, so a change already on disk starts the timer. A
// pending timer is then stopped and changed is emitted at once. Answers whether a signal went out.
bool ContactStore::announcePendingChange()
{
    if (!m_notifyTimer)
        return false;
    if (m_inotify >= 0)
        takeEvents();
    if (!m_notifyTimer->isActive())
        return false;
    m_notifyTimer->stop();
    emit changed();
    return true;
}

void ContactStore::noteChange()
{
    if (!m_notifyTimer)
        return;
    // With AutoConnection, the lambda runs at once on the store's own thread and is queued to that
    // thread from any other. A write made on another thread therefore starts the timer where it
    // lives.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_notifyTimer->isActive())
                m_notifyTimer->start();
        },
        Qt::AutoConnection);
}

QList<PlatformContainer> ContactStore::containers(QString* error) const
{
    QList<PlatformContainer> result;
    // A missing root is no error and gives an empty list. Other failures set error from errno.
    DIR* dir = opendir(QFile::encodeName(m_rootPath).constData());
    if (!dir) {
        const int code = errno;
        if (code != ENOENT && error)
            *error = systemError(code);
        return result;
    }
    QList<QByteArray> names;
    const int root = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        // Names starting with a dot are skipped. fstatat follows links, so a link to a folder
        // counts as an account.
        if (entry->d_name[0] == '.')
            continue;
        struct stat info;
        if (fstatat(root, entry->d_name, &info, 0) != 0 || !S_ISDIR(info.st_mode))
            continue;
        names.append(QByteArray(entry->d_name));
    }
    closedir(dir);
    // Sorted as bytes, so the order does not depend on the locale.
    std::sort(names.begin(), names.end());
    for (const QByteArray& name : names) {
        PlatformContainer container;
        container.identifier = QFile::decodeName(name);
        const QString folder = m_rootPath + u'/' + container.identifier;
        QString displayName = readSmallTextFile(folder + QStringLiteral("/displayname"));
        // Trailing line ends of displayname are cut; other white space stays.
        while (displayName.endsWith(u'\n') || displayName.endsWith(u'\r'))
            displayName.chop(1);
        container.name = displayName;
        container.type = containerType(readSmallTextFile(folder + QStringLiteral("/type")));
        result.append(container);
    }
    return result;
}

std::optional<QList<ContactCardCache::File>> ContactStore::readAccount(const QString& containerIdentifier,
                                                                     QString* error) const
{
    // Files with unreadable cards are still returned, and their messages are gathered into error.
    auto files = accountFiles(m_cache, m_rootPath, containerIdentifier, error);
    if (!files)
        return std::nullopt;
    QStringList skipped;
    for (const ContactCardCache::File& file : std::as_const(*files))
        skipped += file.content->errors;
    // Counts one per message: two messages give "2 cards could not be read: a.vcf: …; b.vcf: …".
    if (!skipped.isEmpty() && error) {
        *error = (skipped.size() == 1 ? QStringLiteral("1 card could not be read: ")
                                      : QStringLiteral("%1 cards could not be read: ").arg(skipped.size()))
                 + skipped.join(QStringLiteral("; "));
    }
    return files;
}

bool ContactStore::enumerateContacts(const QString& containerIdentifier,
                                     const std::function<void(const PlatformContact&)>& visit, QString* error) const
{
    QString readError;
    // Every readable contact is visited even when some cards failed, but the answer is then false
    // with error set. A missing account answers false without any visits.
    const auto files = readAccount(containerIdentifier, &readError);
    if (error && !readError.isEmpty())
        *error = readError;
    if (!files)
        return false;
    for (const ContactCardCache::File& file : *files) {
        for (const PlatformContact& contact : file.content->contacts)
            visit(contact);
    }
    return readError.isEmpty();
}

namespace {

// Prefix of the identifiers made for category groups: account "work" and category "Friends" give
// "category:work/Friends".
const QString categoryPrefix = QStringLiteral("category:");

// The groups the category names of an account's contact cards make, in the order first met.
QList<PlatformGroup> categoryGroups(const QList<const ContactCardReader::FileContent*>& files,
                                    const QString& containerIdentifier)
{
    // byName maps a category name to its index in groups. Names are compared exactly, so "friends"
    // and "Friends" make two groups. A contact is a member once, even when several cards with its
    // identifier name the category.
    QList<PlatformGroup> groups;
    QHash<QString, qsizetype> byName;
    for (const ContactCardReader::FileContent* content : files) {
        for (const auto& [contact, names] : content->categories) {
            for (const QString& name : names) {
                auto found = byName.constFind(name);
                if (found == byName.cend()) {
                    found = byName.insert(name, groups.size());
                    groups.append({ContactStore::categoryGroupIdentifier(containerIdentifier, name), name,
                                   containerIdentifier, {}});
                }
                QStringList& members = groups[*found].memberIdentifiers;
                if (!members.contains(contact))
                    members.append(contact);
            }
        }
    }
    return groups;
}

} // namespace

QString ContactStore::categoryGroupIdentifier(const QString& containerIdentifier, const QString& name)
{
    return categoryPrefix + containerIdentifier + u'/' + name;
}

bool ContactStore::isCategoryGroup(const QString& groupIdentifier)
{
    // Decided by the prefix alone; changeCategory parses the account and name that follow it.
    return groupIdentifier.startsWith(categoryPrefix);
}

QList<PlatformGroup> ContactStore::groups(const QString& containerIdentifier, QString* error) const
{
    // Card groups come first in file order, then the category groups. A failure to list the
    // account gives an empty list with error set.
    QList<PlatformGroup> result;
    const auto files = accountFiles(m_cache, m_rootPath, containerIdentifier, error);
    if (!files)
        return result;
    QList<const ContactCardReader::FileContent*> contents;
    for (const ContactCardCache::File& file : *files) {
        result += file.content->groups;
        contents.append(file.content.get());
    }
    return result + categoryGroups(contents, containerIdentifier);
}

ContactStore::Scan ContactStore::scan(QString* error) const
{
    Scan scan;
    QString listError;
    scan.containers = containers(&listError);
    if (!listError.isEmpty() && error)
        *error = listError;
    // A failing account's error is dropped; only the root listing's error reaches the caller.
    for (const PlatformContainer& container : scan.containers) {
        QString folderError;
        // An account that cannot be read has nothing to offer; the others still do.
        if (const auto files =
                listFolder(m_rootPath + u'/' + container.identifier, container.identifier, m_cache, &folderError))
            scan.files += *files;
    }
    return scan;
}

namespace {

// Every person of a scan with their cards, account by account: linked cards (the same UID in several
// accounts) are one person, seen as PlatformContact::unified shows them.
class People {
public:
    // add keeps pointers into the scan's contents, so a People must not outlive the Scan it was
    // filled from. m_order keeps identifiers in order of first appearance.
    void add(const PlatformContact& card)
    {
        auto found = m_cards.find(card.identifier);
        if (found == m_cards.end()) {
            m_order.append(card.identifier);
            found = m_cards.insert(card.identifier, {});
        }
        found->append(&card);
    }

    const QStringList& identifiers() const { return m_order; }
    bool contains(const QString& identifier) const { return m_cards.contains(identifier); }

    // The first card added is the base, and the rest go to PlatformContact::unified in the order
    // they were added, account by account.
    PlatformContact person(const QString& identifier) const
    {
        const QList<const PlatformContact*> cards = m_cards.value(identifier);
        if (cards.isEmpty())
            return {};
        return PlatformContact::unified(*cards.first(), cards.mid(1));
    }

private:
    QStringList m_order;
    QHash<QString, QList<const PlatformContact*>> m_cards;
};

} // namespace

std::optional<PlatformContact> ContactStore::contact(const QString& identifier, QString* error) const
{
    QString scanError;
    const Scan all = scan(&scanError);
    People people;
    // Only cards with the wanted identifier are added, so linked cards in several accounts become
    // one person.
    for (const CardFile& file : all.files) {
        for (const PlatformContact& contact : file.content->contacts) {
            if (contact.identifier == identifier)
                people.add(contact);
        }
    }
    if (people.contains(identifier))
        return people.person(identifier);
    // When a scan error occurred, it is answered instead of the plain not-found message.
    if (error)
        *error = scanError.isEmpty() ? QStringLiteral("The contact couldn't be found.") : scanError;
    return std::nullopt;
}

QList<PlatformContact> ContactStore::contactsMatchingName(const QString& query, QString* error) const
{
    QList<PlatformContact> result;
    QStringList wanted;
    appendWords(query, wanted);
    // A query of only white space matches nobody and does not scan.
    if (wanted.isEmpty())
        return result;
    const Scan all = scan(error);
    People people;
    for (const CardFile& file : all.files) {
        for (const PlatformContact& contact : file.content->contacts)
            people.add(contact);
    }
    for (const QString& identifier : people.identifiers()) {
        // A name or nickname only a linked card carries counts too.
        const PlatformContact contact = people.person(identifier);
        QStringList words;
        for (const QString* name : {&contact.givenName, &contact.middleName, &contact.familyName,
                                    &contact.nickname, &contact.organizationName})
            appendWords(*name, words);
        // Every query word must begin some word of the names: "jo sm" matches John Smith, while
        // "ohn" matches nothing.
        const bool matches = std::all_of(wanted.begin(), wanted.end(), [&words](const QString& part) {
            return std::any_of(words.begin(), words.end(),
                               [&part](const QString& word) { return word.startsWith(part); });
        });
        if (matches)
            result.append(contact);
    }
    return result;
}

std::optional<QList<PlatformContact>> ContactStore::contactsInGroup(const QString& groupIdentifier,
                                                                    QString* error) const
{
    QString scanError;
    const Scan all = scan(&scanError);
    // group points into content the scan holds, which lives as long as all.
    const PlatformGroup* group = nullptr;
    People people;
    QHash<QString, QList<const ContactCardReader::FileContent*>> byAccount;
    for (const CardFile& file : all.files) {
        // Card groups of all accounts are searched first, and the first file holding the
        // identifier wins.
        for (const PlatformGroup& each : file.content->groups) {
            if (!group && each.identifier == groupIdentifier)
                group = &each;
        }
        for (const PlatformContact& contact : file.content->contacts)
            people.add(contact);
        byAccount[file.containerIdentifier].append(file.content.get());
    }
    QList<PlatformGroup> categories;
    // Category groups are built only for a category identifier, one account at a time. categories
    // is replaced each round, and the loop stops as soon as group points into it, so the pointer
    // stays valid.
    if (!group && isCategoryGroup(groupIdentifier)) {
        for (auto it = byAccount.cbegin(); it != byAccount.cend() && !group; ++it) {
            categories = categoryGroups(it.value(), it.key());
            for (const PlatformGroup& each : std::as_const(categories)) {
                if (each.identifier == groupIdentifier) {
                    group = &each;
                    break;
                }
            }
        }
    }
    if (!group) {
        if (error)
            *error = scanError.isEmpty() ? QStringLiteral("The group couldn't be found.") : scanError;
        return std::nullopt;
    }
    QList<PlatformContact> members;
    // Members come in the group's order; identifiers that name no contact of the scan are left
    // out.
    for (const QString& member : group->memberIdentifiers) {
        if (people.contains(member))
            members.append(people.person(member));
    }
    return members;
}

std::optional<QString> ContactStore::setBirthday(const QString& contactIdentifier,
                                                 const std::optional<DateComponents>& birthday)
{
    if (birthday) {
        // A birthday needs a month and a day in range, and any year given must be 1 to 9999. For
        // 2027-02-29 the answer is "only 28 days in 2027"; a yearless 02-30 gets "only 29 days".
        if (!birthday->month || !birthday->day || *birthday->month < 1 || *birthday->month > 12
            || *birthday->day < 1 || *birthday->day > 31)
            return QStringLiteral("A birthday needs a month and a day.");
        if (birthday->year && (*birthday->year < 1 || *birthday->year > 9999))
            return QStringLiteral("The birthday's year is out of range.");
        // Written, a day the month never has (2027-02-29) would read back as no birthday at all.
        if (*birthday->day > ContactCardReader::daysInMonth(*birthday))
            return birthday->year ? QStringLiteral("The birthday's month has only %1 days in %2.")
                                        .arg(ContactCardReader::daysInMonth(*birthday))
                                        .arg(*birthday->year)
                                  : QStringLiteral("The birthday's month has only %1 days.")
                                        .arg(ContactCardReader::daysInMonth(*birthday));
    }
    return rewriteCard(CardKind::contact, contactIdentifier, [&](VCard& card) {
        const QList<qsizetype> existing = card.indexesOf(u"BDAY");
        // No birthday removes every BDAY line, last first so earlier indexes stay valid. When
        // there is nothing to remove, the file stays unwritten.
        if (!birthday) {
            for (auto it = existing.crbegin(); it != existing.crend(); ++it)
                card.remove(*it);
            return !existing.isEmpty();
        }
        if (existing.isEmpty()) {
            card.append(birthdayProperty(QString(), *birthday, card));
            return true;
        }
        // One birthday per card: the first line takes the new date, any further ones go.
        for (qsizetype i = existing.size() - 1; i >= 1; --i)
            card.remove(existing.at(i));
        // The first line's item group is kept, so labels grouped with it still apply.
        const QString group = card.properties().at(existing.front()).group();
        card.replace(existing.front(), birthdayProperty(group, *birthday, card));
        return true;
    });
}

std::optional<QString> ContactStore::addMember(const QString& contactIdentifier, const QString& groupIdentifier,
                                               QString* memberIdentifier)
{
    if (memberIdentifier)
        *memberIdentifier = contactIdentifier;
    // Category groups are changed through the contact's CATEGORIES, and the member identifier is
    // then the contact's own.
    if (isCategoryGroup(groupIdentifier))
        return changeCategory(contactIdentifier, groupIdentifier, true);
    // Other programs resolve a member by the UID it names: a made-up name of ours would dangle there.
    QString member = contactIdentifier;
    // giveUID runs first and writes the contact's file. member then holds the new UID, or the
    // contact identifier when the card already had one.
    if (const std::optional<QString> error = giveUID(contactIdentifier, &member))
        return error;
    if (memberIdentifier)
        *memberIdentifier = member;
    // The group card changes only after the member's file is written, and the rewrite also
    // requires member to name a contact of the scan.
    const auto change = [&](VCard& card) {
        // A line naming the card by our made-up name (written before the card had a UID) goes.
        bool dropped = false;
        // Runs only when a UID was just given, removing lines that still name the old file-based
        // identifier. Going from the end keeps earlier indexes valid.
        for (qsizetype i = card.properties().size() - 1; member != contactIdentifier && i >= 0; --i) {
            const VCardProperty& property = card.properties().at(i);
            if (isMemberLine(property) && ContactCardReader::memberIdentifier(property.text()) == contactIdentifier) {
                card.remove(i);
                dropped = true;
            }
        }
        qsizetype lastMember = -1;
        for (qsizetype i = 0; i < card.properties().size(); ++i) {
            const VCardProperty& property = card.properties().at(i);
            if (!isMemberLine(property))
                continue;
            // Already a member: the card counts as changed only if an old line was dropped.
            if (ContactCardReader::memberIdentifier(property.text()) == member)
                return dropped;
            lastMember = i;
        }
        // The group's own form: Apple's server form when the card uses it, MEMBER otherwise.
        const bool serverForm = !card.first(u"KIND") && card.first(u"X-ADDRESSBOOKSERVER-KIND");
        const QString name = serverForm ? QStringLiteral("X-ADDRESSBOOKSERVER-MEMBER") : QStringLiteral("MEMBER");
        // The new line follows the last member line and takes its item group, so the members stay
        // together.
        const QString group = lastMember >= 0 ? card.properties().at(lastMember).group() : QString();
        // The value always carries urn:uuid:, which the reader strips back to member.
        card.insert(lastMember >= 0 ? lastMember + 1 : -1,
                    VCardProperty(group, name, {}, QStringLiteral("urn:uuid:") + member));
        return true;
    };
    return rewriteCard(CardKind::group, groupIdentifier, change, member);
}

// A card without a UID gets one line, UID, before END:VCARD; the rest of the file stays as it was. Answers
// the identifier the person has afterwards (unchanged when the card had a UID).
std::optional<QString> ContactStore::giveUID(const QString& contactIdentifier, QString* identifier)
{
    // The UUID is made once, so every copy of the card (the same identifier in several files) gets
    // the same UID and stays one person.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool given = false;
    const auto error = rewriteCard(CardKind::contact, contactIdentifier, [&](VCard& card) {
        if (const VCardProperty* uid = card.first(u"UID"); uid && !uid->text().trimmed().isEmpty())
            return false;
        const bool v4 = card.dialect() == VCardProperty::Dialect::v4_0;
        // vCard 4.0 gets the URI form and 3.0 the bare UUID; both read back as the bare UUID.
        card.append(VCardProperty({}, QStringLiteral("UID"), {}, v4 ? QStringLiteral("urn:uuid:") + uuid : uuid));
        given = true;
        return true;
    });
    if (error)
        return error;
    // identifier must point somewhere when a UID is given. It is left alone when every matching
    // card already had one.
    if (given)
        *identifier = uuid;
    return std::nullopt;
}

// The category group's name added to, or taken out of, the CATEGORIES of the person's card in its account.
std::optional<QString> ContactStore::changeCategory(const QString& contactIdentifier, const QString& groupIdentifier,
                                                    bool add)
{
    // For "category:work/Friends", container is "work" and name is "Friends". The name may itself
    // hold slashes, since only the first one splits. An empty account part is refused.
    const QString rest = groupIdentifier.mid(categoryPrefix.size());
    const qsizetype slash = rest.indexOf(u'/');
    if (slash <= 0)
        return QStringLiteral("The group couldn't be found.");
    const QString container = rest.left(slash);
    const QString name = rest.mid(slash + 1);
    const auto change = [&](VCard& card) {
        const QList<qsizetype> lines = card.indexesOf(u"CATEGORIES");
        bool changed = false;
        bool present = false;
        // Lines are walked from the last, so removing one keeps earlier indexes valid. Names are
        // compared trimmed and exactly. When adding, the walk only notes whether the name is
        // present.
        for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
            const VCardProperty& property = card.properties().at(*it);
            QStringList values = property.listValues();
            const qsizetype before = values.size();
            values.removeIf([&name](const QString& value) { return value.trimmed() == name; });
            present = present || values.size() != before;
            if (add || values.size() == before)
                continue;
            changed = true;
            // A line left with no values is removed. Other lines are rewritten with the remaining
            // values escaped and joined by commas, keeping group and parameters.
            if (values.isEmpty()) {
                card.remove(*it);
                continue;
            }
            QStringList escaped;
            for (const QString& value : std::as_const(values))
                escaped.append(VCardProperty::escaped(value));
            card.replace(*it, VCardProperty(property.group(), property.name(), property.parameters(),
                                            escaped.join(u',')));
        }
        // Removing, or adding a name already present, ends here. An added name goes on a new line
        // when the card has none, else onto the first line's raw value.
        if (!add || present)
            return changed;
        if (lines.isEmpty()) {
            card.append(VCardProperty({}, QStringLiteral("CATEGORIES"), {}, VCardProperty::escaped(name)));
            return true;
        }
        const VCardProperty& first = card.properties().at(lines.first());
        card.replace(lines.first(), VCardProperty(first.group(), first.name(), first.parameters(),
                                                  first.rawValue() + u',' + VCardProperty::escaped(name)));
        return true;
    };
    // Only the contact's card in the category's account is changed, since a category group belongs
    // to one account.
    return rewriteCard(CardKind::contact, contactIdentifier, change, std::nullopt, container);
}

std::optional<QString> ContactStore::removeMember(const QString& contactIdentifier, const QString& groupIdentifier)
{
    if (isCategoryGroup(groupIdentifier))
        return changeCategory(contactIdentifier, groupIdentifier, false);
    return rewriteCard(CardKind::group, groupIdentifier, [&](VCard& card) {
        bool removed = false;
        // Every line naming the contact is removed, last first. The identifier must equal the
        // line's value with urn:uuid: removed.
        for (qsizetype i = card.properties().size() - 1; i >= 0; --i) {
            const VCardProperty& property = card.properties().at(i);
            if (isMemberLine(property) && ContactCardReader::memberIdentifier(property.text()) == contactIdentifier) {
                card.remove(i);
                removed = true;
            }
        }
        return removed;
    });
}

std::optional<QString> ContactStore::rewriteCard(CardKind kind, const QString& cardIdentifier,
                                                 const std::function<bool(VCard& card)>& change,
                                                 const std::optional<QString>& requiredContact,
                                                 const QString& onlyContainer)
{
    const bool group = kind == CardKind::group;
    // The lock is held across the scan and the writes, so another writer cannot read a file
    // between this read and its rewrite.
    QMutexLocker lock(&writeMutex());
    QString scanError;
    const Scan all = scan(&scanError);
    QList<const CardFile*> targets;
    bool contactExists = !requiredContact;
    // Every in-scope file holding the card is a target, so copies of the card in several files all
    // change. The required contact is looked for in every account, in scope or not.
    for (const CardFile& file : all.files) {
        const bool inScope = onlyContainer.isEmpty() || file.containerIdentifier == onlyContainer;
        if (inScope
            && (group ? containsGroup(*file.content, cardIdentifier) : containsContact(*file.content, cardIdentifier)))
            targets.append(&file);
        contactExists = contactExists || containsContact(*file.content, *requiredContact);
    }
    // When nothing was found and a scan error occurred, that error is answered instead.
    if (targets.isEmpty()) {
        if (!scanError.isEmpty())
            return scanError;
        return group ? QStringLiteral("The group couldn't be found.") : QStringLiteral("The contact couldn't be found.");
    }
    if (!contactExists)
        return scanError.isEmpty() ? QStringLiteral("The contact couldn't be found.") : scanError;

    bool changed = false;
    std::optional<QString> failure;
    for (const CardFile* target : targets) {
        // Every file is tried; the first failure is the answer.
        auto error = rewriteCards(*target, [&](VCard& card, const QString& identifier) {
            // A card changes only when its identifier matches and it is of the wanted kind, so a
            // group and a contact that share an identifier stay apart.
            return identifier == cardIdentifier && ContactCardReader::isGroup(card) == group && change(card);
        }, &changed);
        if (error && !failure)
            failure = error;
    }
    // One announcement covers every file changed.
    if (changed)
        noteChange();
    return failure;
}

std::optional<QString> ContactStore::addGroup(const QString& name, const QString& containerIdentifier,
                                              QString* groupIdentifier)
{
    QMutexLocker lock(&writeMutex());
    QString listError;
    // Only an account that the listing shows may get a group, which rules out hidden names and
    // missing folders.
    const QList<PlatformContainer> all = containers(&listError);
    const bool known = std::any_of(all.begin(), all.end(), [&containerIdentifier](const PlatformContainer& container) {
        return container.identifier == containerIdentifier;
    });
    if (!known)
        return listError.isEmpty() ? QStringLiteral("The account couldn't be found.") : listError;

    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A new vCard 4.0 group card: UID in URI form, KIND group, and the escaped name as FN. The
    // file is named after the UUID and created owner-only.
    VCard card = VCard::create(VCardProperty::Dialect::v4_0);
    card.append(VCardProperty({}, QStringLiteral("UID"), {}, QStringLiteral("urn:uuid:") + uuid));
    card.append(VCardProperty({}, QStringLiteral("KIND"), {}, QStringLiteral("group")));
    card.append(VCardProperty({}, QStringLiteral("FN"), {}, VCardProperty::escaped(name)));
    const QString path = m_rootPath + u'/' + containerIdentifier + u'/' + uuid + QStringLiteral(".vcf");
    QString error;
    if (!writeCardFile(path, card.serialize(), true, &error))
        return QStringLiteral("The group couldn't be saved: %1").arg(error);
    // The identifier given back is the bare UUID, the same one the reader makes from this UID.
    if (groupIdentifier)
        *groupIdentifier = uuid;
    noteChange();
    return std::nullopt;
}
