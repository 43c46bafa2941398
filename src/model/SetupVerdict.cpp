/*
 * Judges whether the chosen source, destinations and folder name can become a copy job. judgeSetup
 * tests for an identical queued job first, then for missing or unsuitable paths, then for the
 * folder name, and last for conflicts between the paths and with other jobs; the first test that
 * fails supplies the reason shown. The order matters, because the conflict checks dereference
 * paths that the earlier steps have shown to be present. Paths are compared by their resolved form
 * or by file identity, since one folder can be spelled in several ways.
 */
#include "model/SetupVerdict.h"

#include "engine/SecureCopyEngine.h"
#include "model/FolderNaming.h"
#include "model/PathOverlap.h"
#include "platform/PathText.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace brimvale {

namespace {

struct PathKind {
    bool exists = false;
    bool isFolder = false;
};

PathKind kindOf(const std::filesystem::path& path) {
    std::error_code error;
    // Follows links, so a link to a folder counts as a folder. With the error_code overload a path
    // that cannot be examined does not throw and is simply not a folder.
    const auto status = std::filesystem::status(path, error);
    return {std::filesystem::exists(status), std::filesystem::is_directory(status)};
}

bool isExistingFolder(const std::optional<std::filesystem::path>& path) {
    return path && kindOf(*path).isFolder;
}

std::filesystem::path resolvedPath(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path result = std::filesystem::weakly_canonical(path, error);
    return error ? path.lexically_normal() : result;
}

// A set makes the roles irrelevant: primary A with backup B equals primary B with backup A.
std::set<std::filesystem::path> resolvedDestinations(const std::filesystem::path& primary,
                                                     const std::optional<std::filesystem::path>& backup) {
    std::set<std::filesystem::path> roots{resolvedPath(primary)};
    if (backup) {
        roots.insert(resolvedPath(*backup));
    }
    return roots;
}

std::vector<std::filesystem::path> destinationRoots(const std::filesystem::path& primary,
                                                    const std::optional<std::filesystem::path>& backup) {
    std::vector<std::filesystem::path> roots{primary};
    if (backup) {
        roots.push_back(*backup);
    }
    return roots;
}

// One folder however it is reached: spelled differently, through a link or a bind mount.
bool isSameDestination(const std::filesystem::path& first, const std::filesystem::path& second) {
    // Equal spelling is enough by itself, which also covers a folder that is not there at the
    // moment, such as one on an unmounted drive. isSameItem needs both folders to exist.
    return first.lexically_normal() == second.lexically_normal() || isSameItem(first, second);
}

std::string folderNameAlert(FolderNameProblem problem) {
    switch (problem) {
    case FolderNameProblem::dotName:
        return "The folder name cannot be \".\" or \"..\". Enter another folder name.";
    case FolderNameProblem::tooLong:
        return "The folder name is too long: at most " + std::to_string(maximumFolderNameBytes) +
               " bytes are allowed. Enter a shorter folder name.";
    // An empty name gets the prompt for a card label below, as it means that nothing usable was
    // entered yet.
    case FolderNameProblem::empty:
    case FolderNameProblem::none:
        break;
    }
    return "Enter a card label to generate the camera-roll folder name (example: CAM1).";
}

// Why a job of this folder name may not be added while another unfinished job writes the same folder.
std::optional<std::string> unfinishedJobFolderConflict(const SetupGateInput& input,
                                                       const std::string& folderName) {
    // Two jobs that could run together would both find the name free and write into one folder.
    const std::string name = SecureCopyEngine::sanitizedFolderName(folderName);
    const auto roots = destinationRoots(*input.primary, input.backup);
    for (const SetupGateJob& job : input.jobs) {
        if (job.isDone || SecureCopyEngine::sanitizedFolderName(job.folderName) != name) {
            continue;
        }
        for (const auto& root : destinationRoots(job.primary, job.backup)) {
            // One shared destination is enough for a conflict: a job writing to X and Y blocks a
            // setup of the same folder name for Y and Z, whichever of them is primary or backup.
            if (std::any_of(roots.begin(), roots.end(),
                            [&](const auto& candidate) { return isSameDestination(candidate, root); })) {
                return "Another task in the queue copies into a folder named \"" + displayedName(name) +
                       "\" in the same destination. Choose another folder name, or let that task finish or "
                       "remove it first.";
            }
        }
    }
    return std::nullopt;
}

// Why the setup may not be copied although its paths exist.
std::optional<std::string> setupConflict(const SetupGateInput& input, const std::string& folderName) {
    const std::filesystem::path& source = *input.source;
    const std::filesystem::path& primary = *input.primary;
    if (input.backup) {
        // This comes before the nesting test, which is also true for one and the same folder and
        // would give the less fitting message.
        if (isSameItem(primary, *input.backup)) {
            return sameDestinationsRefusal;
        }
        // Tested both ways, because either destination may be the one that contains the other.
        if (isSameOrInside(primary, *input.backup) || isSameOrInside(*input.backup, primary)) {
            return nestedDestinationsRefusal;
        }
    }
    for (const auto& destination : destinationRoots(primary, input.backup)) {
        // A destination in the source would copy the job into itself; a source in the job folder would
        // be overwritten by its own copy.
        if (isSameOrInside(destination, source)) {
            return "A destination cannot be inside the source. Choose a destination outside the source "
                   "folder.";
        }
        // Only the job folder is off limits, not the whole destination. With destination /d and
        // folder name CAM1, a source of /d/CAM1/clips is refused while /d/other passes. If the job
        // folder does not exist yet, nothing can lie inside it and the test is false.
        if (isSameOrInside(source, destination / folderName)) {
            return "The source cannot be inside the job folder it would be copied to. Choose another source, "
                   "destination or folder name.";
        }
    }
    return unfinishedJobFolderConflict(input, folderName);
}

} // namespace

std::string checkedFolderName(const std::string& candidate) {
    // "." or ".." would put the job into the destination itself or its parent, and an over-long name
    // cannot be created: neither names a job folder.
    return folderNameProblem(candidate) == FolderNameProblem::none ? candidate : std::string();
}

bool isSetupAlreadyQueued(const SetupGateInput& input) {
    if (!input.source || !input.primary) {
        return false;
    }
    const std::filesystem::path source = resolvedPath(*input.source);
    const auto destinations = resolvedDestinations(*input.primary, input.backup);
    // Only source and destinations are compared. The folder name and isDone play no part, so a
    // finished job with the same paths still in the list counts as well.
    return std::any_of(input.jobs.begin(), input.jobs.end(), [&](const SetupGateJob& job) {
        return resolvedPath(job.source) == source &&
               resolvedDestinations(job.primary, job.backup) == destinations;
    });
}

SetupVerdict judgeSetup(const SetupGateInput& input) {
    // Comes ahead of the checks on the paths, so a setup that is already queued is reported as
    // such even if its source has since been removed.
    if (isSetupAlreadyQueued(input)) {
        return {true, false, std::nullopt};
    }
    const auto refuse = [](std::string reason) {
        return SetupVerdict{false, false, std::move(reason)};
    };
    // While sources are being ejected the default verdict is returned before the folder checks
    // below look at the source.
    if (input.isEjectingSources) {
        return {};
    }
    // A missing choice is tested apart from an unsuitable one, because isExistingFolder is false
    // for both and the user needs a different message for each.
    if (!input.source) {
        return refuse("Select a source volume/folder first.");
    }
    if (!isExistingFolder(input.source)) {
        return refuse(
            "Copy tasks require a source folder/card. File sources can be used with Inspect Copy only.");
    }
    if (!input.primary) {
        return refuse("Set a destination folder first.");
    }
    if (!isExistingFolder(input.primary)) {
        return refuse(
            "Copy tasks require a destination folder. File destinations can be used with Inspect Copy only.");
    }
    // The backup is optional: none at all is fine, but one that was chosen must be a folder.
    if (input.backup && !isExistingFolder(input.backup)) {
        return refuse("Copy tasks require backup destination to be a folder. File backup destinations can be "
                      "used with Inspect Copy only.");
    }
    // An empty result stands for any unusable name, so the original candidate is examined again to
    // pick the message that fits its problem.
    const std::string folderName = checkedFolderName(input.folderNameCandidate);
    if (folderName.empty()) {
        return refuse(folderNameAlert(folderNameProblem(input.folderNameCandidate)));
    }
    // Runs last because it relies on the source and primary being set and on a usable folder name;
    // an empty name would make the job folder the destination itself.
    if (auto conflict = setupConflict(input, folderName)) {
        return refuse(std::move(*conflict));
    }
    return {false, true, std::nullopt};
}

} // namespace brimvale
