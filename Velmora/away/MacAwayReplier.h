#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QTimer;
class UserDefaults;

// Answers texts that arrive in Messages on this machine while the user is away. It reads the Messages
// database read-only, every 20 seconds, from the row after the last one it has seen (kept in the user
// defaults under "away.mac.lastRowID"), so texts already there when replying starts are never answered.
// Main thread only.
class MacAwayReplier : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        QString databasePath;                 // MessagesDatabase::defaultPath()
        UserDefaults* userDefaults = nullptr; // UserDefaults::standard()
        // Whether this machine replies right now (Away Mode or the birthday thank-you on, and this machine
        // the replying, sending one). Default: never; the app's instance asks Away Mode and the store.
        std::function<bool()> isReplying;
        int intervalMs = 20'000;
    };

    static constexpr const char* lastRowKey = "away.mac.lastRowID";

    explicit MacAwayReplier(Dependencies dependencies, QObject* parent = nullptr);

    // The app's instance; created on first use.
    static MacAwayReplier& shared();

    // The 20-second poll timer, then the access probe and the row baseline. Does nothing once the timer exists.
    void start();
    bool isStarted() const { return m_timer != nullptr; }

    // One poll of the database (run by the timer).
    void poll();
    // Opens the database read-only and runs a one-row query; the outcome becomes hasMessagesAccess.
    void checkAccess();
    // While this machine replies, stores the newest row number when none is stored; otherwise forgets it.
    void syncBaseline();
    // The highest message row number (0 for an empty table); absent when the database can't be read.
    std::optional<qint64> maxRowID() const;

    bool hasMessagesAccess() const { return m_hasMessagesAccess; }

signals:
    // hasMessagesAccess changed.
    void changed();

private:
    UserDefaults& userDefaults() const;
    bool isReplying() const;

    Dependencies m_deps;
    QTimer* m_timer = nullptr;
    bool m_hasMessagesAccess = false;
};
