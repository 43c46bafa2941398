#pragma once

#include "model/AppModel.h"
#include "model/DropRole.h"
#include "support/EventLoop.h"

#include <chrono>
#include <filesystem>

namespace brimvale::testsupport {

// Drops a folder for a role, as a drop or the chooser does, and waits until its drive has answered and
// the drop has had its effect: the folder taken, or an alert.
inline bool dropFolder(AppModel& model, DropRole role, const std::filesystem::path& folder) {
    model.setFolder(role, folder);
    return processEventsUntil([&model, role] { return !model.checkingDrop(role); }, std::chrono::seconds(60));
}

} // namespace brimvale::testsupport
