#pragma once

#include "model/AppModel.h"
#include "model/desktop/NotificationPermission.h"
#include "support/EventLoop.h"
#include "support/SteppedAnimationClock.h"
#include "support/TempDir.h"
#include "ui/ContentView.h"
#include "ui/look/MotionAnimation.h"

#include <QApplication>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace brimvale::testing {

using testsupport::processEventsUntil;
using testsupport::TempDir;

inline void drainEvents() {
    testsupport::drainPostedEvents(5);
}

// Every motion under way has reached its end. With a stepped clock installed, time moves a frame at a
// time until they have (they last well under a second); without one, on the wall clock, bounded for a hang.
inline bool motionSettles() {
    if (testsupport::SteppedAnimationClock* clock = testsupport::SteppedAnimationClock::current()) {
        for (int frame = 0; frame < 600; ++frame) {
            drainEvents();
            if (MotionAnimation::runningCount() == 0) {
                return true;
            }
            clock->step();
        }
        return false;
    }
    return processEventsUntil([] { return MotionAnimation::runningCount() == 0; }, std::chrono::seconds(30));
}

// Measures what moves at every frame of the stepped clock the test installed, from before the motions
// that the last change started (some start on the next turn of the event loop) until all have come to
// rest, the resting value last.
inline std::vector<double> motionSamples(const std::function<double()>& measure) {
    std::vector<double> seen{measure()};
    testsupport::SteppedAnimationClock* clock = testsupport::SteppedAnimationClock::current();
    EXPECT_NE(clock, nullptr) << "motion is sampled on the wall clock";
    drainEvents();
    seen.push_back(measure());
    for (int frame = 0; clock != nullptr && frame < 600 && MotionAnimation::runningCount() > 0; ++frame) {
        clock->step();
        drainEvents();
        seen.push_back(measure());
    }
    EXPECT_EQ(MotionAnimation::runningCount(), 0) << "a motion still runs after ten seconds";
    drainEvents();
    seen.push_back(measure());
    return seen;
}

// Whether some sample lies strictly between `from` and `to`, a step short of both.
inline bool passesBetween(const std::vector<double>& samples, double from, double to) {
    const double low = std::min(from, to) + 1;
    const double high = std::max(from, to) - 1;
    return std::any_of(samples.begin(), samples.end(),
                       [&](double value) { return value > low && value < high; });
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
