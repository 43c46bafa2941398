/*
 * Drives a PreferencesView on a real AppModel in both directions: a value set on the model must
 * show in its control, and a click or key press must reach the model. A table of member pointers
 * lets one loop cover the plain switches, while the pickers, the dependent PDF details and the
 * notification switch have tests of their own. The fixture's temporary folders outlive a restart,
 * so a second model can read back what the first one saved.
 */
#include "app/PreferencesWindow.h"

#include "app/ShellTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <tuple>

namespace brimvale {
namespace {

using testing::ModelOnTempFolders;

// A switch of the form with the model property it edits.
struct Switch {
    const char* title;
    // Pointers to members rather than to objects, so a row still works after restart() has
    // replaced both the view and the model.
    QCheckBox* (PreferencesView::*control)() const;
    bool (AppModel::*read)() const;
    void (AppModel::*write)(bool);
};

// The order matters: the PDF row stands before its details and metadata before timecode, because
// ChoicesSurviveARestart walks the table backwards. The notification switch is left out, as a
// click on it needs an answer from the desktop.
const Switch switches[] = {
    {"Write text report (.txt)", &PreferencesView::textReportSwitch, &AppModel::textReportsEnabled,
     &AppModel::setTextReportsEnabled},
    {"Write PDF report (.pdf)", &PreferencesView::pdfReportSwitch, &AppModel::pdfReportsEnabled,
     &AppModel::setPdfReportsEnabled},
    {"Read media metadata for PDF reports", &PreferencesView::metadataSwitch,
     &AppModel::cameraMetadataInReportsEnabled, &AppModel::setCameraMetadataInReportsEnabled},
    {"Read video timecode for PDF reports", &PreferencesView::timecodeSwitch,
     &AppModel::timecodeInReportsEnabled, &AppModel::setTimecodeInReportsEnabled},
    {"Generate PDF thumbnails", &PreferencesView::thumbnailsSwitch, &AppModel::pdfThumbnailsEnabled,
     &AppModel::setPdfThumbnailsEnabled},
    {"Reveal copied folder in the file manager", &PreferencesView::revealSwitch,
     &AppModel::revealDestinationAfterCopy, &AppModel::setRevealDestinationAfterCopy},
    {"Eject source card after successful copy", &PreferencesView::ejectSwitch,
     &AppModel::ejectSourceAfterCopy, &AppModel::setEjectSourceAfterCopy},
};

// The user moves a closed picker one entry down or up with the keyboard.
void pressKey(QWidget* widget, Qt::Key key) {
    // Sent straight to the widget, so it needs neither focus nor an active window, and it is
    // handled before the call returns. Tests can check the result on the next line.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

// Both objects are held by pointer so that restart() can replace them. The view is declared last
// and so destroyed first, as it works on a reference to the model.
class Preferences : public ::testing::Test {
protected:
    ModelOnTempFolders folders;
    std::unique_ptr<AppModel> model = std::make_unique<AppModel>(folders.environment());
    std::unique_ptr<PreferencesView> view = std::make_unique<PreferencesView>(*model);

    // Quits and starts again on the same settings file.
    void restart() {
        // The view goes before the model it refers to, and the old model is gone before the new
        // one is built, so nothing is carried over in memory.
        view.reset();
        model.reset();
        model = std::make_unique<AppModel>(folders.environment());
        view = std::make_unique<PreferencesView>(*model);
    }
};

TEST_F(Preferences, EverySwitchShowsAndWritesItsPreference) {
    // With PDF reports on, every switch takes input.
    model->setPdfReportsEnabled(true);
    for (const Switch& s : switches) {
        SCOPED_TRACE(s.title);
        QCheckBox* box = ((*view).*s.control)();
        EXPECT_EQ(box->text(), QString::fromUtf8(s.title));
        EXPECT_EQ(box->accessibleName(), QString::fromUtf8(s.title));
        // Each value is tried from both sides. Set to true, the box shows checked and a click
        // makes the model false; set to false, a click makes it true. Every row therefore ends
        // switched on, which keeps PDF reports on when the detail rows are clicked.
        for (const bool value : {true, false}) {
            ((*model).*s.write)(value);
            EXPECT_EQ(box->isChecked(), value);
            box->click();
            EXPECT_EQ(((*model).*s.read)(), !value);
            EXPECT_EQ(box->isChecked(), !value);
        }
        ((*model).*s.write)(true);
    }
}

TEST_F(Preferences, ThePickersShowAndWriteTheirPreferences) {
    QComboBox* checksum = view->checksumPicker();
    QComboBox* missing = view->missingFilesPicker();
    EXPECT_EQ(checksum->accessibleName(), QStringLiteral("Checksum"));
    EXPECT_EQ(missing->accessibleName(), QStringLiteral("Missing Files"));
    QStringList labels;
    for (int index = 0; index < checksum->count(); ++index) {
        labels << checksum->itemText(index);
    }
    // The order is checked as well as the texts, because the key presses below move by position.
    EXPECT_EQ(labels, (QStringList{"Off (Fastest)", "MD5", "SHA-256"}));
    EXPECT_EQ(checksum->currentText(), QStringLiteral("MD5"));
    EXPECT_EQ(missing->currentText(), QStringLiteral("Strict (Fail)"));

    // Starting from MD5 in the middle, Down reaches SHA-256, and two Ups go back past MD5 to Off.
    pressKey(checksum, Qt::Key_Down);
    EXPECT_EQ(model->checksumModeSelection(), ChecksumMode::sha256);
    pressKey(checksum, Qt::Key_Up);
    pressKey(checksum, Qt::Key_Up);
    EXPECT_EQ(model->checksumModeSelection(), ChecksumMode::none);
    pressKey(missing, Qt::Key_Down);
    EXPECT_EQ(model->missingSourceFilePolicySelection(), MissingSourceFilePolicy::skipMissing);
    EXPECT_EQ(missing->currentText(), QStringLiteral("Skip Vanished Files"));

    // A change made elsewhere shows at once.
    model->setChecksumModeSelection(ChecksumMode::md5);
    model->setMissingSourceFilePolicySelection(MissingSourceFilePolicy::strictFail);
    EXPECT_EQ(checksum->currentText(), QStringLiteral("MD5"));
    EXPECT_EQ(missing->currentText(), QStringLiteral("Strict (Fail)"));
}

TEST_F(Preferences, PdfDetailSwitchesTakeInputOnlyWhenTheyApply) {
    struct Case {
        bool pdf;
        bool metadata;
        bool metadataEnabled;
        bool timecodeEnabled;
        bool thumbnailsEnabled;
    };
    // Metadata and thumbnails depend on PDF reports alone; timecode needs metadata too. With PDF
    // on and metadata off, the first two take input and timecode does not.
    const Case cases[] = {
        {false, false, false, false, false},
        {false, true, false, false, false},
        {true, false, true, false, true},
        {true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("pdf ") + (c.pdf ? "on" : "off") + ", metadata " +
                     (c.metadata ? "on" : "off"));
        // The rule is checked on its own first, then the view is held to the same expectations.
        const PdfDetailEnabling rule = pdfDetailEnabling(c.pdf, c.metadata);
        EXPECT_EQ(rule.metadata, c.metadataEnabled);
        EXPECT_EQ(rule.timecode, c.timecodeEnabled);
        EXPECT_EQ(rule.thumbnails, c.thumbnailsEnabled);

        model->setPdfReportsEnabled(true);
        model->setCameraMetadataInReportsEnabled(c.metadata);
        model->setTimecodeInReportsEnabled(true);
        model->setPdfThumbnailsEnabled(true);
        // PDF was just set on, so this click turns it off the way a user would, after the details
        // have received their values.
        if (!c.pdf) {
            view->pdfReportSwitch()->click();
        }
        EXPECT_EQ(view->metadataSwitch()->isEnabled(), c.metadataEnabled);
        EXPECT_EQ(view->timecodeSwitch()->isEnabled(), c.timecodeEnabled);
        EXPECT_EQ(view->thumbnailsSwitch()->isEnabled(), c.thumbnailsEnabled);
        // A greyed switch keeps and shows its value, and a click changes nothing.
        EXPECT_EQ(view->metadataSwitch()->isChecked(), c.metadata);
        EXPECT_TRUE(view->timecodeSwitch()->isChecked());
        view->timecodeSwitch()->click();
        // Timecode was set to true above. An enabled switch flips it to false, a greyed one leaves
        // it true, so the model ends up as the opposite of the enabled state.
        EXPECT_EQ(model->timecodeInReportsEnabled(), !c.timecodeEnabled);
        EXPECT_TRUE(view->textReportSwitch()->isEnabled());
        EXPECT_TRUE(view->pdfReportSwitch()->isEnabled());
    }
    // Off and on again: the details come back editable with the values they kept.
    model->setTimecodeInReportsEnabled(false);
    // The last case left PDF and metadata on, so this click turns PDF off and the next one turns
    // it back on. Timecode is off while the other details are on, which would expose a return to
    // one common value.
    view->pdfReportSwitch()->click();
    EXPECT_FALSE(view->metadataSwitch()->isEnabled());
    view->pdfReportSwitch()->click();
    EXPECT_TRUE(view->metadataSwitch()->isEnabled());
    EXPECT_TRUE(view->metadataSwitch()->isChecked());
    EXPECT_TRUE(view->timecodeSwitch()->isEnabled());
    EXPECT_FALSE(view->timecodeSwitch()->isChecked());
    EXPECT_TRUE(view->thumbnailsSwitch()->isChecked());
}

TEST_F(Preferences, ChoicesSurviveARestart) {
    // One step down from the starting entries gives SHA-256 and Skip Vanished Files, so neither
    // picker is left at its default.
    pressKey(view->checksumPicker(), Qt::Key_Down);
    pressKey(view->missingFilesPicker(), Qt::Key_Down);
    // Last to first, so each PDF detail is flipped while it still takes input.
    model->setPdfReportsEnabled(true);
    // Timecode has to be clicked before metadata, since turning metadata off greys it, and PDF
    // reports only after all three details.
    for (auto s = std::rbegin(switches); s != std::rend(switches); ++s) {
        ((*view).*(s->control))()->click();
    }
    struct Expected {
        bool textReports, pdfReports, metadata, timecode, thumbnails, reveal, eject;
    };
    // Looks the model up through the fixture at each call, so the same lambda reads the new model
    // after restart().
    const auto state = [this] {
        return Expected{model->textReportsEnabled(),
                        model->pdfReportsEnabled(),
                        model->cameraMetadataInReportsEnabled(),
                        model->timecodeInReportsEnabled(),
                        model->pdfThumbnailsEnabled(),
                        model->revealDestinationAfterCopy(),
                        model->ejectSourceAfterCopy()};
    };
    const Expected before = state();
    // Without these, clicks that did nothing would still pass, because unchanged defaults also
    // match after a restart.
    EXPECT_FALSE(before.textReports);
    EXPECT_FALSE(before.metadata);
    EXPECT_FALSE(before.timecode);
    EXPECT_FALSE(before.thumbnails);
    EXPECT_TRUE(before.reveal);
    EXPECT_TRUE(before.eject);

    restart();
    const Expected after = state();
    EXPECT_EQ(model->checksumModeSelection(), ChecksumMode::sha256);
    EXPECT_EQ(view->checksumPicker()->currentText(), QStringLiteral("SHA-256"));
    EXPECT_EQ(view->missingFilesPicker()->currentText(), QStringLiteral("Skip Vanished Files"));
    // Expected has no equality operator, so its members are compared as tuples of references.
    EXPECT_EQ(std::tie(after.textReports, after.pdfReports, after.metadata, after.timecode, after.thumbnails,
                       after.reveal, after.eject),
              std::tie(before.textReports, before.pdfReports, before.metadata, before.timecode,
                       before.thumbnails, before.reveal, before.eject));
    // PDF details may be greyed in the new view, but they must still show the stored value.
    for (const Switch& s : switches) {
        EXPECT_EQ(((*view).*s.control)()->isChecked(), ((*model).*s.read)()) << s.title;
    }
}

TEST_F(Preferences, NotificationSwitchAsksTheDesktopAndStaysOffWhenRefused) {
    QCheckBox* notify = view->notificationsSwitch();
    EXPECT_EQ(notify->accessibleName(), QStringLiteral("Notify when batch copy finishes"));
    EXPECT_FALSE(notify->isChecked());
    // There is no session bus here: no notification service answers, and the model says so.
    notify->click();
    // The refusal may arrive only once events are processed. Waiting for the alert means the
    // checks below see the settled state, and that there is a message to read.
    ASSERT_TRUE(testing::processEventsUntil([&] { return model->isShowingAlert(); }));
    EXPECT_FALSE(model->notificationsEnabled());
    EXPECT_FALSE(notify->isChecked());
    EXPECT_NE(model->alertMessage().lines().at(0).find("No notification service answers"), std::string::npos);
}

} // namespace
} // namespace brimvale
