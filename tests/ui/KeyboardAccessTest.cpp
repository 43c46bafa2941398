/*
 * Drives the main view through synthetic key events and accessibility calls, without a mouse, and
 * compares what is reached with fixed expectations. The fixture builds a model on temporary
 * folders and a view on that model, with a scripted picker answering folder choices. One test
 * walks the whole Tab round and records a role and a name for each stop; the others choose naming
 * segments and open folder choosers. Tests arrange the model first, refresh the view so its
 * widgets catch up, and only then send keys. Effects that may arrive later are awaited with a time
 * limit.
 */
#include "UiTestSupport.h"
#include "support/AccessibleToggle.h"
#include "support/AddToBatch.h"
#include "support/DropFolder.h"
#include "support/ScriptedFolderPicker.h"
#include "ui/queue/BatchJobRowView.h"
#include "ui/queue/QueueSection.h"
#include "ui/setup/DropZoneFrame.h"
#include "ui/setup/SourceDestinationDropSection.h"
#include "ui/setup/SourceSection.h"
#include "ui/text/PlainText.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPushButton>
#include <algorithm>
#include <gtest/gtest.h>

namespace brimvale {
namespace {

using namespace brimvale::testing;
using testsupport::ScriptedFolderPicker;

// One Tab stop as assistive tools and the user see it.
struct Stop {
    QAccessible::Role role;
    QString name;

    // Compares role and name, so comparing two vectors of stops checks their number, order and
    // content at once.
    bool operator==(const Stop&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when it prints a mismatch, so it has to stay
// in the namespace of Stop. Roles print in hexadecimal, as Qt lists them: a button shows as 0x2b.
// The stream goes back to decimal for whatever is printed next.
std::ostream& operator<<(std::ostream& out, const Stop& stop) {
    return out << "(role 0x" << std::hex << int(stop.role) << std::dec << ", \"" << stop.name.toStdString()
               << "\")";
}

Stop stopOf(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    // A widget without an accessible interface becomes a stop with no role and no name. It then
    // shows up as a mismatch in the expected list instead of crashing the test.
    if (accessible == nullptr) {
        return {QAccessible::NoRole, {}};
    }
    return {accessible->role(), accessible->text(QAccessible::Name)};
}

constexpr auto button = QAccessible::Button;

class KeyboardAccess : public ::testing::Test {
public:
    // Declaration order matters: members are destroyed in reverse, so the view goes before the
    // model and the model before the temporary folders it works on.
    ModelOnTempFolders fixture;
    std::shared_ptr<ScriptedFolderPicker> picker = std::make_shared<ScriptedFolderPicker>();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ContentView> view;

    void SetUp() override {
        AppModel::Environment environment = fixture.environment();
        // The picker has to be in the environment before that is moved into the model. The fixture
        // shares ownership, so a test can still script answers afterwards.
        environment.folderPicker = picker;
        model = std::make_unique<AppModel>(std::move(environment));
        view = std::make_unique<ContentView>(*model);
        showActive(*view, QSize(1180, 900));
    }
    void TearDown() override {
        // The view was built on a reference to the model, so it has to go first.
        view.reset();
        model.reset();
    }

    void pressKey(int key) {
        // The target is fixed before the press. If the press moves the focus, the release still
        // goes to the widget that got the press, as a pair. With no focus anywhere, the view
        // itself receives the key.
        QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : view.get();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
        // Sending is synchronous, but a handler may post further events; these run here, so
        // callers can read the focus right after the call.
        drainEvents();
    }

    // Tabs from the first control until focus comes back to it; each control must look different with
    // focus than without.
    std::vector<Stop> tabRound() {
        // Starting from the view itself makes the round independent of where the focus was before;
        // the first Tab then leads to the first control.
        view->setFocus();
        drainEvents();
        pressKey(Qt::Key_Tab);
        QWidget* first = QApplication::focusWidget();
        std::vector<Stop> stops;
        std::vector<std::pair<QWidget*, QImage>> focusedLooks;
        QWidget* current = first;
        // The limit of 40 stops ends the walk if the focus runs in a circle that never includes
        // the first control. A null widget means that the focus was lost, and ends it too.
        while (current != nullptr && stops.size() < 40) {
            stops.push_back(stopOf(current));
            // Taken while the control has the focus; the picture to compare with is taken after
            // Tab has moved on.
            focusedLooks.emplace_back(current, current->grab().toImage());
            // A date field takes Tab from one of its three parts to the next before it lets go.
            QWidget* next = current;
            // A plain button lets go after one press, so the loop ends at once. A date field may
            // use all three: two presses move between its parts and the third leaves it.
            for (int press = 0; press < 3 && next == current; ++press) {
                pressKey(Qt::Key_Tab);
                next = QApplication::focusWidget();
            }
            EXPECT_NE(next, current) << "Tab stays on " << stops.back();
            // By now the focus is on the next control, so this second picture shows the widget
            // without it. The reference into the vector holds because nothing is appended before
            // the next turn. If Tab got stuck, both pictures show the focused control and this
            // expectation fails as well.
            const auto& [widget, focusedLook] = focusedLooks.back();
            EXPECT_NE(widget->grab().toImage(), focusedLook) << stops.back() << " shows no sign of focus";
            // Back at the first control the round is complete, and the first stop is not recorded
            // twice. A control that keeps the focus also ends the walk, after the failure above
            // has been reported.
            if (next == first || next == current) {
                break;
            }
            current = next;
        }
        return stops;
    }

    // Makes a folder with one small clip under DCIM, as on a camera card, and returns the folder,
    // not the clip.
    std::filesystem::path card(const std::string& name) {
        fixture.disk.makeFile(name + "/DCIM/C0.MOV", 10);
        return fixture.disk.path() / name;
    }
};

TEST_F(KeyboardAccess, TabVisitsEveryControlInReadingOrderAndEachShowsFocus) {
    struct Case {
        const char* layout;
        std::function<void(AppModel&, KeyboardAccess&)> arrange;
        std::vector<Stop> stops;
    };
    const Case cases[] = {
        {"first run",
         [](AppModel&, KeyboardAccess&) {},
         {{button, "Source"},
          {QAccessible::ComboBox, "Select mounted source"},
          {button, "Primary destination"},
          {button, "Backup destination"}}},
        {"first run with recent destinations, the primary set",
         [](AppModel& model, KeyboardAccess& test) {
             // Two drops on the same role leave two known folders. The expected suggestions list
             // the later one first, SSD_B before SSD_A, and offer both for the backup, which is
             // still empty.
             testsupport::dropFolder(model, DropRole::destination, test.fixture.disk.makeFolder("SSD_A"));
             testsupport::dropFolder(model, DropRole::destination, test.fixture.disk.makeFolder("SSD_B"));
         },
         {{button, "Source"},
          {QAccessible::ComboBox, "Select mounted source"},
          {button, "Primary destination"},
          {button, "Backup destination"},
          {button, "Use SSD_B as backup destination"},
          {button, "Use SSD_A as backup destination"}}},
        {"compact, one job queued",
         [](AppModel& model, KeyboardAccess& test) {
             // CARD_A is queued first and CARD_B then becomes the source. The setup therefore
             // holds a card that is not in the queue yet, and the stops include Add To Batch
             // beside those of the CAM1 row.
             testsupport::dropFolder(model, DropRole::source, test.card("CARD_A"));
             testsupport::dropFolder(model, DropRole::destination, test.fixture.disk.makeFolder("SSD"));
             model.setFolderNameInput("CAM1");
             testsupport::addToBatch(model);
             testsupport::dropFolder(model, DropRole::source, test.card("CARD_B"));
         },
         {{button, "Source"},
          {button, "Primary destination"},
          {button, "Backup destination"},
          {QAccessible::ComboBox, "CARD_B"},
          // The naming segments are one stop, the chosen one; arrow keys move between them.
          {QAccessible::CheckBox, "Manual"},
          {button, "Inspect Copy"},
          {button, "Open Media Preview"},
          {button, "Show preflight details, Ready"},
          {QAccessible::EditableText, "Folder name"},
          {button, "Add To Batch"},
          {button, "Start Batch Copy"},
          {button, "Copy All At Once"},
          // The thumbnail's quick actions, then the row's own buttons.
          {button, "Preview"},
          {button, "Reveal Source"},
          {button, "Inspect copied files"},
          {button, "Remove CAM1 from queue"},
          {button, "Show details for CAM1"}}},
        {"compact, one queued job expanded",
         [](AppModel& model, KeyboardAccess& test) {
             // Here the queued card stays the selected source. The expected stops therefore lack
             // Add To Batch, the media preview and the preflight capsule that the case above has.
             testsupport::dropFolder(model, DropRole::source, test.card("CARD_E"));
             testsupport::dropFolder(model, DropRole::destination, test.fixture.disk.makeFolder("SSD"));
             model.setFolderNameInput("CAM2");
             testsupport::addToBatch(model);
             // The row widget is made from the job list, so the view has to be refreshed before
             // the first row can be fetched and expanded.
             test.view->refresh();
             test.view->queueSection()->rows().front()->setExpanded(true);
         },
         {{button, "Source"},
          {button, "Primary destination"},
          {button, "Backup destination"},
          {QAccessible::ComboBox, "CARD_E"},
          {QAccessible::CheckBox, "Manual"},
          {button, "Inspect Copy"},
          {QAccessible::EditableText, "Folder name"},
          {button, "Start Batch Copy"},
          {button, "Copy All At Once"},
          {button, "Preview"},
          {button, "Reveal Source"},
          {button, "Inspect copied files"},
          {button, "Remove CAM2 from queue"},
          {button, "Hide details for CAM2"},
          {QAccessible::CheckBox, "Text report"},
          {QAccessible::CheckBox, "PDF report"},
          {QAccessible::CheckBox, "Verification"}}},
        {"compact, camera-roll naming, nothing queued",
         [](AppModel& model, KeyboardAccess& test) {
             testsupport::dropFolder(model, DropRole::source, test.card("CARD_C"));
             testsupport::dropFolder(model, DropRole::destination, test.fixture.disk.makeFolder("SSD"));
             // With this mode the expected stops end in a date and a card label where the queued
             // cases have the folder name. Nothing is added to the batch, so no batch buttons or
             // row stops follow.
             model.setNamingMode(FolderNamingMode::cameraRoll);
             // The preflight arrives from the background; its capsule is a stop of its own.
             ASSERT_TRUE(processEventsUntil([&] { return model.preflightSummary().has_value(); }));
         },
         {{button, "Source"},
          {button, "Primary destination"},
          {button, "Backup destination"},
          {QAccessible::ComboBox, "CARD_C"},
          {QAccessible::CheckBox, "Manual"},
          {button, "Inspect Copy"},
          {button, "Open Media Preview"},
          {button, "Show preflight details, Ready"},
          {QAccessible::SpinBox, "Date"},
          {QAccessible::EditableText, "Card label"}}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.layout);
        // GoogleTest has already set the fixture up once; this pair replaces model and view so
        // that each case starts with new ones. The temporary disk is kept, so folders made by
        // earlier cases still exist.
        TearDown();
        SetUp();
        testCase.arrange(*model, *this);
        view->refresh();
        drainEvents();
        EXPECT_EQ(tabRound(), testCase.stops);
    }
}

TEST_F(KeyboardAccess, ArrowKeysChooseTheNamingSegment) {
    testsupport::dropFolder(*model, DropRole::source, card("CARD_D"));
    testsupport::dropFolder(*model, DropRole::destination, fixture.disk.makeFolder("SSD"));
    view->refresh();
    drainEvents();
    // Source and destination together bring up the compact form, which is the one that shows the
    // source section with its segments.
    const auto segments = view->sourceSection()->findChildren<QPushButton*>();
    const auto manual = std::find_if(segments.begin(), segments.end(),
                                     [](QPushButton* b) { return b->text() == QStringLiteral("Manual"); });
    ASSERT_NE(manual, segments.end());
    (*manual)->setFocus(Qt::TabFocusReason);
    // The arrow goes to whichever widget has the focus. Right is expected to lead from Manual to
    // camera roll, and Left, sent to the widget focused by then, back again.
    pressKey(Qt::Key_Right);
    EXPECT_TRUE(processEventsUntil([&] { return model->namingMode() == FolderNamingMode::cameraRoll; },
                                   std::chrono::seconds(30)));
    pressKey(Qt::Key_Left);
    EXPECT_TRUE(processEventsUntil([&] { return model->namingMode() == FolderNamingMode::manual; },
                                   std::chrono::seconds(30)));
}

// A screen reader's "Toggle" on a naming segment chooses its mode, as a click does.
TEST_F(KeyboardAccess, AnAssistiveToggleChoosesTheNamingSegment) {
    testsupport::dropFolder(*model, DropRole::source, card("CARD_E"));
    testsupport::dropFolder(*model, DropRole::destination, fixture.disk.makeFolder("SSD"));
    view->refresh();
    drainEvents();
    for (const FolderNamingMode mode : allCases<FolderNamingMode>()) {
        SCOPED_TRACE(std::string(displayName(mode)));
        // The buttons are looked up again for each mode, so no pointer is kept across a change
        // that may rebuild the section.
        const auto segments = view->sourceSection()->findChildren<QPushButton*>();
        const auto segment = std::find_if(segments.begin(), segments.end(), [&](QPushButton* b) {
            // Being checkable tells a segment from an ordinary push button that happens to have
            // the same text.
            return b->isCheckable() && b->text() == displayText(std::string(displayName(mode)));
        });
        ASSERT_NE(segment, segments.end());
        ASSERT_TRUE(testsupport::toggleAsAssistiveTool(*segment));
        // Checked without waiting: the toggle has to change the model before it returns, and the
        // button's checked state has to agree with it.
        EXPECT_EQ(model->namingMode(), mode);
        EXPECT_TRUE((*segment)->isChecked());
    }
}

TEST_F(KeyboardAccess, ZonesOpenTheirChooserWithReturnSpaceOrTheirPressAction) {
    struct Zone {
        const char* name;
        const char* role;
        // Member pointers let one loop serve all three zones: this one fetches the widget, the
        // next reads the folder the model has stored for it.
        DropZoneFrame* (SourceDestinationDropSection::*zone)() const;
        const std::optional<std::filesystem::path>& (AppModel::*chosen)() const;
    };
    const Zone zones[] = {
        {"Source", ScriptedFolderPicker::sourceRole, &SourceDestinationDropSection::sourceZone,
         &AppModel::selectedSourceURL},
        {"Primary destination", ScriptedFolderPicker::primaryRole,
         &SourceDestinationDropSection::destinationZone, &AppModel::destinationURL},
        {"Backup destination", ScriptedFolderPicker::backupRole,
         &SourceDestinationDropSection::backupDestinationZone, &AppModel::backupDestinationURL},
    };
    enum class Activation { returnKey, enterKey, spaceKey, pressAction };
    // Numbers the folders from FOLDER_1 to FOLDER_12, four activations times three zones. Since no
    // folder is used twice, the awaited value cannot be left over from an earlier round.
    int folder = 0;
    // Both forms of the section: the first round sets the source and a destination, so later rounds use
    // the compact zones.
    for (const Activation activation :
         {Activation::returnKey, Activation::enterKey, Activation::spaceKey, Activation::pressAction}) {
        for (const Zone& zone : zones) {
            SCOPED_TRACE(std::string(zone.name) + ", activation " + std::to_string(int(activation)));
            const auto answer = card("FOLDER_" + std::to_string(++folder));
            // The answer is scripted before the zone is activated, because the chooser may ask for
            // it at once.
            picker->answer(zone.role, answer);
            view->refresh();
            // Fetched after the refresh, since the section may have changed its form since the
            // last round and the zone may be another widget.
            DropZoneFrame* target = (view->dropSection()->*zone.zone)();
            EXPECT_EQ(stopOf(target), (Stop{button, zone.name}));
            target->setFocus();
            // Return and the keypad's Enter are different key codes in Qt, so each needs its own
            // round.
            switch (activation) {
            case Activation::returnKey:
                pressKey(Qt::Key_Return);
                break;
            case Activation::enterKey:
                pressKey(Qt::Key_Enter);
                break;
            case Activation::spaceKey:
                pressKey(Qt::Key_Space);
                break;
            case Activation::pressAction: {
                QAccessibleActionInterface* actions =
                    QAccessible::queryAccessibleInterface(target)->actionInterface();
                ASSERT_NE(actions, nullptr);
                // The action has to be listed as well as work, because assistive tools offer only
                // what the interface names.
                ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
                actions->doAction(QAccessibleActionInterface::pressAction());
                break;
            }
            }
            // The choice may reach the model later, so it is awaited; on a timeout the model's
            // alert text is printed to show why the folder was refused.
            EXPECT_TRUE(processEventsUntil([&] { return (model.get()->*zone.chosen)() == answer; },
                                           std::chrono::seconds(30)))
                << model->alertMessage();
        }
    }
}

} // namespace
} // namespace brimvale
