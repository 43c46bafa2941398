#pragma once

#include "model/AppModel.h"
#include "model/desktop/NotificationPermission.h"
#include "platform/desktop/DBusDesktopNotifier.h"
#include "support/ScriptedFolderPicker.h"

#include <QString>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace brimvale::testing {

using testsupport::ScriptedFolderPicker;

// The application's environment on the given folder: its own settings, no mounted volumes, and the
// scripted folder chooser.
inline AppModel::Environment screenEnvironment(const std::filesystem::path& folder,
                                               std::shared_ptr<ScriptedFolderPicker> picker) {
    AppModel::Environment environment;
    environment.preferences = std::make_shared<PreferencesStore>(folder / "settings" / "settings.ini");
    std::filesystem::create_directories(folder / "settings");
    std::ofstream(folder / "settings" / "mountinfo").flush();
    environment.mounts.mountInfoFile = folder / "settings" / "mountinfo";
    environment.mounts.mountRoots = {folder / "mounts"};
    // No session bus: without one, a connection may try to start one on the virtual display.
    const QString noBus = QStringLiteral("unix:path=/nonexistent/brimvale-test-bus");
    environment.notificationPermission = std::make_shared<DBusNotificationPermission>(noBus);
    environment.notifier = std::make_shared<platform::DBusDesktopNotifier>(noBus);
    environment.folderPicker = std::move(picker);
    return environment;
}

// A camera card of `files` clips of `size` bytes each.
inline std::filesystem::path makeCard(const std::filesystem::path& root, int files, std::size_t size) {
    for (int index = 0; index < files; ++index) {
        const auto clip = root / "DCIM" / ("A001C" + std::to_string(100 + index) + ".MOV");
        std::filesystem::create_directories(clip.parent_path());
        std::ofstream(clip, std::ios::binary) << std::string(size, static_cast<char>('a' + index % 26));
    }
    return root;
}

} // namespace brimvale::testing
