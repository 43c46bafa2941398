#include "UiTestSupport.h"
#include "support/AddToBatch.h"
#include "support/DropFolder.h"
#include "ui/look/MotionPreference.h"
#include "ui/queue/BatchJobRowView.h"
#include "ui/queue/QueueSection.h"
#include "ui/setup/PreflightHeaderButton.h"
#include "ui/setup/SourceSection.h"
#include "ui/setup/SourceStatusCard.h"

#include <QApplication>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace brimvale {
namespace {

using namespace brimvale::testing;

// The view's sizes inside the smallest window, the usual one and a large one (a menu bar above).
const QSize viewSizes[] = {{920, 650}, {1180, 790}, {1600, 1100}};

class MainWindowLayout : public ContentViewTest {
protected:
    // Layouts at rest: the motion between them has its own tests.
    void SetUp() override {
        setReduceMotion(true);
        ContentViewTest::SetUp();
    }
    void TearDown() override {
        ContentViewTest::TearDown();
        setReduceMotion(false);
    }

    std::filesystem::path card(const std::string& name) {
        fixture.disk.makeFile(name + "/DCIM/C0.MOV", 10);
        return fixture.disk.path() / name;
    }

    void chooseSetup(const std::string& cardName) {
        testsupport::dropFolder(*model, DropRole::source, card(cardName));
        if (!model->destinationURL()) {
            testsupport::dropFolder(*model, DropRole::destination, fixture.disk.makeFolder("SSD"));
        }
        // The preview and the preflight of this source have arrived: the source card holds still.
        ASSERT_TRUE(processEventsUntil(
            [&] { return model->preflightSummary().has_value() && !model->isLoadingSourcePreview(); }));
        // The views redraw on the turn of the event loop after the model's change.
        drainEvents();
    }

    void addJob(const std::string& name) {
        model->setNamingMode(FolderNamingMode::manual);
        model->setFolderNameInput(name);
        testsupport::addToBatch(*model);
    }

    // As tall as the setup content while it fits, else as tall as the window leaves it.
    int expectedSetupHeight() const {
        QWidget* content = view->setupArea()->widget();
        const int natural = content->layout()->hasHeightForWidth()
                                ? content->layout()->totalHeightForWidth(view->width() - 40)
                                : content->sizeHint().height();
        const int room = std::max(0, view->height() - 40 - (view->layoutForm().showsQueue ? 258 : 40));
        return std::min(room, natural);
    }

    // In window coordinates.
    QRect placeOf(const QWidget* widget) const {
        return QRect(widget->mapTo(view.get(), QPoint(0, 0)), widget->size());
    }

    // The setup area and the queue panel lie apart inside the view; the queue's header and the setup
    // area's controls are inside their own section; the setup area is as tall as its content when that
    // fits, else as tall as the window leaves it, and scrolls.
    void expectSectionsApart(const std::string& state) {
        // Settled: every pending layout has run (a setup area that never follows its content fails
        // after the bound).
        processEventsUntil([&] { return view->setupArea()->height() == expectedSetupHeight(); },
                           std::chrono::seconds(30));
        const std::string where =
            state + " at " + std::to_string(view->width()) + "x" + std::to_string(view->height());
        QScrollArea* area = view->setupArea();
        QWidget* queue = view->queuePanel();
        const QRect setupPlace = placeOf(area);
        EXPECT_TRUE(view->rect().contains(setupPlace)) << where;
        if (!view->layoutForm().showsQueue) {
            return;
        }
        ASSERT_TRUE(queue->isVisible()) << where;
        const QRect queuePlace = placeOf(queue);
        EXPECT_FALSE(setupPlace.intersects(queuePlace)) << where << ": the queue panel covers the setup area";
        EXPECT_TRUE(view->rect().contains(queuePlace)) << where << ": the queue panel leaves the window";
        EXPECT_GE(queuePlace.top(), setupPlace.bottom() + 18) << where;
        // What the queue panel holds stays inside it.
        for (QWidget* child : queue->findChildren<QWidget*>()) {
            if (child->isVisible() && child->parentWidget() == view->queueSection()) {
                EXPECT_TRUE(queuePlace.contains(placeOf(child)))
                    << where << ": a part of the queue leaves its panel";
            }
        }
        QWidget* content = area->widget();
        EXPECT_EQ(area->height(), expectedSetupHeight()) << where;
        // Every control of the setup can be scrolled to.
        EXPECT_LE(content->height(), area->viewport()->height() + area->verticalScrollBar()->maximum())
            << where;
    }
};

TEST_F(MainWindowLayout, TheQueuePanelNeverCoversTheSetupAreaInAnyStateOrSize) {
    struct Step {
        const char* state;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"source and primary chosen, queue empty",
         [this] {
             chooseSetup("CARD_A");
         }},
        {"preflight expanded",
         [this] {
             view->sourceSection()->statusCard()->setPreflightExpanded(true);
         }},
        {"date + label naming",
         [this] {
             model->setNamingMode(FolderNamingMode::cameraRoll);
         }},
        {"preflight collapsed, date + label",
         [this] {
             view->sourceSection()->statusCard()->setPreflightExpanded(false);
         }},
        {"one job",
         [this] {
             addJob("CAM1");
             chooseSetup("CARD_B");
         }},
        {"one job, preflight expanded",
         [this] {
             view->sourceSection()->statusCard()->setPreflightExpanded(true);
         }},
        {"many jobs",
         [this] {
             for (int index = 2; index < 9; ++index) {
                 addJob("CAM" + std::to_string(index));
                 chooseSetup("CARD_M" + std::to_string(index));
             }
         }},
        {"many jobs, a row expanded",
         [this] {
             view->queueSection()->rows().front()->setExpanded(true);
         }},
    };
    for (const Step& step : steps) {
        step.act();
        for (const QSize size : viewSizes) {
            view->resize(size);
            expectSectionsApart(step.state);
        }
    }
}

TEST_F(MainWindowLayout, OpeningAndClosingThePreflightResizesTheSetupArea) {
    for (const QSize size : {viewSizes[0], viewSizes[2]}) {
        view->resize(size);
        chooseSetup("CARD_P" + std::to_string(size.width()));
        SourceStatusCard* card = view->sourceSection()->statusCard();
        ASSERT_TRUE(card->preflightHeader()->isVisible());
        for (const bool expanded : {true, false, true, false}) {
            // As the user does it: the capsule's own click, nothing from the model.
            card->preflightHeader()->click();
            ASSERT_EQ(card->isPreflightExpanded(), expanded);
            expectSectionsApart(expanded ? "preflight opened" : "preflight closed");
        }
    }
}

// In the smallest window, a naming field that has focus lies wholly inside the setup area's view, its
// edge too, not only the cursor inside it: as Tab reaches it, and as the preflight details open and
// close above it; with and without a job queued.
TEST_F(MainWindowLayout, AFocusedNamingFieldLiesWhollyInsideTheSetupArea) {
    showActive(*view, viewSizes[0]);
    chooseSetup("CARD_TAB");
    SourceStatusCard* card = view->sourceSection()->statusCard();
    const auto expectInView = [&](QWidget* field, const std::string& when) {
        const QWidget* viewport = view->setupArea()->viewport();
        const QRect visible(viewport->mapTo(view.get(), QPoint(0, 0)), viewport->size());
        EXPECT_EQ(QApplication::focusWidget(), field) << when;
        EXPECT_TRUE(visible.contains(placeOf(field)))
            << when << ": the field lies at y " << placeOf(field).top() << " to " << placeOf(field).bottom()
            << ", the setup area shows y " << visible.top() << " to " << visible.bottom();
    };
    for (const bool withJob : {false, true}) {
        if (withJob) {
            addJob("FIRST");
            ASSERT_EQ(model->jobs().size(), 1u) << model->alertMessage();
        }
        for (const QSize size : {viewSizes[0], QSize(920, 680)}) {
            view->resize(size);
            for (const FolderNamingMode mode : {FolderNamingMode::manual, FolderNamingMode::cameraRoll}) {
                model->setNamingMode(mode);
                if (card->isPreflightExpanded()) {
                    card->preflightHeader()->click();
                }
                drainEvents();
                QWidget* field = mode == FolderNamingMode::manual
                                     ? static_cast<QWidget*>(view->sourceSection()->folderNameField())
                                     : view->sourceSection()->dateField();
                SCOPED_TRACE(field->accessibleName().toStdString() + (withJob ? ", a job queued, " : ", ") +
                             std::to_string(size.width()) + " x " + std::to_string(size.height()));
                ASSERT_TRUE(field->isVisible());
                view->setFocus();
                view->setupArea()->verticalScrollBar()->setValue(0);
                for (int press = 0; press < 60 && QApplication::focusWidget() != field; ++press) {
                    QWidget* target =
                        QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : view.get();
                    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                    QCoreApplication::sendEvent(target, &tab);
                    drainEvents();
                }
                expectInView(field, "tabbed to");
                // The details open and close by the pointer, above the field that keeps the focus.
                for (const char* when : {"preflight details opened", "preflight details closed"}) {
                    card->preflightHeader()->click();
                    drainEvents();
                    expectInView(field, when);
                }
            }
        }
    }
}

} // namespace
} // namespace brimvale
