/*
 * Drives the model's notification switch against a D-Bus service that answers, is absent or has no
 * bus to be reached on, and checks the shown value, the stored value and the alert. A test starts
 * a private bus where it needs one, builds a DBusNotificationPermission on an address and hands it
 * to the model through makeModel. Switching on only sends a question, so the tests call answered()
 * before they look at the final state. Separate PreferencesStore objects on the same settings file
 * show what the model wrote.
 */
#include "model/desktop/NotificationPermission.h"

#include "ModelTestSupport.h"
#include "model/AppModel.h"
#include "support/DBusDaemon.h"

#include <gtest/gtest.h>

namespace brimvale {
namespace {

using testing::ModelFixture;
using testsupport::processEventsUntil;

// What the program finds: no service answered (nothing refused it).
const std::string noServiceAlert =
    "No notification service answers on this desktop, so Brimvale cannot notify you when a batch copy "
    "finishes.";

// A private session bus, optionally with the mock notification server on it.
class NotificationBus final {
public:
    // The mock is started only if it was asked for and the bus itself runs. Otherwise serverReady_
    // stays false, so a test has to check it before relying on an answer.
    explicit NotificationBus(bool withNotificationServer) {
        if (withNotificationServer && bus_.isRunning()) {
            serverReady_ = bus_.startMock(QStringLiteral("org.freedesktop.Notifications"),
                                          {"--template", "notification_daemon"});
        }
    }

    const QString& address() const { return bus_.address(); }
    bool serverReady() const { return serverReady_; }

private:
    testsupport::PrivateBus bus_;
    bool serverReady_ = false;
};

class NotificationPermissionTest : public ::testing::Test, protected ModelFixture {
protected:
    // The service is shared, so a test that keeps its own pointer can still watch the pending
    // requests after the model is gone.
    std::unique_ptr<AppModel> makeModel(std::shared_ptr<DBusNotificationPermission> service) {
        auto env = environment();
        env.notificationPermission = std::move(service);
        return std::make_unique<AppModel>(std::move(env));
    }
    // Waits until no request is pending, then drains the posted events so that whatever the answer
    // queued has run too. The comma expression drains only after a successful wait and then yields
    // true; a failed wait gives false.
    bool answered(const DBusNotificationPermission& service) {
        return processEventsUntil([&] { return service.pendingRequestCount() == 0; }) &&
               (testing::drainPostedEvents(), true);
    }
};

TEST_F(NotificationPermissionTest, OutcomeFollowsWhetherTheNotificationServiceAnswers) {
    struct PermissionCase {
        const char* what;
        bool bus;
        bool server;
        bool expectedEnabled;
        std::optional<std::string> expectedAlert;
    };
    const PermissionCase cases[] = {
        {"server present", true, true, true, std::nullopt},
        {"bus without server", true, false, false, noServiceAlert},
        {"no bus at all", false, false, false, noServiceAlert},
    };
    for (const PermissionCase& row : cases) {
        SCOPED_TRACE(row.what);
        // Stays empty in the row without a bus, where the address names a socket that does not
        // exist. Each other row gets a bus of its own, which ends with the row.
        std::optional<NotificationBus> bus;
        QString address = "unix:path=/nonexistent/brimvale-no-bus";
        if (row.bus) {
            bus.emplace(row.server);
            ASSERT_FALSE(bus->address().isEmpty()) << "dbus-daemon did not start";
            ASSERT_TRUE(!row.server || bus->serverReady()) << "the mock notification server did not start";
            address = bus->address();
        }
        PreferencesStore store(settingsFile);
        // Stores the opposite of the expected outcome before the model loads it, so the checks
        // after the answer pass only if the answer changed both model and file. With a server,
        // false must become true; without one, true must become false.
        store.setBoolean("notificationsEnabled", !row.expectedEnabled);
        auto service = std::make_shared<DBusNotificationPermission>(address);
        auto model = makeModel(service);

        model->setNotificationsEnabled(true);
        EXPECT_EQ(model->notificationsEnabled(), !row.expectedEnabled) << "the switch waits for the answer";
        ASSERT_TRUE(answered(*service));
        EXPECT_EQ(model->notificationsEnabled(), row.expectedEnabled);
        EXPECT_EQ(store.boolean("notificationsEnabled"), row.expectedEnabled);
        if (row.expectedAlert) {
            EXPECT_TRUE(model->isShowingAlert());
            EXPECT_EQ(model->alertMessage(), *row.expectedAlert);
        } else {
            EXPECT_FALSE(model->isShowingAlert());
        }
    }
}

TEST_F(NotificationPermissionTest, SwitchingOffNeverAsksAndStoresAtOnce) {
    auto service = std::make_shared<DBusNotificationPermission>("unix:path=/nonexistent/brimvale-no-bus");
    auto model = makeModel(service);
    PreferencesStore store(settingsFile);
    // Written after the model was built, so the model still holds its default of false. Switching
    // off must write to the file even though the model's own value does not change.
    store.setBoolean("notificationsEnabled", true);
    model->setNotificationsEnabled(false);
    EXPECT_EQ(service->pendingRequestCount(), 0);
    EXPECT_EQ(store.boolean("notificationsEnabled"), false);
    EXPECT_FALSE(model->isShowingAlert());
}

TEST_F(NotificationPermissionTest, SwitchingOffWhileTheQuestionIsPendingWins) {
    NotificationBus bus(true);
    ASSERT_TRUE(bus.serverReady()) << "the mock notification server did not start";
    auto service = std::make_shared<DBusNotificationPermission>(bus.address());
    auto model = makeModel(service);
    // The mock would grant this request, so an answer applied without regard to the later
    // switch-off would turn notifications on again.
    model->setNotificationsEnabled(true);
    model->setNotificationsEnabled(false);
    ASSERT_TRUE(answered(*service));
    EXPECT_FALSE(model->notificationsEnabled());
    EXPECT_EQ(PreferencesStore(settingsFile).boolean("notificationsEnabled"), false);

    // Of two pending requests only the later one applies.
    NotificationBus silentBus(false);
    auto failing = std::make_shared<DBusNotificationPermission>(silentBus.address());
    auto second = makeModel(failing);
    second->setNotificationsEnabled(true);
    second->setNotificationsEnabled(false);
    second->setNotificationsEnabled(true);
    // The last call asks again after the switch-off, and nobody serves this bus, so the result is
    // off with an alert. If the switch-off had cancelled that question too, no alert would show.
    ASSERT_TRUE(answered(*failing));
    EXPECT_FALSE(second->notificationsEnabled());
    EXPECT_EQ(second->alertMessage(), noServiceAlert);
}

TEST_F(NotificationPermissionTest, AnAnswerForAModelThatIsGoneChangesNothing) {
    NotificationBus bus(true);
    ASSERT_TRUE(bus.serverReady()) << "the mock notification server did not start";
    auto service = std::make_shared<DBusNotificationPermission>(bus.address());
    auto model = makeModel(service);
    model->setNotificationsEnabled(true);
    // The test still holds the service, so the question is answered after its model has been
    // destroyed.
    model.reset();
    ASSERT_TRUE(answered(*service));
    // Looks for the key itself, since a stored false would also be a change.
    EXPECT_FALSE(PreferencesStore(settingsFile).contains("notificationsEnabled"));
}

} // namespace
} // namespace brimvale
