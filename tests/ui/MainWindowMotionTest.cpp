// The main window's springs and fades: they pass through the heights between start and end, come to
// rest exactly where the window rests without motion, leave no control focused or shown in a half
// state, and last no time at all with reduce motion on. Time moves only when a test steps it.
#include "UiTestSupport.h"
#include "support/AddToBatch.h"
#include "support/DropFolder.h"
#include "support/SteppedAnimationClock.h"
#include "ui/look/CapsuleButton.h"
#include "ui/look/MotionPreference.h"
#include "ui/look/RevealFrame.h"
#include "ui/look/RoundIconButton.h"
#include "ui/queue/BatchJobRowView.h"
#include "ui/queue/JobExpandedDetails.h"
#include "ui/queue/QueueSection.h"
#include "ui/queue/SourceJobThumbnail.h"
#include "ui/queue/WarningsDrawer.h"
#include "ui/setup/PreflightHeaderButton.h"
#include "ui/setup/SourceSection.h"
#include "ui/setup/SourceStatusCard.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace brimvale {
namespace {

using namespace brimvale::testing;

class MainWindowMotion : public ::testing::Test {
protected:
    testsupport::SteppedAnimationClock clock;
    ModelOnTempFolders fixture;
    std::unique_ptr<AppModel> model = std::make_unique<AppModel>(fixture.environment());
    std::unique_ptr<ContentView> view = std::make_unique<ContentView>(*model);

    void SetUp() override {
        setReduceMotion(false);
        showActive(*view, QSize(920, 680));
    }
    void TearDown() override {
        setReduceMotion(false);
        view.reset();
        model.reset();
    }

    void chooseSetup(const std::string& cardName) {
        for (int index = 0; index < 3; ++index) {
            fixture.disk.makeFile(cardName + "/DCIM/C" + std::to_string(index) + ".MOV", 64 * 1024);
        }
        testsupport::dropFolder(*model, DropRole::source, fixture.disk.path() / cardName);
        testsupport::dropFolder(*model, DropRole::destination, fixture.disk.makeFolder("SSD_MOTION"));
        ASSERT_TRUE(processEventsUntil([&] { return model->preflightSummary().has_value(); }));
    }

    BatchJob* addJob(const std::string& name) {
        chooseSetup("CARD_" + name);
        model->setFolderNameInput(name);
        testsupport::addToBatch(*model);
        if (model->jobs().empty()) {
            return nullptr;
        }
        // The job's first clip, found in the background, adds to its details.
        BatchJob* job = model->jobs().back();
        EXPECT_TRUE(processEventsUntil([job] { return job->sourceClipName().has_value(); }));
        drainEvents();
        return job;
    }

    // Settles and measures `measure` with motion on while `act` runs, then runs `undo` and `act` again
    // with reduce motion on: the motion passes between the two resting values and ends exactly where
    // the still window ends.
    void expectEasedToTheStillEnd(const char* what, const std::function<void()>& act,
                                  const std::function<void()>& undo, const std::function<double()>& measure) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(motionSettles());
        const double before = measure();
        act();
        const std::vector<double> samples = motionSamples(measure);
        const double after = samples.back();
        EXPECT_NE(before, after);
        EXPECT_TRUE(passesBetween(samples, before, after)) << "it jumps from " << before << " to " << after;

        undo();
        ASSERT_TRUE(motionSettles());
        EXPECT_EQ(measure(), before);
        setReduceMotion(true);
        act();
        EXPECT_EQ(MotionAnimation::runningCount(), 0) << "a motion runs with reduce motion on";
        drainEvents();
        EXPECT_EQ(measure(), after) << "the still window rests elsewhere";
        setReduceMotion(false);
    }
};

TEST(MotionCurves, EachCurveStartsAtRestAndEndsWithinAThousandthOfItsEnd) {
    struct Case {
        const char* name;
        MotionCurve curve;
        int atMostMilliseconds;
    };
    const Case cases[] = {
        {"layout spring", motion::layoutSpring, 700},
        {"preflight spring", motion::preflightSpring, 450},
        {"row spring", motion::rowSpring, 450},
        {"hover fade", motion::hoverFade, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int length = c.curve.milliseconds();
        EXPECT_GT(length, 0);
        EXPECT_LE(length, c.atMostMilliseconds);
        EXPECT_EQ(c.curve.position(0), 0.0);
        EXPECT_GT(c.curve.position(length / 2000.0), 0.5);
        // The last step to the exact end is too small to see.
        EXPECT_NEAR(c.curve.position(length / 1000.0), 1.0, 0.001);
        double highest = 0;
        for (int ms = 0; ms <= length; ++ms) {
            highest = std::max(highest, c.curve.position(ms / 1000.0));
        }
        EXPECT_LT(highest, 1.01) << "the swing past the end shows";
    }
}

// With more rows than the list shows, the opening row brings the list's scroll bar, which narrows every
// row; the row still rests at the height it has when it opens without motion.
TEST_F(MainWindowMotion, ARowOpensAndClosesThroughInBetweenHeightsToItsStillHeight) {
    for (const char* name : {"CAM_A", "CAM_B", "CAM_C"}) {
        ASSERT_NE(addJob(name), nullptr) << model->alertMessage();
    }
    drainEvents();
    ASSERT_TRUE(motionSettles());
    BatchJobRowView* row = view->queueSection()->rows().front();
    auto* listArea =
        qobject_cast<QScrollArea*>(view->queueSection()->rowsArea()->parentWidget()->parentWidget());
    ASSERT_NE(listArea, nullptr);
    // The window is made as tall as leaves the closed rows a little room to spare.
    const int spare = listArea->viewport()->height() - view->queueSection()->rowsArea()->sizeHint().height();
    view->resize(1180, view->height() - spare + 40);
    drainEvents();
    ASSERT_TRUE(motionSettles());
    ASSERT_FALSE(listArea->verticalScrollBar()->isVisible());
    const int closedWidth = row->width();

    int openWidth = 0;
    expectEasedToTheStillEnd(
        "opening", [&] { row->expandButton()->click(); }, [&] { row->expandButton()->click(); },
        [&] {
            openWidth = row->width();
            return row->height();
        });
    EXPECT_TRUE(listArea->verticalScrollBar()->isVisible());
    EXPECT_LT(openWidth, closedWidth);
    EXPECT_TRUE(row->details()->isVisible());
    EXPECT_FALSE(row->expansionFrame()->isMoving());

    expectEasedToTheStillEnd(
        "closing", [&] { row->expandButton()->click(); }, [&] { row->expandButton()->click(); },
        [&] { return row->height(); });
    EXPECT_TRUE(row->expansionFrame()->isHidden()) << "the closed details are left shown";
}

TEST_F(MainWindowMotion, AClosingRowsDetailsAreHiddenAndGiveUpFocusAtOnce) {
    ASSERT_NE(addJob("CAM_FOCUS"), nullptr) << model->alertMessage();
    drainEvents();
    BatchJobRowView* row = view->queueSection()->rows().front();
    row->expandButton()->click();
    ASSERT_TRUE(motionSettles());
    QWidget* inside = nullptr;
    for (QWidget* child : row->details()->findChildren<QWidget*>()) {
        if (child->isVisible() && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus)) {
            inside = child;
            break;
        }
    }
    ASSERT_NE(inside, nullptr);
    inside->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), inside);

    // As a click on the card closes it.
    row->setExpanded(false);
    EXPECT_TRUE(row->expansionFrame()->isMoving()) << "the details leave without motion";
    EXPECT_FALSE(row->details()->isVisible());
    // Only a picture of them leaves: the timeline and the details are out of the Tab chain and the
    // accessibility tree from the first frame.
    EXPECT_TRUE(row->expansionFrame()->content()->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), row);
    ASSERT_TRUE(motionSettles());
    EXPECT_TRUE(row->expansionFrame()->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), row);
}

TEST_F(MainWindowMotion, TurningReduceMotionOnEndsAnOpeningRowAtItsEnd) {
    ASSERT_NE(addJob("CAM_STOP"), nullptr) << model->alertMessage();
    drainEvents();
    ASSERT_TRUE(motionSettles());
    BatchJobRowView* row = view->queueSection()->rows().front();
    const int closed = row->height();
    row->expandButton()->click();
    ASSERT_TRUE(motionSettles());
    const int open = row->height();
    row->expandButton()->click();
    ASSERT_TRUE(motionSettles());
    ASSERT_EQ(row->height(), closed);

    row->expandButton()->click();
    drainEvents();
    clock.step();
    drainEvents();
    ASSERT_GT(row->height(), closed);
    ASSERT_TRUE(row->expansionFrame()->isMoving());
    setReduceMotion(true);
    EXPECT_EQ(MotionAnimation::runningCount(), 0);
    drainEvents();
    EXPECT_EQ(row->height(), open);
}

// The desktop may turn reduce motion on while a row's button (Eject) shows its spinner.
TEST(BusyButtonSpinner, StopsAndTurnsAgainAsReduceMotionChanges) {
    ASSERT_FALSE(reduceMotion());
    RoundIconButton eject(QStringLiteral("eject.fill"), Qt::white);
    const auto turns = [&eject] {
        const auto* timer = eject.findChild<QTimer*>();
        return timer != nullptr && timer->isActive();
    };
    eject.setBusy(true);
    EXPECT_TRUE(turns());
    setReduceMotion(true);
    EXPECT_FALSE(turns()) << "the spinner turns with reduce motion on";
    setReduceMotion(false);
    EXPECT_TRUE(turns());
    eject.setBusy(false);
    EXPECT_FALSE(turns());
}

TEST_F(MainWindowMotion, ThePreflightDetailsAndTheQueueComeInThroughInBetweenHeights) {
    // A source and a destination bring the source panel and the queue in, with the layout spring.
    const auto source = fixture.disk.makeFolder("CARD_SPRING");
    fixture.disk.makeFile("CARD_SPRING/DCIM/C0.MOV", 64 * 1024);
    const auto primary = fixture.disk.makeFolder("SSD_SPRING");
    const auto setupAreaHeights = [&](AppModel& shownModel, ContentView& shownView) {
        testsupport::dropFolder(shownModel, DropRole::source, source);
        shownView.refresh();
        EXPECT_TRUE(motionSettles());
        const double before = shownView.setupArea()->height();
        testsupport::dropFolder(shownModel, DropRole::destination, primary);
        shownView.refresh();
        EXPECT_TRUE(shownView.queuePanel()->isVisible()) << "the queue waits for its motion";
        std::vector<double> samples = motionSamples([&] { return shownView.setupArea()->height(); });
        samples.insert(samples.begin(), before);
        return samples;
    };
    const std::vector<double> moving = setupAreaHeights(*model, *view);
    EXPECT_TRUE(passesBetween(moving, moving.front(), moving.back())) << "the setup area jumps";
    {
        // The same window without motion rests at the same height.
        setReduceMotion(true);
        ModelOnTempFolders stillFixture;
        AppModel stillModel(stillFixture.environment());
        ContentView stillView(stillModel);
        showActive(stillView, QSize(920, 680));
        const std::vector<double> still = setupAreaHeights(stillModel, stillView);
        EXPECT_EQ(still.front(), moving.front());
        EXPECT_EQ(still.back(), moving.back());
        EXPECT_FALSE(passesBetween(still, still.front(), still.back()));
        setReduceMotion(false);
    }
    ASSERT_TRUE(processEventsUntil([&] { return model->preflightSummary().has_value(); }));
    drainEvents();

    SourceStatusCard* card = view->sourceSection()->statusCard();
    ASSERT_TRUE(card->isVisible());
    expectEasedToTheStillEnd(
        "the preflight opens", [&] { card->preflightHeader()->click(); },
        [&] { card->preflightHeader()->click(); },
        [&] { return card->summaryLinesFrame()->isVisible() ? card->summaryLinesFrame()->height() : 0; });
    EXPECT_FALSE(card->summaryLines().isEmpty());
}

TEST_F(MainWindowMotion, TheWarningsDrawerOpensThroughInBetweenHeights) {
    BatchJob* job = addJob("CAM_WARN");
    ASSERT_NE(job, nullptr) << model->alertMessage();
    job->setSourceChanges({{"DCIM/C0.MOV", SourceFileChange::Kind::modified}});
    QueueSection* queue = view->queueSection();
    ASSERT_TRUE(processEventsUntil([&] { return queue->warningsButton()->isVisible(); }));
    WarningsDrawer* drawer = queue->warningsDrawer();
    expectEasedToTheStillEnd(
        "the drawer opens", [&] { queue->setWarningsDrawerPresented(true); },
        [&] { queue->setWarningsDrawerPresented(false); },
        [&] { return drawer->isVisible() ? drawer->height() : 0; });
    EXPECT_EQ(drawer->warnings().size(), 1u);
}

TEST_F(MainWindowMotion, TheQuickActionsFadeInAndOutWhileTheirStateChangesAtOnce) {
    ASSERT_NE(addJob("CAM_HOVER"), nullptr) << model->alertMessage();
    drainEvents();
    SourceJobThumbnail* thumbnail = view->queueSection()->rows().front()->thumbnail();
    const auto hover = [&](QEvent::Type type) {
        QEvent event(type);
        QCoreApplication::sendEvent(thumbnail, &event);
    };
    struct Case {
        const char* name;
        QEvent::Type pointer;
        QEvent::Type undo;
        bool shows;
    };
    const Case cases[] = {
        {"the pointer enters", QEvent::Enter, QEvent::Leave, true},
        {"the pointer leaves", QEvent::Leave, QEvent::Enter, false},
    };
    for (const Case& c : cases) {
        // Sampled in hundredths, as heights are sampled in points.
        expectEasedToTheStillEnd(
            c.name,
            [&] {
                hover(c.pointer);
                EXPECT_EQ(thumbnail->showsQuickActions(), c.shows);
            },
            [&] { hover(c.undo); }, [&] { return 100 * thumbnail->overlayOpacity(); });
        EXPECT_EQ(thumbnail->overlayOpacity(), c.shows ? 1.0 : 0.0);
    }
}

} // namespace
} // namespace brimvale
