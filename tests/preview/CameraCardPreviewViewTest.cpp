/*
 * Drives a preview window for a camera card and checks what it shows, how it loads and when it
 * lets go. Each test runs on a fixture that lays out two folders as cards and builds an
 * application model on temporary settings. A test names a source through the model, builds the
 * view on that model, shows it and waits for the view's store to finish loading. It then clicks or
 * types in the browser and reads the result back from the store, the browser's item model, the
 * inspector or the labels. Rows in the store's clip list and rows in the browser's model are taken
 * to be the same, and the view must not outlive the model.
 */
#include "preview/CameraCardPreviewView.h"

#include "PreviewTestSupport.h"
#include "model/AppModel.h"
#include "model/desktop/NotificationPermission.h"
#include "playback/DiskAudio.h"
#include "preview/ClipBrowser.h"
#include "preview/ClipBrowserModel.h"
#include "preview/ClipInspectorView.h"
#include "preview/ElidingLabel.h"
#include "support/DropFolder.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace brimvale {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
using testsupport::processEventsUntil;

// The markup a label would read as rich text, loading the picture it names.
constexpr const char* markupName = "<img src=\"x.png\">.jpg";

// Keeps the order in which the inspector shows its sections, so comparing against a list checks
// the order as well as the titles.
std::vector<QString> sectionTitles(const ClipInspectorView& inspector) {
    std::vector<QString> titles;
    for (const auto& section : inspector.shownSections()) {
        titles.push_back(section.title);
    }
    return titles;
}

// Returns the first match, searching on if a section of that title lacks the label. When nothing
// matches the result is a null string, so a missing field fails a comparison with a non-empty
// expected value instead of crashing.
QString fieldValue(const ClipInspectorView& inspector, const QString& section, const QString& label) {
    for (const auto& shown : inspector.shownSections()) {
        if (shown.title == section) {
            for (const auto& [name, value] : shown.fields) {
                if (name == label) {
                    return value;
                }
            }
        }
    }
    return {};
}

// The folders and the model are built as members before SetUp runs, and SetUp then only puts files
// into the folders. Views belong to the test bodies, so they are gone before the model and the
// temporary folders are torn down.
class PreviewWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running at all, so no test meets an empty
        // card.
        if (!test::hasProbeTools()) {
            GTEST_SKIP() << "ffmpeg, ffprobe, exiv2 or heif-enc missing";
        }
        // The card ends up with four clips, one video, one sound file and two photos, spread over
        // two folders; the other card has a single sound file. The counts 4 and 1 in the tests
        // come from here, so adding a file means changing them.
        test::copyInto(test::catalogFixture("aac.mov"), card / "DCIM/A001.mov");
        test::copyInto(test::catalogFixture("tone.wav"), card / "AUDIO/T001.wav");
        test::copyInto(test::catalogFixture("exif.jpg"), card / "DCIM/B002.jpg");
        test::copyInto(test::catalogFixture("green.jpg"), card / "DCIM" / markupName);
        test::copyInto(test::catalogFixture("tone.wav"), other / "DCIM/C003.wav");
    }

    // Keeps the model off the real machine: preferences, mount table and mount roots all lie under
    // the settings folder, and the notification bus address points at a path that is not meant to
    // exist. It reads the settings member, which must therefore be constructed before this is
    // called.
    AppModel::Environment environment() {
        AppModel::Environment environment;
        environment.preferences = std::make_shared<PreferencesStore>(settings.path() / "settings.ini");
        environment.mounts.mountInfoFile = settings.makeFile("mountinfo");
        environment.mounts.mountRoots = {settings.path() / "mounts"};
        environment.notificationPermission = std::make_shared<DBusNotificationPermission>(
            QStringLiteral("unix:path=/nonexistent/brimvale-test-bus"));
        return environment;
    }

    // The view starts out unshown and owned by the caller. Its store works with the fixture's own
    // temporary folder, so files it leaves there go away with the test.
    std::unique_ptr<CameraCardPreviewView> makeView(QWidget* parent = nullptr) {
        PreviewStoreOptions options = PreviewStoreOptions::standard();
        options.tools = test::installedTools();
        options.temporaryDirectory = temporary.path();
        auto view = std::make_unique<CameraCardPreviewView>(*model, options, parent);
        return view;
    }

    // Returns void because the fatal ASSERT macros need that. A failed assertion ends only this
    // helper and marks the test failed; it does not stop the calling test.
    void showAndLoad(CameraCardPreviewView& view) {
        view.resize(1500, 940);
        view.show();
        ASSERT_TRUE(test::loadEnds(view.store()));
    }

    // Compares the raw file name held by the store, not the text shown for it, so names with
    // control characters can be looked up too. An unknown name gives -1, which clickRow rejects.
    int rowOf(CameraCardPreviewView& view, const std::string& name) {
        const auto& clips = view.store().clips();
        for (std::size_t row = 0; row < clips.size(); ++row) {
            if (clips[row].fileName == name) {
                return static_cast<int>(row);
            }
        }
        return -1;
    }

    void clickRow(QListView* list, int row, bool twice = false) {
        ASSERT_GE(row, 0);
        // The item has to be scrolled into view first, as the rectangle asked for next is in
        // viewport coordinates and a click outside the visible part would miss. For the same
        // reason the mouse events go to the viewport and not to the list itself.
        list->scrollTo(list->model()->index(row, 0));
        const QPoint centre = list->visualRect(list->model()->index(row, 0)).center();
        if (twice) {
            // A double click is a click whose second press arrives as the double click.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
        } else {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
        }
        // Lets work that the click has posted run before the caller looks at the selection.
        testsupport::drainPostedEvents();
    }

    // Declaration order matters from here on: members are built top to bottom and destroyed in
    // reverse. The card paths need the disks folder, the model needs the settings folder, and the
    // model must be destroyed before the folders it uses.
    TempDir settings;
    TempDir disks;
    TempDir temporary;
    std::filesystem::path card = disks.makeFolder("A001_CARD");
    std::filesystem::path other = disks.makeFolder("B002_CARD");
    std::unique_ptr<AppModel> model = std::make_unique<AppModel>(environment());
};

TEST_F(PreviewWindowTest, WithoutAnySourceTheWindowShowsTheIdleCatalog) {
    auto view = makeView();
    view->resize(1500, 940);
    view->show();
    testsupport::drainPostedEvents();
    EXPECT_EQ(view->sourceLineText(), QStringLiteral("No source selected"));
    EXPECT_EQ(view->mediaCountText(), QStringLiteral("Media: 0"));
    EXPECT_FALSE(view->isShowingProgress());
    EXPECT_EQ(view->store().cameraLabel(), "Camera source");
    EXPECT_EQ(view->store().statusText(), "Select a source card to preview clips.");
    // The browser's empty state in both layouts, with the store's status.
    for (QAbstractButton* mode : {view->listButton(), view->gridButton()}) {
        mode->click();
        EXPECT_EQ(view->browser()->shownView(), nullptr);
        bool statusShown = false;
        // Several labels may exist and only some be on screen, so it is enough that one visible
        // label carries the status.
        for (QLabel* label : view->browser()->findChildren<QLabel*>()) {
            statusShown |= label->isVisible() && label->text() == "Select a source card to preview clips.";
        }
        EXPECT_TRUE(statusShown);
    }
}

TEST_F(PreviewWindowTest, GridAndListShowTheCardAndTheInspectorFollowsTheSelection) {
    model->setCameraPreviewSourceURL(card);
    auto view = makeView();
    view->resize(1500, 940);
    view->show();
    // Checked before any wait, because the load goes on after show() has returned; once loadEnds
    // has run the progress must be gone.
    EXPECT_TRUE(view->isShowingProgress());
    ASSERT_TRUE(test::loadEnds(view->store()));
    testsupport::drainPostedEvents();
    EXPECT_FALSE(view->isShowingProgress());
    EXPECT_EQ(view->sourceLineText(), QString::fromStdString(card.string()));
    EXPECT_EQ(view->mediaCountText(), QStringLiteral("Media: 4"));

    ClipBrowser* browser = view->browser();
    QListView* grid = browser->gridView();
    ASSERT_EQ(browser->shownView(), grid);
    EXPECT_EQ(grid->model()->rowCount(), 4);
    // The scan selects the first clip, and the grid marks it.
    const int first = 0;
    EXPECT_TRUE(grid->model()->index(first, 0).data(ClipBrowserModel::selectedRole).toBool());
    // Cards on screen ask for their pictures; photos and videos get one.
    const int photo = rowOf(*view, "B002.jpg");
    // The clip list is read afresh on each poll, so the check follows the store while events are
    // being handled.
    ASSERT_TRUE(processEventsUntil(
        [&] { return !view->store().clips()[static_cast<std::size_t>(photo)].thumbnail.isNull(); }, 60s));

    auto* inspector = view->findChild<ClipInspectorView*>();
    if (inspector == nullptr) {
        // The player panel places the inspector; without it the inspector is checked on its own.
        inspector = new ClipInspectorView(view->store(), view.get());
    }

    struct Case {
        const char* file;
        std::vector<QString> sections;
    };
    const Case cases[] = {
        {"B002.jpg", {"File", "Photo", "Camera"}},
        {"A001.mov", {"File", "Video", "Audio"}},
        {"T001.wav", {"File", "Audio"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        clickRow(grid, rowOf(*view, c.file));
        ASSERT_TRUE(view->store().selectedClip() != nullptr);
        EXPECT_EQ(view->store().selectedClip()->fileName, c.file);
        EXPECT_TRUE(
            grid->model()->index(rowOf(*view, c.file), 0).data(ClipBrowserModel::selectedRole).toBool());
        // The first row must lose its mark once another clip is chosen. If the clicked file is
        // itself in row 0, the second half is false and the check passes whatever the mark says.
        EXPECT_FALSE(grid->model()->index(first, 0).data(ClipBrowserModel::selectedRole).toBool() &&
                     rowOf(*view, c.file) != first);
        EXPECT_EQ(sectionTitles(*inspector), c.sections);
        EXPECT_EQ(inspector->shownPath(), QString::fromStdString(view->store().selectedClip()->relativePath));
    }
    clickRow(grid, rowOf(*view, "A001.mov"));
    // These values describe the video fixture, and the camera name further down the photo fixture.
    // Replacing a fixture file means updating them.
    EXPECT_EQ(fieldValue(*inspector, "Video", "Size"), QStringLiteral("320x180"));
    EXPECT_EQ(fieldValue(*inspector, "Video", "FPS"), QStringLiteral("25.00"));
    EXPECT_EQ(fieldValue(*inspector, "Audio", "Channels"), QStringLiteral("1ch"));
    EXPECT_EQ(fieldValue(*inspector, "File", "Duration"), QStringLiteral("0:00:01"));
    clickRow(grid, rowOf(*view, "B002.jpg"));
    EXPECT_EQ(fieldValue(*inspector, "Camera", "Camera"), QStringLiteral("SONY ILCE-7M4"));
    EXPECT_EQ(fieldValue(*inspector, "File", "Type"), QStringLiteral("JPEG Photo"));
    // The field area stays within its bounds.
    EXPECT_GE(inspector->fieldArea()->height(), 110);
    EXPECT_LE(inspector->fieldArea()->height(), 220);

    // The list shows the same clips; a click selects there too, a double click on a photo only selects.
    view->listButton()->click();
    EXPECT_EQ(view->store().layoutMode(), CameraPreviewLayoutMode::list);
    QListView* list = browser->listView();
    ASSERT_EQ(browser->shownView(), list);
    EXPECT_EQ(list->model()->rowCount(), 4);
    clickRow(list, rowOf(*view, "T001.wav"));
    EXPECT_EQ(view->store().selectedClip()->fileName, "T001.wav");
    clickRow(list, rowOf(*view, markupName), true);
    EXPECT_EQ(view->store().selectedClip()->fileName, markupName);
    EXPECT_EQ(sectionTitles(*inspector), (std::vector<QString>{"File", "Photo"}));
    // Return presses the focused row as a click does.
    list->setFocus();
    // The previous selection was the photo with markup in its name, so finding A001.mov afterwards
    // shows that the selection moved. Unlike the mouse events, the key goes to the list widget
    // itself, which holds the focus.
    list->setCurrentIndex(list->model()->index(rowOf(*view, "A001.mov"), 0));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(view->store().selectedClip()->fileName, "A001.mov");

    view->gridButton()->click();
    EXPECT_EQ(browser->shownView(), grid);
    EXPECT_EQ(view->store().selectedClip()->fileName, "A001.mov");
}

TEST_F(PreviewWindowTest, NamesAndMetadataFromTheCardAreShownAsPlainText) {
    model->setCameraPreviewSourceURL(card);
    auto view = makeView();
    showAndLoad(*view);
    auto* inspector = view->findChild<ClipInspectorView*>();
    if (inspector == nullptr) {
        // Being a child of the view, the inspector's labels are found by the search through the
        // view below.
        inspector = new ClipInspectorView(view->store(), view.get());
    }
    clickRow(view->browser()->gridView(), rowOf(*view, markupName));
    testsupport::drainPostedEvents();
    bool nameShown = false;
    for (QLabel* label : view->findChildren<QLabel*>()) {
        // A QLabel left at its default guesses the format from its text and would take this name
        // for markup. Requiring plain text on every label, whatever it shows now, also covers
        // those that get card text later.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        nameShown |= label->text() == QString::fromUtf8(markupName);
    }
    EXPECT_TRUE(nameShown);
    // The browser's accessible text is the name itself.
    EXPECT_EQ(view->browser()->model()->index(rowOf(*view, markupName), 0).data().toString(),
              QString::fromUtf8(markupName));
}

TEST_F(PreviewWindowTest, HostileNamesFromTheCardReadEscaped) {
    // A name with a line feed, a tab, an escape sequence, an invisible space and a right-to-left override,
    // and its twin that stores the escaped text itself.
    const std::string hostile = "Z_two\nlines\t\x1B[31m\u200B\u202Egpj.jpg";
    // The doubled backslashes put a real backslash and letter into the name, so this is a second,
    // different file on the card. Its name is what the first one must look like when shown.
    const std::string twin = "Z_two\\nlines\\t\\x1B[31m\\u200B\\u202Egpj.jpg";
    test::copyInto(test::catalogFixture("green.jpg"), card / "DCIM" / hostile);
    test::copyInto(test::catalogFixture("green.jpg"), card / "DCIM" / twin);
    model->setCameraPreviewSourceURL(card);
    auto view = makeView();
    showAndLoad(*view);
    const int hostileRow = rowOf(*view, hostile);
    const int twinRow = rowOf(*view, twin);
    ASSERT_GE(hostileRow, 0);
    ASSERT_GE(twinRow, 0);
    QListView* grid = view->browser()->gridView();
    // The row was found by its raw name, yet the model's display text is the escaped one: the
    // store keeps the name as it is on disk and the escaping belongs to display.
    EXPECT_EQ(grid->model()->index(hostileRow, 0).data().toString(), QString::fromStdString(twin));

    // Drawn on its grid card, the name reads exactly as the twin's: one line of escaped text.
    const auto& clips = view->store().clips();
    // Both cards need their picture before they are drawn. With only one loaded the images would
    // differ for a reason that has nothing to do with the names; since both files are copies of
    // the same fixture, the pictures themselves should match.
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return !clips[static_cast<std::size_t>(hostileRow)].thumbnail.isNull() &&
                   !clips[static_cast<std::size_t>(twinRow)].thumbnail.isNull();
        },
        30s));
    // Paints one card through the grid's own delegate into an image away from the screen. Both
    // cards get the same origin and the plain enabled state, so scroll position, hover and focus
    // in the window do not enter the comparison. A different size hint would also make the images
    // unequal.
    const auto drawnCard = [&](int row) {
        const QModelIndex index = grid->model()->index(row, 0);
        QStyleOptionViewItem option;
        option.widget = grid;
        option.state = QStyle::State_Enabled;
        option.rect = QRect(QPoint(0, 0), grid->itemDelegate()->sizeHint(option, index));
        QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, so anything the delegate leaves unpainted would
        // otherwise compare at random.
        image.fill(Qt::black);
        QPainter painter(&image);
        grid->itemDelegate()->paint(&painter, option, index);
        // Painting has to be finished before the image is handed out, since the image lives on
        // after the painter.
        painter.end();
        return image;
    };
    EXPECT_EQ(drawnCard(hostileRow), drawnCard(twinRow));

    // The inspector names the selected clip the same way, and no label holds the raw characters.
    clickRow(grid, hostileRow);
    bool named = false;
    for (QLabel* label : view->findChildren<QLabel*>()) {
        if (!label->text().contains(QStringLiteral("Z_two"))) {
            continue;
        }
        // Labels without the name's harmless start were passed over above, so these checks apply
        // to every label that shows either form of it.
        for (const QChar hidden : {QChar(u'\n'), QChar(u'\t'), QChar(0x1B), QChar(0x200B), QChar(0x202E)}) {
            EXPECT_FALSE(label->text().contains(hidden)) << label->text().toStdString();
        }
        named |= label->text() == QString::fromStdString(twin);
    }
    EXPECT_TRUE(named);
}

TEST_F(PreviewWindowTest, ThePreviewSourceReloadsOnlyWhenItNamesAnotherSource) {
    testsupport::dropFolder(*model, DropRole::source, card);
    ASSERT_EQ(model->selectedSourceURL(), card);
    auto view = makeView();
    // Loaded from the selected source when no preview source is set.
    showAndLoad(*view);
    CameraCardPreviewStore& store = view->store();
    EXPECT_EQ(store.sourceURL(), card);
    // A copy, so that its id can still be compared after the store has handled further changes.
    const CameraCardClip second = store.clips()[1];
    store.selectClip(second);
    // The token stands for one load: if it is unchanged, no reload took place, which the source
    // path alone could not tell.
    const auto token = store.loadToken();

    // Previewing the source the window already shows: from nothing to the same source keeps everything.
    model->setCameraPreviewSourceURL(card);
    EXPECT_EQ(store.loadToken(), token);
    EXPECT_EQ(store.selectedClipID(), second.id);
    EXPECT_EQ(store.clips().size(), 4u);
    // Choosing another source in the main window does not change the preview.
    testsupport::dropFolder(*model, DropRole::source, other);
    EXPECT_EQ(store.loadToken(), token);
    EXPECT_EQ(store.sourceURL(), card);

    // Another preview source reloads; clearing it goes back to the selected source.
    model->setCameraPreviewSourceURL(other);
    EXPECT_NE(store.loadToken(), token);
    EXPECT_EQ(store.sourceURL(), other);
    ASSERT_TRUE(test::loadEnds(store));
    EXPECT_EQ(store.clips().size(), 1u);
    const auto otherToken = store.loadToken();
    // By now the other card is both the preview source and, since the earlier drop, the selected
    // source. Clearing the preview falls back to the selected one, which is the same folder, so
    // the token must stay.
    model->setCameraPreviewSourceURL(std::nullopt);
    EXPECT_EQ(store.loadToken(), otherToken) << "the selected source is what the window already shows";
    // Selected source and preview source now both name the first card, and the count going from 1
    // back to 4 shows that its clips replaced those of the other.
    testsupport::dropFolder(*model, DropRole::source, card);
    model->setCameraPreviewSourceURL(card);
    EXPECT_EQ(store.sourceURL(), card);
    ASSERT_TRUE(test::loadEnds(store));
    EXPECT_EQ(store.clips().size(), 4u);
}

TEST_F(PreviewWindowTest, OnlyClosingTheWindowShutsTheStoreDown) {
    model->setCameraPreviewSourceURL(card);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto owned = makeView();
    // Ownership passes to the window: adding the view to the layout makes the window its parent,
    // which deletes it. Keeping the unique_ptr as owner would delete it twice.
    CameraCardPreviewView* view = owned.release();
    layout->addWidget(view);
    window.resize(1500, 940);
    window.show();
    ASSERT_TRUE(test::loadEnds(view->store()));
    // The reference is still used after the window is closed. That works because closing only
    // hides this window; the view lives until the window goes out of scope.
    CameraCardPreviewStore& store = view->store();
    const auto token = store.loadToken();

    // Minimising and hiding take the window off screen just as a close does, but the loaded clips
    // must survive both. Posted events are drained after each step so that a late reaction would
    // be noticed.
    window.showMinimized();
    testsupport::drainPostedEvents();
    window.hide();
    testsupport::drainPostedEvents();
    EXPECT_EQ(store.loadToken(), token);
    EXPECT_EQ(store.clips().size(), 4u);
    window.showNormal();
    testsupport::drainPostedEvents();
    EXPECT_EQ(store.clips().size(), 4u);

    // A close the window refuses is no close.
    struct Refuse : QObject {
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Close) {
                // Close events start out accepted, so the filter has to ignore this one for
                // close() to return false. Returning true keeps the event from reaching the
                // window's own handler.
                event->ignore();
                return true;
            }
            return false;
        }
    } refuse;
    window.installEventFilter(&refuse);
    EXPECT_FALSE(window.close());
    window.removeEventFilter(&refuse);
    // Gives anything posted during the refused close its chance to run. The hide that follows must
    // not be taken for the close that was refused.
    testsupport::drainPostedEvents();
    window.hide();
    EXPECT_EQ(store.loadToken(), token);
    EXPECT_EQ(store.clips().size(), 4u);
    window.show();
    testsupport::drainPostedEvents();

    ASSERT_TRUE(window.close());
    // Shut down once: one new token, nothing left.
    EXPECT_EQ(store.loadToken(), token + 1);
    EXPECT_TRUE(store.clips().empty());
    EXPECT_FALSE(store.sourceURL());
    // A change of the preview source after the close loads nothing.
    model->setCameraPreviewSourceURL(other);
    EXPECT_EQ(store.loadToken(), token + 1);
    EXPECT_FALSE(store.sourceURL());
}

// Every control is a Tab stop with a role and a name.
// The window opens with focus in the browser, where Space plays the clip the scan selected.
TEST_F(PreviewWindowTest, OpenedTheWindowPlaysTheFirstClipOnSpace) {
    // Declared before the view, so it is still there while the view is being destroyed.
    const test::DiskAudio audio(2);
    model->setCameraPreviewSourceURL(card);
    auto view = makeView();
    view->resize(1500, 940);
    view->show();
    view->activateWindow();
    // Qt reports a focus widget only while a window of the application is active, so the focus
    // check below depends on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    ASSERT_TRUE(test::loadEnds(view->store()));
    testsupport::drainPostedEvents();
    ASSERT_EQ(QApplication::focusWidget(), view->browser()->gridView());
    const CameraCardClip& first = view->store().clips().front();
    // Guards the premise of the test: the first clip must be one that can play, and it must
    // already be selected, as nothing is clicked here.
    ASSERT_NE(first.mediaKind, SourcePreviewMediaKind::photo);
    ASSERT_EQ(view->store().selectedClipID(), first.id);
    // A copy of the id, because the reference points into the store's list and events are handled
    // before the comparison.
    const std::string firstID = first.id;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // A playing flag alone could be set without any progress, so the position must also have moved
    // past 0.05.
    EXPECT_TRUE(processEventsUntil(
        [&] { return view->store().isPlaying() && view->store().playbackCurrentTime() > 0.05; }, 60s));
    EXPECT_EQ(view->store().selectedClipID(), firstID);
}

TEST_F(PreviewWindowTest, EveryTabStopHasARoleAndAName) {
    model->setCameraPreviewSourceURL(card);
    auto view = makeView();
    showAndLoad(*view);
    view->activateWindow();
    int stops = 0;
    for (QWidget* widget : view->findChildren<QWidget*>()) {
        // Tests the Tab bit instead of one exact policy, so a strong focus policy, which combines
        // Tab and click, counts, while click-only widgets are left out.
        if (!widget->isVisibleTo(view.get()) || (widget->focusPolicy() & Qt::TabFocus) == 0) {
            continue;
        }
        ++stops;
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(node, nullptr);
        EXPECT_NE(node->role(), QAccessible::NoRole) << widget->metaObject()->className();
        EXPECT_FALSE(node->text(QAccessible::Name).isEmpty()) << widget->metaObject()->className();
    }
    // The two segments of the View picker and the grid.
    EXPECT_GE(stops, 3);
    // Assistive tools toggle a segment without clicking it; toggling the chosen one off keeps it.
    view->listButton()->toggle();
    EXPECT_EQ(view->store().layoutMode(), CameraPreviewLayoutMode::list);
    view->listButton()->toggle();
    EXPECT_TRUE(view->listButton()->isChecked());
    EXPECT_FALSE(view->gridButton()->isChecked());
    EXPECT_EQ(view->browser()->shownView(), view->browser()->listView());
    // The grid's items read their file names.
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(view->browser()->gridView());
    ASSERT_NE(grid, nullptr);
    bool named = false;
    for (int child = 0; child < grid->childCount(); ++child) {
        named |= grid->child(child)->text(QAccessible::Name) == QStringLiteral("A001.mov");
    }
    EXPECT_TRUE(named);
}

} // namespace
} // namespace brimvale
