#pragma once

#include "engine/CopyError.h"
#include "platform/DirectoryHandle.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace brimvale {

class CopyRunController;

// A file written (or kept) beneath a destination root that is to get its source's times once its data
// has reached the medium.
struct StampedFile {
    std::filesystem::path relative;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec times[2] = {};
};

// Flushes the filesystem of `root`, then gives each file of `files` still the one written its times.
// Failures throw SystemError.
void flushAndStamp(const platform::DirectoryHandle& root, const std::vector<StampedFile>& files);

// Runs flushAndStamp for groups of files on a thread of its own, in the order handed over. A flush can
// hang for as long as a failing drive does, so the thread is never joined: it holds its own handle on
// the destination root, finishes what it was handed after this object is gone, and then ends.
class TimeStamper final {
public:
    // Opens its own handle on `root` (throws SystemError).
    explicit TimeStamper(const platform::DirectoryHandle& root);
    ~TimeStamper();
    TimeStamper(const TimeStamper&) = delete;
    TimeStamper& operator=(const TimeStamper&) = delete;

    // Queues a group behind those handed over before.
    void start(std::vector<StampedFile> group);
    // Waits until every group handed over is stamped and throws the first failure among them (once).
    // With `control`, its checkpoint is called meanwhile: a stop or a lost drive ends the wait with its
    // error and the groups carry on alone.
    void wait(CopyRunController* control);

    // Waits until no stamper of this process (this run's or an earlier run's) has files beneath the
    // folder `root` left to stamp, calling the checkpoint of `control` (may be null) meanwhile: a resumed
    // run judges the files a stopped run left only once that run's stamps have landed.
    static void waitForStampsIn(const platform::DirectoryHandle& root, CopyRunController* control);

private:
    struct Shared;
    struct Registry;
    static Registry& registry();
    static void run(const std::shared_ptr<Shared>& shared) noexcept;
    // Waits until `shared` has stamped every group handed to it.
    static void waitUntilIdle(Shared& shared, std::unique_lock<std::mutex>& lock, CopyRunController* control);

    std::shared_ptr<Shared> shared_;
};

} // namespace brimvale
