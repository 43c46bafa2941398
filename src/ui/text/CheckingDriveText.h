#pragma once

#include <QString>
#include <filesystem>

namespace brimvale {

// What a control says while it waits for the drive of `item` to answer: "Checking <name>…".
QString checkingDriveText(const std::filesystem::path& item);

} // namespace brimvale
