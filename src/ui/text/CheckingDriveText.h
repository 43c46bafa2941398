#pragma once

#include <QString>
#include <filesystem>

namespace brimvale {

// What a control reads while it waits for the drive of `item`: "Checking <name>…", the item named by its
// last path component as every text of the window shows a name.
QString checkingDriveText(const std::filesystem::path& item);

} // namespace brimvale
