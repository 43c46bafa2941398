#pragma once

#include "engine/CopyInspectResult.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace brimvale {

// Files sampled per candidate when choosing the folder of a destination to compare with.
inline constexpr std::size_t inspectSampleLimit = 500;
// Differences kept per destination; the counts still cover every file.
inline constexpr std::size_t inspectDifferenceLimit = 2000;

// One destination to compare with: "Primary" or "Backup", and its root.
struct InspectDestination {
    std::string title;
    std::filesystem::path url;
};

// One scanned file.
struct InspectFileSnapshot {
    std::string relativePath;
    std::int64_t size = 0;
};

struct InspectScan {
    // By "/"-separated relative path (a single-file root: its name).
    std::map<std::string, InspectFileSnapshot> files;
    // Items whose attributes could not be read, by relative path, with the reason.
    std::map<std::string, std::string> unreadable;
    std::vector<std::string> errors;
};

// True when a component of the "/"-separated path is a system or Brimvale bookkeeping name.
bool shouldIgnoreInspectPath(std::string_view relativePath);

// The file's path below the root, without leading or trailing "/"; its last component when the file
// does not lie below the root.
std::string normalizedRelativePath(const std::filesystem::path& file, const std::filesystem::path& root);

// The files under a root (or the root file itself). Hidden files are included, ignored names are not,
// links are neither followed nor counted. With `stopAfter`, the walk ends once that many files are
// recorded.
InspectScan scanInspectFiles(const std::filesystem::path& root, std::optional<std::size_t> stopAfter = {},
                             std::stop_token stop = {});

// The folder of `destination` to compare the source with: the destination itself, the folder named
// `preferredFolderName` or the folder named like the source, whichever holds most source paths in its
// sample (earlier candidates win ties). For a single-file source: the item of that name in the
// destination, when there is one.
std::filesystem::path chooseComparedRoot(const std::filesystem::path& source,
                                         const std::filesystem::path& destination,
                                         const std::string& preferredFolderName,
                                         const std::map<std::string, InspectFileSnapshot>& sourceFiles,
                                         std::stop_token stop = {});

// Compares the source with each destination by relative path and size. Never fails: what cannot be
// read becomes an error text or an "Unreadable" difference.
CopyInspectResult makeCopyInspectResult(const std::filesystem::path& sourceURL,
                                        const std::vector<InspectDestination>& destinations,
                                        const std::string& preferredFolderName, std::stop_token stop = {});

// Each inspection on a thread of its own. Starting one asks the earlier ones to stop (their results are
// stale); destruction ends them all with the grace time of a stop (see endBy).
class InspectionThreads final {
public:
    InspectionThreads() = default;
    ~InspectionThreads();
    InspectionThreads(const InspectionThreads&) = delete;
    InspectionThreads& operator=(const InspectionThreads&) = delete;

    void start(std::function<void(std::stop_token)> work);
    // Stops every inspection and joins those that end by `deadline`; one still inside a call on a drive
    // that hangs is left to end alone, owning all it uses. True when every thread was joined.
    bool endBy(std::chrono::steady_clock::time_point deadline);

private:
    struct Worker {
        std::shared_ptr<std::atomic<bool>> finished;
        std::jthread thread;
    };
    std::list<Worker> workers_;
};

} // namespace brimvale
