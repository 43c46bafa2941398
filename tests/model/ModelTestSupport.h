#pragma once

#include "model/AppModel.h"
#include "support/EventLoop.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>

namespace brimvale::testing {

using testsupport::drainPostedEvents;
using testsupport::isRoot;
using testsupport::processEventsUntil;
using testsupport::programSucceeds;
using testsupport::TempDir;

// The texts of preflight warnings, in order.
inline std::vector<std::string> warningTexts(const std::vector<PreflightWarning>& warnings) {
    std::vector<std::string> texts;
    for (const PreflightWarning& warning : warnings) {
        texts.push_back(warning.text);
    }
    return texts;
}

// Holds background tasks until the test runs them, in any order it likes.
class ManualExecutor final {
public:
    Executor executor() {
        return [this](Task task) {
            tasks_.push_back(std::move(task));
        };
    }
    std::size_t pending() const { return tasks_.size(); }
    void runNext() {
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        task();
    }
    void runAt(std::size_t index) {
        Task task = std::move(tasks_.at(index));
        tasks_.erase(tasks_.begin() + static_cast<std::ptrdiff_t>(index));
        task();
    }

private:
    std::deque<Task> tasks_;
};

// A local ext4 volume with plenty of room, so the preflight never blocks on space.
inline DestinationVolumeReading roomyLocalVolume(const std::filesystem::path&) {
    DestinationVolumeReading reading;
    reading.availableBytes = std::int64_t{1} << 40;
    reading.totalBytes = std::int64_t{1} << 41;
    reading.format = "ext4";
    reading.isLocal = true;
    return reading;
}

// A model on its own settings file and an empty mount table, with background work held by `executor`
// (or on the model's own queue when null).
struct ModelFixture {
    TempDir settingsDir;
    std::filesystem::path settingsFile = settingsDir / "settings.ini";
    std::filesystem::path mountInfo = settingsDir.makeFile("mountinfo");
    ManualExecutor executor;

    AppModel::Environment environment(bool manualExecutor = true) {
        AppModel::Environment environment;
        environment.preferences = std::make_shared<PreferencesStore>(settingsFile);
        if (manualExecutor) {
            environment.previewExecutor = executor.executor();
        }
        environment.mounts.mountInfoFile = mountInfo;
        environment.mounts.mountRoots = {settingsDir / "mounts"};
        environment.notificationPermission = std::make_shared<DBusNotificationPermission>(
            QStringLiteral("unix:path=/nonexistent/brimvale-test-bus"));
        return environment;
    }
};

} // namespace brimvale::testing
