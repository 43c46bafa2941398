#pragma once

#include "platform/Uuid.h"
#include "preview/CameraCardClip.h"

#include <string>
#include <vector>

namespace brimvale {

// One labelled value of the clip inspector. Each build makes a new identity, so a field never keeps it
// from one rebuild to the next.
struct MetadataField {
    platform::Uuid id = platform::Uuid::random();
    std::string label;
    std::string value;

    MetadataField(std::string label, std::string value) : label(std::move(label)), value(std::move(value)) {}
    bool operator==(const MetadataField&) const = default;
};

// The inspector's sections, each in display order.
std::vector<MetadataField> fileMetadataFields(const CameraCardClip& clip);
std::vector<MetadataField> videoMetadataFields(const CameraCardClip& clip);
std::vector<MetadataField> photoMetadataFields(const CameraCardClip& clip);
// "Stream" = "No audio stream" when the clip has no audio value at all.
std::vector<MetadataField> audioMetadataFields(const CameraCardClip& clip);
// Empty when the clip names no camera value; the section is then left out.
std::vector<MetadataField> cameraMetadataFields(const CameraCardClip& clip);

} // namespace brimvale
