#pragma once

#include "model/AppModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace brimvale::testing {

// A fresh folder from mkdtemp, removed with everything in it.
class TempDir final {
public:
    explicit TempDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
        std::string pattern = (parent / "brimvale-model-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

    std::filesystem::path makeFolder(const std::filesystem::path& relative) const {
        std::filesystem::create_directories(path_ / relative);
        return path_ / relative;
    }
    std::filesystem::path makeFile(const std::filesystem::path& relative, std::size_t size = 0) const {
        std::filesystem::create_directories((path_ / relative).parent_path());
        std::ofstream(path_ / relative, std::ios::binary) << std::string(size, 'x');
        return path_ / relative;
    }

private:
    std::filesystem::path path_;
};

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

// Runs the event loop until the condition holds or the time is up; returns the condition.
inline bool processEventsUntil(const std::function<bool()>& condition,
                               std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout.count()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ::usleep(1000);
    }
    return true;
}

// Delivers the results already posted to the main thread.
inline void drainPostedEvents() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents();
    }
}

inline bool isRoot() {
    return ::geteuid() == 0;
}

// Runs a command line given as an argument list (no shell); true when it exits with 0.
bool runCommand(const std::vector<std::string>& arguments);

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
