/*
 * Self-pipe handling: the signal handler sets an atomic flag and writes the signal number as one
 * byte to a non-blocking pipe, and a QSocketNotifier on the read end emits received from the event
 * loop. The flag, the pipe and the saved handlers are file-level globals, which is why only one
 * instance may exist. The destructor restores the old handlers before closing the pipe, so the
 * handler never writes to a closed descriptor.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<bool> termination{false};
int pipeEnds[2] = {-1, -1};
struct sigaction previous[3];

void onSignal(int signalNumber)
{
    termination.store(true);
    // errno is saved because write can change it under the interrupted code.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    termination.store(false);
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        // Drained until the empty non-blocking pipe fails the read, so signals arriving together
        // each emit.
        while (::read(pipeEnds[0], &byte, 1) == 1)
            emit received(byte);
    });
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        ::sigaction(handledSignals[i], &action, &previous[i]);
}

TerminationSignals::~TerminationSignals()
{
    if (pipeEnds[0] < 0)
        return;
    for (int i = 0; i < 3; ++i)
        ::sigaction(handledSignals[i], &previous[i], nullptr);
    delete m_notifier;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

bool TerminationSignals::requested()
{
    return termination.load();
}
