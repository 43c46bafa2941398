#pragma once

#include <QObject>
#include <csignal>
#include <functional>
#include <thread>

namespace brimvale {

// Turns SIGTERM and SIGINT into a Qt signal on the main thread, so that a session's logout, `kill` or
// Ctrl+C ends the application the way Quit does instead of leaving copies, children and temporary files
// behind. A second signal while the first is being handled ends the process at once. One object at a
// time; the previous handlers come back when it goes. A thread of its own hears the signal, so that what
// must happen even while the window's thread is stuck (`heard`) does not wait for that thread: the
// constructing thread blocks both signals while this lives, since a signal the kernel hands to a thread
// stuck in a call on a drive waits there until the drive answers.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    // `heard` runs on the listening thread for each signal, before `received` is queued.
    explicit TerminationSignals(std::function<void(int)> heard = {}, QObject* parent = nullptr);
    ~TerminationSignals() override;

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Blocks both signals in the calling thread and in every thread it makes from now on, so that only the
    // listening thread takes them: called first in main, before any thread is made.
    static void blockInNewThreads();

    // Whether the handlers are in place (a pipe could be made).
    bool isListening() const { return listener_.joinable(); }

signals:
    void received(int signalNumber);

private:
    void listen(const std::function<void(int)>& heard);

    int readEnd_ = -1;
    int heardSignals_ = 0;
    std::thread listener_;
    struct sigaction previousTerm_ {};
    struct sigaction previousInt_ {};
    sigset_t previousMask_{};
};

} // namespace brimvale
