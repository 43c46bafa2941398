#pragma once

#include "BatchTestSupport.h"
#include "model/VolumeTraits.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace brimvale::testing {

// Holds a run's worker inside a progress report once a condition holds, until the test lets it go,
// so the copy stands still at a known point without any timing. Reports then reach the main thread as
// usual. Let go of it before the model goes, or the model's teardown waits for the worker forever.
class ProgressGate final {
public:
    // Checked on the worker thread at every progress report until it holds once.
    void arm(std::function<bool()> condition) {
        std::lock_guard lock(mutex_);
        condition_ = std::move(condition);
        held_ = false;
        released_ = false;
    }
    bool isHeld() const {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
            condition_ = nullptr;
        }
        wake_.notify_all();
    }
    void pass(bool endsRun) {
        std::unique_lock lock(mutex_);
        if (endsRun || !condition_ || !condition_()) {
            return;
        }
        condition_ = nullptr;
        held_ = true;
        wake_.wait(lock, [this] { return released_; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::function<bool()> condition_;
    bool held_ = false;
    bool released_ = false;
};

// A report poster that passes every report through the gate, then queues it to the main thread.
inline std::function<void(Task, bool)> gatedPoster(std::shared_ptr<ProgressGate> gate) {
    return [gate](Task report, bool endsRun) {
        gate->pass(endsRun);
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(report), Qt::QueuedConnection);
    };
}

// Lets the gate go when the test ends, also on a failed assertion.
struct GateReleaser {
    std::shared_ptr<ProgressGate> gate;
    ~GateReleaser() { gate->release(); }
};

// The path is the root or lies beneath it (a sibling sharing the prefix does not).
inline bool liesOn(const std::filesystem::path& path, const std::filesystem::path& root) {
    const std::string item = path.native();
    const std::string prefix = root.native();
    return item == prefix || item.starts_with(prefix + "/");
}

// Volume traits as a card reader reports them for the cards (each its own removable volume); every
// other path lies on a fixed internal disk rooted at `internalRoot`.
inline VolumeTraitsReader cardReaderTraits(std::vector<std::filesystem::path> cards,
                                           std::filesystem::path internalRoot) {
    return [cards = std::move(cards),
            internalRoot = std::move(internalRoot)](const std::filesystem::path& path) {
        for (const auto& card : cards) {
            if (liesOn(path, card)) {
                return VolumeTraits{card, true, false, true, std::nullopt};
            }
        }
        return VolumeTraits{internalRoot, true, true, false, false};
    };
}

// Regular files beneath a folder whose names start with `prefix`, counted without following links.
inline std::size_t countFilesNamed(const std::filesystem::path& folder, const std::string& prefix) {
    std::size_t count = 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file(error) && it->path().filename().string().starts_with(prefix)) {
            ++count;
        }
    }
    return count;
}

// The number in " skipped <n> matching file(s)." of a completed job's detail; 0 when the text has none.
inline long reusedFileCount(const std::string& detail) {
    const std::string marker = "Resumed existing destination; skipped ";
    const auto at = detail.find(marker);
    return at == std::string::npos ? 0 : std::stol(detail.substr(at + marker.size()));
}

} // namespace brimvale::testing
