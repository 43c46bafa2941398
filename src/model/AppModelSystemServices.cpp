#include "model/AppModel.h"
#include "model/DesktopServicesActions.h"
#include "platform/desktop/DBusDesktopNotifier.h"
#include "platform/desktop/DBusDesktopServices.h"
#include "platform/desktop/LogindSleepInhibitor.h"
#include "platform/desktop/UDisksVolumeEjector.h"

namespace brimvale {

// The services that face the operating system: idle-sleep prevention and the batch-finished
// notification. Ejection is in AppModelEject.cpp, waiting for drives in AppModelWaiting.cpp.

void AppModel::connectSystemServices() {
    if (!environment_.desktop) {
        environment_.desktop =
            std::make_shared<DesktopServicesActions>(std::make_shared<platform::DBusDesktopServices>());
    }
    if (!environment_.sleepInhibitor) {
        environment_.sleepInhibitor = std::make_shared<platform::LogindSleepInhibitor>();
    }
    if (!environment_.notifier) {
        environment_.notifier = std::make_shared<platform::DBusDesktopNotifier>();
    }
    if (!environment_.volumeEjector) {
        environment_.volumeEjector = std::make_shared<platform::UDisksVolumeEjector>();
    }
}

void AppModel::releaseSystemServices() {
    // An injected inhibitor may outlive the model; the assertion must not.
    environment_.sleepInhibitor->release();
}

void AppModel::updateCopySleepAssertion() {
    assertMainThread();
    platform::SleepInhibitor& inhibitor = *environment_.sleepInhibitor;
    const bool active = hasActiveCopyTasks();
    if (active && !inhibitor.isHeld()) {
        // A refusal is not reported: the next update tries again.
        (void)inhibitor.acquire();
    } else if (!active && inhibitor.isHeld()) {
        inhibitor.release();
    }
}

void AppModel::postBatchFinishedNotification(const std::string& message) {
    postDesktopNotification(message);
}

void AppModel::postDesktopNotification(const std::string& message) {
    assertMainThread();
    // The notifier prints a failed post itself; the batch is not affected.
    (void)environment_.notifier->post(message);
}

} // namespace brimvale
