#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace brimvale::platform {

// The outcome of one unmount-and-eject.
struct EjectOutcome {
    bool success = false;
    // For a failure: a sentence describing it, fit to follow "Could not eject <name>. ".
    std::string errorDescription;

    bool operator==(const EjectOutcome&) const = default;
};

// Unmounts the volume mounted at a root and ejects its device. Main thread only.
class VolumeEjector {
public:
    virtual ~VolumeEjector() = default;

    // Returns at once; the outcome arrives later, on the main thread, exactly once (never when the
    // ejector is destroyed first).
    virtual void unmountAndEject(const std::filesystem::path& volumeRoot,
                                 std::function<void(EjectOutcome)> completion) = 0;
};

} // namespace brimvale::platform
