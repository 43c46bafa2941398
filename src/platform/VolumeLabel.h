#pragma once

#include "platform/VolumeProbe.h"

#include <optional>
#include <string>

namespace brimvale::platform {

// The filesystem's own label, read from the volume's block device; nothing for volumes without a block
// device, without a label, or whose device cannot be read.
std::optional<std::string> filesystemLabel(const VolumeInfo& volume);

} // namespace brimvale::platform
