#pragma once

#include "engine/FolderNamingMode.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brimvale {

inline constexpr const char* sameDestinationsRefusal =
    "Primary and backup destination cannot be the same folder.";
inline constexpr const char* nestedDestinationsRefusal =
    "Primary and backup destination cannot be inside one another.";

// What the Add To Batch gates read of one job in the queue.
struct SetupGateJob {
    std::filesystem::path source;
    std::filesystem::path primary;
    std::optional<std::filesystem::path> backup;
    std::string folderName;
    bool isDone = false;

    bool operator==(const SetupGateJob&) const = default;
};

// A captured setup, copied on the main thread without touching the disk.
struct SetupGateInput {
    std::optional<std::filesystem::path> source;
    std::optional<std::filesystem::path> primary;
    std::optional<std::filesystem::path> backup;
    FolderNamingMode namingMode = FolderNamingMode::manual;
    // The sanitised name a job added now would take, before it is checked; empty when none.
    std::string folderNameCandidate;
    bool isEjectingSources = false;
    std::vector<SetupGateJob> jobs;

    bool operator==(const SetupGateInput&) const = default;
};

// Whether the setup may be added, and why not.
struct SetupVerdict {
    bool isAlreadyQueued = false;
    bool canAddJob = false;
    // The alert Add To Batch shows for this setup; absent when it may be added, when it is already
    // queued and while a source is being ejected.
    std::optional<std::string> refusal;

    bool operator==(const SetupVerdict&) const = default;
};

// The folder name a job of this candidate would take: empty when it names no job folder.
std::string checkedFolderName(const std::string& candidate);

// Resolves links and tests items on disk, so it may block on a hung drive: call it off the main
// thread wherever the caller must stay responsive.
bool isSetupAlreadyQueued(const SetupGateInput& input);
SetupVerdict judgeSetup(const SetupGateInput& input);

} // namespace brimvale
