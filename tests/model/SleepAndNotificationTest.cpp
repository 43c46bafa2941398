/*
 * Runs copy batches against mock services on private D-Bus buses and checks, from the model's side
 * and the service's side, when sleep is inhibited and when the final message is notified. In the
 * sleep tests each run's reports wait in a HeldReports, so a job stays in copying until the test
 * delivers the end of its run; between deliveries the adaptor's own flag is compared with the list
 * the mock logind keeps. The notification test lets runs report normally and reads back the
 * recorded Notify calls. A bus has to run before an adaptor gets its address, and releases and
 * replies show up only once events are processed.
 */
#include "BatchTestSupport.h"
#include "platform/desktop/DBusDesktopNotifier.h"
#include "platform/desktop/LogindSleepInhibitor.h"
#include "support/DBusDaemon.h"

#include <QDBusArgument>
#include <gtest/gtest.h>

namespace brimvale::testing {
namespace {

using testsupport::PrivateBus;

const QString logind = QStringLiteral("org.freedesktop.login1");
const QString notifications = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// The inhibitors the mock logind holds now, as "what|who|why|mode".
std::vector<std::string> inhibitors(PrivateBus& bus) {
    std::vector<std::string> result;
    // The four fields are joined in this fixed order so that a whole list can be compared with
    // `ours` as plain text.
    for (const auto& [what, who, why, mode] : testsupport::logindInhibitors(bus)) {
        result.push_back(what + "|" + who + "|" + why + "|" + mode);
    }
    return result;
}

// One entry covers both sleep and idle. Comparing the complete list with it also checks the
// number: a second inhibitor with the same text would make the lists differ.
const std::vector<std::string> ours{"sleep:idle|Brimvale|Brimvale copy in progress|block"};

class SleepPreventionTest : public BatchFixture {
public:
    void SetUp() override {
        // A fatal failure here leaves `inhibitor` null, but the test body is then skipped;
        // TearDown still runs and copes with a model that was never made.
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
        ASSERT_TRUE(bus.startMock(logind, {"--template", "logind"})) << "the mock logind did not start";
        inhibitor = std::make_shared<platform::LogindSleepInhibitor>(bus.address());
    }
    // The model's runs post into `held`, which goes before the base's model would.
    void TearDown() override { model.reset(); }

    // A model whose runs hand their reports to `held`; jobs whose source is in `gone` depend on a drive
    // that is not mounted, so their runs end waiting for it.
    void makeHeldModel(std::set<std::filesystem::path> gone = {}) {
        makeModel([&](AppModel::Environment& env) {
            env.sleepInhibitor = inhibitor;
            env.runReportPoster = [this](Task report, bool endsRun) {
                held.post(std::move(report), endsRun);
            };
            // `gone` is copied into the lambda because the environment keeps the function after
            // makeHeldModel has returned; a reference would dangle.
            env.jobEnvironment.captureVolumeIdentity = [this, gone](const std::filesystem::path& path) {
                // The match is on the exact source path, so a folder below an entry of `gone` does
                // not count. A matching source is tied to the volume at UNPLUGGED, a folder no
                // test here creates.
                return gone.contains(path)
                           ? std::optional(CopyVolumeIdentity{disk / "UNPLUGGED", "0F0F-1234", {}})
                           : std::nullopt;
            };
        });
    }

    // Delivers the next run's end once the run has ended.
    bool deliverNextEnd() {
        bool delivered = false;
        // The predicate delivers as well as tests: it is tried again until a run has ended and its
        // end could be handed over. After 30 seconds without one the result is false.
        processEventsUntil([&] { return delivered = held.deliverEnd(); }, std::chrono::seconds(30));
        return delivered;
    }

    // Polls, because isHeld() tells only the adaptor's side. logind drops an inhibitor when it
    // notices that the descriptor was closed, which can be later than the moment isHeld() turns
    // false.
    bool inhibitorsBecome(const std::vector<std::string>& expected) {
        return processEventsUntil([&] { return inhibitors(bus) == expected; });
    }

    // Declared before the inhibitor, so it is destroyed after it and the adaptor never outlives
    // the daemon it talks to.
    PrivateBus bus;
    std::shared_ptr<platform::LogindSleepInhibitor> inhibitor;
    HeldReports held;
};

// Takes three jobs through the three ways the assertion can change hands: A ends done, B ends
// waiting for its drive, C ends done as the last. Every end except the last is followed at once by
// the preparation of the next job.
TEST_F(SleepPreventionTest, ASequentialBatchHoldsOneAssertionWhileAJobCopiesAndNoneAfterwards) {
    const auto cardA = makeCardOfSize("A", 2, 1000);
    const auto cardB = makeCardOfSize("B", 2, 1000);
    const auto cardC = makeCardOfSize("C", 2, 1000);
    makeHeldModel({cardB});
    const auto primary = disk.makeFolder("primary");
    BatchJob* a = addJob(cardA, primary, std::nullopt, "A");
    BatchJob* b = addJob(cardB, primary, std::nullopt, "B");
    BatchJob* c = addJob(cardC, primary, std::nullopt, "C");
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(inhibitors(bus).empty()) << "queued jobs keep nobody awake";

    model->startBatch();
    EXPECT_EQ(a->status(), BatchJobStatus::copying);
    EXPECT_TRUE(inhibitor->isHeld()) << "taken when the first job is prepared";
    // Compared without polling: the inhibitor has to be registered at logind by the time
    // startBatch returns, before any copying can be interrupted by sleep.
    EXPECT_EQ(inhibitors(bus), ours);

    // A ends: released, and B's preparation takes a new one at once.
    ASSERT_TRUE(deliverNextEnd());
    EXPECT_EQ(a->status(), BatchJobStatus::done);
    EXPECT_EQ(b->status(), BatchJobStatus::copying);
    EXPECT_TRUE(inhibitor->isHeld());
    // A's released inhibitor may still be listed beside B's new one for a moment, so the test
    // waits until a single entry is left.
    EXPECT_TRUE(inhibitorsBecome(ours)) << "exactly one assertion covers the batch";

    // B's drive is gone: it waits, and C's preparation holds the machine awake again.
    ASSERT_TRUE(deliverNextEnd());
    EXPECT_EQ(b->status(), BatchJobStatus::waitingForDrive) << b->detailText();
    EXPECT_EQ(c->status(), BatchJobStatus::copying);
    EXPECT_TRUE(inhibitor->isHeld());

    ASSERT_TRUE(deliverNextEnd());
    // A waiting job does not keep the batch open. A and C are done and B waits, hence the 1 in the
    // message.
    EXPECT_FALSE(model->isBatchRunning());
    EXPECT_EQ(finalMessages,
              std::vector<std::string>{"Batch complete. 1 task(s) waiting for original drives."});
    EXPECT_FALSE(inhibitor->isHeld()) << "a waiting job is not a copy";
    EXPECT_TRUE(inhibitorsBecome({})) << "logind still holds the assertion after the batch";
}

TEST_F(SleepPreventionTest, AParallelBatchHoldsOneAssertionUntilItsLastJobEnds) {
    const auto cardA = makeCardOfSize("A", 2, 1000);
    const auto cardB = makeCardOfSize("B", 2, 1000);
    makeHeldModel();
    const auto primary = disk.makeFolder("primary");
    ASSERT_TRUE(addJob(cardA, primary, std::nullopt, "A"));
    ASSERT_TRUE(addJob(cardB, primary, std::nullopt, "B"));

    model->startBatchParallel();
    // `ours` has one element, so a second Inhibit call for job B would show here as two entries.
    EXPECT_EQ(inhibitors(bus), ours) << "two jobs prepared in a row take one assertion";
    ASSERT_TRUE(deliverNextEnd());
    EXPECT_TRUE(model->isBatchRunning());
    EXPECT_TRUE(inhibitor->isHeld()) << "released while a job still copies";
    ASSERT_TRUE(deliverNextEnd());
    EXPECT_FALSE(model->isBatchRunning());
    EXPECT_FALSE(inhibitor->isHeld());
    EXPECT_TRUE(inhibitorsBecome({}));
}

// Has no mock logind of its own, unlike SleepPreventionTest, whose SetUp starts one before the
// model exists.
class SleepPreventionRetryTest : public BatchFixture {};

TEST_F(SleepPreventionRetryTest, WithoutLogindTheBatchRunsAndTheNextPreparationTriesAgain) {
    // A bus on which logind appears only later.
    PrivateBus lateBus;
    ASSERT_TRUE(lateBus.isRunning()) << "dbus-daemon did not start";
    // Shared with the poster, which may outlive this body when an assertion ends it early.
    auto held = std::make_shared<HeldReports>();
    auto inhibitor = std::make_shared<platform::LogindSleepInhibitor>(lateBus.address());
    makeModel([&](AppModel::Environment& env) {
        env.sleepInhibitor = inhibitor;
        env.runReportPoster = [held](Task report, bool endsRun) {
            held->post(std::move(report), endsRun);
        };
    });
    const auto primary = disk.makeFolder("primary");
    ASSERT_TRUE(addJob(makeCardOfSize("A", 2, 1000), primary, std::nullopt, "A"));
    ASSERT_TRUE(addJob(makeCardOfSize("B", 2, 1000), primary, std::nullopt, "B"));

    model->startBatch();
    // Taking the assertion failed because nobody owns logind's name on this bus yet; job A has to
    // start copying all the same.
    EXPECT_FALSE(inhibitor->isHeld());
    EXPECT_EQ(model->jobs().front()->status(), BatchJobStatus::copying) << "no assertion is no error";

    // Started while A's end is still held back, so that B's preparation is the first one to find
    // logind present.
    ASSERT_TRUE(lateBus.startMock(logind, {"--template", "logind"})) << "the mock logind did not start";
    ASSERT_TRUE(processEventsUntil([&] { return held->deliverEnd(); }, std::chrono::seconds(30)));
    EXPECT_EQ(model->jobs().back()->status(), BatchJobStatus::copying);
    EXPECT_TRUE(inhibitor->isHeld()) << "the next job's preparation takes the assertion";
    EXPECT_EQ(inhibitors(lateBus), ours);
    ASSERT_TRUE(processEventsUntil([&] { return held->deliverEnd(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(inhibitor->isHeld());
}

TEST_F(SleepPreventionTest, TheModelsTeardownLetsGoOfAHeldAssertion) {
    const auto card = makeCardOfSize("A", 2, 1000);
    makeHeldModel();
    ASSERT_TRUE(addJob(card, disk.makeFolder("primary"), std::nullopt, "A"));
    model->startBatch();
    ASSERT_TRUE(inhibitor->isHeld());
    // The model is destroyed in the middle of a copy, with the end of the run undelivered. The
    // fixture shares ownership of the inhibitor, so it can still be asked afterwards.
    model.reset();
    EXPECT_FALSE(inhibitor->isHeld());
    EXPECT_TRUE(inhibitorsBecome({}));
}

// The Notify calls the mock notification server received: the body of each.
std::vector<std::string> notifiedBodies(PrivateBus& bus) {
    std::vector<std::string> bodies;
    for (const auto& call : bus.mockCalls(notifications, notificationsPath)) {
        // Notify takes eight arguments, as its signature susssasa{sv}i shows; the summary is at
        // index 3 and the body at index 4. Calls to other methods of the server are passed over.
        if (call.method == "Notify" && call.arguments.size() == 8) {
            EXPECT_EQ(call.arguments[3].toString(), "Brimvale") << "the summary is the application's name";
            bodies.push_back(call.arguments[4].toString().toStdString());
        }
    }
    return bodies;
}

class BatchFinishedNotificationTest : public BatchFixture {};

TEST_F(BatchFinishedNotificationTest, TheFinalMessageIsPostedWhenNotificationsAreOn) {
    enum class Server { answering, refusing };
    struct NotifyCase {
        const char* what;
        bool enabled;
        Server server;
        std::vector<std::string> expectedBodies;
        std::string expectedOutput;
    };
    const NotifyCase cases[] = {
        {"on", true, Server::answering, {"Batch complete (1 failed)."}, ""},
        {"off", false, Server::answering, {}, ""},
        {"refused by the server",
         true,
         Server::refusing,
         {},
         "Notification error: Notifications are disabled for Brimvale\n"},
    };
    for (const NotifyCase& row : cases) {
        SCOPED_TRACE(row.what);
        // A new bus for each row keeps the calls recorded in one row out of the next row's count.
        PrivateBus bus;
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
        if (row.server == Server::answering) {
            ASSERT_TRUE(bus.startMock(notifications, {"--template", "notification_daemon"}));
        } else {
            // Without a template the mock is an empty object, and its Notify is added below as a
            // method that raises an error.
            ASSERT_TRUE(bus.startMock(notifications, {notifications, notificationsPath, notifications}));
            const QDBusMessage added = bus.addMockMethod(
                notifications, notificationsPath, QStringLiteral("Notify"), QStringLiteral("susssasa{sv}i"),
                QStringLiteral("u"),
                QStringLiteral(
                    "raise dbus.exceptions.DBusException('Notifications are disabled for Brimvale', "
                    "name='org.freedesktop.Notifications.Error.Denied')"));
            // If adding the method failed, Notify would be unknown and the row would see a
            // different error from the one it is about.
            ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();
        }
        // Written before the model is made, since the model takes the setting from the store; the
        // assertion below confirms that it did.
        PreferencesStore(settingsFile).setBoolean("notificationsEnabled", row.enabled);
        auto notifier = std::make_shared<platform::DBusDesktopNotifier>(bus.address());
        makeModel([&](AppModel::Environment& env) { env.notifier = notifier; });
        ASSERT_EQ(model->notificationsEnabled(), row.enabled);

        TempDir cards;
        const auto good = cards.makeFolder("GOOD");
        std::ofstream(good / "CLIP.MOV") << "frames";
        const auto vanishing = cards.makeFolder("VANISHING");
        const auto primary = cards.makeFolder("primary");
        ASSERT_TRUE(addJob(good, primary, std::nullopt, "GOOD"));
        ASSERT_TRUE(addJob(vanishing, primary, std::nullopt, "VANISHING"));
        // The folder has to exist while the job is added and be missing when it runs. That gives
        // one good and one failed job, hence "(1 failed)".
        std::filesystem::remove_all(vanishing);

        ::testing::internal::CaptureStdout();
        model->startBatch();
        // Both results are kept and asserted only after the capture has ended; an assertion that
        // returned earlier would leave stdout captured.
        const bool ended = waitForBatchEnd();
        // The server's answer arrives through the event loop, and a refusal is printed only then,
        // so the output is complete once no post is pending. With notifications off the count is
        // zero from the start.
        const bool answered = processEventsUntil([&] { return notifier->pendingPostCount() == 0; });
        const std::string output = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ended && answered);
        EXPECT_EQ(finalMessages.back(), "Batch complete (1 failed).");
        EXPECT_EQ(output, row.expectedOutput);
        if (row.server == Server::answering) {
            EXPECT_EQ(notifiedBodies(bus), row.expectedBodies);
        }
        // The model belongs to the fixture, while the bus and the cards end with this row, so it
        // has to go first.
        model.reset();
    }
}

} // namespace
} // namespace brimvale::testing
