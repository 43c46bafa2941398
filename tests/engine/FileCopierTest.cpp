/*
 * Exercises the file copier on real files in a scratch folder and judges it by what is left on
 * disk, not by return values alone. The fixture opens a job folder as a directory handle and
 * builds the copier on it, so sources are given as full paths and destinations as paths relative
 * to that folder. Tests that care about stops or lost drives pass in a controller whose drive
 * check counts checkpoints and can begin to fail at a chosen one. Digests are compared with those
 * of the coreutils programs, and folder listings are compared as whole sets so that stray
 * temporary files show up.
 */
#include "engine/FileCopier.h"

#include "CopyTestSupport.h"
#include "engine/CopyError.h"
#include "engine/CopyRunController.h"
#include "platform/DirectoryHandle.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace brimvale {
namespace {

using copytest::chunk;
using copytest::modificationTime;
using copytest::patternBytes;
using copytest::readFile;
using copytest::ScratchDirectory;
using copytest::writeFile;
using platform::DigestAlgorithm;
using platform::DirectoryHandle;
namespace fs = std::filesystem;

// A controller whose checkpoints can be counted, and which reports its one required drive gone from a
// chosen checkpoint on (0: never). The clock moves a second per checkpoint so every checkpoint examines
// the drive.
class CheckpointProbe final {
public:
    // With driveGoneAt 3, checks 1 and 2 report the drive present and check 3 and later ones
    // report it gone. Both callbacks capture this, so the probe has to stay where it was built for
    // as long as its controller is in use.
    explicit CheckpointProbe(int driveGoneAt = 0)
        : driveGoneAt_(driveGoneAt), controller([this] { return now_ += std::chrono::seconds(1); },
                                                [this](const CopyVolumeIdentity&) {
                                                    const int n = ++checkpoints;
                                                    return driveGoneAt_ == 0 || n < driveGoneAt_;
                                                }) {
        // One required volume gives one drive callback per examination, which is what lets the
        // callback count stand for the checkpoint count. A second volume here would break the
        // exact counts the tests expect.
        controller.setRequiredVolumes({CopyVolumeIdentity{"/media/card", "CARD-UUID", std::nullopt}});
    }

    std::atomic<int> checkpoints{0};

private:
    const int driveGoneAt_;
    std::chrono::steady_clock::time_point now_{};

public:
    // Declared after the counter, the limit and the clock because members are initialised in
    // declaration order and destroyed in reverse. The callbacks given to the controller use those
    // three, so they must exist before it and outlive it.
    CopyRunController controller;
};

// The fast kind takes no chunk callback and chunked reports chunks without hashing. The other two
// go through the same hashing call with a different mode.
enum class CopyKind { fast, chunked, md5, sha256 };

const char* kindName(CopyKind kind) {
    switch (kind) {
    case CopyKind::fast:
        return "fast";
    case CopyKind::chunked:
        return "chunked";
    case CopyKind::md5:
        return "md5";
    case CopyKind::sha256:
        return "sha256";
    }
    return "?";
}

// Sets access and modification time to the same value. AT_SYMLINK_NOFOLLOW makes it act on a link
// itself, which the reuse test needs to give a link a matching time. A failed ASSERT returns from
// this helper but does not end the calling test.
void setModificationTime(const fs::path& path, std::int64_t seconds, long nanoseconds) {
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class FileCopierTest : public ::testing::Test {
protected:
    fs::path makeSource(const std::string& name, const std::string& bytes) {
        writeFile(source / name, bytes);
        return source / name;
    }

    // Runs one kind of copy; the chunk sizes seen by the callback.
    std::vector<std::int64_t> copy(CopyKind kind, const fs::path& from, const fs::path& to,
                                   CopyRunController* control, const std::function<void()>& afterChunk = {}) {
        // Filled through the callback and returned at the end, so the sizes are lost when a copy
        // throws. Tests that expect a failure count chunks through afterChunk instead.
        std::vector<std::int64_t> chunks;
        const FileCopier::ChunkCallback onChunk = [&](std::int64_t bytes) {
            chunks.push_back(bytes);
            if (afterChunk) {
                afterChunk();
            }
        };
        switch (kind) {
        case CopyKind::fast:
            // No callback is passed on here, so this kind returns an empty vector whatever the
            // file's size.
            copier.copyFileFast(from, to, control);
            break;
        case CopyKind::chunked:
            copier.copyFileChunked(from, to, control, onChunk);
            break;
        case CopyKind::md5:
            copier.copyFileChunkedAndHash(from, to, ChecksumMode::md5, control, onChunk);
            break;
        case CopyKind::sha256:
            copier.copyFileChunkedAndHash(from, to, ChecksumMode::sha256, control, onChunk);
            break;
        }
        return chunks;
    }

    // Every item below `root`, links not followed, so a leftover temporary file shows.
    static std::set<std::string> listing(const fs::path& root) {
        std::set<std::string> names;
        for (const auto& item : fs::recursive_directory_iterator(root)) {
            names.insert(fs::relative(item.path(), root).string());
        }
        return names;
    }

    // Returns the path so that a folder can be created within a member initialiser, before a later
    // member opens it.
    static fs::path madeDirectory(const fs::path& path) {
        fs::create_directories(path);
        return path;
    }

    // The order of these members matters: the folders are made inside scratch, the handle opens
    // job once it exists, and the copier is built from the handle. Destruction runs in reverse, so
    // the handle is gone before scratch is.
    ScratchDirectory scratch;
    const fs::path source = madeDirectory(scratch.path() / "card");
    const fs::path job = madeDirectory(scratch.path() / "job");
    const fs::path outside = madeDirectory(scratch.path() / "outside");
    DirectoryHandle jobHandle = DirectoryHandle::open(job);
    FileCopier copier{jobHandle};
};

// One checkpoint before the first read and one after each chunk; a file larger than one chunk also has
// them while its reader is slower than the copy.
void expectCheckpoints(int seen, int perChunk, std::size_t size) {
    // A file of exactly one chunk still falls on the exact side. Above that the number of waits
    // depends on timing, so perChunk can serve just as a lower bound.
    if (size > chunk) {
        EXPECT_GE(seen, perChunk);
    } else {
        EXPECT_EQ(seen, perChunk);
    }
}

// Covers an empty file, exactly one chunk and one byte more, where an off-by-one in the read loop
// would show as a missing, extra or empty chunk. An empty file must report no chunk at all, yet
// still produce the digest of zero bytes.
TEST_F(FileCopierTest, ChecksumsAndChunksMatchCoreutilsAtChunkBoundaries) {
    struct Case {
        std::size_t size;
        std::vector<std::int64_t> chunks;
    };
    const std::vector<Case> cases = {
        {0, {}},
        {chunk, {FileCopier::chunkSize}},
        {chunk + 1, {FileCopier::chunkSize, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        const std::string bytes = patternBytes(c.size, static_cast<unsigned>(c.size % 7));
        const fs::path from = makeSource("clip.mxf", bytes);
        // The checkpoint before the first read plus one per chunk: 1 for the empty file, 2 for one
        // chunk, 3 for one chunk and a byte.
        const int reads = static_cast<int>(c.chunks.size()) + 1;

        for (const auto& [mode, program] :
             {std::pair{ChecksumMode::md5, "md5sum"}, {ChecksumMode::sha256, "sha256sum"}}) {
            SCOPED_TRACE(program);
            const std::string expected = copytest::coreutilsDigest(program, from);
            const auto algorithm = mode == ChecksumMode::md5 ? DigestAlgorithm::md5 : DigestAlgorithm::sha256;
            CheckpointProbe probe;
            std::vector<std::int64_t> chunks;
            const std::string checksum = copier.copyFileChunkedAndHash(
                from, "out.mxf", mode, &probe.controller, [&](std::int64_t n) { chunks.push_back(n); });
            EXPECT_EQ(checksum, expected);
            EXPECT_EQ(chunks, c.chunks);
            expectCheckpoints(probe.checkpoints, reads, c.size);
            // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print both files'
            // contents on a mismatch.
            EXPECT_TRUE(readFile(job / "out.mxf") == bytes);

            // A fresh probe starts again from zero. Hashing alone must meet the same checkpoints
            // as copying with a hash, and the overload that takes a folder handle must find the
            // same digest in the copy just written.
            CheckpointProbe hashProbe;
            EXPECT_EQ(copier.hashHex(from, &hashProbe.controller, algorithm), expected);
            expectCheckpoints(hashProbe.checkpoints, reads, c.size);
            EXPECT_EQ(copier.hashHex(jobHandle, "out.mxf", nullptr, algorithm), expected);
        }

        CheckpointProbe probe;
        EXPECT_EQ(copy(CopyKind::chunked, from, "plain.mxf", &probe.controller), c.chunks);
        // A copy without a hash is expected to meet one checkpoint more than a hashing one, so one
        // full chunk gives 3 here against 2 above.
        expectCheckpoints(probe.checkpoints, reads + 1, c.size);
        EXPECT_TRUE(readFile(job / "plain.mxf") == bytes);

        // Asking the hashing call for no checksum must behave like the plain chunked copy: the
        // same chunks and the same extra checkpoint, with an empty string as the digest.
        CheckpointProbe noneProbe;
        std::vector<std::int64_t> chunks;
        EXPECT_EQ(copier.copyFileChunkedAndHash(from, "none.mxf", ChecksumMode::none, &noneProbe.controller,
                                                [&](std::int64_t n) { chunks.push_back(n); }),
                  "");
        EXPECT_EQ(chunks, c.chunks);
        expectCheckpoints(noneProbe.checkpoints, reads + 1, c.size);

        EXPECT_EQ(copy(CopyKind::fast, from, "fast.mxf", nullptr), std::vector<std::int64_t>{});
        EXPECT_TRUE(readFile(job / "fast.mxf") == bytes);
    }
}

TEST_F(FileCopierTest, EveryCopyReplacesTheOldFileAndKeepsTimeAndMode) {
    const fs::path from = makeSource("clip.mov", "new contents");
    ASSERT_EQ(::chmod(from.c_str(), 0640), 0);
    // Nanoseconds that are not a round number reveal a copy that keeps the time at a coarser
    // precision.
    setModificationTime(from, 1'700'000'000, 123'456'789);
    SourceEntry entry{from, "A001/clip.mov", false, false, 12, modificationTime(from), std::nullopt};
    fs::create_directories(job / "A001");

    for (const CopyKind kind : {CopyKind::fast, CopyKind::chunked, CopyKind::md5, CopyKind::sha256}) {
        SCOPED_TRACE(kindName(kind));
        // The old file is longer than the 12 new bytes, so overwriting it without truncation would
        // leave a visible tail. Its mode 0600 differs from the source's 0640, so a kept mode must
        // have come from the source.
        writeFile(job / "A001/clip.mov", "an older and much longer file that must not survive in any part");
        ::chmod((job / "A001/clip.mov").c_str(), 0600);
        copy(kind, from, "A001/clip.mov", nullptr);
        EXPECT_EQ(readFile(job / "A001/clip.mov"), "new contents");
        EXPECT_EQ(modificationTime(job / "A001/clip.mov"), modificationTime(from));
        EXPECT_EQ(fs::status(job / "A001/clip.mov").permissions(), fs::perms(0640));
        EXPECT_EQ(listing(job), (std::set<std::string>{"A001", "A001/clip.mov"}));
        // The none-mode reuse test relies on the kept time.
        EXPECT_TRUE(
            copier.shouldReuseExistingDestinationFile(entry, "A001/clip.mov", ChecksumMode::none, nullptr));
    }
}

// A stop or a pulled drive in the middle of a large file: the copy ends within one chunk with the
// controller's error, an earlier file of that name is untouched, and no partial file takes its name.
TEST_F(FileCopierTest, StopOrDriveLossMidFileKeepsTheOldFileAndLeavesNoPartial) {
    // Four chunks, the last of 7 bytes, so an interruption after the first one leaves most of the
    // file uncopied.
    const std::string bytes = patternBytes(3 * chunk + 7);
    const fs::path from = makeSource("big.mov", bytes);
    struct Case {
        CopyKind kind;
        bool stopAfterFirstChunk;
        int driveGoneAt;
        std::size_t chunksSeen;
        bool expectCancelled;
    };
    // The checkpoint at which the drive goes is 3 for chunked but 2 for sha256, because the
    // unhashed copy meets one more before its first chunk. Both therefore fail no later than the
    // check that follows the first chunk. The fast copy reports no chunks, so its limit is 0.
    const std::vector<Case> cases = {
        {CopyKind::chunked, true, 0, 1, true},  {CopyKind::md5, true, 0, 1, true},
        {CopyKind::sha256, true, 0, 1, true},   {CopyKind::chunked, false, 3, 1, false},
        {CopyKind::sha256, false, 2, 1, false}, {CopyKind::fast, false, 2, 0, false},
    };
    for (const bool hadOldFile : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kindName(c.kind)) +
                         (hadOldFile ? " over an old file" : " into nothing") +
                         (c.stopAfterFirstChunk ? ", stop" : ", drive gone"));
            // Clears what the previous case left; removing a name that does not exist is not an
            // error.
            fs::remove(job / "big.mov");
            if (hadOldFile) {
                writeFile(job / "big.mov", "verified earlier");
            }
            CheckpointProbe probe(c.driveGoneAt);
            std::size_t chunksSeen = 0;
            try {
                copy(c.kind, from, "big.mov", &probe.controller, [&] {
                    ++chunksSeen;
                    if (c.stopAfterFirstChunk) {
                        probe.controller.requestStop();
                    }
                });
                ADD_FAILURE() << "the copy did not stop";
            } catch (const CopyError& error) {
                // A stop and a lost drive must stay distinguishable, so the two flags are required
                // to be opposite in every case.
                EXPECT_EQ(error.isCancelled(), c.expectCancelled) << error.description();
                EXPECT_EQ(error.isDriveDisconnected(), !c.expectCancelled) << error.description();
            }
            // The stop comes from inside the first chunk's callback, so exactly one chunk is seen.
            // A lost drive is tied to a checkpoint number instead, and waiting for a slow reader
            // can use up checkpoints before any chunk is done, hence the upper bound. The failing
            // check must also be the last one made, which fixes the count at driveGoneAt.
            if (c.stopAfterFirstChunk) {
                EXPECT_EQ(chunksSeen, c.chunksSeen);
                expectCheckpoints(probe.checkpoints, c.kind == CopyKind::chunked ? 2 : 1, bytes.size());
            } else {
                EXPECT_LE(chunksSeen, c.chunksSeen);
                EXPECT_EQ(probe.checkpoints, c.driveGoneAt);
            }
            if (hadOldFile) {
                EXPECT_EQ(readFile(job / "big.mov"), "verified earlier");
                EXPECT_EQ(listing(job), std::set<std::string>{"big.mov"});
            } else {
                EXPECT_EQ(listing(job), std::set<std::string>{});
            }
        }
    }
}

// Three chunks, so a copy that ignored the pause would go on to report more than one. It runs on
// its own thread because a paused copy blocks its caller, and its error is handed back as a value
// for this thread to examine.
TEST_F(FileCopierTest, PauseHoldsTheCopyUntilResumeOrStopFromAnotherThread) {
    const std::string bytes = patternBytes(2 * chunk + 3);
    const fs::path from = makeSource("big.mov", bytes);
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop" : "resume");
        fs::remove(job / "big.mov");
        CopyRunController controller;
        std::mutex mutex;
        std::condition_variable pausedCondition;
        bool paused = false;
        std::atomic<int> chunks{0};
        auto run = std::async(std::launch::async, [&]() -> std::optional<CopyError> {
            try {
                copier.copyFileChunkedAndHash(from, "big.mov", ChecksumMode::md5, &controller,
                                              [&](std::int64_t) {
                                                  // The pause is requested from the copying thread
                                                  // itself, after the first chunk, so the point where
                                                  // it takes hold does not depend on timing. The flag
                                                  // is set under the mutex so that the waiting thread
                                                  // cannot miss the notification.
                                                  if (++chunks == 1) {
                                                      controller.pause();
                                                      std::lock_guard lock(mutex);
                                                      paused = true;
                                                      pausedCondition.notify_all();
                                                  }
                                              });
                return std::nullopt;
            } catch (...) {
                return CopyError::fromCurrentException();
            }
        });
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(pausedCondition.wait_for(lock, std::chrono::seconds(30), [&] { return paused; }));
        }
        // The copy is now held at its next checkpoint; nothing more may be written while paused.
        EXPECT_EQ(run.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        EXPECT_EQ(chunks, 1);
        // A stop has to wake a copy that is already held, not just end one that is running. It
        // must then finish without a further chunk and without leaving a file.
        if (stop) {
            controller.requestStop();
        } else {
            controller.resume();
        }
        ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const std::optional<CopyError> error = run.get();
        if (stop) {
            ASSERT_TRUE(error.has_value());
            EXPECT_TRUE(error->isCancelled()) << error->description();
            EXPECT_EQ(chunks, 1);
            EXPECT_EQ(listing(job), std::set<std::string>{});
        } else {
            // The text after << is evaluated just when the expectation fails, which is when error
            // holds a value.
            EXPECT_FALSE(error.has_value()) << error->description();
            EXPECT_EQ(chunks, 3);
            EXPECT_TRUE(readFile(job / "big.mov") == bytes);
        }
    }
}

// Links placed at destination paths (dangling, to a file outside, a folder that is a link to outside):
// no operation writes outside the job folder.
TEST_F(FileCopierTest, LinksAtDestinationPathsAreNeverFollowed) {
    const fs::path from = makeSource("clip.mov", "clip bytes");
    fs::create_symlink("../elsewhere/clip.mov", source / "clip.link");
    writeFile(outside / "victim.mov", "outside file");
    // Taken once before any operation; every combination is compared with it, so a file created
    // outside by one of them is noticed at once.
    const std::set<std::string> outsideBefore = listing(outside);

    enum class Setup { danglingLink, linkToOutsideFile, parentIsLinkToOutsideFolder };
    enum class Operation { fast, chunked, hashing, symbolicLink };
    for (const Setup setup :
         {Setup::danglingLink, Setup::linkToOutsideFile, Setup::parentIsLinkToOutsideFolder}) {
        for (const Operation operation :
             {Operation::fast, Operation::chunked, Operation::hashing, Operation::symbolicLink}) {
            SCOPED_TRACE("setup " + std::to_string(static_cast<int>(setup)) + ", operation " +
                         std::to_string(static_cast<int>(operation)));
            // Removing the job folder deletes links inside it without touching what they point to.
            // The handle still refers to the deleted folder afterwards, so it is reopened before
            // the copier is used again.
            fs::remove_all(job);
            fs::create_directories(job);
            jobHandle = DirectoryHandle::open(job);
            fs::path destination = "clip.mov";
            // Each setup betrays a followed link differently: the dangling one would create
            // created.mov, the second would overwrite victim.mov, and the folder link would add
            // clip.mov to the outside folder. The first and third change the listing, while the
            // second shows just in the victim's contents.
            switch (setup) {
            case Setup::danglingLink:
                fs::create_symlink(outside / "created.mov", job / "clip.mov");
                break;
            case Setup::linkToOutsideFile:
                fs::create_symlink(outside / "victim.mov", job / "clip.mov");
                break;
            case Setup::parentIsLinkToOutsideFolder:
                fs::create_symlink(outside, job / "A001");
                destination = "A001/clip.mov";
                break;
            }
            auto run = [&] {
                switch (operation) {
                case Operation::fast:
                    copier.copyFileFast(from, destination, nullptr);
                    break;
                case Operation::chunked:
                    copier.copyFileChunked(from, destination, nullptr, {});
                    break;
                case Operation::hashing:
                    copier.copyFileChunkedAndHash(from, destination, ChecksumMode::sha256, nullptr, {});
                    break;
                case Operation::symbolicLink:
                    copier.copySymbolicLink(source / "clip.link", destination, nullptr);
                    break;
                }
            };
            // A link in the last position is replaced by the new item, but a link used as a parent
            // folder makes the operation fail and stays in place.
            if (setup == Setup::parentIsLinkToOutsideFolder) {
                EXPECT_THROW(run(), platform::SystemError);
                EXPECT_TRUE(fs::is_symlink(job / "A001"));
            } else {
                run();
                if (operation == Operation::symbolicLink) {
                    EXPECT_EQ(fs::read_symlink(job / "clip.mov"), fs::path("../elsewhere/clip.mov"));
                } else {
                    EXPECT_FALSE(fs::is_symlink(job / "clip.mov"));
                    EXPECT_EQ(readFile(job / "clip.mov"), "clip bytes");
                }
            }
            EXPECT_EQ(listing(outside), outsideBefore);
            EXPECT_EQ(readFile(outside / "victim.mov"), "outside file");
        }
    }
}

// The link leads to a file with the same bytes and size as the source, so following it would yield
// a match. Hashing must throw, whereas the reuse question must answer no without throwing.
TEST_F(FileCopierTest, ReadingADestinationNeverFollowsALink) {
    writeFile(outside / "same.mov", "same bytes");
    const fs::path from = makeSource("same.mov", "same bytes");
    fs::create_symlink(outside / "same.mov", job / "same.mov");
    EXPECT_THROW(copier.hashHex(jobHandle, "same.mov", nullptr, DigestAlgorithm::md5), platform::SystemError);
    const SourceEntry entry{from, "same.mov", false, false, 10, modificationTime(from), std::nullopt};
    EXPECT_FALSE(copier.shouldReuseExistingDestinationFile(entry, "same.mov", ChecksumMode::md5, nullptr));
}

// A FIFO, socket or device in the source must fail at once, naming the item, instead of blocking the
// run beyond the reach of stop; nothing is created at the destination.
TEST_F(FileCopierTest, SourceThatIsNotARegularFileFailsNamingIt) {
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    ASSERT_EQ(::mkfifo((source / "pipe.wav").c_str(), 0644), 0);
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (source / "socket.wav").string();
    // The path must be strictly shorter than sun_path, so that the zero-filled address keeps a
    // terminating null after the copy. Binding then creates the socket item in the source folder.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    makeSource("real.wav", "x");
    fs::create_symlink("real.wav", source / "link.wav");

    // Reading /dev/zero never reaches an end, so it has to be refused by type. The link leads to a
    // regular file and must still be refused, because the item itself is a link.
    for (const fs::path& item :
         {source / "pipe.wav", source / "socket.wav", fs::path("/dev/zero"), source / "link.wav"}) {
        for (const CopyKind kind : {CopyKind::fast, CopyKind::chunked, CopyKind::md5}) {
            SCOPED_TRACE(item.string() + " " + kindName(kind));
            try {
                copy(kind, item, "out.wav", nullptr);
                ADD_FAILURE() << "copied a " << item;
            } catch (const platform::SystemError& error) {
                EXPECT_NE(error.description.find(item.filename().string()), std::string::npos)
                    << error.description;
                EXPECT_EQ(error.filePath, item);
            }
        }
        EXPECT_THROW(copier.hashHex(item, nullptr, DigestAlgorithm::sha256), platform::SystemError);
        // Checked after the copies and the hash, so an empty temporary file left by a refused
        // source would fail here too.
        EXPECT_EQ(listing(job), std::set<std::string>{});
    }
    ::close(socketFd);
}

TEST_F(FileCopierTest, SymbolicLinksAreRecreatedWithTheirOwnText) {
    // Neither target has to exist, since links are compared by their stored text and a copy that
    // resolved the target would fail or change it.
    fs::create_symlink("../CLIPS/a.mov", source / "relative.link");
    fs::create_symlink("/nonexistent/target", source / "dangling.link");
    struct Case {
        const char* what;
        fs::path link;
        std::function<void()> prepare;
        bool fails;
    };
    // Whatever holds the name is replaced, be it a link, a file or an empty folder. A folder with
    // contents is the exception: the call must throw and the file inside must survive.
    const std::vector<Case> cases = {
        {"into nothing", source / "relative.link", [] {}, false},
        {"dangling source link", source / "dangling.link", [] {}, false},
        {"over a dangling link", source / "relative.link",
         [&] { fs::create_symlink("/gone", job / "out.link"); }, false},
        {"over a file", source / "relative.link", [&] { writeFile(job / "out.link", "old"); }, false},
        {"over an empty folder", source / "relative.link", [&] { fs::create_directory(job / "out.link"); },
         false},
        {"over a folder with contents", source / "relative.link",
         [&] { writeFile(job / "out.link/keep.mov", "keep"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(job / "out.link");
        c.prepare();
        CheckpointProbe probe;
        if (c.fails) {
            EXPECT_THROW(copier.copySymbolicLink(c.link, "out.link", &probe.controller),
                         platform::SystemError);
            EXPECT_EQ(readFile(job / "out.link/keep.mov"), "keep");
            continue;
        }
        copier.copySymbolicLink(c.link, "out.link", &probe.controller);
        EXPECT_EQ(fs::read_symlink(job / "out.link"), fs::read_symlink(c.link));
        // The count is exact because recreating a link reads no file data, so there is no slow
        // reader to add checkpoints.
        EXPECT_EQ(probe.checkpoints, 2);
        EXPECT_EQ(listing(job), std::set<std::string>{"out.link"});
    }
}

TEST_F(FileCopierTest, ReuseTestAnswersByChecksumOrTimeAndPassesStopsOn) {
    const std::string bytes = patternBytes(1000);
    const fs::path from = makeSource("clip.mov", bytes);
    setModificationTime(from, 1'600'000'000, 500'000'001);
    const SourceEntry entry{from, "clip.mov", false, false, 1000, modificationTime(from), std::nullopt};
    // Flipping one bit of the last byte keeps the size at 1000, so the difference can be found
    // just by comparing contents to the very end.
    std::string differentSameSize = bytes;
    differentSameSize[999] ^= 1;

    enum class Answer { no, yes, cancelled, driveGone };
    struct Case {
        const char* what;
        ChecksumMode mode;
        std::function<void()> prepare;
        std::optional<SourceEntry> sourceOverride;
        int controllerState; // 0 running, 1 stopped, 2 drive gone
        Answer answer;
    };
    // Leaves the copy with its own recent time, so the checksum cases that answer yes show that a
    // differing time does not matter there.
    auto sameFile = [&] {
        writeFile(job / "clip.mov", bytes);
    };
    auto sameFileSameTime = [&] {
        sameFile();
        setModificationTime(job / "clip.mov", 1'600'000'000, 500'000'001);
    };
    SourceEntry withoutTime = entry;
    withoutTime.modifiedAt.reset();
    // The entry still carries the right size, so the answer cannot come from a size difference; a
    // source that cannot be read must give no instead of an error.
    SourceEntry vanished = entry;
    vanished.url = source / "vanished.mov";

    // The order of the checks shows in the stop cases: with equal sizes hashing starts and the
    // stop is passed on as an error, but with differing sizes the answer is no before the stop is
    // noticed. In none mode size and time must both match to the nanosecond, and a missing source
    // time counts as no match.
    const std::vector<Case> cases = {
        {"nothing there", ChecksumMode::md5, [] {}, std::nullopt, 0, Answer::no},
        {"other size", ChecksumMode::md5, [&] { writeFile(job / "clip.mov", bytes + "x"); }, std::nullopt, 0,
         Answer::no},
        {"same bytes md5", ChecksumMode::md5, sameFile, std::nullopt, 0, Answer::yes},
        {"same bytes sha256", ChecksumMode::sha256, sameFile, std::nullopt, 0, Answer::yes},
        {"same size other bytes", ChecksumMode::sha256,
         [&] { writeFile(job / "clip.mov", differentSameSize); }, std::nullopt, 0, Answer::no},
        {"a folder there", ChecksumMode::md5, [&] { fs::create_directory(job / "clip.mov"); }, std::nullopt,
         0, Answer::no},
        {"source vanished", ChecksumMode::md5, sameFile, vanished, 0, Answer::no},
        {"stop while hashing", ChecksumMode::md5, sameFile, std::nullopt, 1, Answer::cancelled},
        {"drive gone while hashing", ChecksumMode::sha256, sameFile, std::nullopt, 2, Answer::driveGone},
        {"stop but sizes differ", ChecksumMode::md5, [&] { writeFile(job / "clip.mov", "x"); }, std::nullopt,
         1, Answer::no},
        {"none, same time", ChecksumMode::none, sameFileSameTime, std::nullopt, 0, Answer::yes},
        {"none, time one nanosecond off", ChecksumMode::none,
         [&] {
             sameFile();
             setModificationTime(job / "clip.mov", 1'600'000'000, 500'000'002);
         },
         std::nullopt, 0, Answer::no},
        {"none, other size same time", ChecksumMode::none,
         [&] {
             writeFile(job / "clip.mov", "short");
             setModificationTime(job / "clip.mov", 1'600'000'000, 500'000'001);
         },
         std::nullopt, 0, Answer::no},
        {"none, source without a time", ChecksumMode::none, sameFileSameTime, withoutTime, 0, Answer::no},
        {"none, a link of matching size and time", ChecksumMode::none,
         [&] {
             // A link's own size is the length of its text, so 1000 characters match the source's
             // size. With the time set on the link as well, its type is the one thing left that
             // can rule it out.
             fs::create_symlink(std::string(1000, 'l'), job / "clip.mov");
             setModificationTime(job / "clip.mov", 1'600'000'000, 500'000'001);
         },
         std::nullopt, 0, Answer::no},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(job / "clip.mov");
        c.prepare();
        // Uses the item's own status so that a link is not followed; folders, links and missing
        // items are recorded as empty.
        const std::string before =
            fs::is_regular_file(fs::symlink_status(job / "clip.mov")) ? readFile(job / "clip.mov") : "";
        // State 2 makes the very first drive check fail, while the other states leave the drive
        // present throughout. A stop is likewise requested before the call, so neither depends on
        // timing.
        CheckpointProbe probe(c.controllerState == 2 ? 1 : 0);
        if (c.controllerState == 1) {
            probe.controller.requestStop();
        }
        // A starting text that is no digest, so a yes in a checksum mode that failed to fill it in
        // would be caught below.
        std::string checksum = "untouched";
        try {
            const bool reused = copier.shouldReuseExistingDestinationFile(
                c.sourceOverride.value_or(entry), "clip.mov", c.mode, &probe.controller, &checksum);
            // Cases that expect a stop or a lost drive fail here if the call returns at all, since
            // a returned answer maps to yes or no.
            EXPECT_EQ(reused ? Answer::yes : Answer::no, c.answer);
            if (reused && c.mode != ChecksumMode::none) {
                EXPECT_EQ(checksum, copytest::coreutilsDigest(
                                        c.mode == ChecksumMode::md5 ? "md5sum" : "sha256sum", from));
            }
        } catch (const CopyError& error) {
            EXPECT_EQ(error.isCancelled()           ? Answer::cancelled
                      : error.isDriveDisconnected() ? Answer::driveGone
                                                    : Answer::no,
                      c.answer)
                << error.description();
        }
        // The test never writes.
        if (fs::is_regular_file(fs::symlink_status(job / "clip.mov"))) {
            EXPECT_EQ(readFile(job / "clip.mov"), before);
        }
    }
}

} // namespace
} // namespace brimvale
