#include "platform/TerminationSignalSet.h"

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

// The signals a program started from this thread begins with blocked, from its SigBlk line.
unsigned long long blockedInAStartedProgram() {
    const std::string path = testing::TempDir() + "/blocked-" + std::to_string(::getpid());
    const std::string script = "grep SigBlk /proc/self/status > '" + path + "'";
    char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(script.c_str()),
                    nullptr};
    pid_t child = -1;
    if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ) != 0) {
        return ~0ULL;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string label;
    std::string mask;
    std::ifstream(path) >> label >> mask;
    ::unlink(path.c_str());
    return std::stoull(mask, nullptr, 16);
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
    EXPECT_EQ(blockedInAStartedProgram() & (signalBit(SIGTERM) | signalBit(SIGINT)), signalBit(SIGTERM) | signalBit(SIGINT))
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
