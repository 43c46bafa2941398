#include "support/SystemCallFiles.h"

#include "platform/UniqueFd.h"
#include "support/TempDir.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brimvale::testsupport {
namespace {

namespace fs = std::filesystem;

std::string syscallText(pid_t thread) {
    std::ifstream stream("/proc/self/task/" + std::to_string(thread) + "/syscall");
    std::string text;
    std::getline(stream, text);
    return text;
}

// A thread of this process blocked in one call until the test lets it go.
struct BlockedCall {
    const char* name;
    // Blocks in the call; `ready` first gets the thread's id.
    std::function<void(const fs::path& folder, std::atomic<pid_t>& ready)> block;
    // Makes the call return.
    std::function<void(const fs::path& folder)> release;
    // The files the call is said to work on, relative to the folder.
    std::vector<std::string> files;
};

// Each case: a thread blocked in a call on a named pipe in a temp folder (as a thread is in a call on a
// drive that hangs), or in a wait that touches no file; what the kernel says it works on.
TEST(SystemCallFilesTest, NamesTheFilesOfTheCallAThreadIsBlockedIn) {
    std::mutex mutex;
    std::condition_variable wake;
    bool woken = false;
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const platform::UniqueFd pipeRead(pipeEnds[0]);
    const platform::UniqueFd pipeWrite(pipeEnds[1]);

    const BlockedCall cases[] = {
        {"openingByPath",
         [](const fs::path& folder, std::atomic<pid_t>& ready) {
             ready = ::gettid();
             const platform::UniqueFd fd(::open((folder / "fifo").c_str(), O_RDONLY | O_CLOEXEC));
         },
         [](const fs::path& folder) {
             const platform::UniqueFd writer(::open((folder / "fifo").c_str(), O_WRONLY | O_CLOEXEC));
         },
         {"fifo"}},
        {"openingBeneathAFolder",
         [](const fs::path& folder, std::atomic<pid_t>& ready) {
             const platform::UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
             ready = ::gettid();
             const platform::UniqueFd fd(::openat(directory.get(), "fifo", O_RDONLY | O_CLOEXEC));
         },
         [](const fs::path& folder) {
             const platform::UniqueFd writer(::open((folder / "fifo").c_str(), O_WRONLY | O_CLOEXEC));
         },
         {"fifo"}},
        {"readingADescriptor",
         [](const fs::path& folder, std::atomic<pid_t>& ready) {
             const platform::UniqueFd fd(::open((folder / "fifo").c_str(), O_RDWR | O_CLOEXEC));
             ready = ::gettid();
             char byte = 0;
             [[maybe_unused]] const ssize_t read = ::read(fd.get(), &byte, 1);
         },
         [](const fs::path& folder) {
             const platform::UniqueFd writer(
                 ::open((folder / "fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
             [[maybe_unused]] const ssize_t written = ::write(writer.get(), "x", 1);
         },
         {"fifo"}},
        {"readingAnUnnamedPipe",
         [&](const fs::path&, std::atomic<pid_t>& ready) {
             ready = ::gettid();
             char byte = 0;
             [[maybe_unused]] const ssize_t read = ::read(pipeRead.get(), &byte, 1);
         },
         [&](const fs::path&) { [[maybe_unused]] const ssize_t written = ::write(pipeWrite.get(), "x", 1); },
         {}},
        {"waitingForALock",
         [&](const fs::path&, std::atomic<pid_t>& ready) {
             std::unique_lock lock(mutex);
             ready = ::gettid();
             wake.wait(lock, [&] { return woken; });
         },
         [&](const fs::path&) {
             {
                 std::lock_guard lock(mutex);
                 woken = true;
             }
             wake.notify_all();
         },
         {}},
    };
    for (const BlockedCall& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir folder;
        ASSERT_EQ(::mkfifo((folder.path() / "fifo").c_str(), 0600), 0);
        std::atomic<pid_t> ready = 0;
        std::thread thread([&] { c.block(folder.path(), ready); });
        // Inside the call: the kernel shows its number (not "running"), and the thread sleeps.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool inside = false;
        while (!inside && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const pid_t id = ready.load();
            const std::string text = id == 0 ? std::string() : syscallText(id);
            inside = !text.empty() && text != "running" && text.rfind("-1", 0) != 0;
        }
        EXPECT_TRUE(inside) << "the thread never blocked";
        // A moment more: a condition variable's wait may still spin before it sleeps.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<fs::path> expected;
        for (const std::string& file : c.files) {
            expected.push_back(fs::weakly_canonical(folder.path() / file));
        }
        std::vector<fs::path> found = filesInSystemCall(ready.load());
        for (fs::path& file : found) {
            file = fs::weakly_canonical(file);
        }
        EXPECT_EQ(found, expected) << syscallText(ready.load());
        c.release(folder.path());
        thread.join();
    }
}

TEST(SystemCallFilesTest, ATextOutsideACallNamesNothing) {
    for (const char* text :
         {"", "running", "-1 0x7ffd 0x7f00", "0", "0 0x3 zz", "999999 0x1 0x2 0x3 0x4 0x5 0x6"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(filesInSystemCall(std::string_view(text)).empty());
    }
}

} // namespace
} // namespace brimvale::testsupport
