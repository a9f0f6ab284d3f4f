#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl+C) end the app through its own loop rather than
// at once: the handler only raises a flag and writes to a pipe, and the loop reads the pipe and emits
// `received`. Long work on the GUI thread asks `requested()` between steps to stop at a safe point.
// One instance at a time; it puts the previous handlers back when it goes.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // Whether one of the signals came since the instance was made. Safe to ask from any thread.
    static bool requested();

signals:
    void received(int signalNumber);

private:
    QSocketNotifier* m_notifier = nullptr;
};
