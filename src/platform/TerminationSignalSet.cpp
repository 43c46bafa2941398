/*
 * Builds the termination signal set and lifts its blocking for a scope. The destructor restores
 * the saved mask, so it must run on the constructing thread.
 */
#include "platform/TerminationSignalSet.h"

#include <pthread.h>

namespace brimvale::platform {

sigset_t terminationSignalSet() {
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGTERM);
    ::sigaddset(&set, SIGINT);
    return set;
}

TerminationSignalsUnblocked::TerminationSignalsUnblocked() {
    const sigset_t set = terminationSignalSet();
    ::pthread_sigmask(SIG_UNBLOCK, &set, &previous_);
}

TerminationSignalsUnblocked::~TerminationSignalsUnblocked() {
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace brimvale::platform
