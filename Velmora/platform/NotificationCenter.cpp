/*
 * Keeps scheduled notifications in a JSON file and shows them when due. add and removePending
 * rewrite the whole file through pending and save, so the schedule itself lives only in the file.
 * start drives deliverDue from a timer. deliverDue splits the file's requests into due and waiting
 * and writes back the waiting ones. It then passes each due one to the desktop presenter and, when
 * that future answers false, to the fallback.
 */
#include "platform/NotificationCenter.h"

#include "model/Clock.h"
#include "platform/ContinueIn.h"
#include "platform/PrivateFile.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>
#include <QVariantMap>

NotificationCenter::NotificationCenter(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    // Empty dependencies take the app's defaults: the standard file and the session-bus desktop
    // presenter.
    if (m_deps.filePath.isEmpty())
        m_deps.filePath = standardFilePath();
    if (!m_deps.desktop)
        m_deps.desktop = [](const NotificationRequest& request) {
            return showOnDesktop(request, QDBusConnection::sessionBus());
        };
}

NotificationCenter& NotificationCenter::shared()
{
    // Created on the first call and never deleted.
    static NotificationCenter* center = new NotificationCenter(Dependencies{});
    return *center;
}

QString NotificationCenter::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Velmora/notifications.json";
}

const Clock& NotificationCenter::clock() const
{
    // With no injected clock, the system clock is used.
    return m_deps.clock ? *m_deps.clock : Clock::system();
}

QList<NotificationRequest> NotificationCenter::pending() const
{
    const PrivateFile::JsonRead read = PrivateFile::readJsonObject(m_deps.filePath);
    QList<NotificationRequest> requests;
    for (const QJsonValue& value : read.object.value("requests").toArray()) {
        // A request this version can't read is dropped rather than blocking the others.
        if (const auto request = NotificationRequest::fromJson(value.toObject()))
            requests.append(*request);
    }
    return requests;
}

bool NotificationCenter::save(const QList<NotificationRequest>& requests) const
{
    QJsonArray array;
    for (const NotificationRequest& request : requests)
        array.append(request.toJson());
    QString error;
    // The whole schedule is rewritten as {"requests": [...]}. On failure the error goes to stderr
    // and the caller gets false.
    if (PrivateFile::writeAtomically(m_deps.filePath, QJsonDocument(QJsonObject{{"requests", array}}).toJson(), &error))
        return true;
    QTextStream(stderr) << "Quellory: couldn't save the notification schedule: " << error << '\n';
    return false;
}

void NotificationCenter::add(const NotificationRequest& request)
{
    QList<NotificationRequest> requests = pending();
    // The replacement goes to the end, so an updated request moves last in pending's order.
    requests.removeIf([&](const NotificationRequest& r) { return r.identifier == request.identifier; });
    requests.append(request);
    save(requests);
}

void NotificationCenter::removePending(const QStringList& identifiers)
{
    QList<NotificationRequest> requests = pending();
    // The file is rewritten only when something was actually removed; unknown identifiers change
    // nothing.
    if (requests.removeIf([&](const NotificationRequest& r) { return identifiers.contains(r.identifier); }) > 0)
        save(requests);
}

void NotificationCenter::start()
{
    // A second call leaves the existing timer alone.
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setInterval(m_deps.checkIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &NotificationCenter::deliverDue);
    m_timer->start();
    // Checks at once rather than after one interval, so anything that fell due while the app was
    // closed shows right away.
    deliverDue();
}

int NotificationCenter::deliverDue()
{
    // The calendar is read on every check, so each trigger is placed in whichever calendar is
    // current at that moment.
    const Calendar calendar = m_deps.calendar ? m_deps.calendar() : Calendar::current();
    const QDateTime now = clock().now();
    QList<NotificationRequest> waiting;
    QList<NotificationRequest> due;
    for (const NotificationRequest& request : pending()) {
        // A trigger equal to now counts as due: one set for 9:00 and checked at 9:00:10 shows on
        // that check.
        const std::optional<QDateTime> at =
            calendar.dateTime(request.year, request.month, request.day, request.hour, request.minute);
        // A minute no calendar holds never comes: shown at once rather than kept for ever.
        if (!at || *at <= now)
            due.append(request);
        else
            waiting.append(request);
    }
    // With nothing due, the file is left untouched.
    if (due.isEmpty())
        return 0;
    // Off the schedule before it is shown, so a crash while showing never shows it twice.
    if (!save(waiting))
        return 0;
    // If the save above failed, nothing is shown and every request stays in the file for the next
    // check. Each desktop answer is handled later on this object; a false one goes to the
    // fallback, or is dropped when none is set. The returned count is of requests handed over, not
    // of those shown.
    for (const NotificationRequest& request : due) {
        continueIn(this, m_deps.desktop(request), [this, request](bool shown) {
            if (!shown && m_fallback)
                m_fallback(request);
        });
    }
    return int(due.size());
}

QFuture<bool> NotificationCenter::showOnDesktop(const NotificationRequest& request, const QDBusConnection& bus,
                                                int timeoutMs)
{
    // With no session bus the answer is false at once, which sends the request to the fallback.
    if (!bus.isConnected())
        return QtFuture::makeReadyFuture(false);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    // Sound is left to the server's default unless the request turns it off.
    if (!request.sound)
        hints.insert(QStringLiteral("suppress-sound"), true);
    // Notify's arguments in order: app name, replaces ID 0 (a new notification), no icon, summary,
    // body, no actions, hints, and expire timeout -1 (the server decides).
    call << QStringLiteral("Quellory") << uint(0) << QString() << request.title << request.body << QStringList()
         << hints << int(-1);
    // Held by a shared pointer so that the lambda keeps the promise alive after this function
    // returns.
    auto shown = std::make_shared<QPromise<bool>>();
    shown->start();
    // The call always ends (a reply, an error, the time-out), and the watcher with it.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection(bus).asyncCall(call, timeoutMs));
    // The watcher is the lambda's context, so the lambda runs once and the watcher deletes itself
    // there. Any D-Bus error, the time-out included, answers false.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [shown](QDBusPendingCallWatcher* done) {
        shown->addResult(!done->isError());
        shown->finish();
        done->deleteLater();
    });
    return shown->future();
}
