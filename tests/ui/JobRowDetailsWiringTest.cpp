// The job row's cards, actions and options against a real model whose jobs copy real folders.
#include "UiTestSupport.h"
#include "model/BatchJob.h"
#include "support/AccessibleToggle.h"
#include "support/AddToBatch.h"
#include "support/DropFolder.h"
#include "ui/CameraPreviewOpener.h"
#include "ui/look/CapsuleButton.h"
#include "ui/look/RoundIconButton.h"
#include "ui/queue/BatchJobRowView.h"
#include "ui/queue/CopyIssueCard.h"
#include "ui/queue/DeliverySummaryCard.h"
#include "ui/queue/JobActionControls.h"
#include "ui/queue/JobDetailsTexts.h"
#include "ui/queue/JobExpandedDetails.h"
#include "ui/queue/JobTimelineSteps.h"
#include "ui/queue/JobTimelineView.h"
#include "ui/queue/QueueSection.h"
#include "ui/queue/SourceJobThumbnail.h"
#include "ui/text/PlainText.h"

#include <QAccessible>
#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QTextDocument>
#include <atomic>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace brimvale {
namespace {

using namespace brimvale::testing;

// Stands in for the desktop: each request is kept in call order and nothing is launched, so a test
// can compare the exact paths the model asked for.
class RecordingDesktop final : public DesktopActions {
public:
    bool openFile(const std::filesystem::path& file) override {
        opened.push_back(file);
        return true;
    }
    // The request is recorded before canReveal is looked at, so a reveal that fails still adds an
    // entry. The failure is posted to the event loop instead of being called here, so a test has
    // to process events before it sees the effect.
    void revealItems(const std::vector<std::filesystem::path>& items, std::function<void()> failed) override {
        revealed.push_back(items);
        if (!canReveal && failed) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), failed, Qt::QueuedConnection);
        }
    }

    // Set to false to act as a system without a file manager. It affects reveals only; openFile
    // still reports success.
    bool canReveal = true;
    std::vector<std::filesystem::path> opened;
    // One inner list per call, so revealing a single folder adds a list that holds one path.
    std::vector<std::vector<std::filesystem::path>> revealed;
};

class CountingOpener final : public CameraPreviewOpener {
public:
    void showCameraPreview() override { ++shown; }
    int shown = 0;
};

// Reads the tooltip as HTML and gives back the text a user would see, so expectations can be
// written without the tooltip's markup or escapes.
QString toolTipText(const QWidget* widget) {
    QTextDocument document;
    document.setHtml(widget->toolTip());
    return document.toPlainText();
}

// Builds a model and a queue section on temporary folders and drives them as a user would. Most
// tests add a job with addJob, run it with runBatch, then get its row from rowOf. The section
// refers to the model and the opener, so both must outlive it.
class JobRowDetails : public ::testing::Test {
protected:
    ModelOnTempFolders fixture;
    // Shared with each model that makeModel builds, so the recorded requests survive a rebuild.
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    CountingOpener opener;
    // Runs once, on the copy's worker thread, when the copy reports for the first time (after the
    // source was listed): the test's change to the source while it is copied.
    std::function<void()> duringCopy;
    // Atomic because the hook runs off the main thread; exchange lets only the first report
    // through. It stays true until a test clears it, so a later batch does not run duringCopy
    // again by itself.
    std::atomic<bool> changedDuringCopy = false;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QueueSection> queue;

    void SetUp() override { makeModel({}); }
    // The section holds a reference to the model, so it has to go first.
    void TearDown() override {
        queue.reset();
        model.reset();
    }

    // Replaces the model and its section with a new pair, taking the old ones down in the same
    // order as TearDown. Fetch jobs and rows again after calling it, since those of the earlier
    // model go with it. An empty adjust is skipped.
    void makeModel(const std::function<void(AppModel::Environment&)>& adjust) {
        queue.reset();
        model.reset();
        AppModel::Environment environment = fixture.environment();
        environment.desktop = desktop;
        // The hook runs before the report is posted, so its change to the source is complete by
        // the time the main thread handles that report. A hook that waits also holds the copy at
        // this point.
        environment.runReportPoster = [this](Task report, bool) {
            // The hook is tested first, so with no hook set the flag is left unused and a hook set
            // later can still fire.
            if (duringCopy && !changedDuringCopy.exchange(true)) {
                duringCopy();
            }
            // Carries the report over to the application's thread. It is handled only when events
            // are processed, which is why tests wait with processEventsUntil and do not read
            // results straight away.
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(report), Qt::QueuedConnection);
        };
        // Runs after the settings above, so a test can replace any of them as well as add its own.
        if (adjust) {
            adjust(environment);
        }
        model = std::make_unique<AppModel>(std::move(environment));
        queue = std::make_unique<QueueSection>(*model, nullptr, &opener);
        queue->resize(1180, 900);
        queue->show();
    }

    // Makes name/DCIM with files numbered from C100.MOV. With 12 files the last is C111.MOV, made
    // with the letter 'l' (index 11). The letters start again at 'a' from the 27th file.
    std::filesystem::path card(const std::string& name, int files, std::size_t size = 64 * 1024) {
        const auto root = fixture.disk.makeFolder(name);
        for (int index = 0; index < files; ++index) {
            fixture.disk.makeFile(name + "/DCIM/C" + std::to_string(100 + index) + ".MOV", size,
                                  static_cast<char>('a' + index % 26));
        }
        return root;
    }

    // Adds a job through the model's inputs, in the order source, destination, folder name, add.
    // An alert is recorded as a failure but does not stop the test. The result is null unless
    // exactly one job was added, so callers check it before use. Each call names the same SSD
    // folder as destination.
    BatchJob* addJob(const std::filesystem::path& source, const std::string& name) {
        model->setSelectedSourceURL(source);
        testsupport::dropFolder(*model, DropRole::destination, fixture.disk.makeFolder("SSD"));
        model->setFolderNameInput(name);
        const std::size_t before = model->jobs().size();
        testsupport::addToBatch(*model);
        EXPECT_FALSE(model->isShowingAlert()) << model->alertMessage();
        return model->jobs().size() == before + 1 ? model->jobs().back() : nullptr;
    }

    // True says only that the batch is no longer running within 60 seconds. A failed or stopped
    // job ends a batch too, so callers check the job's status themselves.
    bool runBatch() {
        model->startBatch();
        return processEventsUntil([&] { return !model->isBatchRunning(); }, std::chrono::seconds(60));
    }

    // Refreshes the section and drains events before looking, so a job just added or changed is
    // shown in its present state. Null when no row belongs to the job. Call it again after a
    // change instead of keeping an old row.
    BatchJobRowView* rowOf(const BatchJob* job) {
        queue->refresh();
        drainEvents();
        for (BatchJobRowView* row : queue->rows()) {
            if (row->job() == job) {
                return row;
            }
        }
        return nullptr;
    }
};

TEST_F(JobRowDetails, AFailedJobShowsItsIssueCardWithTheFileNamedLiterally) {
    const auto source = card("CARD_FAIL", 12);
    // The slash in the closing tag is a path separator: on disk this is a file "b>.mov" inside a
    // folder "<b>x<". Joined again as a relative path it reads as markup, which is what the labels
    // must not interpret.
    const std::string markup = "<b>x</b>.mov";
    fixture.disk.makeFile("CARD_FAIL/DCIM/" + markup, 64 * 1024, 'z');
    // A file that vanishes while a strict copy runs ends the job with an issue.
    duringCopy = [&] {
        std::filesystem::remove(source / "DCIM" / markup);
    };
    // The folder name is an unclosed tag. A label that read it as rich text would show only "CAM".
    BatchJob* job = addJob(source, "<i>CAM");
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(runBatch());
    // The batch ending is not enough here: the job itself must have failed, and its detail text is
    // printed if it did not.
    ASSERT_EQ(job->status(), BatchJobStatus::failed) << job->detailText();
    ASSERT_TRUE(job->issue().has_value());

    BatchJobRowView* row = rowOf(job);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->folderNameText(), QStringLiteral("<i>CAM"));
    row->expandButton()->click();
    drainEvents();
    ASSERT_TRUE(row->isExpanded());
    CopyIssueCard* issue = row->details()->issueCard();
    ASSERT_TRUE(issue->isVisibleTo(row));
    EXPECT_EQ(issue->titleText(), QString::fromStdString(job->issue()->title));
    EXPECT_FALSE(issue->explanationText().isEmpty());
    EXPECT_FALSE(issue->nextStepText().isEmpty());
    EXPECT_EQ(issue->explanationText(), QString::fromStdString(job->issue()->explanation));
    EXPECT_EQ(issue->nextStepText(), QString::fromStdString(job->issue()->nextStep));
    ASSERT_TRUE(job->issue()->filePath.has_value());
    EXPECT_TRUE(issue->pathRows().contains(QStringLiteral("File: ") +
                                           QString::fromStdString(*job->issue()->filePath)));
    // The line above compares the card with the job's own path; this one compares it with the name
    // the test created, so a wrong path held by both would still be noticed.
    EXPECT_TRUE(issue->pathRows().join('\n').contains(QString::fromStdString(markup)));
    // Every label of the row shows its text as typed, never as markup.
    for (const QLabel* label : row->findChildren<QLabel*>()) {
        // Only texts with an angle bracket are checked, since those are the ones that could be
        // taken for markup.
        if (label->text().contains(QLatin1Char('<'))) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    // The technical details start folded and one click opens them.
    EXPECT_FALSE(issue->showsTechnicalDetails());
    issue->technicalToggle()->click();
    EXPECT_TRUE(issue->showsTechnicalDetails());
    EXPECT_EQ(issue->technicalText(), displayLines(job->issue()->technicalDetails));

    // The timeline and the failed job's own controls.
    EXPECT_EQ(row->timeline()
                  ->steps()[static_cast<std::size_t>(
                      timelineIndex({job->status(), job->progress(), job->primaryCopyProgress().phase, false,
                                     job->checksumMode(), true, false}))]
                  .color.name,
              NamedColor::red);
    JobActionControls* controls = row->details()->actionControls();
    EXPECT_TRUE(controls->retryButton()->isVisibleTo(row));
    EXPECT_EQ(controls->retryButton()->accessibleName(), QStringLiteral("Retry <i>CAM"));
    // Retry only puts the job back in the queue. It runs when a batch is started, so the status is
    // queued here and not copying.
    controls->retryButton()->click();
    EXPECT_EQ(job->status(), BatchJobStatus::queued);
}

// The status, mode and progress are set by hand, so no copy runs. With checksums off, the
// verifying step must not promise a verification: it is renamed and loses its status colour while
// still being the current step.
TEST_F(JobRowDetails, AJobVerifyingByNamesAndSizesShowsNotVerifiedAsItsCurrentStep) {
    BatchJob* job = addJob(card("CARD_NAMES", 1), "NAMES");
    ASSERT_NE(job, nullptr);
    job->setChecksumMode(ChecksumMode::none);
    job->setProgress(0.8);
    job->setStatus(BatchJobStatus::verifying);
    BatchJobRowView* row = rowOf(job);
    ASSERT_NE(row, nullptr);
    row->setExpanded(true);
    drainEvents();
    // Steps are counted from zero, so this is the third one.
    const JobTimelineStep& step = row->timeline()->steps()[2];
    EXPECT_EQ(step.title, "Not verified");
    EXPECT_TRUE(step.isCurrent);
    EXPECT_EQ(step.color.name, NamedColor::secondary);
}

TEST_F(JobRowDetails, TheClipLineShowsAHostileClipNameEscaped) {
    const auto source = fixture.disk.makeFolder("CARD_NAMES");
    fixture.disk.makeFile("CARD_NAMES/DCIM/a\tb\u200Bc\u202Evom.mp4", 1024, 'a');
    BatchJob* job = addJob(source, "CAM");
    ASSERT_NE(job, nullptr);
    // The clip name is found after the job was added, so the test waits for it before it reads the
    // row.
    ASSERT_TRUE(
        processEventsUntil([&] { return job->sourceClipName().has_value(); }, std::chrono::seconds(30)));
    BatchJobRowView* row = rowOf(job);
    ASSERT_NE(row, nullptr);
    row->expandButton()->click();
    drainEvents();
    ASSERT_TRUE(row->isExpanded());
    // The doubled backslashes are the point: the row must show the escape written out as visible
    // characters, not the character itself.
    EXPECT_TRUE(row->details()->pathTexts().contains(QStringLiteral("Clip: a\\tb\\u200Bc\\u202Evom.mp4")))
        << row->details()->pathTexts().join('|').toStdString();
}

// The same kind of loss that fails a strict copy ends here as done, because the model is set to
// skip missing files. The skipped file must then show up in the job's summary, on the row's status
// line and on the delivery card.
TEST_F(JobRowDetails, SkippedVanishedFilesAreCountedOnTheRowAndListedOnTheDeliveryCard) {
    makeModel([](AppModel::Environment&) {});
    model->setMissingSourceFilePolicySelection(MissingSourceFilePolicy::skipMissing);
    const auto source = card("CARD_SKIP", 12);
    duringCopy = [&] {
        // C111.MOV is the last of the twelve files, C100 to C111. Without it 11 are delivered,
        // which gives the "Files 11" and "Skipped files 1" checked below.
        std::filesystem::remove(source / "DCIM" / "C111.MOV");
    };
    BatchJob* job = addJob(source, "CAM2");
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(runBatch());
    ASSERT_EQ(job->status(), BatchJobStatus::done) << job->detailText();
    ASSERT_TRUE(job->deliverySummary().has_value());
    EXPECT_EQ(job->deliverySummary()->skippedMissingFiles, std::vector<std::string>{"DCIM/C111.MOV"});

    BatchJobRowView* row = rowOf(job);
    ASSERT_NE(row, nullptr);
    // The word stays plural for a count of one.
    EXPECT_TRUE(row->statusLineText().contains(QStringLiteral("1 skipped files")))
        << row->statusLineText().toStdString();
    row->setExpanded(true);
    DeliverySummaryCard* delivery = row->details()->deliveryCard();
    ASSERT_TRUE(delivery->isVisibleTo(row));
    EXPECT_TRUE(delivery->metricTexts().contains(QStringLiteral("Skipped files 1")));
    EXPECT_TRUE(delivery->metricTexts().contains(QStringLiteral("Files 11")));
    EXPECT_EQ(delivery->skippedFileTexts(), QStringList{QStringLiteral("DCIM/C111.MOV")});
    EXPECT_EQ(delivery->destinationTexts(),
              QStringList{QString::fromStdString(job->resultFolderURL()->string())});
}

// The steps build on each other: the desktop's lists keep growing, so the sizes expected later
// count the requests made earlier in the test.
TEST_F(JobRowDetails, CompletedJobActionsReachTheDesktopThroughTheModel) {
    const auto source = card("CARD_DONE", 3);
    BatchJob* job = addJob(source, "CAM3");
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(runBatch());
    ASSERT_EQ(job->status(), BatchJobStatus::done) << job->detailText();
    ASSERT_TRUE(job->reportURL().has_value());
    BatchJobRowView* row = rowOf(job);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->visibleHeaderItems().completedJobActions);

    RoundIconButton* open = row->openReportButton();
    ASSERT_TRUE(open->isVisibleTo(row));
    EXPECT_EQ(open->accessibleName(), QStringLiteral("Open Report for CAM3"));
    EXPECT_EQ(toolTipText(open), QStringLiteral("Open primary text report. Right-click for all reports."));
    open->click();
    // Each opens once a worker has found the item on its drive.
    ASSERT_TRUE(processEventsUntil([&] { return !desktop->opened.empty(); }));
    EXPECT_EQ(desktop->opened, std::vector<std::filesystem::path>{*job->reportURL()});
    // The caller owns the menu, hence the unique_ptr. This job made only a text report, so the
    // menu has a single entry.
    std::unique_ptr<QMenu> reports(row->makeReportMenu());
    ASSERT_EQ(reports->actions().size(), 1);
    EXPECT_EQ(reports->actions().front()->text(), QStringLiteral("Primary text report"));
    reports->actions().front()->trigger();
    // The menu entry opens the same report again, so the button and the menu together make two
    // entries.
    EXPECT_TRUE(processEventsUntil([&] { return desktop->opened.size() == 2; }));

    row->revealCopyButton()->click();
    // Like opening a report, revealing the copy reaches the desktop only after events were
    // processed.
    ASSERT_TRUE(processEventsUntil([&] { return desktop->revealed.size() == 1; }));
    EXPECT_EQ(desktop->revealed.back(), std::vector<std::filesystem::path>{*job->resultFolderURL()});
    std::unique_ptr<QMenu> reveal(row->makeRevealMenu());
    ASSERT_EQ(reveal->actions().size(), 1);
    EXPECT_EQ(reveal->actions().front()->text(), QStringLiteral("Reveal Primary Copy"));

    // The thumbnail's quick actions.
    SourceJobThumbnail* thumbnail = row->thumbnail();
    thumbnail->revealSourceButton()->click();
    // Read with no event processing in between: revealing the source is expected to reach the
    // desktop within the click, unlike the copy's reveal above.
    EXPECT_EQ(desktop->revealed.back(), std::vector<std::filesystem::path>{source});
    thumbnail->previewButton()->click();
    EXPECT_EQ(model->cameraPreviewSourceURL(), source);
    // The model takes the source to preview and the opener is asked once to show it. Both are
    // needed, as one without the other would show nothing or the wrong card.
    EXPECT_EQ(opener.shown, 1);
    thumbnail->inspectButton()->click();
    ASSERT_TRUE(
        processEventsUntil([&] { return model->copyInspectResult().has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(model->copyInspectResult()->sourceURL, source);

    // No file manager to show anything: each reveal ends in an alert that says so.
    desktop->canReveal = false;
    for (QAbstractButton* reveal :
         std::initializer_list<QAbstractButton*>{thumbnail->revealSourceButton(), row->revealCopyButton()}) {
        SCOPED_TRACE(reveal->accessibleName().toStdString());
        // Cleared on each pass. Otherwise the wait below would end at once on the alert left by
        // the previous button.
        model->setShowingAlert(false);
        reveal->click();
        ASSERT_TRUE(processEventsUntil([&] { return model->isShowingAlert(); }));
        EXPECT_EQ(model->alertMessage(), "No file manager could show the item. Install or start a file "
                                         "manager, or open the folder from another application.");
    }
    // The next step waits for an alert again, so this one has to be gone first.
    model->setShowingAlert(false);
    desktop->canReveal = true;

    // The report gone from the disk: the model says so, and the desktop is not asked.
    std::filesystem::remove(*job->reportURL());
    open->click();
    EXPECT_TRUE(processEventsUntil([&] { return model->isShowingAlert(); }));
    // Still the two requests from the button and the menu: a missing report ends in the model's
    // alert before the desktop is reached.
    EXPECT_EQ(desktop->opened.size(), 2u);

    // The produced files, in the expanded details.
    row->setExpanded(true);
    const QStringList produced = row->details()->producedFileTexts();
    // The result folder comes first, followed by at least one produced file.
    ASSERT_GE(produced.size(), 2);
    EXPECT_EQ(produced.front(), QString::fromStdString(job->resultFolderURL()->string()));
}

// Seven statuses are tried twice, once by click and once by an assistive toggle, so fourteen
// passes share one job and one row. Each pass sets the job up anew.
TEST_F(JobRowDetails, JobOptionsChangeOnlyWhileQueuedFailedOrStopped) {
    BatchJob* job = addJob(card("CARD_OPT", 1), "CAM4");
    ASSERT_NE(job, nullptr);
    // The mode a job is expected to take when its verification is switched on. The last check of
    // the test shows that switching it for the job leaves this selection alone.
    model->setChecksumModeSelection(ChecksumMode::sha256);
    BatchJobRowView* row = rowOf(job);
    ASSERT_NE(row, nullptr);
    row->setExpanded(true);
    JobActionControls* controls = row->details()->actionControls();
    // Pressed with the mouse, or toggled as a screen reader does (toggled without a click).
    for (const bool assistive : {false, true})
        for (const BatchJobStatus status :
             {BatchJobStatus::queued, BatchJobStatus::copying, BatchJobStatus::verifying,
              BatchJobStatus::done, BatchJobStatus::failed, BatchJobStatus::cancelled,
              BatchJobStatus::waitingForDrive}) {
            SCOPED_TRACE(std::string(rawValue(status)) + (assistive ? " toggled" : " clicked"));
            // The status is set directly and no batch is running, so each one can be tried without
            // a real copy.
            job->setStatus(status);
            // Known start values make each toggle readable: text report on, PDF off, checksum off.
            // If the options can be edited, one press of each gives text off, PDF on and SHA-256;
            // if not, all three stay as set here.
            job->setTextReportEnabled(true);
            job->setPdfReportEnabled(false);
            job->setChecksumMode(ChecksumMode::none);
            // The setters above change the job, so the row is brought up to date before its
            // buttons are read or pressed.
            row->refresh();
            // The row is measured against canEditJobOptions, so a change to that rule moves the
            // expectation with it.
            const bool editable = canEditJobOptions(status);
            for (CapsuleButton* option : {controls->textReportOption(), controls->pdfReportOption(),
                                          controls->verificationOption()}) {
                EXPECT_EQ(option->isEnabled(), editable) << option->accessibleName().toStdString();
                if (assistive) {
                    // A disabled control offers no action.
                    EXPECT_EQ(testsupport::toggleAsAssistiveTool(option), editable);
                } else {
                    option->click();
                }
            }
            row->refresh();
            EXPECT_EQ(job->textReportEnabled(), !editable);
            EXPECT_EQ(job->pdfReportEnabled(), editable);
            EXPECT_EQ(job->checksumMode(), editable ? ChecksumMode::sha256 : ChecksumMode::none);
            EXPECT_EQ(controls->verificationOption()->text(),
                      editable ? QStringLiteral("SHA-256") : QStringLiteral("Off"));
            EXPECT_EQ(toolTipText(controls->verificationOption()),
                      editable ? QStringLiteral("Disable checksum for this task")
                               : QStringLiteral("Enable checksum for this task"));
            // Narrower than the rule for editing: a queued job can have its options changed but
            // has nothing to retry.
            EXPECT_EQ(controls->retryButton()->isVisibleTo(row),
                      status == BatchJobStatus::failed || status == BatchJobStatus::cancelled);
        }
    // The model's own default is never changed by a job's option.
    EXPECT_EQ(model->checksumModeSelection(), ChecksumMode::sha256);
}

// A file added during the copy does not fail the job; it ends as done but asks for a review.
// Another pass queues the same job again, and with the source at rest the changes must be gone.
TEST_F(JobRowDetails, RunAnotherPassQueuesAJobWhoseSourceChangedAgain) {
    const auto source = card("CARD_CHANGE", 12);
    duringCopy = [&] {
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement, before the copy goes on. The source was already listed, so the file counts as
        // added.
        std::ofstream(source / "DCIM" / "LATE.MOV") << "written during the copy";
    };
    BatchJob* job = addJob(source, "CAM5");
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(runBatch());
    ASSERT_EQ(job->status(), BatchJobStatus::done) << job->detailText();
    ASSERT_FALSE(job->sourceChanges().empty());
    BatchJobRowView* row = rowOf(job);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->badgeWord(), QStringLiteral("Review"));
    row->setExpanded(true);
    EXPECT_TRUE(row->details()->sourceChangeTexts().contains(QStringLiteral("Added: DCIM/LATE.MOV")));
    EXPECT_EQ(row->details()->deliveryCard()->verdictText(), QStringLiteral("Source changes need review"));
    QPushButton* again = row->details()->runAnotherPassButton();
    ASSERT_TRUE(again->isVisibleTo(row));
    again->click();
    EXPECT_EQ(job->status(), BatchJobStatus::queued);
    // The second pass leaves the source alone. LATE.MOV is still there, but now it is listed from
    // the start and is no longer a change.
    duringCopy = {};
    ASSERT_TRUE(runBatch());
    EXPECT_EQ(job->status(), BatchJobStatus::done);
    EXPECT_TRUE(job->sourceChanges().empty());
    // Fetched again so that the badge and the details show the result of the second pass.
    row = rowOf(job);
    EXPECT_EQ(row->badgeWord(), QStringLiteral("Verified"));
    EXPECT_TRUE(row->details()->sourceChangeTexts().isEmpty());
}

TEST_F(JobRowDetails, AnEjectButtonThatCannotActIsDisabledAndSaysWhy) {
    // Made before the model, because the volume reader below needs the card's path.
    const auto cardA = card("CARD_EJECT", 1);
    // The card is a removable volume of its own; the rest is the internal disk.
    makeModel([&](AppModel::Environment& environment) {
        // The path is captured by value: the model keeps this function until TearDown, when the
        // test's local variables are already gone. The outer lambda may capture by reference
        // because it is used only during the makeModel call.
        environment.jobEnvironment.readVolumeTraits = [cardA](const std::filesystem::path& path) {
            // A plain text prefix is enough here, since no other folder in this test starts with
            // the card's name.
            const bool onCard = path.string().starts_with(cardA.string());
            VolumeTraits traits;
            traits.volumeRoot = onCard ? cardA : std::filesystem::path("/");
            traits.isLocal = true;
            traits.isInternal = !onCard;
            traits.isRemovable = onCard;
            traits.isEjectable = onCard;
            return traits;
        };
    });
    BatchJob* done = addJob(cardA, "CAM6");
    ASSERT_NE(done, nullptr);
    ASSERT_TRUE(runBatch());
    ASSERT_EQ(done->status(), BatchJobStatus::done);
    // A queued job still reads the same card.
    testsupport::dropFolder(*model, DropRole::destination, fixture.disk.makeFolder("SSD2"));
    // Not done through addJob, which counts an alert as a failure. The source is still selected
    // from the first job, so only the destination and the name change. An alert raised while
    // adding is cleared, so the check after the click sees only what the click caused.
    model->setFolderNameInput("CAM6_AGAIN");
    testsupport::addToBatch(*model);
    model->setShowingAlert(false);
    ASSERT_EQ(model->jobs().size(), 2u) << model->alertMessage();
    BatchJobRowView* row = rowOf(done);
    ASSERT_NE(row, nullptr);
    RoundIconButton* eject = row->ejectButton();
    ASSERT_TRUE(eject->isVisibleTo(row));
    EXPECT_FALSE(eject->isEnabled());
    EXPECT_EQ(toolTipText(eject),
              QStringLiteral("A queued task still needs this media. Finish or remove that task first."));
    EXPECT_EQ(eject->accessibleName(), QStringLiteral("Eject source media for CAM6"));
    // A click on the disabled button must do nothing at all: no alert, and no volume listed as
    // being ejected.
    eject->click();
    EXPECT_FALSE(model->isShowingAlert());
    EXPECT_TRUE(model->ejectingSourceVolumes().empty());

    // Ejected: the mark takes the button's place.
    done->setSourceMediaEjected(true);
    row = rowOf(done);
    EXPECT_FALSE(row->ejectButton()->isVisibleTo(row));
    ASSERT_TRUE(row->ejectedMark()->isVisibleTo(row));
    EXPECT_EQ(toolTipText(row->ejectedMark()), QStringLiteral("Source media ejected. Safe to remove."));
}

// First a sequential batch, held paused, in which a queued job cannot be started by hand. Then a
// parallel batch, also paused, in which a new job's badge can start it after a question.
TEST_F(JobRowDetails, DuringASequentialBatchQueuedJobsStayQueuedAndSayWhy) {
    BatchJob* first = addJob(card("CARD_SEQ_A", 4, 1'000'000), "FIRST");
    BatchJob* second = addJob(card("CARD_SEQ_B", 1), "SECOND");
    ASSERT_TRUE(first != nullptr && second != nullptr);
    // Held paused from its first report on, so the batch is still running while the test looks.
    duringCopy = [&] {
        // The hook runs on the worker, so the pause is posted to the model's thread. It is posted
        // ahead of the report that triggered the hook.
        QMetaObject::invokeMethod(
            model.get(), [&] { model->pauseBatch(); }, Qt::QueuedConnection);
    };
    // Not runBatch: a paused batch does not end, so that helper would only run into its time
    // limit.
    model->startBatch();
    ASSERT_TRUE(processEventsUntil([&] { return model->isBatchPaused(); }, std::chrono::seconds(20)));
    queue->refresh();
    // The reason is an optional and is read without a check, which needs the sequential batch to
    // be still running at this point.
    const QString why = QString::fromStdString(*model->parallelStartUnavailableReason());
    // Copy All At Once stays enabled while a job is queued; the sequential run keeps its order. Like
    // every batch button but Clear Successful, it carries no help text.
    EXPECT_TRUE(queue->copyAllAtOnceButton()->isEnabled());
    for (QPushButton* button : {queue->startBatchButton(), queue->copyAllAtOnceButton(), queue->pauseButton(),
                                queue->resumeButton(), queue->stopButton()}) {
        EXPECT_EQ(button->toolTip(), QString()) << button->text().toStdString();
        EXPECT_EQ(button->accessibleDescription(), QString()) << button->text().toStdString();
    }
    EXPECT_FALSE(queue->clearSuccessfulButton()->toolTip().isEmpty());
    queue->copyAllAtOnceButton()->click();
    drainEvents();
    // The click was accepted by an enabled button, yet the second job must not jump the queue.
    EXPECT_EQ(second->status(), BatchJobStatus::queued);
    EXPECT_TRUE(queue->copyAllAtOnceButton()->isEnabled());
    BatchJobRowView* row = rowOf(second);
    ASSERT_NE(row, nullptr);
    row->setExpanded(true);
    CapsuleButton* start = row->details()->actionControls()->startBadge();
    ASSERT_TRUE(start->isVisibleTo(row));
    EXPECT_FALSE(start->isEnabled());
    EXPECT_EQ(toolTipText(start), why);
    model->stopBatch();
    ASSERT_TRUE(processEventsUntil([&] { return !model->isBatchRunning(); }, std::chrono::seconds(20)));

    // In a batch that copies everything at once, the badge asks, then starts the job.
    duringCopy = {};
    changedDuringCopy = false;
    // Put back by hand so that the next batch has this job to run again.
    first->setStatus(BatchJobStatus::queued);
    model->startBatchParallel();
    ASSERT_TRUE(model->isBatchRunning());
    // Paused straight after the start so that the batch is still running while THIRD is added and
    // started.
    model->pauseBatch();
    BatchJob* third = addJob(card("CARD_SEQ_C", 1), "THIRD");
    ASSERT_NE(third, nullptr);
    row = rowOf(third);
    row->setExpanded(true);
    JobActionControls* controls = row->details()->actionControls();
    ASSERT_TRUE(controls->startBadge()->isEnabled());
    EXPECT_EQ(toolTipText(controls->startBadge()), QStringLiteral("Start this queued job in parallel"));
    controls->startBadge()->click();
    // Read directly after the click, so the question must be shown without blocking the click
    // until it is answered.
    QMessageBox* question = controls->startQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(),
              QStringLiteral("Do you want to start THIRD in parallel with the current copy?"));
    // Found by its text, so the test does not depend on the order in which the message box lists
    // its buttons.
    QAbstractButton* confirm = nullptr;
    for (QAbstractButton* button : question->buttons()) {
        if (button->text() == QStringLiteral("Start This Copy Task")) {
            confirm = button;
        }
    }
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    drainEvents();
    // Only leaving the queue is checked, because the batch is paused and the exact status reached
    // is not the point here.
    EXPECT_NE(third->status(), BatchJobStatus::queued);
    // The batch must have ended before TearDown takes the model away.
    model->stopBatch();
    ASSERT_TRUE(processEventsUntil([&] { return !model->isBatchRunning(); }, std::chrono::seconds(20)));
}

TEST_F(JobRowDetails, NewControlsHaveNamesThatSayWhatTheyDo) {
    BatchJob* job = addJob(card("CARD_NAMES", 1), "CAM7");
    ASSERT_NE(job, nullptr);
    BatchJobRowView* row = rowOf(job);
    ASSERT_NE(row, nullptr);
    // Asks Qt's accessibility layer for the role and name, which is what a screen reader gets,
    // instead of reading the widget's own properties.
    const auto nameOf = [](QWidget* widget) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        return std::pair(accessible->role(), accessible->text(QAccessible::Name));
    };
    EXPECT_EQ(nameOf(row->expandButton()),
              std::pair(QAccessible::Button, QStringLiteral("Show details for CAM7")));
    row->expandButton()->click();
    // The name follows the state: the same button says Show while folded and Hide once expanded.
    EXPECT_EQ(nameOf(row->expandButton()),
              std::pair(QAccessible::Button, QStringLiteral("Hide details for CAM7")));
    EXPECT_EQ(nameOf(row->thumbnail()->previewButton()),
              std::pair(QAccessible::Button, QStringLiteral("Preview")));
    JobActionControls* controls = row->details()->actionControls();
    // The options are buttons to look at but report themselves as check boxes, so that their on or
    // off state can be announced.
    EXPECT_EQ(nameOf(controls->textReportOption()),
              std::pair(QAccessible::CheckBox, QStringLiteral("Text report")));
    EXPECT_EQ(nameOf(controls->verificationOption()),
              std::pair(QAccessible::CheckBox, QStringLiteral("Verification")));
    for (QWidget* control : std::initializer_list<QWidget*>{
             row->expandButton(), row->thumbnail()->previewButton(), controls->textReportOption()}) {
        // The tab bit is tested alone, so a policy that also takes focus by click passes as well.
        EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus) << nameOf(control).second.toStdString();
    }
    row->expandButton()->click();
    EXPECT_FALSE(row->isExpanded());
    EXPECT_FALSE(row->details()->isVisibleTo(row));
}

} // namespace
} // namespace brimvale

namespace brimvale {
namespace {

// Retry from the row of a stopped job runs it again into the folder the first run made (no second
// folder), copies every file again rather than trusting what the stopped run left, and says so: it
// resumed that folder and skipped no file.
TEST_F(JobRowDetails, RetryOfAStoppedJobCopiesEveryFileAgainIntoItsOwnFolder) {
    const auto source = card("CARD_RETRY", 8, 1'000'000);
    // The copy waits at its first report until the Stop has been pressed.
    std::atomic<bool> stopped = false;
    // Posts the Stop to the model's thread and then holds the worker until it has run, so the copy
    // cannot finish before it is stopped.
    duringCopy = [&] {
        QMetaObject::invokeMethod(
            model.get(),
            [&] {
                model->stopBatch();
                // Set after stopBatch, so the worker goes on only once the stop was asked for. The
                // flag is atomic because two threads use it.
                stopped = true;
            },
            Qt::QueuedConnection);
        // At most 6000 waits of 10 ms, about 60 seconds, so a Stop that never comes ends in a
        // failed check and not in a hang.
        for (int wait = 0; wait < 6000 && !stopped; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    BatchJob* job = addJob(source, "RETRY");
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(runBatch());
    ASSERT_EQ(job->status(), BatchJobStatus::cancelled) << job->detailText();
    const std::filesystem::path destination = job->destinationRootURL();
    // The stopped run has already made its folder, which is the one the retry must use.
    ASSERT_TRUE(std::filesystem::is_directory(destination / "RETRY"));

    BatchJobRowView* row = rowOf(job);
    ASSERT_NE(row, nullptr);
    // This is the retry button of the row itself, so the details need not be expanded.
    ASSERT_TRUE(row->retryButton()->isVisibleTo(row));
    row->retryButton()->click();
    ASSERT_EQ(job->status(), BatchJobStatus::queued);
    // changedDuringCopy is still true from the first run, so the hook does not stop this one.
    ASSERT_TRUE(runBatch());
    ASSERT_EQ(job->status(), BatchJobStatus::done) << job->detailText();
    EXPECT_EQ(job->resultFolderURL(), destination / "RETRY");
    int folders = 0;
    for (const auto& item : std::filesystem::directory_iterator(destination)) {
        // Only folders are counted, so files that a run leaves beside the job folder do not
        // matter.
        folders += item.is_directory() ? 1 : 0;
    }
    EXPECT_EQ(folders, 1) << "the retry made a second job folder";
    // The space before the 8 keeps a count such as 18 from matching. All eight files are copied,
    // including any the stopped run had finished.
    EXPECT_NE(job->detailText().find(" 8 files ("), std::string::npos) << job->detailText();
    EXPECT_NE(job->detailText().find(" Resumed existing destination; skipped 0 matching file(s)."),
              std::string::npos)
        << job->detailText();
}

} // namespace
} // namespace brimvale
