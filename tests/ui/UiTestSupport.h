#pragma once

#include "model/AppModel.h"
#include "model/desktop/NotificationPermission.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "ui/ContentView.h"
#include "ui/MotionAnimation.h"

#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace brimvale::testing {

using testsupport::processEventsUntil;
using testsupport::TempDir;

inline void drainEvents() {
    testsupport::drainPostedEvents(5);
}

// Every motion under way has reached its end (they last well under a second; the bound is for a hang).
inline bool motionSettles() {
    return processEventsUntil([] { return MotionAnimation::runningCount() == 0; }, std::chrono::seconds(30));
}

// A real model on its own settings file, with no mounted volumes and no desktop services.
struct ModelOnTempFolders {
    TempDir disk;

    AppModel::Environment environment() {
        AppModel::Environment environment;
        environment.preferences =
            std::make_shared<PreferencesStore>(disk.path() / "settings" / "settings.ini");
        environment.mounts.mountInfoFile = disk.makeFile("settings/mountinfo");
        environment.mounts.mountRoots = {disk.path() / "mounts"};
        environment.notificationPermission = std::make_shared<DBusNotificationPermission>(
            QStringLiteral("unix:path=/nonexistent/brimvale-test-bus"));
        // The setup is judged at once, so a test reads each step's callout straight away.
        environment.setupGateExecutor = [](Task task) {
            task();
        };
        return environment;
    }
};

// The main window's view on a real model over temporary folders, shown at 1180 x 900.
class ContentViewTest : public ::testing::Test {
protected:
    ModelOnTempFolders fixture;
    std::unique_ptr<AppModel> model = std::make_unique<AppModel>(fixture.environment());
    std::unique_ptr<ContentView> view = std::make_unique<ContentView>(*model);

    void SetUp() override {
        view->resize(1180, 900);
        view->show();
        drainEvents();
    }
    void TearDown() override {
        view.reset();
        model.reset();
    }
};

// Shows `widget` as the active window at `size`, as the keyboard tests need it.
inline void showActive(QWidget& widget, QSize size) {
    widget.resize(size);
    widget.show();
    widget.activateWindow();
    ASSERT_TRUE(processEventsUntil([&] { return widget.isActiveWindow(); }, std::chrono::seconds(30)));
}

inline QMimeData* urlDrop(const QList<QUrl>& urls) {
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

inline QUrl fileUrl(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

} // namespace brimvale::testing
