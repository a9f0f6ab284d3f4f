#include "family/FamilyShare.h"

#include "model/PhoneNumber.h"
#include "platform/ContinueIn.h"
#include "platform/UserDefaults.h"
#include "store/AppStore.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>
#include <QtDebug>

#include <atomic>
#include <memory>

namespace {

using Database = RecordServer::Database;
using Code = RecordError::Code;

const QString kZone = QStringLiteral("Family");
const QString kRoot = QStringLiteral("family-list");
const QString kRootType = QStringLiteral("FamilyList");
const QString kEntryType = QStringLiteral("FamilyBirthday");
constexpr int kQueryLimit = RecordServer::maxRecordsPerType;

// The own list lives in the private database, where an empty owner stands for the current user.
const RecordZoneId kOwnZone{kZone, {}};

struct ZoneRead {
    QList<FamilyEntry> entries;
    RecordError error;
};

// One query per zone; records that do not parse are left out. A query reads at most 500 records, oldest
// first, so a relative who writes hundreds could push out the ones the user turned a text on for: those
// (wanted, by record name) are fetched by name when the query did not bring them.
ZoneRead readZone(RecordServer& server, Database database, const RecordZoneId& zone, bool listOwner,
                  const QSet<QString>& wanted)
{
    QList<ServerRecord> records;
    ZoneRead read;
    read.error = server.query(database, zone, kEntryType, kQueryLimit, &records);
    if (read.error)
        return read;
    QSet<QString> missing = wanted;
    for (const ServerRecord& record : std::as_const(records))
        missing.remove(record.name);
    for (const QString& name : std::as_const(missing)) {
        ServerRecord record;
        if (server.fetchRecord(database, zone, name, &record).ok() && record.type == kEntryType)
            records.append(record);
    }
    for (const ServerRecord& record : std::as_const(records)) {
        if (const std::optional<FamilyEntry> entry = FamilyEntry::fromRecord(record, listOwner))
            read.entries.append(*entry);
    }
    return read;
}

// The record an entry's identifier names: identifiers made unique across lists carry "@owner" or "#n".
QString recordNameOf(const QString& entryID)
{
    return entryID.section(u'#', 0, 0).section(u'@', 0, 0);
}

RecordError unreachable(const RecordServer& server)
{
    return {Code::networkUnavailable, server.folder()};
}

// Gives every entry an identifier no earlier entry has: the store lists people and keeps their settings
// under "family:" and this identifier. The own list comes first and keeps its record names.
// Returns the record names, where removals go.
QStringList makeIdentifiersUnique(QList<FamilyEntry>& entries, const QList<std::optional<RecordZoneId>>& zones)
{
    QStringList records;
    QSet<QString> used;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        FamilyEntry& entry = entries[i];
        records.append(entry.id);
        if (used.contains(entry.id) && i < zones.size() && zones.at(i))
            entry.id = entry.id + u'@' + zones.at(i)->owner;
        const QString base = entry.id;
        for (int n = 2; used.contains(entry.id); ++n)
            entry.id = base + u'#' + QString::number(n);
        used.insert(entry.id);
    }
    return records;
}

} // namespace

// What a refresh read on the thread pool, applied on the GUI thread.
struct FamilyShare::Loaded {
    bool signedOut = false;
    Source source;
    std::optional<ServerRecord> root;
    // The own share: kept when the zone has none, replaced when read, dropped when it can't be read.
    enum class ShareRead { keep, found, failed } shareRead = ShareRead::keep;
    RecordShare share;
    QList<RecordZoneId> joinedZones;
    QList<FamilyEntry> entries;
    QList<std::optional<RecordZoneId>> entryZones;
    QStringList entryRecords;
    RecordError failure; // the load failure; entries above are then not used
};

struct FamilyShare::Created {
    Source source;
    ServerRecord root;
    RecordShare share;
    RecordError error;
};

QThreadPool& FamilyShare::pool()
{
    // Never destroyed: a thread stuck on a hung mount must not hold up the program's exit.
    static QThreadPool* const records = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(4);
        return created;
    }();
    return *records;
}

template <class T>
QFuture<T> FamilyShare::call(std::function<T(RecordServer&)> job, RecordServer server, T timedOut)
{
    return call<T>(std::move(job), std::move(server), [timedOut](bool) { return timedOut; });
}

template <class T>
QFuture<T> FamilyShare::call(std::function<T(RecordServer&)> job, RecordServer server,
                             std::function<T(bool started)> timedOut, std::function<void(const T&)> late)
{
    // Whichever comes first, the answer or the bound, settles the future; the other is dropped, except that
    // an answer after the bound still reaches late (on this thread, while this object lives). A call the
    // bound gave up on before it started is never made.
    enum State { waiting, started, abandoned };
    struct Call {
        QPromise<T> promise;
        std::atomic_int state = waiting;
        std::atomic_bool settled = false;
        bool settle(T value)
        {
            if (settled.exchange(true))
                return false;
            promise.addResult(std::move(value));
            promise.finish();
            return true;
        }
    };
    auto shared = std::make_shared<Call>();
    shared->promise.start();
    QFuture<T> future = shared->promise.future();
    const QPointer<FamilyShare> self(this);
    pool().start([shared, job = std::move(job), server, before = m_beforeEachCall, late, self]() mutable {
        int expected = waiting;
        if (!shared->state.compare_exchange_strong(expected, started))
            return;
        if (before)
            before();
        T value = job(server);
        if (shared->settle(value) || !late)
            return;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, late, value] {
            if (self)
                late(value);
        }, Qt::QueuedConnection);
    });
    QTimer::singleShot(m_callBoundMs, this, [shared, timedOut]() mutable {
        int expected = waiting;
        const bool neverStarted = shared->state.compare_exchange_strong(expected, abandoned);
        if (shared->settle(timedOut(!neverStarted)))
            qWarning("FamilyShare: the shared folder did not answer in time");
    });
    return future;
}

FamilyShare::FamilyShare(std::function<RecordServer()> server, AppStore* store, QObject* parent)
    : QObject(parent), m_server(std::move(server)), m_store(store)
{
}

FamilyShare::FamilyShare(QObject* parent) : QObject(parent) {}

FamilyShare& FamilyShare::shared()
{
    static FamilyShare* share = [] {
        auto* family = new FamilyShare([] { return RecordServer::standard(); }, nullptr);
        family->m_storeLookup = [] { return &AppStore::shared(); };
        return family;
    }();
    return *share;
}

QString FamilyShare::signInText()
{
    return tr("Sign in under Settings ▸ Family list to use the family list on this computer.");
}

QString FamilyShare::loadFailureText(const RecordError& error)
{
    return tr("Couldn't load the family list: ") + error.description();
}

QString FamilyShare::joinFailureText(const RecordError& error)
{
    return tr("Couldn't join the family list: ") + error.description();
}

QString FamilyShare::addFailureText(const RecordError& error)
{
    return tr("Couldn't add the birthday: ") + error.description();
}

QString FamilyShare::removeFailureText(const RecordError& error)
{
    return tr("Couldn't remove the birthday: ") + error.description();
}

QString FamilyShare::damagedShareText()
{
    return tr("The family list's invitation can't be read in the shared folder (its file is damaged or still "
              "syncing). Everyone who joined keeps the list; “Invite family” repairs it with a new link.");
}

QString FamilyShare::unansweredAddText()
{
    return tr("The shared folder hasn't answered yet: the birthday may still be added. Quellory shows what happened "
              "once it answers, and adding it again won't add it twice.");
}

QString FamilyShare::unansweredRemoveText()
{
    return tr("The shared folder hasn't answered yet: the birthday may still be removed. Quellory shows what happened "
              "once it answers.");
}

QString FamilyShare::vanishedText()
{
    return tr("Couldn't add the birthday: it was saved but isn't on the list in the shared folder. Check that the "
              "folder can be reached, then add it again.");
}

QString FamilyShare::defaultTitle()
{
    return tr("Family Birthdays");
}

template <class Change>
void FamilyShare::update(Change change)
{
    const State before = m_state;
    change(m_state);
    if (m_state != before)
        emit changed();
}

AppStore* FamilyShare::store() const
{
    if (m_store)
        return m_store;
    return m_storeLookup ? m_storeLookup() : nullptr;
}

void FamilyShare::setEntries(const QList<FamilyEntry>& entries)
{
    m_entryZones = QList<std::optional<RecordZoneId>>(entries.size());
    m_entryRecords.clear();
    for (const FamilyEntry& entry : entries)
        m_entryRecords.append(entry.id);
    update([&](State& state) { state.entries = entries; });
}

void FamilyShare::rebuildStore()
{
    if (AppStore* appStore = store()) {
        appStore->rebuildContacts();
        // Before anything is sent: a number or name a relative changed turns its text off.
        m_seenPeople = FamilyTextConsent(m_defaults ? *m_defaults : UserDefaults::standard()).review(*appStore, m_seenPeople);
        appStore->scheduleChanged();
    }
}

QFuture<void> FamilyShare::refresh()
{
    return refreshWith({});
}

QSet<QString> FamilyShare::textedRecords() const
{
    QSet<QString> names;
    if (const AppStore* appStore = store()) {
        const QMap<QString, ContactOverride>& overrides = appStore->overrides();
        for (auto it = overrides.constBegin(); it != overrides.constEnd(); ++it) {
            if (it.key().startsWith(QLatin1String("family:")) && it->enabled.value_or(false))
                names.insert(recordNameOf(it.key().mid(7)));
        }
    }
    return names;
}

QFuture<void> FamilyShare::refreshWith(QSet<QString> wanted)
{
    if (!m_server) {
        update([](State& state) { state.status = signInText(); });
        return QtFuture::makeReadyFuture();
    }
    wanted.unite(textedRecords());
    std::function<Loaded(RecordServer&)> read = [wanted](RecordServer& server) {
        Loaded loaded;
        RecordAccount me;
        if (server.account(&me)) {
            loaded.signedOut = true;
            return loaded;
        }
        loaded.source = {server.folder(), me.identifier};

        ServerRecord root;
        const RecordError rootError = server.fetchRecord(Database::privateDatabase, kOwnZone, kRoot, &root);
        if (rootError.ok()) {
            loaded.root = root;
            RecordShare share;
            const RecordError shareError = server.fetchShare(Database::privateDatabase, kOwnZone, &share);
            if (shareError.ok()) {
                loaded.shareRead = Loaded::ShareRead::found;
                loaded.share = share;
            } else if (shareError.code != Code::unknownItem) {
                loaded.shareRead = Loaded::ShareRead::failed;
            }
            ZoneRead own = readZone(server, Database::privateDatabase, kOwnZone, true, wanted);
            if (own.error) {
                loaded.failure = own.error;
                return loaded;
            }
            loaded.entries = own.entries;
            loaded.entryZones.resize(own.entries.size());
        } else if (rootError.code != Code::unknownItem && rootError.code != Code::zoneNotFound) {
            // An unreachable folder or a damaged root is not "no list": the list's people must not drop out.
            loaded.failure = rootError;
            return loaded;
        }

        QList<RecordZoneId> zones;
        if (const RecordError error = server.fetchZones(Database::sharedDatabase, &zones)) {
            loaded.failure = error;
            return loaded;
        }
        for (const RecordZoneId& zone : std::as_const(zones)) {
            if (zone.name != kZone)
                continue;
            loaded.joinedZones.append(zone);
            ZoneRead joined = readZone(server, Database::sharedDatabase, zone, false, wanted);
            if (joined.error) {
                loaded.failure = joined.error;
                return loaded;
            }
            loaded.entries += joined.entries;
            for (qsizetype i = 0; i < joined.entries.size(); ++i)
                loaded.entryZones.append(zone);
        }
        loaded.entryRecords = makeIdentifiersUnique(loaded.entries, loaded.entryZones);
        return loaded;
    };
    const RecordServer server = m_server();
    Loaded timedOut;
    timedOut.failure = unreachable(server);
    if (m_source)
        timedOut.source = *m_source;
    return continueIn(this, call<Loaded>(read, server, timedOut), [this](const Loaded& loaded) { applyLoaded(loaded); });
}

void FamilyShare::applyLoaded(const Loaded& loaded)
{
    if (loaded.signedOut) {
        update([](State& state) { state.status = signInText(); });
        return;
    }
    follow(loaded.source);
    if (loaded.root)
        m_listRoot = loaded.root;
    if (!loaded.joinedZones.isEmpty())
        m_sharedZone = loaded.joinedZones.last();
    if (!loaded.failure) {
        m_entryZones = loaded.entryZones;
        m_entryRecords = loaded.entryRecords;
    }
    m_loadFailure = loaded.failure ? std::optional<RecordError>(loaded.failure) : std::nullopt;
    update([&](State& state) {
        if (loaded.root) {
            state.isOwner = true;
            state.hasList = true;
            if (loaded.shareRead == Loaded::ShareRead::found)
                state.share = loaded.share;
            else if (loaded.shareRead == Loaded::ShareRead::failed)
                state.share.reset();
        }
        if (!loaded.joinedZones.isEmpty())
            state.hasList = true;
        if (loaded.failure) {
            state.status = loadFailureText(loaded.failure);
        } else {
            state.entries = loaded.entries;
            // Members keep the list; the owner is told before an invitation would hand out a new link.
            if (loaded.root && loaded.shareRead == Loaded::ShareRead::failed)
                state.status = damagedShareText();
            else
                state.status.reset();
        }
    });
    rebuildStore();
}

void FamilyShare::follow(const std::optional<Source>& source)
{
    if (m_source == source)
        return;
    const bool readBefore = m_source.has_value();
    m_source = source;
    if (!readBefore)
        return;
    m_listRoot.reset();
    m_sharedZone.reset();
    m_entryZones.clear();
    m_entryRecords.clear();
    update([](State& state) {
        state.entries.clear();
        state.hasList = false;
        state.isOwner = false;
        state.share.reset();
    });
}

void FamilyShare::followServerFolder()
{
    if (m_server)
        followFolder(m_server());
}

bool FamilyShare::followFolder(const RecordServer& server)
{
    if (!m_source || m_source->folder == server.folder())
        return false;
    follow(std::nullopt);
    return true;
}

QFuture<FamilyShare::PreparedShare> FamilyShare::createList(const QString& title, const RecordServer& target)
{
    ServerRecord root = m_listRoot.value_or(ServerRecord{kRootType, kRoot, {}, {}, {}, {}});
    root.fields.insert(QStringLiteral("name"), title);
    std::function<Created(RecordServer&)> create = [root, title](RecordServer& server) {
        Created created;
        created.root = root;
        RecordAccount me;
        created.error = server.account(&me);
        if (created.error)
            return created;
        created.source = {server.folder(), me.identifier};
        created.error = server.saveZone(kZone);
        if (created.error)
            return created;
        // A list this computer has not read yet (the window was just opened, or the folder changed) is shared
        // as it stands rather than refused as changed on the server.
        ServerRecord existing;
        if (root.changeTag.isEmpty()
            && server.fetchRecord(Database::privateDatabase, kOwnZone, kRoot, &existing).ok()) {
            created.root = existing;
            created.root.fields.insert(QStringLiteral("name"), title);
        }
        created.error = server.saveShare(kZone, &created.root, title, RecordShare::Permission::readWrite,
                                         RecordServer::SavePolicy::ifServerRecordUnchanged, &created.share);
        return created;
    };
    Created timedOut;
    timedOut.error = unreachable(target);
    return continueIn(this, call<Created>(create, target, timedOut), [this](const Created& created) {
        if (created.error)
            return PreparedShare{std::nullopt, created.error};
        follow(created.source);
        m_listRoot = created.root;
        update([&](State& state) {
            state.share = created.share;
            state.isOwner = true;
            state.hasList = true;
        });
        return PreparedShare{created.share, {}};
    });
}

QFuture<FamilyShare::PreparedShare> FamilyShare::prepareShare(const QString& title)
{
    std::optional<RecordServer> server;
    if (m_server) {
        server = m_server();
        followFolder(*server);
    }
    if (m_state.share)
        return QtFuture::makeReadyFuture(PreparedShare{m_state.share, {}});
    if (!server)
        return QtFuture::makeReadyFuture(PreparedShare{std::nullopt, RecordError{Code::noAccount}});
    update([](State& state) { state.busy = true; });
    return continueIn(this, createList(title, *server), [this](const PreparedShare& prepared) {
        update([](State& state) { state.busy = false; });
        return prepared;
    });
}

QFuture<void> FamilyShare::accept(const QUrl& invitationLink)
{
    if (!m_server) {
        update([](State& state) { state.status = joinFailureText(RecordError{Code::noAccount}); });
        return QtFuture::makeReadyFuture();
    }
    std::function<RecordError(RecordServer&)> join = [invitationLink](RecordServer& server) {
        return server.acceptShare(invitationLink);
    };
    const RecordServer server = m_server();
    return continueIn(this, call<RecordError>(join, server, unreachable(server)),
                      [this](const RecordError& error) {
                          if (error) {
                              update([&](State& state) { state.status = joinFailureText(error); });
                              return QtFuture::makeReadyFuture();
                          }
                          return refresh();
                      })
        .unwrap();
}

QFuture<void> FamilyShare::add(const QString& name, const DateComponents& birthday, const QString& phone,
                               const QString& addedBy)
{
    if (!birthday.hasMonthAndDay())
        return QtFuture::makeReadyFuture();
    // Which list a birthday goes to is known only once the lists were read.
    if (m_server && (!m_source || followFolder(m_server())))
        return continueIn(this, refresh(), [=, this] { return addNow(name, birthday, phone, addedBy); }).unwrap();
    return addNow(name, birthday, phone, addedBy);
}

QFuture<void> FamilyShare::addNow(const QString& name, const DateComponents& birthday, const QString& phone,
                                  const QString& addedBy)
{
    const QString key = PhoneNumber::lastTen(phone);
    if (!key.isEmpty()) {
        for (const FamilyEntry& entry : std::as_const(m_state.entries)) {
            if (entry.phoneKey() == key)
                return QtFuture::makeReadyFuture();
        }
    }

    // A birthday whose earlier add went unanswered is saved under that add's record: whichever of the two
    // reaches the folder first makes the entry, and the other finds it there.
    const QString pending = key.isEmpty() ? name + u'|' + QString::number(*birthday.month) + u'|'
                                                + QString::number(*birthday.day)
                                          : key;
    const QString recordName = m_unanswered.value(pending, QUuid::createUuid().toString(QUuid::WithoutBraces));
    ServerRecord record{kEntryType, recordName, kRoot, {}, {}, {}};
    record.fields.insert(QStringLiteral("name"), name);
    record.fields.insert(QStringLiteral("month"), *birthday.month);
    record.fields.insert(QStringLiteral("day"), *birthday.day);
    if (birthday.year)
        record.fields.insert(QStringLiteral("year"), *birthday.year);
    record.fields.insert(QStringLiteral("phone"), phone);
    record.fields.insert(QStringLiteral("addedBy"), addedBy);

    const auto fail = [this](const RecordError& error) {
        update([&](State& state) {
            state.status = addFailureText(error);
            state.busy = false;
        });
        return QtFuture::makeReadyFuture();
    };
    // Saves the record where it goes, then reads the lists again and looks for it there.
    const auto save = [this, record, pending, fail](Database database, const RecordZoneId& zone) {
        std::function<Answer(RecordServer&)> write = [record, database, zone](RecordServer& server) {
            QList<ServerRecord> records{record};
            Answer answer{server.saveRecords(database, zone, &records, RecordServer::SavePolicy::ifServerRecordUnchanged)};
            // The same record saved by an earlier, unanswered add: it is there.
            ServerRecord there;
            if (answer.error.code == Code::serverRecordChanged
                && server.fetchRecord(database, zone, record.name, &there).ok() && there.fields == record.fields)
                answer.error = {};
            return answer;
        };
        const RecordServer server = m_server();
        const RecordError unreached = unreachable(server);
        const auto timedOut = [unreached](bool started) { return Answer{unreached, started}; };
        // The answer that came after the bound: what happened is shown then.
        const auto late = [this, pending, name = record.name](const Answer& answer) {
            if (m_unanswered.value(pending) != name)
                return; // a later add of the same birthday settled it
            m_unanswered.remove(pending);
            if (answer.error) {
                update([&](State& state) { state.status = addFailureText(answer.error); });
                return;
            }
            confirmAdded(name);
        };
        return continueIn(this, call<Answer>(write, server, timedOut, late),
                          [this, fail, pending, name = record.name](const Answer& answer) {
                              if (answer.unanswered) {
                                  m_unanswered.insert(pending, name);
                                  update([](State& state) {
                                      state.status = unansweredAddText();
                                      state.busy = false;
                                  });
                                  return QtFuture::makeReadyFuture();
                              }
                              m_unanswered.remove(pending);
                              if (answer.error)
                                  return fail(answer.error);
                              return continueIn(this, confirmAdded(name),
                                                [this] { update([](State& state) { state.busy = false; }); });
                          })
            .unwrap();
    };

    if (!m_server)
        return fail(RecordError{Code::noAccount});
    update([](State& state) { state.busy = true; });
    if (m_state.isOwner && m_listRoot)
        return save(Database::privateDatabase, kOwnZone);
    if (m_sharedZone)
        return save(Database::sharedDatabase, *m_sharedZone);
    // A list that can't be read now (an unmounted share, a damaged joined list) is not "no list": starting
    // one here would take every later birthday away from the family.
    if (m_loadFailure)
        return fail(*m_loadFailure);
    // The first birthday of a user without a list starts their own.
    return continueIn(this, createList(defaultTitle(), m_server()),
                      [this, fail, save](const PreparedShare& prepared) {
                          if (prepared.error)
                              return fail(prepared.error);
                          if (!m_listRoot) {
                              update([](State& state) { state.busy = false; });
                              return QtFuture::makeReadyFuture();
                          }
                          return save(Database::privateDatabase, kOwnZone);
                      })
        .unwrap();
}

// A save that succeeded is only an add once the list shows the record: a folder below the share that is
// covered or gone can swallow it. The record is looked for by name, past the query's 500.
QFuture<void> FamilyShare::confirmAdded(const QString& recordName)
{
    return continueIn(this, refreshWith({recordName}), [this, recordName] {
        if (!m_loadFailure && !m_entryRecords.contains(recordName))
            update([](State& state) { state.status = vanishedText(); });
    });
}

QFuture<void> FamilyShare::remove(const FamilyEntry& entry)
{
    if (!m_server)
        return QtFuture::makeReadyFuture();
    // An entry of a list read from another folder is not there to remove.
    if (followFolder(m_server()))
        return refresh();
    Database database = Database::privateDatabase;
    RecordZoneId zone = kOwnZone;
    if (!entry.listOwner) {
        // The zone this very entry was read from: with two joined lists, the last one is not always it.
        const qsizetype index = m_state.entries.indexOf(entry);
        if (index < 0 || index >= m_entryZones.size() || !m_entryZones.at(index))
            return QtFuture::makeReadyFuture();
        database = Database::sharedDatabase;
        zone = *m_entryZones.at(index);
    }
    const qsizetype index = m_state.entries.indexOf(entry);
    const QString record = index >= 0 && index < m_entryRecords.size() ? m_entryRecords.at(index) : entry.id;
    std::function<Answer(RecordServer&)> erase = [database, zone, id = record](RecordServer& server) {
        const RecordError error = server.deleteRecord(database, zone, id);
        // Gone already (another member removed it) is what was asked.
        return Answer{error.code == Code::unknownItem ? RecordError{} : error};
    };
    const RecordServer server = m_server();
    const RecordError unreached = unreachable(server);
    const auto timedOut = [unreached](bool started) { return Answer{unreached, started}; };
    const auto late = [this](const Answer& answer) {
        if (answer.error)
            update([&](State& state) { state.status = removeFailureText(answer.error); });
        else
            refresh();
    };
    return continueIn(this, call<Answer>(erase, server, timedOut, late), [this](const Answer& answer) {
               if (answer.unanswered) {
                   update([](State& state) { state.status = unansweredRemoveText(); });
                   return QtFuture::makeReadyFuture();
               }
               // The entry stays on the list; a refresh would only take the message away.
               if (answer.error) {
                   update([&](State& state) { state.status = removeFailureText(answer.error); });
                   return QtFuture::makeReadyFuture();
               }
               return refresh();
           })
        .unwrap();
}

std::optional<RawContact> FamilyShare::matchContact(const FamilyEntry& entry, const QList<RawContact>& contacts)
{
    const QString key = entry.phoneKey();
    if (key.size() < PhoneNumber::minimumKeyLength)
        return std::nullopt;
    for (const RawContact& contact : contacts) {
        for (const BirthdayContact::LabeledPhone& phone : contact.phones) {
            if (PhoneNumber::lastTen(phone.number) == key)
                return contact;
        }
    }
    return std::nullopt;
}

QList<BirthdayContact> FamilyShare::birthdayContacts(const QList<RawContact>& contacts,
                                                     const QSet<QString>& existingIDs) const
{
    const QList<FamilyEntry>& entries = m_state.entries;
    if (entries.isEmpty())
        return {};
    // The same answer as matchContact for every entry, with the contacts' numbers keyed once: the first
    // contact holding a number with a given key wins.
    QHash<QString, qsizetype> contactByKey;
    for (qsizetype i = 0; i < contacts.size(); ++i) {
        for (const BirthdayContact::LabeledPhone& phone : contacts.at(i).phones) {
            const QString key = PhoneNumber::lastTen(phone.number);
            if (!contactByKey.contains(key))
                contactByKey.insert(key, i);
        }
    }

    QList<BirthdayContact> people;
    QSet<QString> matched;
    for (const FamilyEntry& entry : entries) {
        DateComponents birthday{entry.year, entry.month, entry.day};
        const QString key = entry.phoneKey();
        const auto found = key.size() >= PhoneNumber::minimumKeyLength ? contactByKey.constFind(key)
                                                                       : contactByKey.constEnd();
        if (found != contactByKey.constEnd()) {
            const RawContact& contact = contacts.at(*found);
            if (existingIDs.contains(contact.id) || matched.contains(contact.id))
                continue;
            matched.insert(contact.id);
            people.append(BirthdayContact{contact.id, contact.fullName, contact.givenName, contact.nickname,
                                          birthday, contact.phones, contact.containerID, true});
            continue;
        }
        BirthdayContact person;
        person.id = QStringLiteral("family:") + entry.id;
        person.fullName = entry.name;
        const QStringList words = entry.name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        person.givenName = words.isEmpty() ? entry.name : words.first();
        person.birthday = birthday;
        if (!entry.phone.isEmpty())
            person.phones = {BirthdayContact::LabeledPhone{QStringLiteral("mobile"), entry.phone}};
        person.containerID = QStringLiteral("family");
        person.isLocalBirthday = true;
        people.append(person);
    }
    return people;
}
