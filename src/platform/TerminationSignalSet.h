#pragma once

#include <csignal>

namespace brimvale::platform {

// SIGTERM and SIGINT: the process takes them on a listening thread of its own and blocks them in every
// other, since a signal handed to a thread stuck in a call on a drive waits there until the drive answers.
sigset_t terminationSignalSet();

// Unblocks them on the calling thread while this lives. A program started from a thread inherits that
// thread's mask, and one started for the user (a file manager, a viewer) must end on them as usual.
class TerminationSignalsUnblocked final {
public:
    TerminationSignalsUnblocked();
    ~TerminationSignalsUnblocked();
    TerminationSignalsUnblocked(const TerminationSignalsUnblocked&) = delete;
    TerminationSignalsUnblocked& operator=(const TerminationSignalsUnblocked&) = delete;

private:
    sigset_t previous_{};
};

} // namespace brimvale::platform
