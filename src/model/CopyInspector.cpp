/*
 * Compares a source with its copies by relative path and file size, without reading file contents.
 * The source is scanned once; for each destination the folder that best matches it is chosen,
 * scanned in full and set against the source scan. Both sides pass the same ignore rules, so
 * system clutter and items with the program's own prefix do not count as differences. Read
 * failures travel along as data in the scans and end up in the result. InspectionThreads runs such
 * work in the background and asks older runs to stop when a new one starts.
 */
#include "model/CopyInspector.h"

#include "model/StopGrace.h"
#include "model/TreeWalk.h"
#include "platform/ByteCountFormatter.h"
#include "platform/PathChecks.h"
#include "platform/PathText.h"
#include "platform/StopGrace.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <thread>

namespace brimvale {

namespace {

// Compared with whole path components and case-sensitively. A folder with one of these names takes
// everything below it out of the comparison.
constexpr std::array ignoredNames{".DS_Store",    ".localized", ".VolumeIcon.icns", ".Spotlight-V100",
                                  ".Trashes",     ".fseventsd", ".TemporaryItems",  ".DocumentRevisions-V100",
                                  ".AppleDouble", "__MACOSX"};

// Returns its own string, unlike strerror, whose buffer may be shared between threads; inspections
// can run on several at once.
std::string describeError(int error) {
    return std::generic_category().message(error);
}

// A name that joined to a folder stays one item inside it.
bool isSingleComponent(const std::string& name) {
    // An empty name or "." would lead back to the folder itself, ".." would leave it, and "a/b"
    // would reach a level deeper.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Counts how many of the first files found under the candidate also exist in the source at the
// same relative path. Sizes play no part, so a damaged copy is still recognised as the right
// folder.
std::size_t sampleScore(const std::filesystem::path& candidate,
                        const std::map<std::string, InspectFileSnapshot>& sourceFiles, std::stop_token stop) {
    const InspectScan sample = scanInspectFiles(candidate, inspectSampleLimit, std::move(stop));
    std::size_t score = 0;
    for (const auto& [relative, snapshot] : sample.files) {
        score += sourceFiles.contains(relative) ? 1 : 0;
    }
    return score;
}

CopyInspectFileDifference unreadableDifference(const std::string& relative, const std::string& reason,
                                               bool onSource) {
    CopyInspectFileDifference difference;
    difference.issue = CopyInspectIssue::unreadable;
    difference.relativePath = relative;
    difference.detail =
        std::string(onSource ? "Source" : "Destination") + " item could not be read: " + reason;
    return difference;
}

CopyInspectDestinationResult compare(const InspectDestination& destination,
                                     const std::filesystem::path& comparedRoot, const InspectScan& source,
                                     const InspectScan& copy) {
    CopyInspectDestinationResult entry;
    entry.title = destination.title;
    entry.destinationURL = destination.url;
    entry.comparedRootURL = comparedRoot;
    entry.sourceFileCount = static_cast<std::int64_t>(source.files.size());
    entry.destinationFileCount = static_cast<std::int64_t>(copy.files.size());

    std::vector<CopyInspectFileDifference> differences;
    // What could not be read leads the list, so the cap never hides it.
    for (const auto& [relative, reason] : source.unreadable) {
        differences.push_back(unreadableDifference(relative, reason, true));
    }
    for (const auto& [relative, reason] : copy.unreadable) {
        differences.push_back(unreadableDifference(relative, reason, false));
    }
    for (const auto& [relative, snapshot] : source.files) {
        const auto found = copy.files.find(relative);
        if (found != copy.files.end()) {
            // Equal size is all that counts as a match here. Files of the same length with
            // different contents are counted as matching.
            if (found->second.size == snapshot.size) {
                ++entry.matchingFileCount;
                continue;
            }
            CopyInspectFileDifference difference;
            difference.issue = CopyInspectIssue::differentSize;
            difference.relativePath = relative;
            difference.sourceSize = snapshot.size;
            difference.destinationSize = found->second.size;
            // Subtracts the smaller from the larger, so the text shows a plain amount: 1000
            // against 1500 bytes gives 500, whichever side is larger. The direction can be read
            // from the two sizes.
            const std::int64_t delta = snapshot.size > found->second.size
                                           ? snapshot.size - found->second.size
                                           : found->second.size - snapshot.size;
            difference.detail = "Difference: " + platform::formatByteCount(delta);
            // An item that exists but could not be read is already in the list, so calling it
            // missing as well would be wrong.
            differences.push_back(std::move(difference));
        } else if (!copy.unreadable.contains(relative)) {
            CopyInspectFileDifference difference;
            difference.issue = CopyInspectIssue::missing;
            difference.relativePath = relative;
            difference.sourceSize = snapshot.size;
            difference.detail = "Destination file is missing";
            differences.push_back(std::move(difference));
        }
    }
    for (const auto& [relative, snapshot] : copy.files) {
        if (source.files.contains(relative) || source.unreadable.contains(relative)) {
            continue;
        }
        CopyInspectFileDifference difference;
        difference.issue = CopyInspectIssue::extra;
        difference.relativePath = relative;
        difference.destinationSize = snapshot.size;
        difference.detail = "File exists only in destination";
        differences.push_back(std::move(difference));
    }
    // Taken before the list is cut, so the count stays true and can be larger than the number of
    // differences kept.
    entry.differenceCount = static_cast<std::int64_t>(differences.size());
    if (differences.size() > inspectDifferenceLimit) {
        differences.resize(inspectDifferenceLimit);
    }
    entry.differences = std::move(differences);
    // Errors of the source scan are repeated in the entry of each destination, so every entry can
    // be read on its own.
    entry.errors = source.errors;
    entry.errors.insert(entry.errors.end(), copy.errors.begin(), copy.errors.end());
    return entry;
}

} // namespace

bool shouldIgnoreInspectPath(std::string_view relativePath) {
    std::size_t start = 0;
    // The bound includes the size itself: after "a/" the start is 2, equal to the length, which
    // substr accepts and which yields an empty component that is skipped. "DCIM/._A001.MXF" is
    // ignored because of its second component.
    while (start <= relativePath.size()) {
        const std::size_t slash = relativePath.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? relativePath.size() : slash;
        const std::string_view component = relativePath.substr(start, end - start);
        if (!component.empty()) {
            for (const char* name : ignoredNames) {
                if (component == name) {
                    return true;
                }
            }
            if (component.starts_with("._") || component.starts_with("_BRIMVALE_")) {
                return true;
            }
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return false;
}

// Works on the text of the paths alone and never touches the disk, so links are not resolved. With
// root "/card", "/card/A/../B/c.mov" becomes "B/c.mov", the root itself becomes an empty string,
// and "/other/c.mov" falls back to its last component "c.mov".
std::string normalizedRelativePath(const std::filesystem::path& file, const std::filesystem::path& root) {
    const std::filesystem::path relative =
        file.lexically_normal().lexically_relative(root.lexically_normal());
    if (relative.empty() || *relative.begin() == "..") {
        return lastPathComponent(file);
    }
    std::string text = relative.generic_string();
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    return text == "." ? std::string() : text;
}

// Collects files by their path relative to the root. Folders and symbolic links are not recorded,
// so an empty folder missing from a copy is no difference.
InspectScan scanInspectFiles(const std::filesystem::path& root, std::optional<std::size_t> stopAfter,
                             std::stop_token stop) {
    InspectScan scan;
    struct stat status {};
    // stat follows links, so a root that is itself a link to a folder is scanned like that folder.
    if (::stat(root.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            scan.errors.push_back("Path does not exist: " + displayedName(root.native()));
        } else {
            scan.errors.push_back("Could not enumerate: " + displayedName(root.native()));
        }
        return scan;
    }
    if (!S_ISDIR(status.st_mode)) {
        // A single file is keyed by its own name, so a source file and its copy meet under the
        // same key when their names are equal.
        const std::string name = lastPathComponent(root);
        if (!shouldIgnoreInspectPath(name)) {
            scan.files[name] = InspectFileSnapshot{name, static_cast<std::int64_t>(status.st_size)};
        }
        return scan;
    }
    TreeWalkVisitor visitor;
    // Hidden files are copied like any other, so they are compared like any other.
    visitor.includeHidden = true;
    visitor.visit = [&](const TreeWalkEntry& entry) {
        // Checked before an entry is added, so a limit of 2 leaves two files in the scan and the
        // walk ends at the next entry.
        if (stopAfter && scan.files.size() >= *stopAfter) {
            return TreeWalkStep::stop;
        }
        if (shouldIgnoreInspectPath(entry.relativePath)) {
            return TreeWalkStep::skipContents;
        }
        switch (entry.kind) {
        case TreeWalkEntry::Kind::unknown:
            scan.unreadable[entry.relativePath] = describeError(entry.error);
            return TreeWalkStep::skipContents;
        case TreeWalkEntry::Kind::directory:
            return TreeWalkStep::proceed;
        case TreeWalkEntry::Kind::symbolicLink:
            return TreeWalkStep::skipContents;
        case TreeWalkEntry::Kind::regularFile:
        case TreeWalkEntry::Kind::other:
            scan.files[entry.relativePath] = InspectFileSnapshot{entry.relativePath, entry.size};
            return TreeWalkStep::proceed;
        }
        return TreeWalkStep::proceed;
    };
    visitor.folderFailed = [&](const std::string& relative, int error) {
        const std::filesystem::path item = relative.empty() ? root : root / relative;
        scan.errors.push_back(displayedName(item.native()) + ": " + describeError(error));
        // A failure of the root has no relative path to be listed under, so it appears among the
        // errors alone.
        if (!relative.empty()) {
            scan.unreadable[relative] = describeError(error);
        }
    };
    if (!walkTree(root, visitor, std::move(stop))) {
        scan.errors.push_back("Could not enumerate: " + displayedName(root.native()));
    }
    return scan;
}

// Finds where the copy really lies: in the destination itself, or in a subfolder named after the
// job or the source. If files sit at "JobA/clip.mov" and the source has "clip.mov", the
// destination scores 0 and its folder "JobA" scores 1, so "JobA" is compared.
std::filesystem::path chooseComparedRoot(const std::filesystem::path& source,
                                         const std::filesystem::path& destination,
                                         const std::string& preferredFolderName,
                                         const std::map<std::string, InspectFileSnapshot>& sourceFiles,
                                         std::stop_token stop) {
    const std::string sourceName = lastPathComponent(source);
    if (!platform::isFolder(source)) {
        if (isSingleComponent(sourceName) && platform::isFolder(destination) &&
            platform::itemExists(destination / sourceName)) {
            return destination / sourceName;
        }
        return destination;
    }
    std::vector<std::filesystem::path> candidates{destination};
    if (isSingleComponent(preferredFolderName)) {
        candidates.push_back(destination / preferredFolderName);
    }
    if (isSingleComponent(sourceName)) {
        candidates.push_back(destination / sourceName);
    }
    std::optional<std::filesystem::path> best;
    std::size_t bestScore = 0;
    for (const auto& candidate : candidates) {
        if (!platform::itemExists(candidate)) {
            continue;
        }
        const std::size_t score = sampleScore(candidate, sourceFiles, stop);
        // The first existing candidate is taken even with a score of 0, and a later one must score
        // strictly higher. A tie thus goes to the destination itself when it exists.
        if (!best || score > bestScore) {
            best = candidate;
            bestScore = score;
        }
    }
    // When no candidate exists, the destination is returned, and the full scan that follows
    // reports its path as not existing.
    return best.value_or(destination);
}

CopyInspectResult makeCopyInspectResult(const std::filesystem::path& sourceURL,
                                        const std::vector<InspectDestination>& destinations,
                                        const std::string& preferredFolderName, std::stop_token stop) {
    CopyInspectResult result;
    result.sourceURL = sourceURL;
    result.startedAt = std::chrono::system_clock::now();
    const InspectScan source = scanInspectFiles(sourceURL, std::nullopt, stop);
    // The stop token is handed to the scans and does not break this loop, so the result has one
    // entry for each destination given.
    for (const InspectDestination& destination : destinations) {
        const std::filesystem::path comparedRoot =
            chooseComparedRoot(sourceURL, destination.url, preferredFolderName, source.files, stop);
        const InspectScan copy = scanInspectFiles(comparedRoot, std::nullopt, stop);
        result.destinations.push_back(compare(destination, comparedRoot, source, copy));
    }
    result.finishedAt = std::chrono::system_clock::now();
    return result;
}

InspectionThreads::~InspectionThreads() {
    endBy(platform::stopGraceDeadline());
}

// Asks all threads to stop before waiting for any, so they wind down side by side within the one
// deadline. Work that overruns it keeps running after this returns, so what it uses must not
// depend on the lifetime of this object's owner.
bool InspectionThreads::endBy(std::chrono::steady_clock::time_point deadline) {
    for (Worker& worker : workers_) {
        worker.thread.request_stop();
    }
    // The finished flags are all a thread shares with this object, so polling them is enough.
    const auto allFinished = [&] {
        return std::all_of(workers_.begin(), workers_.end(),
                           [](const Worker& worker) { return worker.finished->load(); });
    };
    while (!allFinished() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool joinedAll = true;
    for (Worker& worker : workers_) {
        // Read afresh, so a thread that finished just after the last poll is still joined.
        if (worker.finished->load()) {
            worker.thread.join();
        } else {
            // Needed before workers_ is cleared: the destructor of a jthread that is still
            // attached joins it, which would wait far beyond the deadline.
            worker.thread.detach();
            platform::noteThreadLeftBehind();
            joinedAll = false;
        }
    }
    workers_.clear();
    return joinedAll;
}

// Supersedes earlier runs without waiting for them; they stay in the list until a later start or
// endBy finds them finished. The list has no lock, so start and endBy must not run at the same
// time.
void InspectionThreads::start(std::function<void(std::stop_token)> work) {
    for (auto worker = workers_.begin(); worker != workers_.end();) {
        if (worker->finished->load()) {
            // Erasing joins the thread through the jthread destructor. That is brief, since the
            // flag is set as the thread's last step.
            worker = workers_.erase(worker);
        } else {
            worker->thread.request_stop();
            ++worker;
        }
    }
    // Owned by both the worker entry and the thread, so a detached thread can still set it after
    // the entry is gone.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back(
        Worker{finished, std::jthread([work = std::move(work), finished](std::stop_token stop) {
                   work(std::move(stop));
                   finished->store(true);
               })});
}

} // namespace brimvale
