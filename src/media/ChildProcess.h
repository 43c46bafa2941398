#pragma once

#include "platform/UniqueFd.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace brimvale {

struct ChildProcessOptions {
    // Absent: wait as long as the child runs.
    std::optional<std::chrono::milliseconds> timeout;
    // Bytes kept per stream; the rest is read and dropped so the child never stalls on a full pipe.
    std::size_t outputLimit = 16 * 1024 * 1024;
    // Asked between polls; true stops the child as a cancellation.
    std::function<bool()> shouldCancel;
    // When set, standard output is handed here as it arrives instead of being kept in the result, so a
    // long stream needs no more memory than one read.
    std::function<void(std::string_view)> standardOutputSink;
};

struct ChildProcessResult {
    bool launched = false;
    // errno of a failed launch (spawn or exec).
    int launchError = 0;
    // The child ended by calling exit; exitStatus is then its status.
    bool exited = false;
    int exitStatus = -1;
    // The signal that ended the child, 0 when none did.
    int terminationSignal = 0;
    bool timedOut = false;
    bool cancelled = false;
    bool outputTruncated = false;
    std::string standardOutput;
    std::string standardError;

    // Exited by itself with status 0, neither timed out nor cancelled.
    bool succeeded() const { return launched && exited && exitStatus == 0 && !timedOut && !cancelled; }
};

// Pauses between the stop signals sent to a child's process group.
struct ChildStopGrace {
    std::chrono::milliseconds afterInterrupt{700};
    std::chrono::milliseconds afterTerminate{800};
};

// One child process started from an argument list (never through a shell) in its own process group,
// with standard input from the null device, both output streams on pipes, and the kill signal as its
// parent-death signal. The child is always reaped: by wait(), or by the destructor, which stops it first.
//
// The parent-death signal is tied to the thread that started the child, so the starting thread must
// also be the one that waits (runChildProcess does both).
class ChildProcess final {
public:
    ChildProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool isLaunched() const { return pid_ > 0; }
    int launchError() const { return launchError_; }
    pid_t processId() const { return pid_; }

    // Drains both pipes until the child ends, the time-out passes, the cancel test answers true or
    // requestStop() is called; then stops what is left of the process group (interrupt, terminate,
    // kill) and reaps the child. Call once.
    ChildProcessResult wait(const ChildProcessOptions& options = {});

    // Safe from any thread while wait() runs: makes wait() stop the child as a cancellation.
    void requestStop() noexcept;

    // Shortens the stop pauses (tests).
    void setStopGrace(ChildStopGrace grace) { grace_ = grace; }

private:
    class OutputPump;

    bool leaderHasExited() const;
    bool waitForLeaderExit(std::chrono::milliseconds limit, OutputPump& pump);
    void stopGroup(OutputPump& pump);
    void reap(ChildProcessResult& result);

    pid_t pid_ = -1;
    int launchError_ = 0;
    bool reaped_ = false;
    ChildStopGrace grace_;
    std::atomic<bool> stopRequested_{false};
    platform::UniqueFd standardOutput_;
    platform::UniqueFd standardError_;
    platform::UniqueFd exitNotifier_;
    platform::UniqueFd stopNotifier_;
};

// Starts the program, waits for it as ChildProcess::wait does, and returns the outcome.
ChildProcessResult runChildProcess(const std::filesystem::path& executable,
                                   const std::vector<std::string>& arguments,
                                   const ChildProcessOptions& options = {});

} // namespace brimvale
