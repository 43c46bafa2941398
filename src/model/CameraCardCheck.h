#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace brimvale {

// At most this many structure warnings are reported for one source.
inline constexpr std::size_t cameraCardWarningLimit = 4;

// Clips without their XML sidecar and sidecars without their clip in the source's Canon clip folder
// ("CONTENTS/CLIPS001", else "CONTENTS/CLIPS"); empty when nothing is wrong or there is no such
// folder. Only reads the source.
std::vector<std::string> validateCameraCardStructure(const std::filesystem::path& source);

} // namespace brimvale
