#include "CopyTestSupport.h"
#include "engine/CopyError.h"
#include "engine/CopyRunController.h"
#include "engine/FileCopier.h"
#include "engine/SecureCopyEngine.h"
#include "platform/DirectoryHandle.h"
#include "platform/FileCopy.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brimvale {
namespace {

using copytest::chunk;
using copytest::eventually;
using copytest::modificationTime;
using copytest::noThreadAdded;
using copytest::patternBytes;
using copytest::readFile;
using copytest::runProgram;
using copytest::ScratchDirectory;
using copytest::threadCount;
using copytest::writeFile;
using platform::DigestAlgorithm;
using platform::DirectoryHandle;
namespace fs = std::filesystem;
using copytest::openDescriptorCount;

// Names of the temporary files a copy writes before it takes its final name.
std::vector<fs::path> partialFiles(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& item : fs::directory_iterator(folder)) {
        if (item.path().extension() == ".part") {
            found.push_back(item.path());
        }
    }
    return found;
}

void setModificationTime(const fs::path& path, std::int64_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

SourceEntry entryFor(const fs::path& file, const std::string& relativePath) {
    return SourceEntry{file,
                       relativePath,
                       false,
                       false,
                       static_cast<std::int64_t>(fs::file_size(file)),
                       modificationTime(file),
                       std::nullopt};
}

// The controller a test's availability callback stops; set once the controller exists.
CopyRunController*& controllerForStop() {
    static CopyRunController* controller = nullptr;
    return controller;
}

std::string skipReasonForMounts() {
    if (::geteuid() != 0) {
        return "mounting test filesystems needs root";
    }
    return {};
}

enum class Kind { fast, chunked, md5, sha256 };

struct Copied {
    std::vector<std::int64_t> chunks;
    std::string checksum;
    std::optional<CopyError> error;
};

class PipelinedCopyTest : public ::testing::Test {
protected:
    // Runs one copy, keeping its outcome (a thrown error included) as a value.
    static Copied copy(FileCopier& copier, Kind kind, const fs::path& from, const fs::path& to,
                       CopyRunController* control, const std::function<void(int)>& afterChunk = {}) {
        Copied copied;
        const FileCopier::ChunkCallback onChunk = [&](std::int64_t bytes) {
            copied.chunks.push_back(bytes);
            if (afterChunk) {
                afterChunk(static_cast<int>(copied.chunks.size()));
            }
        };
        try {
            switch (kind) {
            case Kind::fast:
                copier.copyFileFast(from, to, control);
                break;
            case Kind::chunked:
                copier.copyFileChunked(from, to, control, onChunk);
                break;
            case Kind::md5:
                copied.checksum =
                    copier.copyFileChunkedAndHash(from, to, ChecksumMode::md5, control, onChunk);
                break;
            case Kind::sha256:
                copied.checksum =
                    copier.copyFileChunkedAndHash(from, to, ChecksumMode::sha256, control, onChunk);
                break;
            }
        } catch (...) {
            copied.error = CopyError::fromCurrentException();
        }
        return copied;
    }

    ScratchDirectory scratch;
    const fs::path source = scratch.path() / "card";
    const fs::path job = scratch.path() / "job";
    void SetUp() override {
        fs::create_directories(source);
        fs::create_directories(job);
    }
};

// Across the sizes where the read-ahead starts, hands over and ends, every kind of copy gives the
// source's bytes and the coreutils digest, chunk by chunk in order, and leaves no helper thread.
TEST_F(PipelinedCopyTest, CopiesAndChecksumsMatchCoreutilsAroundChunkBoundaries) {
    const DirectoryHandle jobHandle = DirectoryHandle::open(job);
    FileCopier copier(jobHandle);
    const std::size_t threadsBefore = threadCount();
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, chunk, chunk + 1, 3 * chunk + 5}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const std::string bytes = patternBytes(size, static_cast<unsigned>(size % 11 + 3));
        const fs::path from = source / "clip.mxf";
        writeFile(from, bytes);
        std::vector<std::int64_t> expectedChunks;
        for (std::size_t done = 0; done < size; done += chunk) {
            expectedChunks.push_back(static_cast<std::int64_t>(std::min(chunk, size - done)));
        }
        const std::string md5 = copytest::coreutilsDigest("md5sum", from);
        const std::string sha256 = copytest::coreutilsDigest("sha256sum", from);

        struct Case {
            Kind kind;
            const char* name;
            std::string checksum;
        };
        for (const Case& c : {Case{Kind::fast, "fast", ""}, Case{Kind::chunked, "chunked", ""},
                              Case{Kind::md5, "md5", md5}, Case{Kind::sha256, "sha256", sha256}}) {
            SCOPED_TRACE(c.name);
            CopyRunController controller;
            const Copied copied = copy(copier, c.kind, from, c.name, &controller);
            ASSERT_FALSE(copied.error) << copied.error->description();
            EXPECT_EQ(copied.checksum, c.checksum);
            EXPECT_EQ(copied.chunks, c.kind == Kind::fast ? std::vector<std::int64_t>{} : expectedChunks);
            EXPECT_TRUE(readFile(job / c.name) == bytes);
        }
        EXPECT_EQ(copier.hashHex(from, nullptr, DigestAlgorithm::md5), md5);
        EXPECT_EQ(copier.hashHex(from, nullptr, DigestAlgorithm::sha256), sha256);
        EXPECT_EQ(copier.hashHex(jobHandle, "sha256", nullptr, DigestAlgorithm::sha256), sha256);
        EXPECT_TRUE(noThreadAdded(threadsBefore));
    }
}

// A stop in the middle of a large file, while the reader already holds the next chunk, ends the copy
// within one chunk: nothing of the stopped file keeps a name, and the reader thread is gone.
TEST_F(PipelinedCopyTest, StopWhileThePipelineIsFullEndsWithinOneChunkAndLeavesNoThread) {
    const DirectoryHandle jobHandle = DirectoryHandle::open(job);
    FileCopier copier(jobHandle);
    const fs::path from = source / "big.mov";
    writeFile(from, patternBytes(4 * chunk + 5));
    const std::size_t threadsBefore = threadCount();

    for (const Kind kind : {Kind::chunked, Kind::md5, Kind::sha256}) {
        SCOPED_TRACE(static_cast<int>(kind));
        CopyRunController controller;
        const Copied copied = copy(copier, kind, from, "big.mov", &controller, [&](int chunksSeen) {
            if (chunksSeen == 1) {
                // Time for the reader to fill the other buffer and block on a full pipeline.
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                controller.requestStop();
            }
        });
        ASSERT_TRUE(copied.error);
        EXPECT_TRUE(copied.error->isCancelled()) << copied.error->description();
        EXPECT_EQ(copied.chunks.size(), 1u);
        EXPECT_FALSE(fs::exists(job / "big.mov"));
        EXPECT_TRUE(partialFiles(job).empty());
        EXPECT_TRUE(eventually([&] { return noThreadAdded(threadsBefore); }));
    }

    // Hashing for verification reads ahead the same way; a stop requested at its second checkpoint
    // ends it at the third.
    std::chrono::steady_clock::time_point now{};
    std::atomic<int> checks{0};
    CopyRunController controller([&] { return now += std::chrono::seconds(1); },
                                 [&](const CopyVolumeIdentity&) {
                                     if (++checks == 2) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(150));
                                         controllerForStop()->requestStop();
                                     }
                                     return true;
                                 });
    controllerForStop() = &controller;
    controller.setRequiredVolumes({CopyVolumeIdentity{"/media/card", "CARD-UUID", std::nullopt}});
    try {
        copier.hashHex(from, &controller, DigestAlgorithm::sha256);
        ADD_FAILURE() << "the hash did not stop";
    } catch (const CopyError& error) {
        EXPECT_TRUE(error.isCancelled()) << error.description();
    }
    EXPECT_EQ(checks, 2);
    EXPECT_TRUE(eventually([&] { return noThreadAdded(threadsBefore); }));
}

// The plain copy moves a large file in kernel steps of one chunk with a checkpoint after each, so a stop
// takes effect within one chunk even in a file many chunks long.
TEST_F(PipelinedCopyTest, PlainCopyStopsWithinOneChunkOfALargeFile) {
    const DirectoryHandle jobHandle = DirectoryHandle::open(job);
    FileCopier copier(jobHandle);
    const fs::path from = source / "long.mov";
    const std::string bytes = patternBytes(6 * chunk + 5);
    writeFile(from, bytes);
    const auto partialSize = [&]() -> std::int64_t {
        const auto found = partialFiles(job);
        return found.empty() ? -1 : static_cast<std::int64_t>(fs::file_size(found.front()));
    };
    const std::int64_t c = FileCopier::chunkSize;

    struct Case {
        int stopAtCheck; // 0: never
        std::vector<std::int64_t> sizesAtChecks;
    };
    const std::vector<Case> cases = {
        {0, {-1, c, 2 * c, 3 * c, 4 * c, 5 * c, 6 * c, 6 * c + 5, -1}},
        {3, {-1, c, 2 * c}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE("stop at check " + std::to_string(test.stopAtCheck));
        fs::remove(job / "long.mov");
        std::chrono::steady_clock::time_point now{};
        std::vector<std::int64_t> sizes;
        CopyRunController controller([&] { return now += std::chrono::seconds(1); },
                                     [&](const CopyVolumeIdentity&) {
                                         sizes.push_back(partialSize());
                                         if (static_cast<int>(sizes.size()) == test.stopAtCheck) {
                                             controllerForStop()->requestStop();
                                         }
                                         return true;
                                     });
        controllerForStop() = &controller;
        controller.setRequiredVolumes({CopyVolumeIdentity{"/media/card", "CARD-UUID", std::nullopt}});
        const Copied copied = copy(copier, Kind::fast, from, "long.mov", &controller);
        EXPECT_EQ(sizes, test.sizesAtChecks);
        if (test.stopAtCheck == 0) {
            ASSERT_FALSE(copied.error) << copied.error->description();
            EXPECT_TRUE(readFile(job / "long.mov") == bytes);
        } else {
            ASSERT_TRUE(copied.error);
            EXPECT_TRUE(copied.error->isCancelled()) << copied.error->description();
            EXPECT_FALSE(fs::exists(job / "long.mov"));
            EXPECT_TRUE(partialFiles(job).empty());
        }
    }
}

// An ext4 image holding one file whose extent tree is damaged from a point inside its second chunk on:
// reads before that point succeed and every read after it fails, as on a card with a bad region.
class DamagedCard final {
public:
    explicit DamagedCard(const fs::path& folder) : folder_(folder), mountPoint_(folder / "card") {
        const fs::path image = folder_ / "card.img";
        const fs::path writable = folder_ / "writable";
        fs::create_directories(writable);
        fs::create_directories(mountPoint_);
        { std::ofstream(image).close(); }
        fs::resize_file(image, 256u << 20);
        if (run({"mkfs.ext4", "-q", "-F", "-b", "4096", image.string()}) != 0 ||
            run({"mount", "-o", "loop", image.string(), writable.string()}) != 0) {
            return;
        }
        writeFile(writable / "clip.mov", patternBytes(3 * chunk + 5, 5));
        {
            // Small holes every 64 KiB give the file a deep extent tree with many leaf blocks.
            const platform::UniqueFd file(::open((writable / "clip.mov").c_str(), O_RDWR | O_CLOEXEC));
            for (off_t at = 60 * 1024; file && at < static_cast<off_t>(3 * chunk); at += 64 * 1024) {
                (void)::fallocate(file.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, at, 4096);
            }
        }
        ::sync();
        run({"umount", writable.string()});
        const auto tree = runProgram({"debugfs", "-R", "ex clip.mov", image.string()}, folder_);
        // The deepest index level names the leaf blocks; damage the first leaf starting in the second chunk.
        std::optional<unsigned long long> leaf;
        std::istringstream lines(tree.output);
        for (std::string line; std::getline(lines, line) && !leaf;) {
            int level = 0, depth = 0, index = 0, count = 0;
            unsigned long long first = 0, last = 0, physical = 0;
            if (std::sscanf(line.c_str(), " %d/ %d %d/ %d %llu - %llu %llu", &level, &depth, &index, &count,
                            &first, &last, &physical) == 7 &&
                level == depth - 1 && first >= chunk / 4096 && first < 2 * chunk / 4096) {
                leaf = physical;
            }
        }
        if (!leaf) {
            return;
        }
        {
            const platform::UniqueFd disk(::open(image.c_str(), O_WRONLY | O_CLOEXEC));
            const char zeros[64] = {};
            if (!disk || ::pwrite(disk.get(), zeros, sizeof zeros, static_cast<off_t>(*leaf * 4096)) !=
                             static_cast<ssize_t>(sizeof zeros)) {
                return;
            }
        }
        mounted_ = run({"mount", "-o", "loop,ro", image.string(), mountPoint_.string()}) == 0;
    }
    DamagedCard(const DamagedCard&) = delete;
    DamagedCard& operator=(const DamagedCard&) = delete;
    ~DamagedCard() {
        if (mounted_) {
            run({"umount", mountPoint_.string()});
        }
    }

    bool ready() const { return mounted_; }
    fs::path file() const { return mountPoint_ / "clip.mov"; }

    // What reading the file chunk by chunk in turn gives: the chunk sizes read, then the error number.
    std::pair<std::vector<std::int64_t>, int> readInTurn() const {
        std::vector<std::int64_t> chunks;
        const platform::UniqueFd input(::open(file().c_str(), O_RDONLY | O_CLOEXEC));
        std::string buffer(chunk, '\0');
        for (;;) {
            try {
                const std::size_t got = platform::readUpTo(input.get(), buffer.data(), buffer.size());
                if (got == 0) {
                    return {chunks, 0};
                }
                chunks.push_back(static_cast<std::int64_t>(got));
            } catch (const platform::SystemError& error) {
                return {chunks, error.code};
            }
        }
    }

private:
    int run(const std::vector<std::string>& argv) const { return runProgram(argv, folder_).exitStatus; }

    fs::path folder_;
    fs::path mountPoint_;
    bool mounted_ = false;
};

// A failing read on the source (the reader's stage) or a failing write on the destination (the writer's
// stage) ends the copy with the same error, naming the same file, after the same chunks as a copy that
// reads and writes in turn; no partial file keeps a name and no thread is left.
TEST_F(PipelinedCopyTest, ReadAndWriteFailuresSurfaceAsTheFileErrorAfterTheGoodChunks) {
    if (const std::string reason = skipReasonForMounts(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    if (runProgram({"sh", "-c", "command -v dmsetup losetup filefrag mkfs.ext4"}, scratch.path())
            .exitStatus != 0) {
        GTEST_SKIP() << "dmsetup, losetup, filefrag or mkfs.ext4 is missing";
    }
    const std::size_t threadsBefore = threadCount();

    // Reading: the card's file cannot be read from a point inside its second chunk on.
    fs::create_directories(scratch.path() / "disk");
    DamagedCard disk(scratch.path() / "disk");
    ASSERT_TRUE(disk.ready()) << "could not prepare the damaged card image";
    const auto [goodChunks, readError] = disk.readInTurn();
    ASSERT_EQ(goodChunks, std::vector<std::int64_t>{FileCopier::chunkSize});
    ASSERT_NE(readError, 0);
    {
        const DirectoryHandle jobHandle = DirectoryHandle::open(job);
        FileCopier copier(jobHandle);
        for (const Kind kind : {Kind::chunked, Kind::md5, Kind::sha256}) {
            SCOPED_TRACE("read, kind " + std::to_string(static_cast<int>(kind)));
            CopyRunController controller;
            const Copied copied = copy(copier, kind, disk.file(), "clip.mov", &controller);
            ASSERT_TRUE(copied.error);
            const auto* failure = copied.error->systemError();
            ASSERT_NE(failure, nullptr) << copied.error->description();
            EXPECT_EQ(failure->domain, platform::ErrorDomain::posix);
            EXPECT_EQ(failure->code, readError);
            EXPECT_EQ(failure->filePath, disk.file());
            EXPECT_EQ(copied.chunks, goodChunks);
            EXPECT_FALSE(fs::exists(job / "clip.mov"));
            EXPECT_TRUE(partialFiles(job).empty());
        }
        try {
            copier.hashHex(disk.file(), nullptr, DigestAlgorithm::sha256);
            ADD_FAILURE() << "hashing a file with an unreadable chunk succeeded";
        } catch (const platform::SystemError& error) {
            EXPECT_EQ(error.code, readError);
            EXPECT_EQ(error.filePath, disk.file());
        }
        EXPECT_TRUE(noThreadAdded(threadsBefore));
    }

    // Writing: the destination fills up during the second chunk.
    const fs::path small = scratch.path() / "small";
    fs::create_directories(small);
    ASSERT_EQ(runProgram({"mount", "-t", "tmpfs", "-o", "size=48m", "tmpfs", small.string()}, scratch.path())
                  .exitStatus,
              0);
    struct Unmount {
        fs::path path;
        ~Unmount() { runProgram({"umount", path.string()}, "/"); }
    } unmount{small};
    const fs::path from = source / "big.mov";
    writeFile(from, patternBytes(3 * chunk + 5));
    const DirectoryHandle smallHandle = DirectoryHandle::open(small);
    FileCopier copier(smallHandle);
    for (const Kind kind : {Kind::chunked, Kind::md5, Kind::sha256}) {
        SCOPED_TRACE("write, kind " + std::to_string(static_cast<int>(kind)));
        CopyRunController controller;
        const Copied copied = copy(copier, kind, from, "big.mov", &controller);
        ASSERT_TRUE(copied.error);
        const auto* failure = copied.error->systemError();
        ASSERT_NE(failure, nullptr) << copied.error->description();
        EXPECT_EQ(failure->code, ENOSPC);
        EXPECT_EQ(failure->filePath, small / "big.mov");
        EXPECT_EQ(copied.chunks, std::vector<std::int64_t>{FileCopier::chunkSize});
        EXPECT_FALSE(fs::exists(small / "big.mov"));
        EXPECT_TRUE(partialFiles(small).empty());
    }
    EXPECT_TRUE(eventually([&] { return noThreadAdded(threadsBefore); }));
}

// With times held back, a copied file of any kind carries the source's time only once its data was
// flushed: before that the none-mode reuse test refuses it, afterwards it accepts it. Enough gathered
// files are flushed and stamped without being asked, and gathering holds no descriptor open.
TEST_F(PipelinedCopyTest, HeldBackTimesArriveOnlyAfterTheDataIsFlushed) {
    const DirectoryHandle jobHandle = DirectoryHandle::open(job);
    FileCopier copier(jobHandle);
    copier.setDeferTimesUntilDurable(true);
    const auto makeSource = [&](const std::string& name, unsigned seed) {
        const fs::path file = source / name;
        writeFile(file, patternBytes(1000, seed));
        setModificationTime(file, 1'600'000'000 + seed);
        return entryFor(file, name);
    };

    struct Case {
        const char* name;
        Kind kind;
        bool stamp;
        bool reusable;
    };
    for (const Case& c : {Case{"plain, not stamped", Kind::fast, false, false},
                          Case{"plain, stamped", Kind::fast, true, true},
                          Case{"chunked, not stamped", Kind::chunked, false, false},
                          Case{"md5, not stamped", Kind::md5, false, false},
                          Case{"sha256, not stamped", Kind::sha256, false, false},
                          Case{"sha256, stamped", Kind::sha256, true, true}}) {
        SCOPED_TRACE(c.name);
        const SourceEntry entry = makeSource("clip.mov", 1);
        ASSERT_FALSE(copy(copier, c.kind, entry.url, "clip.mov", nullptr).error);
        EXPECT_TRUE(readFile(job / "clip.mov") == readFile(entry.url));
        if (c.stamp) {
            copier.stampDeferredFiles();
        } else {
            copier.dropDeferredFiles();
        }
        EXPECT_EQ(modificationTime(job / "clip.mov") == *entry.modifiedAt, c.reusable);
        EXPECT_EQ(copier.shouldReuseExistingDestinationFile(entry, "clip.mov", ChecksumMode::none, nullptr),
                  c.reusable);
    }

    const std::size_t descriptorsBefore = openDescriptorCount();
    std::vector<SourceEntry> entries;
    for (std::size_t i = 0; i < FileCopier::maxDeferredFiles + 1; ++i) {
        entries.push_back(makeSource("f" + std::to_string(i), static_cast<unsigned>(i + 2)));
        copier.copyFileFast(entries.back().url, entries.back().relativePath, nullptr);
        if (i + 1 == FileCopier::maxDeferredFiles - 1) {
            EXPECT_LE(openDescriptorCount(), descriptorsBefore + 2);
        }
    }
    // The full group is flushed and stamped on the copier's helper thread while the next one copies.
    EXPECT_TRUE(eventually([&] { return modificationTime(job / "f0") == *entries.front().modifiedAt; }));
    EXPECT_NE(modificationTime(job / entries.back().relativePath), *entries.back().modifiedAt);
    copier.stampDeferredFiles();
    for (const SourceEntry& entry : entries) {
        ASSERT_EQ(modificationTime(job / entry.relativePath), *entry.modifiedAt) << entry.relativePath;
    }
    EXPECT_EQ(modificationTime(job / entries.back().relativePath), *entries.back().modifiedAt);
}

// Sets or clears a file's immutable flag; false where the filesystem or the user cannot.
bool setImmutable(const fs::path& path, bool immutable) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// A group stamped on the helper thread that fails there (a file that refuses its time) fails the copier's
// next hand-over or stampDeferredFiles with that failure, on the caller's thread, once.
TEST_F(PipelinedCopyTest, AStampThatFailsOnTheHelperThreadReachesTheCaller) {
    const fs::path probe = job / "probe";
    writeFile(probe, "x");
    const bool canPin = setImmutable(probe, true);
    setImmutable(probe, false);
    fs::remove(probe);
    if (!canPin) {
        GTEST_SKIP() << "setting the immutable flag needs root and a filesystem that keeps it";
    }
    const DirectoryHandle jobHandle = DirectoryHandle::open(job);
    FileCopier copier(jobHandle);
    copier.setDeferTimesUntilDurable(true);
    const fs::path file = source / "f";
    writeFile(file, "data");
    setModificationTime(file, 1'600'000'000);
    for (std::size_t i = 0; i < FileCopier::maxDeferredFiles; ++i) {
        copier.copyFileFast(file, "f" + std::to_string(i), nullptr);
        if (i == 0) {
            ASSERT_TRUE(setImmutable(job / "f0", true));
        }
    }
    std::optional<CopyError> failure;
    try {
        copier.stampDeferredFiles();
    } catch (...) {
        failure = CopyError::fromCurrentException();
    }
    setImmutable(job / "f0", false);
    ASSERT_TRUE(failure);
    const auto* systemError = failure->systemError();
    ASSERT_NE(systemError, nullptr) << failure->description();
    EXPECT_EQ(systemError->code, EPERM);
    EXPECT_EQ(systemError->filePath, job / "f0");
    EXPECT_NO_THROW(copier.stampDeferredFiles());
}

// A gathered file replaced before the stamp (another file, or a link that might lead out of the job
// folder) is left alone: only the file this copy wrote ever gets the source's time.
TEST_F(PipelinedCopyTest, HeldBackTimesGoOnlyToTheFileThatWasWritten) {
    const DirectoryHandle jobHandle = DirectoryHandle::open(job);
    FileCopier copier(jobHandle);
    copier.setDeferTimesUntilDurable(true);
    const fs::path outside = scratch.path() / "outside";
    writeFile(outside, "outside");
    setModificationTime(outside, 1'000'000'000);
    const fs::path file = source / "clip.mov";
    writeFile(file, patternBytes(1000, 3));
    setModificationTime(file, 1'600'000'000);

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> replace;
    };
    const std::vector<Case> cases = {
        {"another file",
         [](const fs::path& at) {
             fs::remove(at);
             writeFile(at, "other");
         }},
        {"a link out",
         [&](const fs::path& at) {
             fs::remove(at);
             fs::create_symlink(outside, at);
         }},
        {"removed",
         [](const fs::path& at) {
             fs::remove(at);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        copier.copyFileFast(file, "clip.mov", nullptr);
        c.replace(job / "clip.mov");
        EXPECT_NO_THROW(copier.stampDeferredFiles());
        EXPECT_EQ(modificationTime(outside), platform::FileTime(std::chrono::seconds(1'000'000'000)));
        if (fs::is_regular_file(fs::symlink_status(job / "clip.mov"))) {
            EXPECT_NE(modificationTime(job / "clip.mov"), modificationTime(file));
        }
        fs::remove(job / "clip.mov");
    }
}

// A file opened ahead is copied as its path names it when its copy starts: grown since, replaced by
// another file, or replaced by a FIFO (refused, never waited on). Files opened ahead and then passed
// over are closed, and the opening thread ends after the copier.
TEST_F(PipelinedCopyTest, FilesOpenedAheadAreCopiedAsTheyAreWhenTheirCopyStarts) {
    const std::size_t descriptorsBefore = openDescriptorCount();
    const std::size_t threadsBefore = threadCount();
    {
        const DirectoryHandle jobHandle = DirectoryHandle::open(job);
        FileCopier copier(jobHandle);
        struct Case {
            const char* name;
            std::function<void(const fs::path&)> change;
            std::optional<std::string> copied; // nullopt: the copy fails
        };
        const std::vector<Case> cases = {
            {"unchanged", [](const fs::path&) {}, "first"},
            {"grown", [](const fs::path& at) { std::ofstream(at, std::ios::app) << " and more"; },
             "first and more"},
            {"replaced",
             [](const fs::path& at) {
                 fs::remove(at);
                 writeFile(at, "second");
             },
             "second"},
            {"a FIFO",
             [](const fs::path& at) {
                 fs::remove(at);
                 ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
             },
             std::nullopt},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const fs::path file = source / (std::string(c.name) + ".jpg");
            writeFile(file, "first");
            copier.openAhead(file);
            // Let the helper open it first, so what is tested is the hand-over.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            c.change(file);
            const Copied copied = copy(copier, Kind::fast, file, file.filename(), nullptr);
            if (c.copied) {
                ASSERT_FALSE(copied.error) << copied.error->description();
                EXPECT_EQ(readFile(job / file.filename()), *c.copied);
            } else {
                ASSERT_TRUE(copied.error);
                EXPECT_FALSE(fs::exists(job / file.filename()));
            }
        }

        std::vector<fs::path> files;
        for (std::size_t i = 0; i < FileCopier::maxOpenedAhead * 2; ++i) {
            files.push_back(source / ("IMG_" + std::to_string(i)));
            writeFile(files.back(), patternBytes(100 + i, static_cast<unsigned>(i)));
            copier.openAhead(files.back());
        }
        EXPECT_LE(openDescriptorCount(), descriptorsBefore + FileCopier::maxOpenedAhead + 4);
        // Only every third is copied; the others are passed over.
        for (std::size_t i = FileCopier::maxOpenedAhead; i < files.size(); i += 3) {
            ASSERT_FALSE(copy(copier, Kind::fast, files[i], files[i].filename(), nullptr).error);
            EXPECT_TRUE(readFile(job / files[i].filename()) == readFile(files[i]));
        }
        EXPECT_LE(openDescriptorCount(), descriptorsBefore + 4);
    }
    // The opening thread is never joined: it closes an open still in progress and ends by itself.
    EXPECT_TRUE(eventually([&] { return openDescriptorCount() == descriptorsBefore; }));
    EXPECT_TRUE(eventually([&] { return noThreadAdded(threadsBefore); }));
}

// A finished none-mode run leaves every file with its source's time, so running it again reuses all.
TEST_F(PipelinedCopyTest, FinishedPlainRunIsReusedWholeByTheNextRun) {
    for (int i = 0; i < 300; ++i) {
        writeFile(source / ("DCIM/" + std::to_string(i % 3)) / ("IMG_" + std::to_string(i)),
                  patternBytes(100, static_cast<unsigned>(i)));
    }
    CopyRequest request;
    request.sourceRoot = source;
    request.destinationRoot = job;
    request.folderName = "JOB";
    request.checksumMode = ChecksumMode::none;
    for (const std::int64_t reusedExpected : {0, 300}) {
        SecureCopyEngine engine;
        const CopyResult result = engine.copyAndVerify(request);
        EXPECT_EQ(result.copiedFileCount, 300);
        EXPECT_EQ(result.skippedExistingFileCount, reusedExpected);
    }
}

} // namespace
} // namespace brimvale
