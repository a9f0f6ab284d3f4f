#pragma once

// The longest the event loop went without a turn while something ran: a 0 ms timer stands for the window
// and the intents socket, and the longest gap between two of its runs is the longest stall.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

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
        m_sinceTurn.start();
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

private:
    void tick()
    {
        m_longestMs = std::max(m_longestMs, static_cast<double>(m_sinceTurn.nsecsElapsed()) / 1e6);
        m_sinceTurn.restart();
    }

    QTimer m_ticker;
    QElapsedTimer m_sinceTurn;
    double m_longestMs = 0;
};
