#pragma once

#include <QDateTime>
#include <QTimeZone>

// The one source of "now". Services take a Clock so tests can fix or move time instead of waiting for it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    // The wall clock of the machine.
    static const Clock& system();
};

// A clock that stands still until told otherwise; for tests and tools.
class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime now) : m_now(std::move(now)) {}
    QDateTime now() const override { return m_now; }
    void set(const QDateTime& now) { m_now = now; }
    void advance(qint64 seconds) { m_now = m_now.addSecs(seconds); }

private:
    QDateTime m_now;
};
