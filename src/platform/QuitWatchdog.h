#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace brimvale::platform {

// Ends the process at once from any thread but a signal handler's, even while another of its threads is
// stuck in a call on a drive: such a thread cannot die until the drive answers, and the process keeps
// its descriptors until then. So every socket is shut down first: the display server closes the
// process's windows, the bus drops its names (the one-instance claim), and a local listening socket
// refuses the next launch's connection, which then starts an instance of its own.
[[noreturn]] void endProcessNow(int status);

// Ends the process from a thread of its own (endProcessNow) when a quit has not ended it by a deadline:
// the window's thread may be stuck in a call on a drive that hangs, and a quit must not wait for it.
class QuitWatchdog final {
public:
    QuitWatchdog() = default;
    // Disarms: a quit that got this far ended in time.
    ~QuitWatchdog();
    QuitWatchdog(const QuitWatchdog&) = delete;
    QuitWatchdog& operator=(const QuitWatchdog&) = delete;

    // The process's exit status when the watchdog ended it.
    static constexpr int unfinishedQuitStatus = 1;

    // From any thread (not a signal handler): the process ends at `deadline` unless this goes first. A
    // later deadline than one already set is ignored.
    void arm(std::chrono::steady_clock::time_point deadline);
    // As arm, but `deadline` replaces the one set, earlier or later: the quit has got under way.
    void replace(std::chrono::steady_clock::time_point deadline);

private:
    void set(std::chrono::steady_clock::time_point deadline, bool replacing);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool disarmed_ = false;
    std::thread thread_;
};

} // namespace brimvale::platform
