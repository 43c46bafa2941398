#pragma once

#include <chrono>

namespace brimvale {

// How long a stop waits for work stuck in a call on a drive before that work is left to go on alone.
inline constexpr std::chrono::milliseconds stopGrace{2000};

namespace platform {

// When the grace of work stopped now ends: a stop's grace from now, or, while quitting, the end of the
// quit's one grace, so that every owner ended by a quit shares a single deadline.
std::chrono::steady_clock::time_point stopGraceDeadline();

// Quitting, while this lives: the owners ended meanwhile all end by the deadline counted from its start.
class QuitGrace final {
public:
    QuitGrace();
    ~QuitGrace();
    QuitGrace(const QuitGrace&) = delete;
    QuitGrace& operator=(const QuitGrace&) = delete;
};

// Work stuck in a call on a drive has been left to go on alone on its own thread. Such a thread may
// return at any time, also while the process exits: the process then ends without its static
// destruction (see endProcess).
void noteThreadLeftBehind();
bool anyThreadLeftBehind();

// Ends the process with `code`: at once, after flushing the standard streams, when a thread was left
// behind; otherwise returns `code` for main to return.
int endProcess(int code);

} // namespace platform

} // namespace brimvale
