#pragma once

#include <QObject>
#include <QTimer>

// Counts the turns of the event loop from now on: a 0 ms timer stands for the window.
struct LoopTurns {
    int count = 0;
    QTimer ticker;
    LoopTurns()
    {
        QObject::connect(&ticker, &QTimer::timeout, [this] { ++count; });
        ticker.start(0);
    }
};
