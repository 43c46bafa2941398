#include "platform/TerminationSignalSet.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brimvale::platform {
namespace {

// The signals a program started from this thread begins with blocked, from its SigBlk line. Started
// straight, not through a shell, which sets its own mask.
unsigned long long blockedInAStartedProgram() {
    const std::string path = testing::TempDir() + "/blocked-" + std::to_string(::getpid());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    char* argv[] = {const_cast<char*>("/bin/grep"), const_cast<char*>("SigBlk"),
                    const_cast<char*>("/proc/self/status"), nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return ~0ULL;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string label;
    std::string mask;
    std::ifstream(path) >> label >> mask;
    ::unlink(path.c_str());
    return mask.empty() ? ~0ULL : std::stoull(mask, nullptr, 16);
}

constexpr unsigned long long signalBit(int signal) {
    return 1ULL << (signal - 1);
}

// A program the user asked for, started from a thread that blocks the termination signals, still ends on
// them; the thread blocks them again afterwards.
TEST(TerminationSignalSetTest, AProgramStartedWhileUnblockedEndsOnTerminationSignals) {
    const sigset_t set = terminationSignalSet();
    sigset_t original;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &set, &original), 0);
    EXPECT_EQ(blockedInAStartedProgram() & (signalBit(SIGTERM) | signalBit(SIGINT)),
              signalBit(SIGTERM) | signalBit(SIGINT))
        << "a started program inherits the thread's mask";
    {
        const TerminationSignalsUnblocked unblocked;
        EXPECT_EQ(blockedInAStartedProgram() & (signalBit(SIGTERM) | signalBit(SIGINT)), 0ULL);
    }
    sigset_t now;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &now);
    EXPECT_EQ(::sigismember(&now, SIGTERM), 1);
    EXPECT_EQ(::sigismember(&now, SIGINT), 1);
    ::pthread_sigmask(SIG_SETMASK, &original, nullptr);
}

} // namespace
} // namespace brimvale::platform
