/*
 * Checks when a finished job's source card may be ejected, what is blocked while an ejection runs,
 * and how several cards follow one another. The model sees three folders as removable volumes and
 * reaches a mock udisks2 on a private bus through its ejector. A request lists the volume in
 * ejectingSourceVolumes at once; the outcome arrives through the event loop, and only then are the
 * card's jobs marked. Tests therefore look at the model before events are processed, wait for the
 * ejections to settle, and compare the model's state with the calls the mock recorded.
 */
#include "DrivesTestSupport.h"
#include "platform/desktop/UDisksVolumeEjector.h"
#include "support/AddToBatch.h"
#include "support/DBusDaemon.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brimvale::testing {
namespace {

using testsupport::PrivateBus;

const QString udisks = QStringLiteral("org.freedesktop.UDisks2");

// Compared word for word. The same texts serve as the reason an ejection is unavailable and as the
// alert when the request is made anyway.
const std::string finishCopying = "Finish copying before ejecting the source.";
const std::string notEjectable = "This source is not removable or ejectable media.";
const std::string alreadyEjected = "Source media has been ejected.";
const std::string ejectRunning = "Wait for the current eject operation to finish.";
const std::string copiesRunning = "Wait for active copy and verification tasks to finish.";
const std::string stillNeeded = "A queued task still needs this media. Finish or remove that task first.";

// Three cards in their readers, each its own removable volume; everything else is the internal disk.
class SourceEjectionTest : public BatchFixture {
public:
    void SetUp() override {
        BatchFixture::SetUp();
        cardA = makeCard("CARD_A", {{"DCIM/CLIP.MOV", "frames of A"}, {"PRIVATE/INDEX.XML", "<a/>"}});
        cardB = makeCard("CARD_B", {{"DCIM/CLIP.MOV", "frames of B"}});
        cardC = makeCard("CARD_C", {{"DCIM/CLIP.MOV", "frames of C"}});
        internal = makeCard("internal", {{"footage/CLIP.MOV", "frames on the disk"}});
        primary = disk.makeFolder("primary");
        // A model without an ejector is enough to ask for reasons: whether a source is ejectable
        // comes from the volume traits.
        makeCardModel(nullptr);
    }

    // Replaces the fixture's model, so BatchJob pointers taken from the previous one must not be
    // used afterwards.
    void makeCardModel(std::shared_ptr<platform::VolumeEjector> ejector) {
        makeModel([&](AppModel::Environment& env) {
            env.jobEnvironment.readVolumeTraits = cardReaderTraits({cardA, cardB, cardC}, internal);
            env.volumeEjector = std::move(ejector);
        });
    }

    // A udisks2 on a private bus that knows the three cards; `ejectErrors` makes a reader's eject fail.
    std::shared_ptr<platform::VolumeEjector>
    startUDisks(PrivateBus& bus, const std::map<std::string, std::string>& ejectErrors = {}) {
        // Checked with EXPECT because an ASSERT needs a function returning void. A mock that did
        // not start is recorded as a failure, and the test goes on to fail at its own checks.
        EXPECT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
        nlohmann::json drives = nlohmann::json::array();
        nlohmann::json blocks = nlohmann::json::array();
        const std::pair<std::string, std::filesystem::path> readers[] = {
            {"A", cardA}, {"B", cardB}, {"C", cardC}};
        // Each letter gives a drive and a block device: "A" becomes ReaderA and cardA, the names
        // that turn up later in events such as "Unmount cardA" and "Eject ReaderA".
        for (const auto& [name, card] : readers) {
            // Keyed by the letter alone, so {"B", "busy"} makes only ReaderB refuse.
            const auto error = ejectErrors.find(name);
            drives.push_back({{"name", "Reader" + name},
                              {"ejectable", true},
                              {"canPowerOff", true},
                              {"ejectError", error == ejectErrors.end() ? "" : error->second}});
            // The card's own folder is given as the mount point, which ties the path the model
            // knows to this block device.
            blocks.push_back(
                {{"name", "card" + name}, {"drive", "Reader" + name}, {"mountPoints", {card.string()}}});
        }
        const bool started = bus.startMock(
            udisks,
            {"--template", BRIMVALE_SOURCE_DIR "/tests/platform_desktop/udisks2_mock.py", "--parameters",
             QString::fromStdString(nlohmann::json{{"drives", drives}, {"blocks", blocks}}.dump())});
        EXPECT_TRUE(started) << "the mock udisks2 did not start";
        return std::make_shared<platform::UDisksVolumeEjector>(bus.address());
    }

    // The successful Unmount, Eject and PowerOff calls, in call order.
    static std::vector<std::string> udisksEvents(PrivateBus& bus) {
        std::vector<std::string> result;
        const QDBusMessage reply =
            bus.call(udisks, "/org/freedesktop/UDisks2", "org.freedesktop.DBus.Mock", "Events");
        // A reply without arguments yields an invalid variant and so an empty list, not an
        // out-of-range access.
        for (const QString& event : reply.arguments().value(0).toStringList()) {
            result.push_back(event.toStdString());
        }
        return result;
    }

    // True at once when nothing is being ejected, as after a refused request. It says nothing
    // about the outcome, nor whether another card follows, so callers check the marks and the
    // events themselves.
    bool ejectionsSettle() {
        return processEventsUntil([&] { return model->ejectingSourceVolumes().empty(); },
                                  std::chrono::seconds(30));
    }

    std::filesystem::path cardA, cardB, cardC, internal, primary;
};

// Each row builds a scene around a job X that reads from card A and expects one reason or none.
// Rows in which several reasons hold at once fix their order of precedence; the others show which
// jobs and which volumes count.
TEST_F(SourceEjectionTest, TheFirstReasonThatAppliesIsGiven) {
    struct ReasonCase {
        const char* what;
        // Puts the scene together around job X, a job from card A.
        std::function<void(SourceEjectionTest&, BatchJob& x)> scene;
        std::optional<std::string> expected;
    };
    auto done = [](SourceEjectionTest&, BatchJob& x) {
        x.setStatus(BatchJobStatus::done);
    };
    const ReasonCase cases[] = {
        {"still copying", [](SourceEjectionTest&, BatchJob& x) { x.setStatus(BatchJobStatus::copying); },
         finishCopying},
        {"a job that is not done comes before every other reason",
         [](SourceEjectionTest& t, BatchJob& x) {
             // Three reasons hold together here: X is not done, it carries the ejected mark, and
             // card B is being ejected. The job's own status wins, for a failed job just as for a
             // copying one.
             x.setStatus(BatchJobStatus::failed);
             x.setSourceMediaEjected(true);
             t.model->setEjectingSourceVolumes({t.cardB});
         },
         finishCopying},
        {"already ejected",
         [](SourceEjectionTest& t, BatchJob& x) {
             // The same scene with X done leaves two reasons, and X's own mark comes before the
             // ejection of another card.
             x.setStatus(BatchJobStatus::done);
             x.setSourceMediaEjected(true);
             t.model->setEjectingSourceVolumes({t.cardB});
         },
         alreadyEjected},
        {"another card is being ejected",
         [](SourceEjectionTest& t, BatchJob& x) {
             x.setStatus(BatchJobStatus::done);
             // X is on card A, yet the ejection of card B blocks it: one running ejection holds up
             // all others.
             t.model->setEjectingSourceVolumes({t.cardB});
         },
         ejectRunning},
        {"another job verifies",
         [](SourceEjectionTest& t, BatchJob& x) {
             x.setStatus(BatchJobStatus::done);
             // Y has nothing to do with card A. A copy or verification on another card is enough
             // to block the ejection.
             t.addJob(t.cardB, t.primary, std::nullopt, "Y")->setStatus(BatchJobStatus::verifying);
         },
         copiesRunning},
        {"a queued job backs up onto the card",
         [](SourceEjectionTest& t, BatchJob& x) {
             x.setStatus(BatchJobStatus::done);
             // Y reads from card B, but its backup folder lies inside CARD_A, so destinations have
             // to be compared with the card as well as sources.
             t.addJob(t.cardB, t.primary, t.disk.makeFolder("CARD_A/BACKUP"), "Y");
         },
         stillNeeded},
        {"a job waiting for its drive reads the card",
         [](SourceEjectionTest& t, BatchJob& x) {
             x.setStatus(BatchJobStatus::done);
             // Y's source is a different folder from X's, so the comparison has to be by volume.
             // Waiting for a drive counts as still needing the card, just like being queued.
             t.addJob(t.cardA / "PRIVATE", t.primary, std::nullopt, "Y")
                 ->setStatus(BatchJobStatus::waitingForDrive);
         },
         stillNeeded},
        {"a failed job on the card does not hold it",
         [](SourceEjectionTest& t, BatchJob& x) {
             x.setStatus(BatchJobStatus::done);
             // The same folder as in the row before, but a failed job is not pending and lets the
             // card go.
             t.addJob(t.cardA / "PRIVATE", t.primary, std::nullopt, "Y")->setStatus(BatchJobStatus::failed);
         },
         std::nullopt},
        {"a queued job on another card does not hold it",
         [](SourceEjectionTest& t, BatchJob& x) {
             x.setStatus(BatchJobStatus::done);
             t.addJob(t.cardB, t.primary, std::nullopt, "Y");
         },
         std::nullopt},
        {"nothing in the way", done, std::nullopt},
    };
    for (const ReasonCase& row : cases) {
        SCOPED_TRACE(row.what);
        // A fresh model for each row; a job left verifying or a volume left in the ejecting set
        // would otherwise decide the following rows.
        makeCardModel(nullptr);
        BatchJob* x = addJob(cardA / "DCIM", primary, std::nullopt, "X");
        ASSERT_TRUE(x);
        // Makes sure that the rows are about X's scene and not about a source that could not be
        // ejected in the first place.
        ASSERT_TRUE(x->sourceIsEjectable());
        row.scene(*this, *x);
        EXPECT_EQ(model->sourceEjectUnavailableReason(*x), row.expected);
    }

    // A folder on the internal disk is never offered, whatever else holds.
    makeCardModel(nullptr);
    BatchJob* onDisk = addJob(internal / "footage", primary, std::nullopt, "DISK");
    ASSERT_TRUE(onDisk);
    onDisk->setStatus(BatchJobStatus::done);
    EXPECT_EQ(model->sourceEjectUnavailableReason(*onDisk), notEjectable);
}

// Jobs X and Y read different folders of card A and Z reads card B; ejecting for X has to mark X
// and Y but not Z. The rows vary the selected source, which is cleared only when it lies on the
// ejected card.
TEST_F(SourceEjectionTest, AnEjectionMarksEveryJobOfTheCardAndClearsASelectionOnIt) {
    struct SelectionCase {
        const char* what;
        std::filesystem::path selected;
        bool cleared;
    };
    // "CARD_A 2" begins with the text "CARD_A" but is a different folder, so the test for lying on
    // the card has to go by path components. A plain prefix comparison would clear that selection
    // too.
    const SelectionCase cases[] = {
        {"the card itself", cardA, true},
        {"a folder on the card", cardA / "DCIM", true},
        {"a sibling whose name starts with the card's", disk.makeFolder("CARD_A 2"), false},
        {"another card", cardB, false},
    };
    for (const SelectionCase& row : cases) {
        SCOPED_TRACE(row.what);
        PrivateBus bus;
        makeCardModel(startUDisks(bus));
        BatchJob* x = addJob(cardA / "DCIM", primary, std::nullopt, "X");
        BatchJob* y = addJob(cardA / "PRIVATE", primary, std::nullopt, "Y");
        BatchJob* z = addJob(cardB, primary, std::nullopt, "Z");
        ASSERT_TRUE(x && y && z);
        for (BatchJob* job : {x, y, z}) {
            // The statuses are set by hand, so the jobs count as finished without a copy having
            // run.
            job->setStatus(BatchJobStatus::done);
        }
        model->setSelectedSourceURL(row.selected);

        model->ejectSourceMedia(x->id(), true);
        // X's source is CARD_A/DCIM, but what is listed is its volume, CARD_A. No events have been
        // processed yet, so the ejection is still under way.
        EXPECT_EQ(model->ejectingSourceVolumes(), std::set<std::filesystem::path>{cardA})
            << "listed while it runs";
        EXPECT_FALSE(x->sourceMediaEjected()) << "marked only when the outcome arrives";
        ASSERT_TRUE(ejectionsSettle());

        EXPECT_FALSE(model->isShowingAlert()) << model->alertMessage();
        // No PowerOff appears although the mock's readers allow it: for an ejectable drive the
        // sequence is unmount, then eject.
        EXPECT_EQ(udisksEvents(bus), (std::vector<std::string>{"Unmount cardA", "Eject ReaderA"}));
        EXPECT_TRUE(x->sourceMediaEjected());
        EXPECT_TRUE(y->sourceMediaEjected()) << "every job of the card";
        EXPECT_FALSE(z->sourceMediaEjected());
        EXPECT_EQ(model->sourceEjectUnavailableReason(*x), alreadyEjected);
        EXPECT_EQ(model->selectedSourceURL(),
                  row.cleared ? std::nullopt : std::optional<std::filesystem::path>(row.selected));
        // The ejector talks to this row's bus, so the model that holds it is destroyed before the
        // bus is.
        model.reset();
    }
}

TEST_F(SourceEjectionTest, WhileAnEjectionRunsNothingElseStarts) {
    PrivateBus bus;
    makeCardModel(startUDisks(bus));
    BatchJob* x = addJob(cardA, primary, std::nullopt, "X");
    BatchJob* z = addJob(cardB, primary, std::nullopt, "Z");
    // Stays queued on purpose: without a job to run, a batch that does not start would prove
    // nothing.
    BatchJob* queued = addJob(cardC, primary, std::nullopt, "Q");
    ASSERT_TRUE(x && z && queued);
    x->setStatus(BatchJobStatus::done);
    z->setStatus(BatchJobStatus::done);

    model->ejectSourceMedia(x->id(), true);
    ASSERT_FALSE(model->ejectingSourceVolumes().empty());
    model->startBatch();
    model->startBatchParallel();
    EXPECT_FALSE(model->isBatchRunning()) << "no batch starts during an ejection";
    EXPECT_FALSE(model->isShowingAlert()) << "and it says nothing";
    // Asked before the event loop turns, while the first ejection surely runs.
    model->ejectSourceMedia(z->id(), true);
    EXPECT_EQ(model->alertMessage(), ejectRunning) << "one ejection at a time";
    model->setShowingAlert(false);
    // Fills in the inputs for a fourth job on card C; the count has to stay at X, Z and Q.
    model->setSelectedSourceURL(cardC / "DCIM");
    model->setFolderNameInput("LATER");
    testsupport::addToBatch(*model);
    EXPECT_EQ(model->jobs().size(), 3u) << "no job is added during an ejection";

    ASSERT_TRUE(ejectionsSettle());
    // Refused requests are dropped, not postponed: once card A is out, neither the ejection of Z
    // nor the batch starts by itself.
    EXPECT_FALSE(z->sourceMediaEjected());
    EXPECT_EQ(queued->status(), BatchJobStatus::queued);
}

// Covers two kinds of failure, each with and without error reporting. A request the model refuses
// never reaches udisks2, while a reader's refusal comes after the card has been unmounted. The
// flag decides only about the alert; the recorded calls are the same either way.
TEST_F(SourceEjectionTest, RefusalsAndFailuresAreShownOnlyForTheEjectButton) {
    struct FailureCase {
        const char* what;
        BatchJobStatus status;
        bool reportErrors;
        std::optional<std::string> expectedAlert;
        std::vector<std::string> expectedEvents;
    };
    // The alert joins the card's folder name and the service's message: "CARD_A" and "Error
    // ejecting /dev/sdb: medium is locked" give the full text expected below. The failed Eject is
    // not among the events, so just the Unmount remains.
    const FailureCase cases[] = {
        {"the button on a job still copying", BatchJobStatus::copying, true, finishCopying, {}},
        {"an automatic request for a job still copying", BatchJobStatus::copying, false, std::nullopt, {}},
        {"the button, the reader refuses",
         BatchJobStatus::done,
         true,
         "Could not eject CARD_A. Error ejecting /dev/sdb: medium is locked",
         {"Unmount cardA"}},
        {"automatic, the reader refuses", BatchJobStatus::done, false, std::nullopt, {"Unmount cardA"}},
    };
    for (const FailureCase& row : cases) {
        SCOPED_TRACE(row.what);
        PrivateBus bus;
        makeCardModel(startUDisks(bus, {{"A", "Error ejecting /dev/sdb: medium is locked"}}));
        BatchJob* x = addJob(cardA, primary, std::nullopt, "X");
        ASSERT_TRUE(x);
        x->setStatus(row.status);
        model->ejectSourceMedia(x->id(), row.reportErrors);
        ASSERT_TRUE(ejectionsSettle());
        // The predicate is never true, so this simply processes events for 100 ms. An alert or a
        // call that should not happen gets time to show up before the checks.
        processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(model->isShowingAlert(), row.expectedAlert.has_value());
        if (row.expectedAlert) {
            EXPECT_EQ(model->alertMessage(), *row.expectedAlert);
        }
        EXPECT_EQ(udisksEvents(bus), row.expectedEvents);
        EXPECT_FALSE(x->sourceMediaEjected());
        // The copying rows are left out because their jobs still have a reason, finishCopying.
        if (row.status == BatchJobStatus::done) {
            EXPECT_EQ(model->sourceEjectUnavailableReason(*x), std::nullopt)
                << "a failed ejection may be tried again";
        }
        model.reset();
    }
}

// Only card A is requested; cards B and C follow because ejecting after the copy is switched on
// and their jobs are done. A failure ends the chain, which the second row shows with card B.
TEST_F(SourceEjectionTest, FinishedCardsAreEjectedOneAfterAnotherUntilOneFails) {
    struct ChainCase {
        const char* what;
        std::map<std::string, std::string> ejectErrors;
        std::vector<std::string> expectedEvents;
        // In the order of `jobs`: cards A, B and C.
        std::vector<bool> expectedEjected;
    };
    const ChainCase cases[] = {
        {"every card comes out",
         {},
         {"Unmount cardA", "Eject ReaderA", "Unmount cardB", "Eject ReaderB", "Unmount cardC",
          "Eject ReaderC"},
         {true, true, true}},
        {"the second card's reader refuses: the third is not tried",
         {{"B", "Error ejecting /dev/sdc: busy"}},
         {"Unmount cardA", "Eject ReaderA", "Unmount cardB"},
         {true, false, false}},
    };
    for (const ChainCase& row : cases) {
        SCOPED_TRACE(row.what);
        PrivateBus bus;
        makeCardModel(startUDisks(bus, row.ejectErrors));
        std::vector<BatchJob*> jobs{addJob(cardA, primary, std::nullopt, "A"),
                                    addJob(cardB, primary, std::nullopt, "B"),
                                    addJob(cardC, primary, std::nullopt, "C")};
        for (BatchJob* job : jobs) {
            ASSERT_TRUE(job);
            job->setStatus(BatchJobStatus::done);
        }
        model->setEjectSourceAfterCopy(true);
        std::size_t mostAtOnce = 0;
        // Samples the set at each change signal, since two ejections overlapping for a moment
        // would be gone again by the time the final checks run.
        QObject::connect(model.get(), &AppModel::changed,
                         [&] { mostAtOnce = std::max(mostAtOnce, model->ejectingSourceVolumes().size()); });

        // Sets off the chain. Errors are to be reported for card A, but it comes out in both rows,
        // so no alert is expected even when the automatic ejection of card B fails.
        model->ejectSourceMedia(jobs[0]->id(), true);
        // Both conditions are needed. The set may be empty between two cards, and in the second
        // row the events already match once card B is unmounted, while its ejection is still
        // running.
        ASSERT_TRUE(processEventsUntil([&] {
            return model->ejectingSourceVolumes().empty() && udisksEvents(bus) == row.expectedEvents;
        }));
        // Gives an ejection too many, such as card C after card B's refusal, time to be recorded
        // before the events are compared again.
        processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(udisksEvents(bus), row.expectedEvents);
        // Exactly one also shows that the signal was emitted while an ejection was listed; with no
        // sample taken the value would be 0.
        EXPECT_EQ(mostAtOnce, 1u);
        for (std::size_t index = 0; index < jobs.size(); ++index) {
            EXPECT_EQ(jobs[index]->sourceMediaEjected(), row.expectedEjected[index]) << index;
        }
        EXPECT_FALSE(model->isShowingAlert()) << "automatic ejections never alert: " << model->alertMessage();
        // Ends the connection whose lambda writes to `mostAtOnce`, and releases the ejector,
        // before this row's variables and bus go.
        model.reset();
    }
}

TEST_F(SourceEjectionTest, AParallelBatchEjectsItsCardsAfterItsLastCopy) {
    PrivateBus bus;
    makeCardModel(startUDisks(bus));
    // Set before the batch starts, so the ejections come from the end of the copies; this test
    // never calls ejectSourceMedia itself.
    model->setEjectSourceAfterCopy(true);
    std::vector<BatchJob*> jobs{addJob(cardA, primary, std::nullopt, "A"),
                                addJob(cardB, primary, std::nullopt, "B"),
                                addJob(cardC, primary, std::nullopt, "C")};
    std::size_t mostAtOnce = 0;
    bool ejectedWhileCopying = false;
    QObject::connect(model.get(), &AppModel::changed, [&] {
        mostAtOnce = std::max(mostAtOnce, model->ejectingSourceVolumes().size());
        // Once set, the flag stays set, so a single change signal with both an ejection and an
        // active copy is enough to fail the test.
        ejectedWhileCopying |= !model->ejectingSourceVolumes().empty() && model->hasActiveCopyTasks();
    });
    model->startBatchParallel();
    ASSERT_TRUE(waitForBatchEnd());
    // The end of the batch is not the end of the ejections, which follow one by one, so the marks
    // are awaited separately.
    ASSERT_TRUE(processEventsUntil([&] {
        return std::all_of(jobs.begin(), jobs.end(),
                           [](const BatchJob* job) { return job->sourceMediaEjected(); });
    })) << "not every finished card was ejected";
    EXPECT_TRUE(ejectionsSettle());
    EXPECT_EQ(mostAtOnce, 1u) << "one ejection at a time";
    EXPECT_FALSE(ejectedWhileCopying) << "no card is ejected while a copy runs";
    auto events = udisksEvents(bus);
    // The order in which the cards come out is not part of this test. Sorting puts the three Eject
    // entries before the three Unmount entries.
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"Eject ReaderA", "Eject ReaderB", "Eject ReaderC",
                                                "Unmount cardA", "Unmount cardB", "Unmount cardC"}));
    EXPECT_FALSE(model->isShowingAlert()) << model->alertMessage();
}

TEST_F(SourceEjectionTest, AJobOfAnEjectedCardCanBeEjectedAgainAfterItRunsAgain) {
    PrivateBus bus;
    makeCardModel(startUDisks(bus));
    BatchJob* x = addJob(cardA / "DCIM", primary, std::nullopt, "X");
    BatchJob* y = addJob(cardA / "PRIVATE", primary, std::nullopt, "Y");
    ASSERT_TRUE(x && y);
    x->setStatus(BatchJobStatus::done);
    // A failed job does not hold the card, so the ejection for X is allowed and marks Y along with
    // it.
    y->setStatus(BatchJobStatus::failed);
    model->ejectSourceMedia(x->id(), true);
    ASSERT_TRUE(ejectionsSettle());
    ASSERT_TRUE(y->sourceMediaEjected()) << "the failed job's card went out as well";

    // The card is inserted again and the failed job retried.
    model->retryJob(y->id());
    // The mock's unmount leaves the card's folder in place, so inserting the card again takes no
    // step here. Only Y runs: X is already done and is not part of this batch.
    model->startBatch();
    ASSERT_TRUE(waitForBatchEnd());
    ASSERT_EQ(y->status(), BatchJobStatus::done) << y->detailText();
    EXPECT_FALSE(y->sourceMediaEjected()) << "a run of the job starts from an inserted card";
    EXPECT_EQ(model->sourceEjectUnavailableReason(*y), std::nullopt);
    // The mark belongs to each job, not to the card: Y's run cleared its own, while X on the same
    // card still reports the earlier ejection.
    EXPECT_EQ(model->sourceEjectUnavailableReason(*x), alreadyEjected)
        << "a job that did not run keeps its mark";
}

} // namespace
} // namespace brimvale::testing
