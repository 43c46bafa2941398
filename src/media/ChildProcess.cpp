#include "media/ChildProcess.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brimvale {

using platform::UniqueFd;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr milliseconds pollSlice{50};
constexpr milliseconds stopPollSlice{30};
constexpr std::size_t readChunk = 64 * 1024;
// Enough reads to empty any pipe buffer once the writers are gone.
constexpr int drainReads = 64;

struct SpawnRequest {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    // A plain array: the child may call no instrumented code, not even std::array's operator[].
    int streams[3] = {-1, -1, -1};
    pid_t parentPid = 0;
    // Where the child reports a failed start when it does not share the parent's memory; -1 when it does.
    int failurePipe = -1;
    int failure = 0;
};

struct KernelSignalAction {
    void* handler = nullptr; // SIG_DFL
    unsigned long flags = 0;
    void* restorer = nullptr;
    unsigned long mask = 0;
};

// Runs in the child on its own stack while sharing the parent's memory (until exec): raw system calls
// only, no allocation, no sanitizer bookkeeping, no library state. A sanitizer's per-thread state is the
// parent thread's here (the child shares its thread-local storage), so none may instrument this code:
// ThreadSanitizer would otherwise record the child's steps as the parent's and lose track of that
// thread's locks.
[[gnu::noinline, gnu::no_sanitize("address"), gnu::no_sanitize("undefined"), gnu::no_sanitize("thread")]] int
childMain(void* raw) {
    auto* request = static_cast<SpawnRequest*>(raw);
    const KernelSignalAction defaultAction{};
    const unsigned long emptyMask = 0;
    int target = 0;
    // Handlers of the parent must not run in the shared memory; exec would reset them anyway.
    for (long signal = 1; signal < 65; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            syscall(SYS_rt_sigaction, signal, &defaultAction, nullptr, sizeof(unsigned long));
        }
    }
    if (syscall(SYS_setpgid, 0, 0) != 0) {
        goto failed;
    }
    if (syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) {
        goto failed;
    }
    // The parent may have died before the death signal was armed.
    if (syscall(SYS_getppid) != request->parentPid) {
        errno = ESRCH;
        goto failed;
    }
    for (target = 0; target < 3; ++target) {
        const int source = request->streams[target];
        const long done =
            source == target ? syscall(SYS_fcntl, target, F_SETFD, 0) : syscall(SYS_dup3, source, target, 0);
        if (done < 0) {
            goto failed;
        }
    }
#ifdef SYS_close_range
    // Descriptors opened elsewhere without close-on-exec must not leak into the tool; the failure pipe
    // closes on exec.
    if (request->failurePipe > 3) {
        syscall(SYS_close_range, 3U, static_cast<unsigned>(request->failurePipe - 1), 0U);
    }
    syscall(SYS_close_range, request->failurePipe >= 3 ? static_cast<unsigned>(request->failurePipe + 1) : 3U,
            ~0U, 0U);
#endif
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &emptyMask, nullptr, sizeof(unsigned long));
    syscall(SYS_execve, request->path, request->argv, request->envp);
failed:
    request->failure = errno != 0 ? errno : ECHILD;
    if (request->failurePipe >= 0) {
        syscall(SYS_write, request->failurePipe, &request->failure, sizeof request->failure);
    }
    // The whole child: under ThreadSanitizer a forked child has a thread of the sanitizer's as well.
    syscall(SYS_exit_group, 127);
    return 127;
}

// The child maps its streams onto 0, 1 and 2; descriptors already there would be overwritten.
UniqueFd aboveStandardStreams(int fd) {
    if (fd < 0 || fd > 2) {
        return UniqueFd(fd);
    }
    UniqueFd low(fd);
    return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
}

void reapQuietly(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer cannot follow a child that runs on the parent's memory: it loses track of the starting
// thread's locks from then on. Its builds fork instead, and the child reports a failed start through a
// pipe that a successful exec closes.
pid_t startChild(SpawnRequest& request) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return -1;
    }
    const UniqueFd readEnd = aboveStandardStreams(ends[0]);
    UniqueFd writeEnd = aboveStandardStreams(ends[1]);
    if (!readEnd || !writeEnd) {
        return -1;
    }
    request.failurePipe = writeEnd.get();
    const pid_t pid = ::fork();
    if (pid == 0) {
        childMain(&request);
    }
    const int forkError = errno;
    writeEnd.reset();
    if (pid > 0) {
        int failure = 0;
        ssize_t got = -1;
        while ((got = ::read(readEnd.get(), &failure, sizeof failure)) < 0 && errno == EINTR) {
        }
        if (got == static_cast<ssize_t>(sizeof failure)) {
            request.failure = failure;
        }
    }
    errno = forkError;
    return pid;
}
#else
// Like posix_spawn: shared memory, parent suspended until exec, so a failed exec is seen exactly.
pid_t startChild(SpawnRequest& request) {
    constexpr std::size_t stackSize = 256 * 1024;
    void* stack =
        ::mmap(nullptr, stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        return -1;
    }
    const pid_t pid =
        ::clone(childMain, static_cast<char*>(stack) + stackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &request);
    const int cloneError = errno;
    ::munmap(stack, stackSize);
    errno = cloneError;
    return pid;
}
#endif

pid_t spawnChild(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                 const std::array<int, 3>& streams, int& failure) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    SpawnRequest request;
    request.path = executable.c_str();
    request.argv = argv.data();
    request.envp = environ;
    std::copy(streams.begin(), streams.end(), request.streams);
    request.parentPid = ::getpid();

    // Blocked until the child has reset its handlers, so none runs on the shared memory.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = startChild(request);
    const int cloneError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    if (pid < 0) {
        failure = cloneError;
        return -1;
    }
    if (request.failure != 0) {
        reapQuietly(pid);
        failure = request.failure;
        return -1;
    }
    return pid;
}

} // namespace

class ChildProcess::OutputPump {
public:
    OutputPump(ChildProcess& child, const ChildProcessOptions& options, ChildProcessResult& result)
        : child_(child), limit_(options.outputLimit), outputSink_(options.standardOutputSink),
          result_(result) {}

    // Waits at most `limit` for output, the child's exit or a stop request, and reads what is ready.
    void pollOnce(milliseconds limit) {
        std::array<pollfd, 4> fds{};
        nfds_t count = 0;
        const auto add = [&](const UniqueFd& fd) {
            if (fd) {
                fds[count++] = pollfd{fd.get(), POLLIN, 0};
            }
        };
        add(child_.standardOutput_);
        add(child_.standardError_);
        add(child_.exitNotifier_);
        add(child_.stopNotifier_);
        const int ready = ::poll(fds.data(), count, static_cast<int>(std::max<long>(0, limit.count())));
        if (ready <= 0) {
            return;
        }
        readSome(child_.standardOutput_, result_.standardOutput, 16, outputSink_);
        readSome(child_.standardError_, result_.standardError, 16, {});
        if (child_.stopNotifier_) {
            std::uint64_t value = 0;
            [[maybe_unused]] const auto ignored = ::read(child_.stopNotifier_.get(), &value, sizeof value);
        }
    }

    void drainAvailable() {
        readSome(child_.standardOutput_, result_.standardOutput, drainReads, outputSink_);
        readSome(child_.standardError_, result_.standardError, drainReads, {});
    }

private:
    // Bounded, so a child that writes without pause cannot keep the time-out from being checked.
    void readSome(UniqueFd& fd, std::string& sink, int maximumReads,
                  const std::function<void(std::string_view)>& stream) {
        std::array<char, readChunk> buffer;
        for (int reads = 0; fd && reads < maximumReads; ++reads) {
            const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
            if (got > 0 && stream) {
                stream(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            } else if (got > 0) {
                const auto size = static_cast<std::size_t>(got);
                const std::size_t room = limit_ > sink.size() ? limit_ - sink.size() : 0;
                sink.append(buffer.data(), std::min(room, size));
                if (size > room) {
                    result_.outputTruncated = true;
                }
            } else if (got == 0) {
                fd.reset();
            } else if (errno != EINTR) {
                if (errno != EAGAIN) {
                    fd.reset();
                }
                return;
            }
        }
    }

    ChildProcess& child_;
    std::size_t limit_;
    const std::function<void(std::string_view)>& outputSink_;
    ChildProcessResult& result_;
};

ChildProcess::ChildProcess(const std::filesystem::path& executable,
                           const std::vector<std::string>& arguments) {
    int outputPipe[2] = {-1, -1};
    int errorPipe[2] = {-1, -1};
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) {
        launchError_ = errno;
        return;
    }
    UniqueFd outputRead = aboveStandardStreams(outputPipe[0]);
    UniqueFd outputWrite = aboveStandardStreams(outputPipe[1]);
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        launchError_ = errno;
        return;
    }
    UniqueFd errorRead = aboveStandardStreams(errorPipe[0]);
    UniqueFd errorWrite = aboveStandardStreams(errorPipe[1]);
    UniqueFd input = aboveStandardStreams(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!outputRead || !outputWrite || !errorRead || !errorWrite || !input) {
        launchError_ = errno != 0 ? errno : EMFILE;
        return;
    }
    stopNotifier_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));

    const pid_t pid =
        spawnChild(executable, arguments, {input.get(), outputWrite.get(), errorWrite.get()}, launchError_);
    if (pid < 0) {
        return;
    }
    pid_ = pid;
    ::fcntl(outputRead.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(errorRead.get(), F_SETFL, O_NONBLOCK);
    standardOutput_ = std::move(outputRead);
    standardError_ = std::move(errorRead);
#ifdef SYS_pidfd_open
    // Wakes the poll as soon as the child ends; without it the poll slices notice the end a little later.
    exitNotifier_ = UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
#endif
}

ChildProcess::~ChildProcess() {
    if (isLaunched() && !reaped_) {
        requestStop();
        wait();
    }
}

void ChildProcess::requestStop() noexcept {
    stopRequested_.store(true);
    if (stopNotifier_) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto ignored = ::write(stopNotifier_.get(), &one, sizeof one);
    }
}

bool ChildProcess::leaderHasExited() const {
    siginfo_t info{};
    // WNOWAIT leaves the child a zombie, which keeps its process group id from being reused until reap().
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return errno != EINTR;
    }
    return info.si_pid != 0;
}

bool ChildProcess::waitForLeaderExit(milliseconds limit, OutputPump& pump) {
    const auto deadline = Clock::now() + limit;
    while (!leaderHasExited()) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left <= milliseconds::zero()) {
            return leaderHasExited();
        }
        pump.pollOnce(std::min(left, stopPollSlice));
    }
    return true;
}

void ChildProcess::stopGroup(OutputPump& pump) {
    ::kill(-pid_, SIGINT);
    if (waitForLeaderExit(grace_.afterInterrupt, pump)) {
        return;
    }
    ::kill(-pid_, SIGTERM);
    if (waitForLeaderExit(grace_.afterTerminate, pump)) {
        return;
    }
    ::kill(-pid_, SIGKILL);
}

void ChildProcess::reap(ChildProcessResult& result) {
    // Whatever the leader left running in its group ends with it.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    pid_t done = -1;
    while ((done = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (done == pid_) {
        if (WIFEXITED(status)) {
            result.exited = true;
            result.exitStatus = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.terminationSignal = WTERMSIG(status);
        }
    }
}

ChildProcessResult ChildProcess::wait(const ChildProcessOptions& options) {
    ChildProcessResult result;
    if (!isLaunched()) {
        result.launchError = launchError_;
        return result;
    }
    result.launched = true;
    if (reaped_) {
        return result;
    }
    OutputPump pump(*this, options, result);
    const auto start = Clock::now();
    while (!leaderHasExited()) {
        if (stopRequested_.load() || (options.shouldCancel && options.shouldCancel())) {
            result.cancelled = true;
            stopGroup(pump);
            break;
        }
        auto slice = pollSlice;
        if (options.timeout) {
            const auto left =
                std::chrono::duration_cast<milliseconds>(start + *options.timeout - Clock::now());
            if (left <= milliseconds::zero()) {
                result.timedOut = true;
                stopGroup(pump);
                break;
            }
            slice = std::min(slice, left);
        }
        pump.pollOnce(slice);
    }
    reap(result);
    pump.drainAvailable();
    standardOutput_.reset();
    standardError_.reset();
    exitNotifier_.reset();
    return result;
}

ChildProcessResult runChildProcess(const std::filesystem::path& executable,
                                   const std::vector<std::string>& arguments,
                                   const ChildProcessOptions& options) {
    ChildProcess child(executable, arguments);
    return child.wait(options);
}

} // namespace brimvale
