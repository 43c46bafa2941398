#pragma once

#include "model/AppModel.h"
#include "model/desktop/NotificationPermission.h"
#include "ui/ContentView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMimeData>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace brimvale::testing {

// A fresh folder from mkdtemp, removed with everything in it.
class UiTempDir final {
public:
    UiTempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brimvale-ui-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~UiTempDir() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    UiTempDir(const UiTempDir&) = delete;
    UiTempDir& operator=(const UiTempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path folder(const std::filesystem::path& relative) const {
        std::filesystem::create_directories(path_ / relative);
        return path_ / relative;
    }
    std::filesystem::path file(const std::filesystem::path& relative, std::size_t size,
                               char fill = 'x') const {
        std::filesystem::create_directories((path_ / relative).parent_path());
        std::ofstream(path_ / relative, std::ios::binary) << std::string(size, fill);
        return path_ / relative;
    }

private:
    std::filesystem::path path_;
};

// Runs the event loop until the condition holds or the time is up; returns the condition.
inline bool spinUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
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

inline void drainEvents() {
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::processEvents();
    }
}

// A real model on its own settings file, with no mounted volumes and no desktop services.
struct ModelOnTempFolders {
    UiTempDir disk;

    AppModel::Environment environment() {
        AppModel::Environment environment;
        environment.preferences =
            std::make_shared<PreferencesStore>(disk.path() / "settings" / "settings.ini");
        environment.mounts.mountInfoFile = disk.file("settings/mountinfo", 0);
        environment.mounts.mountRoots = {disk.path() / "mounts"};
        environment.notificationPermission = std::make_shared<DBusNotificationPermission>(
            QStringLiteral("unix:path=/nonexistent/brimvale-test-bus"));
        return environment;
    }
};

inline QMimeData* urlDrop(const QList<QUrl>& urls) {
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

inline QUrl fileUrl(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

} // namespace brimvale::testing
