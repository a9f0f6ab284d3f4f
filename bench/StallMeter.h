#pragma once

// The longest the event loop went without a turn while something ran: a 0 ms timer stands for the window
// and the intents socket, and the longest gap between two of its runs is the longest stall.
//
// On a loaded machine a gap is partly the scheduler's: the thread waits for a core. So the meter also keeps
// the most processor time this thread spent between two turns, which is the work that held the loop.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <ctime>

class StallMeter {
public:
    StallMeter()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(0);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
    }

    void start()
    {
        m_longestMs = 0;
        m_longestBusyMs = 0;
        m_sinceTurn.start();
        m_busyAtTurn = threadBusyMs();
        m_ticker.start();
    }

    // Serves the event loop until done() holds; answers the longest stall in milliseconds.
    template <class Done>
    double until(Done done)
    {
        while (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        tick();
        m_ticker.stop();
        return m_longestMs;
    }

    // The most processor time, in milliseconds, this thread spent between two turns of the loop.
    double longestBusyMs() const { return m_longestBusyMs; }

private:
    static double threadBusyMs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }

    void tick()
    {
        m_longestMs = std::max(m_longestMs, static_cast<double>(m_sinceTurn.nsecsElapsed()) / 1e6);
        m_sinceTurn.restart();
        const double busy = threadBusyMs();
        m_longestBusyMs = std::max(m_longestBusyMs, busy - m_busyAtTurn);
        m_busyAtTurn = busy;
    }

    QTimer m_ticker;
    QElapsedTimer m_sinceTurn;
    double m_longestMs = 0;
    double m_busyAtTurn = 0;
    double m_longestBusyMs = 0;
};
