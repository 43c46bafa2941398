/*
 * Drives the player panel and its parts as a user, a keyboard or a screen reader would, and checks
 * what they show and what reaches the store. The panel tests share one small card on disk, while
 * each gets its own store and panel. Choosing a clip changes the store, the panel follows it, and
 * controls pressed in the panel change the store in turn, so most checks compare the two sides.
 * The scrubber and level bar tests use lone widgets without a store, and the drawing tests read
 * single pixels from a grabbed image.
 */
#include "preview/PlayerPanelView.h"

#include "PreviewTestSupport.h"
#include "preview/AudioLevelBar.h"
#include "preview/AudioMeterPanel.h"
#include "preview/ClipInspectorView.h"
#include "preview/PlayerPanelMapping.h"
#include "preview/PlayerStageView.h"
#include "preview/PlayerSurfaceView.h"
#include "preview/PlayerTimelineView.h"
#include "preview/PreviewClipTexts.h"
#include "preview/TransportRowView.h"
#include "preview/WaveformScrubberView.h"
#include "support/AccessibleToggle.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace brimvale {
namespace {

using test::TempDir;
using testsupport::processEventsUntil;
using Layer = PlayerStageView::Layer;

// A small card: one video clip with stereo sound, one recording and one photo.
class PlayerPanelTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the files are copied only once. Without the
    // probe tools card_ stays null, and the tests that need a card skip themselves through
    // REQUIRE_CARD.
    static void SetUpTestSuite() {
        if (!test::hasProbeTools()) {
            return;
        }
        card_ = new TempDir;
        test::copyInto(test::catalogFixture("hd-timecode.mov"), card_->path() / "DCIM/A001C001.MOV");
        test::copyInto(test::catalogFixture("tone.wav"), card_->path() / "AUDIO/TAKE01.WAV");
        test::copyInto(test::catalogFixture("exif.jpg"), card_->path() / "DCIM/IMG_0001.JPG");
    }
    // Deleting null does nothing, so this also suits a run in which the card was not made.
    static void TearDownTestSuite() {
        delete card_;
        card_ = nullptr;
    }

    void SetUp() override {
        PreviewStoreOptions options = PreviewStoreOptions::standard();
        options.tools = test::installedTools();
        options.temporaryDirectory = temporary.path();
        store = std::make_unique<CameraCardPreviewStore>(options);
        // The panel is built on a reference to the store, so the store has to exist first and
        // outlive it.
        panel = std::make_unique<PlayerPanelView>(*store);
        panel->resize(520, 900);
        panel->show();
        // Activation hands focus to the first control, at a moment that depends on the machine's load;
        // the tests start with no control focused and place focus themselves.
        panel->activateWindow();
        // Focus and key tests depend on an active window, and the focus given on activation must
        // have arrived before it is cleared below.
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
        if (QWidget* focused = QApplication::focusWidget()) {
            focused->clearFocus();
        }
    }
    void TearDown() override {
        // The panel goes first, since it refers to the store; the other order would leave it with
        // a dangling reference.
        panel.reset();
        store.reset();
    }

    // Loads the card and answers its clip of `kind`.
    const CameraCardClip& loadedClip(SourcePreviewMediaKind kind) {
        // Loads only once per test, so a test can select one kind after another without the list
        // being read again.
        if (store->clips().empty()) {
            store->load(card_->path());
            EXPECT_TRUE(test::loadEnds(*store));
        }
        const auto& clips = store->clips();
        const auto found = std::find_if(clips.begin(), clips.end(),
                                        [&](const CameraCardClip& c) { return c.mediaKind == kind; });
        if (found == clips.end()) {
            // A reference has to be answered, so a fatal assertion, which returns nothing, cannot
            // be used here; the exception ends the test instead.
            throw std::runtime_error("the card has no clip of that kind");
        }
        return *found;
    }
    void select(SourcePreviewMediaKind kind) {
        store->selectClip(loadedClip(kind));
        // Lets updates posted by the selection run, so that the checks that follow see the panel
        // in its settled state.
        testsupport::drainPostedEvents();
    }

    static inline TempDir* card_ = nullptr;
    TempDir temporary;
    std::unique_ptr<CameraCardPreviewStore> store;
    std::unique_ptr<PlayerPanelView> panel;
};

// A macro rather than a function because GTEST_SKIP returns from the function it stands in; inside
// a helper it would leave only the helper and the test would run on without a card.
#define REQUIRE_CARD()                                                                                       \
    if (card_ == nullptr) {                                                                                  \
        GTEST_SKIP() << "ffmpeg, ffprobe, exiv2 or heif-enc is missing";                                     \
    }

TEST_F(PlayerPanelTest, NothingSelectedShowsThePlaceholderWithTheStoreStatus) {
    // Nothing is loaded here, so this test needs no card and runs without the media tools too.
    EXPECT_TRUE(panel->isShowingPlaceholder());
    EXPECT_EQ(panel->placeholderStatusText(), "Select a clip to preview.");
    EXPECT_FALSE(panel->playbackShortcut()->isEnabled());
}

TEST_F(PlayerPanelTest, EachKindShowsItsOwnSurfaceAndControls) {
    REQUIRE_CARD();
    struct Case {
        SourcePreviewMediaKind kind;
        bool photo, poster, audioCard, controls;
        int minimumHeight, maximumHeight;
        const char* loadingTitle;
    };
    // Only a recording has its own loading title and a lower stage, 150 to 190 high. A photo
    // shares the video's title and heights, though it has no controls.
    const Case cases[] = {
        {SourcePreviewMediaKind::video, false, true, false, true, 250, 360, "Loading video..."},
        {SourcePreviewMediaKind::audio, false, false, true, true, 150, 190, "Loading audio..."},
        {SourcePreviewMediaKind::photo, true, false, false, false, 250, 360, "Loading video..."},
    };
    // The same panel goes from video to recording to photo, so the layers and controls of the kind
    // before must also be hidden again.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        select(c.kind);
        const CameraCardClip& clip = *store->selectedClip();
        PlayerStageView& stage = *panel->stage();
        EXPECT_FALSE(panel->isShowingPlaceholder());
        EXPECT_EQ(stage.isLayerShown(Layer::photo), c.photo);
        EXPECT_EQ(stage.isLayerShown(Layer::poster), c.poster);
        EXPECT_EQ(stage.isLayerShown(Layer::audioCard), c.audioCard);
        EXPECT_FALSE(stage.isLayerShown(Layer::player));
        EXPECT_FALSE(stage.isLayerShown(Layer::loadingOverlay));
        EXPECT_EQ(stage.minimumHeight(), c.minimumHeight);
        EXPECT_EQ(stage.maximumHeight(), c.maximumHeight);
        EXPECT_EQ(stage.overlayTitle(), c.loadingTitle);
        // A photo has no timeline, transport or meters, and Space does nothing for it.
        EXPECT_EQ(panel->timeline()->isVisible(), c.controls);
        EXPECT_EQ(panel->transport()->isVisible(), c.controls);
        EXPECT_EQ(panel->meters()->isVisible(), c.controls);
        EXPECT_EQ(panel->playbackShortcut()->isEnabled(), c.controls);
        EXPECT_TRUE(panel->inspector()->isVisible());
        // The caption and the recording's texts are set for each kind, even while the layer that
        // holds them is hidden; the checks therefore do not depend on the kind.
        EXPECT_EQ(stage.posterCaption().toStdString(), store->previewStartText(clip));
        EXPECT_EQ(stage.audioCardName().toStdString(), clip.fileName);
        EXPECT_EQ(stage.audioCardInfo().toStdString(), audioInfoLine(clip));
        EXPECT_FALSE(stage.playerSurface()->isFollowingPlayer());
    }
}

TEST_F(PlayerPanelTest, AudioCardNamesTheRecording) {
    REQUIRE_CARD();
    select(SourcePreviewMediaKind::audio);
    EXPECT_EQ(panel->stage()->audioCardName(), "TAKE01.WAV");
    // For a recording the player's picture is all but transparent without being hidden outright.
    // Going back to a video must restore it in full, or the picture would stay unseen.
    EXPECT_EQ(panel->stage()->playerSurface()->pictureOpacity(), 0.01);
    select(SourcePreviewMediaKind::video);
    EXPECT_EQ(panel->stage()->playerSurface()->pictureOpacity(), 1.0);
}

TEST_F(PlayerPanelTest, AThumbnailArrivingForTheSelectedClipReachesThePoster) {
    REQUIRE_CARD();
    select(SourcePreviewMediaKind::video);
    // Taken before the thumbnail is asked for, so that the comparison at the end shows a real
    // change on the button.
    const auto before = panel->stage()->posterButton()->grab().toImage();
    store->ensureThumbnail(*store->selectedClip());
    // The thumbnail arrives later, through the event loop. The wait ends when the store has it,
    // and the drain after it lets the panel take it up.
    ASSERT_TRUE(processEventsUntil([&] { return !store->selectedClip()->thumbnail.isNull(); }));
    testsupport::drainPostedEvents();
    EXPECT_NE(panel->stage()->posterButton()->grab().toImage(), before);
}

// A checkable control pressed as the user or a screen reader would: a mouse click, or the accessible
// "Toggle", which toggles the button without clicking it.
enum class Press { mouse, assistiveToggle };

void press(QAbstractButton* control, Press how) {
    if (how == Press::mouse) {
        QTest::mouseClick(control, Qt::LeftButton);
    } else {
        // A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_TRUE(testsupport::toggleAsAssistiveTool(control));
    }
}

TEST_F(PlayerPanelTest, MuteButtonsFlipTheStoreSwitchesAndFollowThem) {
    REQUIRE_CARD();
    select(SourcePreviewMediaKind::audio);
    AudioMeterPanel& meters = *panel->meters();
    for (int row = 0; row < AudioMeterPanel::rowCount; ++row) {
        // Rows count from 0 and the labels from 1, so row 2 is "Mute CH3".
        EXPECT_EQ(meters.muteButton(row)->accessibleName(), QStringLiteral("Mute CH%1").arg(row + 1));
        EXPECT_EQ(meters.muteSymbol(row), PreviewSymbol::speakerWave2Fill);
        EXPECT_FALSE(meters.muteButton(row)->isChecked());
    }
    // Each way is pressed twice, off and on again, so the second way starts from the same state.
    // The assistive way toggles without a click, so a button wired only to its click would leave
    // the store unchanged. Checked means muted, the reverse of the store's switch: a checked row 2
    // goes with false at index 2.
    for (const Press how : {Press::mouse, Press::assistiveToggle}) {
        SCOPED_TRACE(static_cast<int>(how));
        press(meters.muteButton(2), how);
        EXPECT_EQ(store->previewChannelEnabled(), (std::vector<bool>{true, true, false, true}));
        EXPECT_EQ(meters.muteSymbol(2), PreviewSymbol::speakerSlashFill);
        EXPECT_TRUE(meters.muteButton(2)->isChecked());
        press(meters.muteButton(2), how);
        EXPECT_EQ(store->previewChannelEnabled(), (std::vector<bool>{true, true, true, true}));
        EXPECT_EQ(meters.muteSymbol(2), PreviewSymbol::speakerWave2Fill);
        EXPECT_FALSE(meters.muteButton(2)->isChecked());
    }

    // A switch flipped elsewhere shows on its button too.
    store->togglePreviewChannel(0);
    // No events are drained after the store's change, so the button has to follow within the call
    // itself.
    EXPECT_TRUE(meters.muteButton(0)->isChecked());
    EXPECT_EQ(meters.muteSymbol(0), PreviewSymbol::speakerSlashFill);
}

TEST_F(PlayerPanelTest, MeterPanelShowsTheStoreLevelsAndChannelCount) {
    REQUIRE_CARD();
    select(SourcePreviewMediaKind::video);
    AudioMeterPanel& meters = *panel->meters();
    // The expected values come from the mapping functions applied to the store's state, so this
    // checks the wiring; the numbers themselves are checked in the mapping tests.
    EXPECT_EQ(meters.channelCountText(), meterChannelCount(store->detectedAudioChannels()));
    for (int row = 0; row < AudioMeterPanel::rowCount; ++row) {
        const auto index = static_cast<std::size_t>(row);
        EXPECT_EQ(meters.readoutText(row), meterReadout(store->audioMeterPeakHoldDB()[index]));
        EXPECT_DOUBLE_EQ(meters.levelBar(row).fill(), meterFill(store->audioMeterLevels()[index]));
        EXPECT_DOUBLE_EQ(meters.levelBar(row).peak(),
                         meterPeakPosition(store->audioMeterPeakHoldDB()[index]));
    }
    // Nothing plays, so this row stands at the bottom of the scale.
    EXPECT_EQ(meters.readoutText(3), "-60");
}

TEST_F(PlayerPanelTest, TransportAndScrubberSeekThroughTheStore) {
    REQUIRE_CARD();
    select(SourcePreviewMediaKind::audio);
    TransportRowView& transport = *panel->transport();
    PlayerTimelineView& timeline = *panel->timeline();
    // The range in which the store is expected to hold a position. The upper end is at least 0.01
    // s, which keeps it above the lower end even while the duration is 0. With a 3 s recording 5
    // becomes 3, and -1 becomes 0.
    const auto limited = [&](double seconds) {
        return std::clamp(seconds, 0.0, std::max(store->playbackDuration(), 0.01));
    };

    QTest::mouseClick(transport.forwardOneSecondButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(store->playbackCurrentTime(), limited(1));
    EXPECT_EQ(timeline.elapsedText(), timelineTimeText(store->playbackCurrentTime()));
    EXPECT_EQ(timeline.durationText(), timelineTimeText(store->playbackDuration()));

    WaveformScrubberView& scrubber = *timeline.scrubber();
    ASSERT_GT(scrubber.width(), 100);
    QTest::mouseClick(&scrubber, Qt::LeftButton, {}, QPoint(scrubber.width() / 2, 18));
    // A pointer lands on whole points, and half of an odd width is cut down, so the result may be
    // off by up to one point's share of the duration.
    EXPECT_NEAR(store->playbackCurrentTime(), limited(scrubberSeekSeconds(0.5, store->playbackDuration())),
                store->playbackDuration() / scrubber.width() + 1e-9);
    // The last point of the strip stands for (width - 1) / width of the duration, a little short
    // of the end. The step back then takes 1 s from there, held at 0 if the recording is shorter
    // than that.
    QTest::mouseClick(&scrubber, Qt::LeftButton, {}, QPoint(scrubber.width() - 1, 18));
    QTest::mouseClick(transport.backOneSecondButton(), Qt::LeftButton);
    EXPECT_NEAR(store->playbackCurrentTime(),
                limited(store->playbackDuration() * (scrubber.width() - 1) / scrubber.width() - 1), 1e-9);

    // Without a player, back to start only moves the position; nothing is prepared.
    QTest::mouseClick(transport.backToStartButton(), Qt::LeftButton);
    EXPECT_EQ(store->playbackCurrentTime(), 0);
    EXPECT_EQ(store->player(), nullptr);
    EXPECT_FALSE(store->isPreparingPlayback());
}

TEST_F(PlayerPanelTest, ScrubberSeeksOnPressAndWhileDraggingWithinTheStrip) {
    // A scrubber of its own with a known width of 400, so the fractions come out exactly; no card
    // is needed.
    WaveformScrubberView scrubber;
    scrubber.resize(400, WaveformScrubberView::stripHeight);
    scrubber.show();
    std::vector<double> fractions;
    scrubber.setSeekAction([&](double f) { fractions.push_back(f); });
    QTest::mousePress(&scrubber, Qt::LeftButton, {}, QPoint(200, 18));
    QTest::mouseMove(&scrubber, QPoint(-40, 18));
    QTest::mouseMove(&scrubber, QPoint(500, 18));
    QTest::mouseRelease(&scrubber, Qt::LeftButton, {}, QPoint(500, 18));
    // 200 of 400 is 0.5, and the two drags beyond the edges are held at 0 and 1. The release adds
    // no fourth seek.
    EXPECT_EQ(fractions, (std::vector<double>{0.5, 0.0, 1.0}));
    // Moving without a pressed button seeks nothing.
    QTest::mouseMove(&scrubber, QPoint(100, 18));
    EXPECT_EQ(fractions.size(), 3u);
    EXPECT_EQ(scrubber.height(), 36);
}

TEST_F(PlayerPanelTest, SpeedPickerWritesAndFollowsThePlaybackRate) {
    REQUIRE_CARD();
    select(SourcePreviewMediaKind::video);
    TransportRowView& transport = *panel->transport();
    // Reads all four buttons at once, so a check also shows that the speed chosen before was
    // released. The order is 0.5x, 1x, 1.5x, 2x.
    const auto checked = [&] {
        std::vector<bool> states;
        for (int i = 0; i < 4; ++i) {
            states.push_back(transport.speedButton(i)->isChecked());
        }
        return states;
    };
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false, false}));
    for (const Press how : {Press::mouse, Press::assistiveToggle}) {
        SCOPED_TRACE(static_cast<int>(how));
        press(transport.speedButton(3), how);
        EXPECT_EQ(store->playbackRate(), 2.0);
        EXPECT_EQ(checked(), (std::vector<bool>{false, false, false, true}));
        press(transport.speedButton(2), how);
        EXPECT_EQ(store->playbackRate(), 1.5);
        EXPECT_EQ(checked(), (std::vector<bool>{false, false, true, false}));
        // The chosen speed stays chosen.
        press(transport.speedButton(2), how);
        EXPECT_EQ(store->playbackRate(), 1.5);
        EXPECT_EQ(checked(), (std::vector<bool>{false, false, true, false}));
        // Back to 1x, so that the second way of pressing starts where the first did.
        store->setPlaybackRate(1.0);
    }
    // Changed in the store, not by a button: the picker has to follow that as well.
    store->setPlaybackRate(0.5);
    EXPECT_EQ(checked(), (std::vector<bool>{true, false, false, false}));
    const QStringList titles{"0.5x", "1x", "1.5x", "2x"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(transport.speedButton(i)->text(), titles[i]);
    }
    EXPECT_EQ(transport.playPauseButton()->accessibleName(), "Play");
    EXPECT_EQ(transport.backToStartButton()->accessibleName(), "Back to Start");
}

// Space plays and pauses wherever focus is but in a text field; Return presses the focused button instead;
// each control shows its focus.
TEST_F(PlayerPanelTest, SpacePlaysFromEveryButtonReturnPressesItAndEveryControlShowsFocus) {
    REQUIRE_CARD();
    select(SourcePreviewMediaKind::video);
    panel->activateWindow();
    ASSERT_TRUE(processEventsUntil([&] { return panel->isActiveWindow(); }, std::chrono::seconds(30)));
    int toggles = 0;
    // Counts activations of the shortcut itself, whatever playback makes of them.
    QObject::connect(panel->playbackShortcut(), &QShortcut::activated, panel.get(), [&] { ++toggles; });
    const auto press = [&](QWidget* focus, Qt::Key key) {
        // With no widget given, focus is cleared and the key goes to the panel, which stands for
        // Space pressed with nothing focused.
        if (focus != nullptr) {
            focus->setFocus(Qt::TabFocusReason);
        } else if (QApplication::focusWidget() != nullptr) {
            QApplication::focusWidget()->clearFocus();
        }
        // Lets the focus change settle before the key arrives, and below it lets the key's effects
        // run before they are checked.
        testsupport::drainPostedEvents();
        QTest::keyClick(focus != nullptr ? focus : panel.get(), key);
        testsupport::drainPostedEvents();
    };
    // A field typed into, as an editor placed in the panel would be.
    auto* field = new QLineEdit(panel.get());
    struct Case {
        QWidget* focus;
        int toggles;
        double rate;
        bool leftOn;
        QString typed;
    };
    // The counts add up over the cases. Space on the 2x button must leave the rate at 1.0, and on
    // the mute button must leave the channel on; only the text field keeps the key, so the count
    // stays at 4 and a blank is typed.
    const Case cases[] = {
        {panel->transport()->speedButton(3), 1, 1.0, true, ""},
        {panel->meters()->muteButton(0), 2, 1.0, true, ""},
        {panel->transport()->playPauseButton(), 3, 1.0, true, ""},
        {nullptr, 4, 1.0, true, ""},
        {field, 4, 1.0, true, " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focus != nullptr ? c.focus->metaObject()->className() : "no focus");
        press(c.focus, Qt::Key_Space);
        EXPECT_EQ(toggles, c.toggles);
        EXPECT_EQ(store->playbackRate(), c.rate);
        EXPECT_EQ(store->previewChannelIsEnabled(0), c.leftOn);
        EXPECT_EQ(field->text(), c.typed);
    }
    // Return and Enter press the focused button, never the shortcut.
    press(panel->transport()->speedButton(3), Qt::Key_Return);
    EXPECT_EQ(store->playbackRate(), 2.0);
    press(panel->meters()->muteButton(0), Qt::Key_Enter);
    EXPECT_FALSE(store->previewChannelIsEnabled(0));
    // Still the count from the Space cases: Return and Enter reached the buttons without setting
    // off the shortcut.
    EXPECT_EQ(toggles, 4);
    delete field;

    // Focus moved with Tab, as a keyboard user does: styles draw focus only then.
    QTest::keyClick(panel.get(), Qt::Key_Tab);
    int controls = 0;
    for (QWidget* control : panel->findChildren<QWidget*>()) {
        // Skips what is hidden in the panel or cannot be reached with Tab, as those need no sign
        // of focus.
        if (!control->isVisibleTo(panel.get()) || (control->focusPolicy() & Qt::TabFocus) == 0) {
            continue;
        }
        SCOPED_TRACE(control->accessibleName().toStdString());
        ++controls;
        // The control may hold the focus already; without clearing it both pictures would show the
        // ring and be equal.
        if (QApplication::focusWidget() != nullptr) {
            QApplication::focusWidget()->clearFocus();
        }
        const QImage unfocused = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        EXPECT_NE(control->grab().toImage(), unfocused) << "shows no sign of focus";
    }
    // Four transport buttons, four speeds, the stereo clip's two mute buttons, the scrubber.
    EXPECT_GE(controls, 11);
}

// What a screen reader reads of the timeline and the meters, and the position it moves by keyboard.
TEST_F(PlayerPanelTest, AssistiveToolsReadTheTimesAndLevelsAndMoveThePositionByKeys) {
    REQUIRE_CARD();
    select(SourcePreviewMediaKind::audio);
    // The position is set to 0.5 s further down, which a shorter recording could not hold.
    ASSERT_GT(store->playbackDuration(), 0.5);
    PlayerTimelineView& timeline = *panel->timeline();
    // Finds a label by its accessible name, which stays the same while the time changes; the time
    // itself is read from the description. Answers null when no label has the name.
    const auto labelNamed = [&](const QString& name) -> QAccessibleInterface* {
        for (QLabel* label : timeline.findChildren<QLabel*>()) {
            if (label->accessibleName() == name) {
                return QAccessible::queryAccessibleInterface(label);
            }
        }
        return nullptr;
    };
    QAccessibleInterface* elapsed = labelNamed(QStringLiteral("Elapsed time"));
    QAccessibleInterface* duration = labelNamed(QStringLiteral("Duration"));
    ASSERT_TRUE(elapsed != nullptr && duration != nullptr);
    EXPECT_EQ(duration->text(QAccessible::Description), timelineTimeText(store->playbackDuration()));

    // Tab reaches the scrubber, which then takes the keys.
    WaveformScrubberView* scrubber = timeline.scrubber();
    // The limit of 40 ends the search if Tab cannot reach the scrubber, so the test fails at the
    // next check instead of running for ever. With nothing focused the key goes to the panel.
    for (int tabs = 0; tabs < 40 && QApplication::focusWidget() != scrubber; ++tabs) {
        QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : panel.get(),
                        Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), scrubber);
    QAccessibleInterface* position = QAccessible::queryAccessibleInterface(scrubber);
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->role(), QAccessible::Slider);
    EXPECT_EQ(position->text(QAccessible::Name), "Playback position");
    EXPECT_TRUE(position->state().focused);
    ASSERT_NE(position->valueInterface(), nullptr);
    EXPECT_DOUBLE_EQ(position->valueInterface()->maximumValue().toDouble(), store->playbackDuration());
    struct Step {
        Qt::Key key;
        double seconds;
    };
    // The keys build on one another: End goes to the end, Left one second back from there, Home to
    // the start, and Page Up ten seconds on from the start. That last step reaches the end only
    // because the recording is no longer than ten seconds; a longer one would need another
    // expected value.
    for (const auto& [key, seconds] :
         {Step{Qt::Key_End, store->playbackDuration()}, Step{Qt::Key_Left, store->playbackDuration() - 1},
          Step{Qt::Key_Home, 0.0}, Step{Qt::Key_PageUp, store->playbackDuration()}}) {
        SCOPED_TRACE(key);
        QTest::keyClick(QApplication::focusWidget(), key);
        testsupport::drainPostedEvents();
        // Left from the end of a recording shorter than 1 s would fall below 0, so the expected
        // time is limited as the scrubber limits it.
        const double expected = std::clamp(seconds, 0.0, store->playbackDuration());
        EXPECT_NEAR(store->playbackCurrentTime(), expected, 1e-9);
        EXPECT_NEAR(position->valueInterface()->currentValue().toDouble(), expected, 1e-9);
        EXPECT_EQ(position->text(QAccessible::Value), timelineTimeText(expected));
        EXPECT_EQ(elapsed->text(QAccessible::Description), timelineTimeText(expected));
    }
    // The slider's value is in seconds, not a fraction, matching its maximum, which is the
    // duration.
    position->valueInterface()->setCurrentValue(0.5);
    EXPECT_NEAR(store->playbackCurrentTime(), 0.5, 1e-9);

    // Each meter reads its level in dB on the bar's scale.
    const auto bars = panel->meters()->findChildren<AudioLevelBar*>();
    ASSERT_EQ(bars.size(), AudioMeterPanel::rowCount);
    for (int row = 0; row < AudioMeterPanel::rowCount; ++row) {
        SCOPED_TRACE(row);
        // Pairs the bars with the rows by their order among the panel's children; the name check
        // that follows fails if that order is not the rows' order.
        QAccessibleInterface* meter = QAccessible::queryAccessibleInterface(bars[row]);
        ASSERT_TRUE(meter != nullptr && meter->valueInterface() != nullptr);
        EXPECT_EQ(meter->text(QAccessible::Name), QString::asprintf("CH%d level", row + 1));
        const float level = store->audioMeterLevels()[static_cast<std::size_t>(row)];
        // The level goes through the fill and back to dB, so the expected value is held within the
        // bar's scale just as the drawn bar is: a silent row reads -60, not minus infinity.
        EXPECT_DOUBLE_EQ(meter->valueInterface()->currentValue().toDouble(),
                         meterFillDecibels(meterFill(level)));
    }
}

TEST_F(PlayerPanelTest, LoadingOverlayShowsTheStoreStatusAndBuildProgress) {
    REQUIRE_CARD();
    select(SourcePreviewMediaKind::video);
    const PlayerStageView& stage = *panel->stage();
    EXPECT_EQ(stage.overlayPercentText(), buildProgressPercent(store->proxyBuildProgress()));
    // The bar counts in thousandths: a progress of 0.426 stands at 426.
    EXPECT_EQ(stage.overlayProgress(), std::lround(limitedFraction(store->proxyBuildProgress()) * 1000));
    EXPECT_EQ(stage.overlayStatus().toStdString(), store->playbackStatusText());
}

// The overlay's status line gets the height of the lines it wraps to, two at most, across the overlay's
// width: nothing is cut at its top or bottom.
TEST_F(PlayerPanelTest, LoadingOverlayStatusIsNeverClipped) {
    REQUIRE_CARD();
    for (const SourcePreviewMediaKind kind : {SourcePreviewMediaKind::video, SourcePreviewMediaKind::audio}) {
        SCOPED_TRACE(static_cast<int>(kind));
        select(kind);
        PlayerStageView& stage = *panel->stage();
        QLabel* status = nullptr;
        // The label is found by its text, so this has to happen before the text is replaced below.
        for (QLabel* label : stage.findChildren<QLabel*>()) {
            if (label->text() == stage.overlayStatus()) {
                status = label;
            }
        }
        ASSERT_NE(status, nullptr);
        QWidget* overlay = status->parentWidget();
        for (const QString& text :
             {QStringLiteral("Preparing preview."),
              QStringLiteral(
                  "Building a preview segment of this clip because its codec cannot be played "
                  "directly; the first seconds play as soon as they are ready, the rest follows.")}) {
            // Text and overlay are set by hand, so no build has to run. Both a short text and one
            // long enough to wrap are tried.
            status->setText(text);
            overlay->show();
            // Applies the layout at once. Otherwise the sizes read below could still belong to the
            // text before.
            overlay->layout()->activate();
            const int lineSpacing = status->fontMetrics().lineSpacing();
            EXPECT_GE(status->height(), status->heightForWidth(status->width()));
            EXPECT_GE(status->height(), lineSpacing);
            // The height the text asks for at this width: two lines plus the label's own margins
            // at most.
            EXPECT_LE(status->heightForWidth(status->width()),
                      2 * lineSpacing + status->contentsMargins().top() + status->contentsMargins().bottom());
            // The label may fall short of the overlay's width by 12 on each side and 1 more. A
            // narrower one would wrap the text into more lines.
            EXPECT_GE(status->width(), overlay->width() - 2 * 12 - 1);
        }
        overlay->hide();
    }
}

} // namespace
} // namespace brimvale

namespace brimvale {
namespace {

// How far a pixel is from a colour, over its three channels.
int distance(QRgb pixel, const QColor& colour) {
    // The sum runs from 0 for the same colour to 765 for black against white, so the limit of 30
    // used below allows only slight blending. Transparency does not count.
    return std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green()) +
           std::abs(qBlue(pixel) - colour.blue());
}

// The panel's black behind a drawn widget, as in the window.
void paintBlack(QWidget& host) {
    QPalette black = host.palette();
    black.setColor(QPalette::Window, Qt::black);
    // Set on the host rather than the widget under test, which is drawn over it as a child.
    host.setPalette(black);
    host.setAutoFillBackground(true);
}

TEST(PlayerPanelDrawing, ScrubberTintsThePlayedPartAndDrawsPlayheadAndBars) {
    QWidget host;
    paintBlack(host);
    host.resize(400, WaveformScrubberView::stripHeight);
    auto* scrubber = new WaveformScrubberView(&host);
    scrubber->setGeometry(0, 0, 400, WaveformScrubberView::stripHeight);
    // Loud first half, silent second half.
    std::vector<float> samples(100, 0.0f);
    // 100 samples on 400 points: the loud half fills the columns up to 200 and the silent half the
    // rest, so columns 150 and 300 stand for one each.
    std::fill(samples.begin(), samples.begin() + 50, 1.0f);
    scrubber->setSamples(samples);
    // A quarter of 400 points is 100, so column 60 lies in the played part and column 300 in the
    // unplayed part.
    scrubber->setProgress(0.25);
    host.show();
    testsupport::drainPostedEvents();
    // Measured without the focus ring, which the only control of the window may be given.
    scrubber->clearFocus();
    const QImage image = host.grab().toImage();
    const QColor accent(10, 132, 255);
    // The playhead sits at 99 to 101, in the accent colour.
    EXPECT_LT(distance(image.pixel(100, 18), accent), 30);
    // Played and unplayed background a little above the bars' reach.
    const int played = qBlue(image.pixel(60, 1));
    const int unplayed = qBlue(image.pixel(300, 1));
    // The accent colour is strongest in blue, so the tint of the played part shows best in that
    // channel.
    EXPECT_GT(played, unplayed + 20);
    // A loud bar reaches near the top; a silent one is a short stub at the centre only.
    EXPECT_GT(qRed(image.pixel(150, 4)), qRed(image.pixel(300, 4)) + 20);
    // The same column at the centre and near the top: the silent stub marks only the centre.
    EXPECT_GT(qRed(image.pixel(301, 18)), qRed(image.pixel(301, 4)));

    // Progress beyond the end is drawn as the end: the playhead 1 point before the trailing edge.
    scrubber->setProgress(7.0);
    testsupport::drainPostedEvents();
    // 400 points less 1 puts the playhead at 399, the last column that can be read.
    EXPECT_LT(distance(host.grab().toImage().pixel(399, 18), accent), 30);
    scrubber->setProgress(std::numeric_limits<double>::quiet_NaN());
    testsupport::drainPostedEvents();
    // An undefined progress counts as the start, so the playhead stands at the left edge.
    EXPECT_LT(distance(host.grab().toImage().pixel(0, 18), accent), 30);
}

// As on a slider: arrows a second, Page Up and Page Down ten, Home and End the ends, always within the
// clip; assistive tools step, set and read the same position.
TEST(PlayerPanelKeyboard, ScrubberStepsThroughTheClipByKeysAndAssistiveActions) {
    WaveformScrubberView scrubber;
    scrubber.resize(400, WaveformScrubberView::stripHeight);
    scrubber.show();
    // No seek can give a negative time, so -1 left in place means that nothing was sought.
    double sought = -1;
    // The scrubber hands over a fraction; times the 120 s set below it becomes seconds. The action
    // only records the time and does not move the scrubber.
    scrubber.setSeekAction([&](double f) { sought = f * 120; });
    scrubber.setDuration(120);
    EXPECT_TRUE(scrubber.focusPolicy() & Qt::TabFocus);
    struct Case {
        Qt::Key key;
        double from;
        double to;
    };
    // Near the ends a step is cut short: Left from 0.5 gives 0, not -0.5, and Page Up from 115
    // gives 120, not 125.
    const std::vector<Case> cases{
        {Qt::Key_Right, 30, 31},    {Qt::Key_Up, 30, 31},     {Qt::Key_Left, 30, 29},
        {Qt::Key_Down, 30, 29},     {Qt::Key_PageUp, 30, 40}, {Qt::Key_PageDown, 30, 20},
        {Qt::Key_Home, 30, 0},      {Qt::Key_End, 30, 120},   {Qt::Key_Left, 0.5, 0},
        {Qt::Key_PageUp, 115, 120}, {Qt::Key_PageDown, 4, 0}, {Qt::Key_Right, 120, 120}};
    for (const auto& [key, from, to] : cases) {
        SCOPED_TRACE(testing::Message() << key << " from " << from);
        // A key does not move this scrubber by itself, as its seek action does not set the
        // progress, so the position is placed anew for each case.
        scrubber.setProgress(from / 120);
        sought = -1;
        QTest::keyClick(&scrubber, key);
        EXPECT_NEAR(sought, to, 1e-9);
    }
    // Other keys, Space among them, are left to the window.
    sought = -1;
    QTest::keyClick(&scrubber, Qt::Key_Space);
    QTest::keyClick(&scrubber, Qt::Key_A);
    EXPECT_EQ(sought, -1);

    scrubber.setProgress(0.25);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&scrubber);
    ASSERT_TRUE(node != nullptr && node->valueInterface() != nullptr && node->actionInterface() != nullptr);
    EXPECT_DOUBLE_EQ(node->valueInterface()->currentValue().toDouble(), 30);
    EXPECT_DOUBLE_EQ(node->valueInterface()->minimumValue().toDouble(), 0);
    EXPECT_DOUBLE_EQ(node->valueInterface()->maximumValue().toDouble(), 120);
    EXPECT_EQ(node->text(QAccessible::Value), timelineTimeText(30));
    const QStringList actions = node->actionInterface()->actionNames();
    for (const QString& action :
         {QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction(),
          QAccessibleActionInterface::setFocusAction()}) {
        EXPECT_TRUE(actions.contains(action)) << action.toStdString();
    }
    // The position stays at 30 throughout, since nothing passes the seek back: the increase gives
    // 31, and the decrease gives 29, not 30.
    node->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_NEAR(sought, 31, 1e-9);
    node->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_NEAR(sought, 29, 1e-9);
    node->valueInterface()->setCurrentValue(75.5);
    EXPECT_NEAR(sought, 75.5, 1e-9);
    // Beyond the end, so it is held at the clip's 120 s.
    node->valueInterface()->setCurrentValue(500);
    EXPECT_NEAR(sought, 120, 1e-9);

    // With no known length every step seeks to the start, as a scrub does.
    scrubber.setDuration(0);
    QTest::keyClick(&scrubber, Qt::Key_Right);
    EXPECT_EQ(sought, 0);
}

// A meter reads its level in whole dB on the bar's scale, -60 for silence, +4 at most.
TEST(PlayerPanelKeyboard, LevelBarReadsItsLevelInDecibels) {
    AudioLevelBar bar;
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&bar);
    ASSERT_TRUE(node != nullptr && node->valueInterface() != nullptr);
    EXPECT_EQ(node->role(), QAccessible::ProgressBar);
    EXPECT_DOUBLE_EQ(node->valueInterface()->minimumValue().toDouble(), -60);
    EXPECT_DOUBLE_EQ(node->valueInterface()->maximumValue().toDouble(), 4);
    struct Case {
        float level;
        double decibels;
        const char* text;
    };
    // The value keeps its fractions while the text rounds to whole dB: 0.5 is -6.0206 and reads
    // "-6 dB". Level 4.0 would be about +12 dB and is held at 4; 0.0005 would be about -66 dB and
    // is held at -60.
    for (const auto& [level, decibels, text] :
         {Case{1.0F, 0, "0 dB"}, Case{0.5F, -6.0206, "-6 dB"}, Case{0.0F, -60, "-60 dB"},
          Case{4.0F, 4, "4 dB"}, Case{0.0005F, -60, "-60 dB"}}) {
        SCOPED_TRACE(level);
        // The bar is given a fill from 0 to 1, not a level, so the dB it reads out has to be
        // worked back from the fill.
        bar.setLevel(meterFill(level), 0);
        EXPECT_NEAR(node->valueInterface()->currentValue().toDouble(), decibels, 1e-4);
        EXPECT_EQ(node->text(QAccessible::Value), text);
    }
}

TEST(PlayerPanelDrawing, LevelBarFillsToItsLevelAndMarksThePeak) {
    QWidget host;
    paintBlack(host);
    host.resize(200, 10);
    auto* bar = new AudioLevelBar(&host);
    bar->setGeometry(0, 0, 200, 10);
    // On 200 points the level ends at 100 and the peak stands at 160. Column 95 is therefore just
    // inside the level, 130 lies on the bare track and 159 on the marker.
    bar->setLevel(0.5, 0.8);
    host.show();
    testsupport::drainPostedEvents();
    const QImage image = host.grab().toImage();
    // Green at the start of the level, red near its end, then only the dim track.
    EXPECT_GT(qGreen(image.pixel(5, 5)), 150);
    EXPECT_GT(qRed(image.pixel(95, 5)), 150);
    EXPECT_LT(qRed(image.pixel(130, 5)) + qGreen(image.pixel(130, 5)), 60);
    // The peak marker, nearly white, at 0.8 of the width.
    EXPECT_GT(qRed(image.pixel(159, 5)), 200);
    EXPECT_GT(qBlue(image.pixel(159, 5)), 200);
}

} // namespace
} // namespace brimvale
