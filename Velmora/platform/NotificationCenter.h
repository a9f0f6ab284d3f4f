#pragma once

#include "model/Calendar.h"
#include "platform/NotificationRequest.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class Clock;
class QDBusConnection;
class QTimer;

// Local notifications: a schedule of requests kept in $DATA/Velmora/notifications.json (so they survive a
// restart), shown when due through the desktop's notification service (org.freedesktop.Notifications on the
// session bus), or through the fallback (the tray icon's message) when there is none. A shown request leaves
// the schedule. Main thread only.
class NotificationCenter : public QObject {
    Q_OBJECT

public:
    // Shows one notification; false when it could not be shown that way.
    using Presenter = std::function<bool(const NotificationRequest&)>;
    // The same, answered later: the desktop's service is asked without waiting for it.
    using LaterPresenter = std::function<QFuture<bool>(const NotificationRequest&)>;

    // How long the desktop's service may take to answer before the fallback shows the notification.
    static constexpr int desktopTimeoutMs = 3000;

    struct Dependencies {
        QString filePath;                   // standardFilePath()
        const Clock* clock = nullptr;       // Clock::system()
        std::function<Calendar()> calendar; // Calendar::current()
        LaterPresenter desktop;             // showOnDesktop on the session bus
        int checkIntervalMs = 30'000;
    };

    explicit NotificationCenter(Dependencies dependencies, QObject* parent = nullptr);

    // The app's instance; created on first use.
    static NotificationCenter& shared();
    static QString standardFilePath();

    // Adds the request, replacing a pending one with the same identifier.
    void add(const NotificationRequest& request);
    // Removes the pending requests with these identifiers; shown ones are gone already.
    void removePending(const QStringList& identifiers);
    // The pending requests, in the order added.
    QList<NotificationRequest> pending() const;

    // Where the desktop has no notification service: the tray icon's message. None: such a notification is
    // dropped.
    void setFallback(Presenter fallback) { m_fallback = std::move(fallback); }

    // Shows what is due now and checks again every 30 seconds. Runs once.
    void start();
    // Shows every pending request whose minute has come, removing it from the schedule; answers how many.
    // Never waits for the desktop: one its service does not take in time goes to the fallback then.
    int deliverDue();

    // Sends the notification to org.freedesktop.Notifications on the bus without waiting; the future answers
    // false when no service took it within timeoutMs.
    static QFuture<bool> showOnDesktop(const NotificationRequest& request, const QDBusConnection& bus,
                                       int timeoutMs = desktopTimeoutMs);

private:
    bool save(const QList<NotificationRequest>& requests) const;
    const Clock& clock() const;

    Dependencies m_deps;
    Presenter m_fallback;
    QTimer* m_timer = nullptr;
};
