/*
 * Checks that copying between two open descriptors keeps the bytes, the modification time to the
 * nanosecond and the permissions, and that progress is reported step by step. The tests build
 * sources in a TempDir; where the whole copy matters they go through copyRecordingSteps, which
 * copies the contents, then the times and mode, and returns the reported byte counts. The
 * destination is then read back by path. Other tests call the copy or the time setter directly, to
 * see how a throwing callback, a zero step or a time before 1970 is handled.
 */
#include "platform/FileCopy.h"

#include "platform/SourceFile.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"
#include "support/Files.h"
#include "support/Mounts.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brimvale::platform {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// 1,048,576 bytes. The 64-bit type matches the counts the callback receives, so they compare
// without a cast.
constexpr std::int64_t step = 1 << 20;

// The caller owns the descriptor. A failed open throws with errno, so a test stops here instead of
// going on with an invalid descriptor.
UniqueFd openRead(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        throwPosixError(errno, path);
    }
    return fd;
}

UniqueFd createWrite(const fs::path& path) {
    // O_EXCL makes an existing destination an error, so each copy starts from a new, empty file.
    // The 0600 mode differs from the 0640 and 0604 that the tests expect later, so a matching mode
    // must have come from the copy.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) {
        throwPosixError(errno, path);
    }
    return fd;
}

struct timespec statMtime(const fs::path& path) {
    struct ::stat status {};
    // An ASSERT here would not compile, because it returns without a value. If stat fails, the
    // zeroed status gives a time of 0 and the test goes on.
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mtim;
}

// Copies source into a new file at destination and records each step's byte count.
std::vector<std::int64_t> copyRecordingSteps(const fs::path& source, const fs::path& destination) {
    const UniqueFd in = openRead(source);
    const UniqueFd out = createWrite(destination);
    std::vector<std::int64_t> steps;
    copyFileContents(in.get(), out.get(), step, [&](std::int64_t bytes) { steps.push_back(bytes); });
    // Has to follow the contents: writing to the destination updates its modification time and
    // would overwrite the copied one.
    copyTimesAndMode(in.get(), out.get());
    return steps;
}

TEST(FileCopy, KeepsBytesNanosecondModificationTimeAndMode) {
    TempDir directory;
    struct Case {
        std::size_t size;
        std::size_t expectedSteps;
    };
    // An empty file reports no step at all. The last case is 5,255,225 bytes: five full steps and
    // one of 12,345, so six.
    const Case cases[] = {{0, 0}, {1, 1}, {step, 1}, {step + 1, 2}, {5 * step + 12345, 6}};
    for (const auto& [size, expectedSteps] : cases) {
        SCOPED_TRACE(size);
        const fs::path source = directory / ("source-" + std::to_string(size));
        const fs::path destination = directory / ("copy-" + std::to_string(size));
        const std::string bytes = testsupport::patternBytes(size, 3);
        testsupport::writeFile(source, bytes);
        ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
        // Access time first, modification time second. A copy that kept only microseconds would
        // end in 123,456,000 and fail below.
        const struct timespec times[2] = {{1'600'000'000, 1}, {1'700'000'000, 123'456'789}};
        ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

        const auto steps = copyRecordingSteps(source, destination);

        EXPECT_EQ(steps.size(), expectedSteps);
        std::int64_t total = 0;
        for (const auto bytesThisStep : steps) {
            EXPECT_GT(bytesThisStep, 0);
            EXPECT_LE(bytesThisStep, step);
            total += bytesThisStep;
        }
        EXPECT_EQ(total, static_cast<std::int64_t>(size));
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, megabytes long,
        // on a mismatch.
        EXPECT_TRUE(testsupport::readFile(destination) == bytes);
        const struct timespec mtime = statMtime(destination);
        EXPECT_EQ(mtime.tv_sec, 1'700'000'000);
        EXPECT_EQ(mtime.tv_nsec, 123'456'789);
        EXPECT_EQ(fs::status(destination).permissions(), fs::perms(0640));
    }
}

// The callback runs once a step has been written, and its exception passes through
// copyFileContents to the caller. Of the 8,388,608 source bytes, exactly the first 1,048,576 are
// then in the destination, which stays on disk.
TEST(FileCopy, AThrowFromTheStepCallbackEndsTheCopyAfterOneStep) {
    TempDir directory;
    testsupport::writeFile(directory / "big", testsupport::patternBytes(8 * step));
    const UniqueFd in = openRead(directory / "big");
    const UniqueFd out = createWrite(directory / "partial");
    int calls = 0;
    struct StopRequested {};
    EXPECT_THROW(copyFileContents(in.get(), out.get(), step,
                                  [&](std::int64_t) {
                                      ++calls;
                                      throw StopRequested{};
                                  }),
                 StopRequested);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(fs::file_size(directory / "partial"), static_cast<std::uintmax_t>(step));
}

TEST(FileCopy, RefusesANonPositiveStep) {
    TempDir directory;
    // Three bytes to copy, so the refusal cannot be put down to an empty source.
    testsupport::writeFile(directory / "a", "abc");
    const UniqueFd in = openRead(directory / "a");
    const UniqueFd out = createWrite(directory / "b");
    EXPECT_THROW(copyFileContents(in.get(), out.get(), 0, nullptr), SystemError);
}

TEST(FileCopy, SetsModificationTimeExactly) {
    TempDir directory;
    testsupport::writeFile(directory / "f", "x");
    // Read-only is enough: setting explicit times asks for ownership of the file, not for write
    // access.
    const UniqueFd fd = openRead(directory / "f");
    struct Case {
        std::int64_t nanosecondsSinceEpoch;
        time_t seconds;
        long nanoseconds;
    };
    // Nanoseconds in a timespec run from 0 to 999,999,999, so times before 1970 round down to the
    // earlier second: -1.5 s is -2 s plus 500,000,000 ns. Plain integer division would give -1 and
    // a negative remainder.
    const Case cases[] = {
        {1'700'000'000'123'456'789, 1'700'000'000, 123'456'789},
        {0, 0, 0},
        {-1'500'000'000, -2, 500'000'000},
    };
    for (const auto& [since, seconds, nanoseconds] : cases) {
        SCOPED_TRACE(since);
        setModificationTime(fd.get(), FileTime(std::chrono::nanoseconds(since)));
        const struct timespec mtime = statMtime(directory / "f");
        EXPECT_EQ(mtime.tv_sec, seconds);
        EXPECT_EQ(mtime.tv_nsec, nanoseconds);
        EXPECT_EQ(fileStatus(fd.get()).modifiedAt, FileTime(std::chrono::nanoseconds(since)));
    }
}

TEST(FileCopy, CopiesAcrossFilesystemsWhereTheKernelCopyRefuses) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a second filesystem needs root";
    }
    TempDir directory;
    // Declared after the temp folder, so it is destroyed first, while the folder it is mounted in
    // still exists.
    testsupport::TmpfsMount other(directory / "other");
    ASSERT_TRUE(other.mounted());
    const std::string bytes = testsupport::patternBytes(3 * step + 7, 9);
    testsupport::writeFile(directory / "source", bytes);
    ASSERT_EQ(::chmod((directory / "source").c_str(), 0604), 0);

    const auto steps = copyRecordingSteps(directory / "source", other.mountPoint() / "copy");
    // 3,145,735 bytes: three full steps, then the 7 left over. The step sizes must be the same as
    // within one filesystem.
    EXPECT_EQ(steps, (std::vector<std::int64_t>{step, step, step, 7}));
    EXPECT_TRUE(testsupport::readFile(other.mountPoint() / "copy") == bytes);
    EXPECT_EQ(fs::status(other.mountPoint() / "copy").permissions(), fs::perms(0604));

    // The way back makes the mounted filesystem the source, so both directions are covered.
    const auto back = copyRecordingSteps(other.mountPoint() / "copy", directory / "back");
    EXPECT_EQ(back.size(), 4u);
    EXPECT_TRUE(testsupport::readFile(directory / "back") == bytes);
}

} // namespace
} // namespace brimvale::platform
