#pragma once

#include <filesystem>

namespace brimvale {

// Where a run puts its job folder; decided before anything is created.
struct DestinationFolderResolution {
    std::filesystem::path url;
    // An existing folder of the requested name is being reused.
    bool didResume = false;

    bool operator==(const DestinationFolderResolution&) const = default;
};

} // namespace brimvale
