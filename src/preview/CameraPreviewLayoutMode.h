#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace brimvale {

// How the clip browser presents the catalog.
enum class CameraPreviewLayoutMode { grid, list };

inline constexpr std::array<CameraPreviewLayoutMode, 2> allCameraPreviewLayoutModes{
    CameraPreviewLayoutMode::grid, CameraPreviewLayoutMode::list};

inline std::string_view rawValue(CameraPreviewLayoutMode mode) {
    return mode == CameraPreviewLayoutMode::grid ? "grid" : "list";
}

// Exactly "grid" or "list"; any other text (letter case included) gives nothing.
inline std::optional<CameraPreviewLayoutMode> cameraPreviewLayoutModeFromRaw(std::string_view text) {
    for (const auto mode : allCameraPreviewLayoutModes) {
        if (rawValue(mode) == text) {
            return mode;
        }
    }
    return std::nullopt;
}

} // namespace brimvale
