/*
 * Starts real shells and small system programs and checks what the returned result says about
 * launch, exit, signal, time-out, cancellation and captured output. Most tests go through one
 * blocking call and then read its result; those that need the process id, the stop grace or a stop
 * from another thread hold a ChildProcess themselves. Scripts that leave a background helper write
 * its pid to a file in a temporary folder, which the test reads once the run is over. Time limits
 * in the options turn a stalled run into a failed check instead of a hanging test.
 */
#include "media/ChildProcess.h"

#include "MediaTestSupport.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace brimvale {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

const std::filesystem::path shell = "/bin/sh";

ChildProcessResult runShell(const std::string& script, const ChildProcessOptions& options = {}) {
    return runChildProcess(shell, {"-c", script}, options);
}

// With WNOHANG, waitpid fails with ECHILD once the pid is no longer a child of this process, which
// for a started child means it was already collected. A running child gives 0. An uncollected
// zombie gives its pid and is collected by this very call, so asking a second time would answer
// true.
bool isReaped(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == -1 && errno == ECHILD;
}

TEST(ChildProcessTest, ArgumentsReachTheProgramVerbatimWithoutAShell) {
    TempDir dir;
    const auto marker = dir / "touched";
    // The first argument is printf's format. printf applies it again to each argument that is
    // left, so every one comes out on a line of its own.
    const std::vector<std::string> arguments{"%s\n",
                                             "$(touch " + marker.string() + ")",
                                             "; touch " + marker.string(),
                                             "`id`",
                                             "*",
                                             "a b",
                                             "",
                                             "-i",
                                             "'quoted' \"double\""};
    const auto result = runChildProcess("/usr/bin/printf", arguments);
    ASSERT_TRUE(result.succeeded()) << result.standardError;
    std::string expected;
    // Counting starts at 1 because the format itself is not printed. The empty argument must still
    // give an empty line, so a dropped one would show in the comparison.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        expected += arguments[i] + "\n";
    }
    EXPECT_EQ(result.standardOutput, expected);
    // Either touch command would have made this file if a shell had interpreted the arguments.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

struct OutcomeCase {
    const char* name;
    std::string script;
    bool exited;
    int exitStatus;
    int signal;
    bool succeeded;
    std::string standardOutput;
    std::string standardError;
};

void PrintTo(const OutcomeCase& c, std::ostream* out) {
    *out << c.name;
}

class ChildOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(ChildOutcomeTest, ReportsHowTheChildEnded) {
    const auto& c = GetParam();
    const auto result = runShell(c.script);
    EXPECT_TRUE(result.launched);
    EXPECT_EQ(result.exited, c.exited);
    // A child ended by a signal has no exit status to compare, so the -1 in the KilledBySignal
    // case is just a filler.
    if (c.exited) {
        EXPECT_EQ(result.exitStatus, c.exitStatus);
    }
    EXPECT_EQ(result.terminationSignal, c.signal);
    EXPECT_EQ(result.succeeded(), c.succeeded);
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.standardOutput, c.standardOutput);
    EXPECT_EQ(result.standardError, c.standardError);
}

// In KilledBySignal, $$ is the shell's own pid, so the started process itself dies by the signal.
// In StandardInputIsEmpty, cat returns only at end of file; with an inherited terminal it would
// wait for input and "done" would not be printed.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ChildOutcomeTest,
    ::testing::Values(OutcomeCase{"Success", "echo out; echo err >&2", true, 0, 0, true, "out\n", "err\n"},
                      OutcomeCase{"ExitStatus", "printf x; exit 3", true, 3, 0, false, "x", ""},
                      OutcomeCase{"KilledBySignal", "kill -9 $$", false, -1, SIGKILL, false, "", ""},
                      OutcomeCase{"StandardInputIsEmpty", "cat; echo done", true, 0, 0, true, "done\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChildProcessTest, LaunchFailuresAreReportedNotThrown) {
    TempDir dir;
    // Mode 0644 has no execute bit, so exec refuses the file with EACCES although its content is a
    // valid script. A folder as the program gives the same error.
    test::writeFile(dir / "not-executable", "#!/bin/sh\nexit 0\n", 0644);
    struct Case {
        std::filesystem::path program;
        int error;
    };
    for (const Case& c :
         {Case{dir / "missing", ENOENT}, Case{dir / "not-executable", EACCES}, Case{dir.path(), EACCES}}) {
        const auto result = runChildProcess(c.program, {});
        EXPECT_FALSE(result.launched) << c.program;
        EXPECT_EQ(result.launchError, c.error) << c.program;
        EXPECT_FALSE(result.succeeded());
    }
}

TEST(ChildProcessTest, BothStreamsAreDrainedSoALargeWriterFinishes) {
    // Far more than a pipe holds on each stream: draining only one would stall the child for ever.
    ChildProcessOptions options;
    options.timeout = 20s;
    // Standard error is filled first, so a reader that emptied standard output to its end before
    // turning to standard error would block with the child in the first head. The two error parts
    // add up to 3000000 + 1000000 = 4000000 bytes.
    const auto result = runShell(
        "head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero; head -c 1000000 /dev/zero >&2", options);
    ASSERT_TRUE(result.succeeded());
    EXPECT_EQ(result.standardOutput.size(), 2000000u);
    EXPECT_EQ(result.standardError.size(), 4000000u);
    EXPECT_FALSE(result.outputTruncated);
}

TEST(ChildProcessTest, OutputBeyondTheCapIsDroppedWhileTheChildRunsToItsEnd) {
    ChildProcessOptions options;
    // The first 1000 of 5000000 bytes are kept. The shell reaches echo only after head has ended,
    // so "tail" on standard error shows that the pipe was still being emptied past the cap.
    options.outputLimit = 1000;
    options.timeout = 20s;
    const auto result = runShell("head -c 5000000 /dev/zero; echo tail >&2", options);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.standardOutput.size(), 1000u);
    EXPECT_EQ(result.standardError, "tail\n");
    EXPECT_TRUE(result.outputTruncated);
}

TEST(ChildProcessTest, TimeOutStopsTheWholeProcessGroupEvenWhenSignalsAreIgnored) {
    TempDir dir;
    const auto leaderPid = dir / "leader.pid";
    // An ignored signal stays ignored across fork and exec, so the sleep started by the script
    // inherits the trap and outlasts the same signals as its leader.
    const auto helperPid = dir / "helper.pid";
    // The leader and its own child ignore the interrupt and terminate signals: only the kill ends them.
    test::writeScript(dir / "stubborn", "trap '' INT TERM\necho $$ > '" + leaderPid.string() +
                                            "'\nsleep 60 &\necho $! > '" + helperPid.string() +
                                            "'\nwait\nwait\n");
    ChildProcess child(dir / "stubborn", {});
    ASSERT_TRUE(child.isLaunched());
    // Short grace periods keep the run brief: 300 ms to the time-out and twice 100 ms make about
    // half a second, far inside the 10 s bound below.
    child.setStopGrace({100ms, 100ms});
    ChildProcessOptions options;
    options.timeout = 300ms;
    const auto started = std::chrono::steady_clock::now();
    const auto result = child.wait(options);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.terminationSignal, SIGKILL);
    EXPECT_TRUE(isReaped(child.processId()));
    // The helper is the script's child, not this process's, so isReaped would answer true for it
    // even while it ran. It has to be looked up by its pid instead.
    const pid_t helper = test::readPid(helperPid);
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(test::eventuallyGone(helper));
}

TEST(ChildProcessTest, TimeOutEndsAWillingChildAtTheInterrupt) {
    ChildProcessOptions options;
    options.timeout = 200ms;
    const auto result = runChildProcess("/bin/sleep", {"60"}, options);
    EXPECT_TRUE(result.timedOut);
    // sleep leaves SIGINT at its default action and dies of it. SIGTERM or SIGKILL here would mean
    // that the gentlest step had been left out.
    EXPECT_EQ(result.terminationSignal, SIGINT);
}

TEST(ChildProcessTest, LeftoversInTheGroupEndWhenTheLeaderExits) {
    TempDir dir;
    const auto helperPid = dir / "helper.pid";
    // The background helper inherits no pipe, so the leader's exit alone ends the run.
    const auto result = runShell("sleep 60 >/dev/null 2>&1 & echo $! > '" + helperPid.string() + "'; exit 0");
    EXPECT_TRUE(result.succeeded());
    const pid_t helper = test::readPid(helperPid);
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(test::eventuallyGone(helper));
}

TEST(ChildProcessTest, CancellationByTestOrByRequestFromAnotherThread) {
    {
        std::atomic<int> asked{0};
        ChildProcessOptions options;
        options.shouldCancel = [&] {
            // The first three questions are answered with no and the fourth with yes, so the run
            // is cancelled only if the predicate is asked again and again while the child sleeps.
            return ++asked > 3;
        };
        const auto result = runChildProcess("/bin/sleep", {"60"}, options);
        EXPECT_TRUE(result.cancelled);
        EXPECT_FALSE(result.timedOut);
        EXPECT_FALSE(result.succeeded());
    }
    {
        ChildProcess child("/bin/sleep", {"60"});
        ASSERT_TRUE(child.isLaunched());
        // The delay lets wait() normally be blocking already when the request comes in. The thread
        // refers to child, so it must be joined before this block ends.
        std::thread stopper([&] {
            std::this_thread::sleep_for(100ms);
            child.requestStop();
        });
        const auto started = std::chrono::steady_clock::now();
        const auto result = child.wait();
        stopper.join();
        EXPECT_TRUE(result.cancelled);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        EXPECT_TRUE(isReaped(child.processId()));
    }
}

TEST(ChildProcessTest, DestroyingAnUnwaitedChildStopsAndReapsIt) {
    pid_t pid = -1;
    {
        // The block ends without a call to wait(), which leaves the stopping and collecting to the
        // destructor.
        ChildProcess child("/bin/sleep", {"60"});
        ASSERT_TRUE(child.isLaunched());
        pid = child.processId();
    }
    EXPECT_TRUE(isReaped(pid));
    EXPECT_TRUE(test::processIsGone(pid));
}

TEST(ChildProcessTest, ChildDiesWithTheProcessThatStartedIt) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        // A parent that vanishes without any clean-up, as after a crash.
        ::close(pipeFds[0]);
        // Never deleted on purpose: the destructor would stop the sleep, and the test needs a
        // starter that does nothing for its child before _exit.
        auto* child = new ChildProcess("/bin/sleep", {"60"});
        const pid_t pid = child->processId();
        [[maybe_unused]] const auto written = ::write(pipeFds[1], &pid, sizeof pid);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    pid_t grandchild = -1;
    ASSERT_EQ(::read(pipeFds[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
    ::close(pipeFds[0]);
    int status = 0;
    // Collecting the forked process first makes sure that it has ended before its child is
    // expected to disappear.
    ASSERT_EQ(::waitpid(parent, &status, 0), parent);
    // This has to be a fatal check, because kill() with 0 or -1 would signal the test's own group
    // or every process it may reach.
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(test::eventuallyGone(grandchild));
    // If the check above failed, the sleep is ended here so that it does not outlive the test.
    if (!test::processIsGone(grandchild)) {
        ::kill(grandchild, SIGKILL);
    }
}

TEST(ChildProcessTest, AStreamedOutputIsHandedOnWholeAndNotKept) {
    // Far more than one pipe's buffer and the output limit, so the child only ends if the reader keeps up.
    std::size_t received = 0;
    std::size_t ones = 0;
    ChildProcessOptions options;
    options.outputLimit = 1024;
    options.timeout = 60s;
    // The bytes may come in any number of pieces, so the sink adds them up. Counting the '1'
    // characters as well shows that the content, not just the length, came through.
    options.standardOutputSink = [&](std::string_view bytes) {
        received += bytes.size();
        ones += static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '1'));
    };
    const auto result = runShell("head -c 3000000 /dev/zero | tr '\\0' '1'; echo done >&2", options);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(received, 3000000U);
    EXPECT_EQ(ones, 3000000U);
    // The 3000000 bytes went to the sink, so nothing is stored, and the limit of 1024 does not
    // mark the result as truncated.
    EXPECT_TRUE(result.standardOutput.empty());
    EXPECT_FALSE(result.outputTruncated);
    EXPECT_EQ(result.standardError, "done\n");
}

} // namespace
} // namespace brimvale
