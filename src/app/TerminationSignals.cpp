/*
 * Carries SIGTERM and SIGINT out of signal context through a non-blocking pipe: the handler writes
 * the number as one byte, a listening thread reads it, runs the callback and queues the Qt signal.
 * The constructor makes the pipe and the thread before it installs the handlers; the destructor
 * restores handlers and mask first, then sends a stop byte, joins and closes both ends. If the
 * pipe cannot be made, nothing is set up and the destructor returns at once.
 */
#include "app/TerminationSignals.h"

#include "platform/QuitWatchdog.h"
#include "platform/TerminationSignalSet.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace brimvale {

namespace {

// The handler may only write to a descriptor: it hands the signal number to the listening thread.
std::atomic<int> writeEnd{-1};
// Written by the destructor: the listening thread ends.
constexpr unsigned char stopListening = 0;

void onSignal(int number) {
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const int descriptor = writeEnd.load();
    if (descriptor >= 0) {
        const auto byte = static_cast<unsigned char>(number);
        [[maybe_unused]] const ssize_t written = ::write(descriptor, &byte, 1);
    }
    errno = saved;
}

} // namespace

void TerminationSignals::blockInNewThreads() {
    const sigset_t set = platform::terminationSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(std::function<void(int)> heard, QObject* parent) : QObject(parent) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    readEnd_ = ends[0];
    writeEnd.store(ends[1]);
    const sigset_t set = platform::terminationSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &set, &previousMask_);
    listener_ = std::thread([this, heard = std::move(heard)] {
        // The thread starts with its maker's blocked mask, so it has to open both signals for
        // itself.
        const sigset_t taken = platform::terminationSignalSet();
        ::pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
        listen(heard);
    });

    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previousTerm_);
    ::sigaction(SIGINT, &action, &previousInt_);
}

TerminationSignals::~TerminationSignals() {
    if (readEnd_ < 0) {
        return;
    }
    ::sigaction(SIGTERM, &previousTerm_, nullptr);
    ::sigaction(SIGINT, &previousInt_, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    // A handler that runs from here on finds -1 and writes nothing.
    const int descriptor = writeEnd.exchange(-1);
    const unsigned char stop = stopListening;
    while (::write(descriptor, &stop, 1) < 0 && errno == EINTR) {
    }
    listener_.join();
    ::close(descriptor);
    ::close(readEnd_);
}

void TerminationSignals::listen(const std::function<void(int)>& heard) {
    for (;;) {
        pollfd readable{readEnd_, POLLIN, 0};
        if (::poll(&readable, 1, -1) < 0 && errno != EINTR) {
            return;
        }
        unsigned char byte = 0;
        // Drains what has arrived; an empty pipe fails with EAGAIN instead of blocking, which
        // leads back to poll.
        while (::read(readEnd_, &byte, 1) == 1) {
            if (byte == stopListening) {
                return;
            }
            const int number = byte;
            // The second signal passes 128 plus its number: SIGTERM, 15, gives 143.
            if (++heardSignals_ > 1) {
                // A second signal ends a shutdown that hangs.
                platform::endProcessNow(128 + number);
            }
            if (heard) {
                heard(number);
            }
            // Joined before this object goes: the queued call finds it, or is dropped with it.
            QMetaObject::invokeMethod(
                this, [this, number] { emit received(number); }, Qt::QueuedConnection);
        }
    }
}

} // namespace brimvale
