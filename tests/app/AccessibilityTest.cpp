/*
 * Opens the shell's windows through the coordinator and examines their controls as a screen reader
 * would. The first test asks each control reachable by Tab for its name. The second toggles the
 * checkable controls through the accessibility interface and compares each with the state it
 * drives, read from the model, the topic card or the preview store. Both walk the live child tree,
 * so a control added later is covered without being listed in the first test and fails the second
 * until it is entered there.
 */
#include "app/HelpWindow.h"
#include "app/PreferencesWindow.h"
#include "app/ShellTestSupport.h"
#include "app/WindowCoordinator.h"
#include "preview/CameraCardPreviewStore.h"
#include "preview/CameraCardPreviewView.h"
#include "support/AccessibleToggle.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace brimvale {
namespace {

using testing::ModelOnTempFolders;

// Every control a keyboard can reach in the shell's windows carries a name a screen reader reads.
TEST(ShellAccessibility, EveryReachableControlHasAName) {
    ModelOnTempFolders folders;
    AppModel model(folders.environment());
    WindowCoordinator coordinator;
    coordinator.setModel(model);
    for (const AuxiliaryWindow kind : {AuxiliaryWindow::about, AuxiliaryWindow::preferences,
                                       AuxiliaryWindow::help, AuxiliaryWindow::cameraPreview}) {
        coordinator.show(kind);
        ManagedWindow* window = coordinator.window(kind);
        ASSERT_NE(window, nullptr);
        SCOPED_TRACE(window->windowTitle().toStdString());
        int reachable = 0;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            // Strong and wheel focus include the Tab bit while click focus does not, so a control
            // that only takes a click is left out, as is one hidden within the window.
            if (!widget->isVisibleTo(window) || (widget->focusPolicy() & Qt::TabFocus) == 0) {
                continue;
            }
            ++reachable;
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(node, nullptr);
            EXPECT_FALSE(node->text(QAccessible::Name).isEmpty()) << widget->metaObject()->className();
        }
        // A window in which nothing was reachable would otherwise pass without a single check.
        EXPECT_GT(reachable, 0);
    }
}

// How a control answers a toggle: a switch flips what it drives; a segment of a picker chooses its value
// (and stays chosen when it already was); a refused switch stays off and shows it.
enum class ToggleKind { flips, chooses, refused };

// The reader asks the state behind the control, never the control itself, so a button that only
// changes its look is caught.
struct DrivenState {
    std::function<bool()> read;
    ToggleKind kind = ToggleKind::flips;
};

// A screen reader's "Toggle" on every checkable control of the shell's windows changes what the control
// drives, not only its look.
TEST(ShellAccessibility, EveryCheckableControlDrivesItsStateWhenToggled) {
    ModelOnTempFolders folders;
    AppModel model(folders.environment());
    WindowCoordinator coordinator;
    coordinator.setModel(model);
    for (const AuxiliaryWindow kind :
         {AuxiliaryWindow::preferences, AuxiliaryWindow::help, AuxiliaryWindow::cameraPreview}) {
        coordinator.show(kind);
        ManagedWindow* window = coordinator.window(kind);
        ASSERT_NE(window, nullptr);
        SCOPED_TRACE(window->windowTitle().toStdString());
        // What each control drives, read from the model, preference or store behind it.
        std::map<QAbstractButton*, DrivenState> driven;
        // Each of the three lookups below finds something only in the window that holds such a
        // view, so one loop body serves all the windows.
        if (auto* preferences = window->findChild<PreferencesView*>()) {
            const std::pair<QCheckBox*, bool (AppModel::*)() const> switches[] = {
                {preferences->textReportSwitch(), &AppModel::textReportsEnabled},
                {preferences->pdfReportSwitch(), &AppModel::pdfReportsEnabled},
                {preferences->metadataSwitch(), &AppModel::cameraMetadataInReportsEnabled},
                {preferences->timecodeSwitch(), &AppModel::timecodeInReportsEnabled},
                {preferences->thumbnailsSwitch(), &AppModel::pdfThumbnailsEnabled},
                {preferences->notificationsSwitch(), &AppModel::notificationsEnabled},
                {preferences->revealSwitch(), &AppModel::revealDestinationAfterCopy},
                {preferences->ejectSwitch(), &AppModel::ejectSourceAfterCopy},
            };
            for (const auto& [box, getter] : switches) {
                // The getter is bound to the model, so every read() fetches the present value.
                // This assignment also sets the kind back to flips, so a different kind must be
                // set after the loop.
                driven[box] = {std::bind_front(getter, &model)};
            }
            // The desktop here does not allow notifications.
            driven[preferences->notificationsSwitch()].kind = ToggleKind::refused;
        }
        for (HelpTopicCard* card : window->findChildren<HelpTopicCard*>()) {
            driven[card->header()] = {[card] {
                return card->isExpanded();
            }};
        }
        if (auto* preview = window->findChild<CameraCardPreviewView*>()) {
            const CameraCardPreviewStore& store = preview->store();
            for (const auto& [button, mode] :
                 {std::pair(preview->gridButton(), CameraPreviewLayoutMode::grid),
                  std::pair(preview->listButton(), CameraPreviewLayoutMode::list)}) {
                driven[button] = {[&store, mode] { return store.layoutMode() == mode; }, ToggleKind::chooses};
            }
        }
        int changed = 0;
        for (QAbstractButton* control : window->findChildren<QAbstractButton*>()) {
            // Hidden and disabled controls are skipped, as a user could not toggle them either.
            if (!control->isCheckable() || !control->isVisibleTo(window) || !control->isEnabled()) {
                continue;
            }
            SCOPED_TRACE(
                QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).toStdString());
            const auto state = driven.find(control);
            // A new checkable control fails here until its state is entered in the map above.
            ASSERT_NE(state, driven.end()) << "a checkable control this test does not know";
            const auto& [read, toggleKind] = state->second;
            const bool before = read();
            // Control and state must agree before the first toggle, or the comparisons below would
            // start from a wrong footing.
            ASSERT_EQ(control->isChecked(), before);
            // Two rounds take a switch there and back: one that starts off must read on, then off
            // again. For a segment, the second round toggles a value already chosen, which must
            // stay chosen.
            for (int round = 0; round < 2; ++round) {
                const bool current = read();
                ASSERT_TRUE(testsupport::toggleAsAssistiveTool(control));
                const bool expected = toggleKind == ToggleKind::flips     ? !current
                                      : toggleKind == ToggleKind::chooses ? true
                                                                          : false;
                EXPECT_EQ(read(), expected);
                EXPECT_EQ(control->isChecked(), expected);
            }
            // After two rounds a flipping switch is back where it began, so it counts by its kind.
            // A segment counts only if it was not chosen at the start, and a refused switch does
            // not count.
            changed += read() != before || toggleKind == ToggleKind::flips ? 1 : 0;
        }
        EXPECT_GT(changed, 0);
    }
}

} // namespace
} // namespace brimvale
