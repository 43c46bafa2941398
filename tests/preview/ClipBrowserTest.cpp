#include "preview/ClipBrowser.h"

#include "PreviewTestSupport.h"
#include "preview/CameraCardPreviewStore.h"
#include "preview/ClipBrowserDelegate.h"
#include "preview/ClipBrowserModel.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace brimvale {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
using testsupport::processEventsUntil;

class ClipBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::hasProbeTools()) {
            GTEST_SKIP() << "ffmpeg, ffprobe, exiv2 or heif-enc missing";
        }
        PreviewStoreOptions options = PreviewStoreOptions::standard();
        options.tools = test::installedTools();
        options.temporaryDirectory = temporary.path();
        store = std::make_unique<CameraCardPreviewStore>(options);
        browser = std::make_unique<ClipBrowser>(*store);
    }

    // A card of `count` photos, loaded and shown in the browser.
    void loadPhotos(int count, CameraPreviewLayoutMode mode) {
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
            test::copyInto(test::catalogFixture("exif.jpg"), card / "DCIM" / name);
        }
        store->setLayoutMode(mode);
        browser->resize(420, 320);
        browser->show();
        store->load(card.path());
        ASSERT_TRUE(test::loadEnds(*store));
    }

    // The rows the shown view draws now.
    std::vector<int> rowsOnScreen() const {
        QListView* view = browser->shownView();
        std::vector<int> rows;
        for (int row = 0; row < static_cast<int>(store->clips().size()); ++row) {
            if (view->visualRect(view->model()->index(row, 0)).intersects(view->viewport()->rect())) {
                rows.push_back(row);
            }
        }
        return rows;
    }
    bool rowsOnScreenHaveThumbnails() const {
        const auto rows = rowsOnScreen();
        return !rows.empty() && std::all_of(rows.begin(), rows.end(), [&](int row) {
            return !store->clips()[static_cast<std::size_t>(row)].thumbnail.isNull();
        });
    }

    // Only the clips of `screen` and the selected clip hold a picture in their record.
    void expectPicturesOnlyOnScreenOrSelected(const std::vector<int>& screen) const {
        const auto& clips = store->clips();
        for (std::size_t row = 0; row < clips.size(); ++row) {
            const bool onScreen =
                std::find(screen.begin(), screen.end(), static_cast<int>(row)) != screen.end();
            const bool selected = store->selectedClipID() == clips[row].id;
            SCOPED_TRACE(clips[row].fileName);
            EXPECT_EQ(!clips[row].thumbnail.isNull(), onScreen || selected);
        }
    }

    TempDir card;
    TempDir temporary;
    std::unique_ptr<CameraCardPreviewStore> store;
    std::unique_ptr<ClipBrowser> browser;
};

// Clip records hold pictures only while on screen (and for the selected clip): a card of thousands of
// photos would otherwise keep gigabytes. A clip coming back is served from the cache.
TEST_F(ClipBrowserTest, ClipsHoldThumbnailsOnlyWhileOnScreen) {
    loadPhotos(40, CameraPreviewLayoutMode::grid);
    QListView* view = browser->shownView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return rowsOnScreenHaveThumbnails(); }));
    const auto firstScreen = rowsOnScreen();
    ASSERT_LT(firstScreen.size(), 20u);

    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    ASSERT_TRUE(
        processEventsUntil([&] { return rowsOnScreenHaveThumbnails() && rowsOnScreen() != firstScreen; }));
    const auto lastScreen = rowsOnScreen();
    expectPicturesOnlyOnScreenOrSelected(lastScreen);
    const auto& clips = store->clips();

    view->verticalScrollBar()->setValue(0);
    testsupport::drainPostedEvents();
    ASSERT_TRUE(processEventsUntil([&] { return rowsOnScreen() == firstScreen; }));
    ASSERT_TRUE(processEventsUntil([&] { return rowsOnScreenHaveThumbnails(); }));
    for (const int row : firstScreen) {
        EXPECT_FALSE(store->isThumbnailInFlight(clips[static_cast<std::size_t>(row)].id));
    }
}

// Switching the layout lets the former view's clips go too, not only scrolling.
TEST_F(ClipBrowserTest, ClipsOffScreenAfterALayoutSwitchLetGoOfTheirThumbnails) {
    loadPhotos(40, CameraPreviewLayoutMode::grid);
    QListView* grid = browser->shownView();
    ASSERT_NE(grid, nullptr);
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    ASSERT_TRUE(processEventsUntil(
        [&] { return rowsOnScreenHaveThumbnails() && !store->clips().back().thumbnail.isNull(); }));

    store->setLayoutMode(CameraPreviewLayoutMode::list);
    ASSERT_EQ(browser->shownView(), browser->listView());
    ASSERT_TRUE(processEventsUntil([&] { return rowsOnScreenHaveThumbnails(); }));
    testsupport::drainPostedEvents();
    expectPicturesOnlyOnScreenOrSelected(rowsOnScreen());
}

// A clicked row is not outlined (list rows show no selection); focus from the keyboard is.
TEST_F(ClipBrowserTest, OnlyKeyboardFocusOutlinesTheCurrentRow) {
    loadPhotos(3, CameraPreviewLayoutMode::list);
    QListView* list = browser->listView();
    ASSERT_EQ(browser->shownView(), list);
    browser->activateWindow();
    ASSERT_TRUE(processEventsUntil([&] { return browser->isActiveWindow(); }, 30s));
    ASSERT_TRUE(processEventsUntil([&] { return rowsOnScreenHaveThumbnails(); }));
    const QRect row = list->visualRect(list->model()->index(1, 0));
    const auto rowLook = [&] {
        return list->viewport()->grab(row).toImage();
    };
    const QImage unfocused = rowLook();

    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    testsupport::drainPostedEvents();
    ASSERT_TRUE(list->hasFocus());
    ASSERT_EQ(list->currentIndex().row(), 1);
    EXPECT_EQ(rowLook(), unfocused);

    list->clearFocus();
    list->setFocus(Qt::TabFocusReason);
    testsupport::drainPostedEvents();
    EXPECT_NE(rowLook(), unfocused);
}

// Assistive tools choose a clip below the fold by selecting its item, through the view's table and by the
// item's own action, in the grid and in the list: it becomes the chosen clip, reads as the one selected
// item, and is brought into view, its extents inside the view's.
TEST_F(ClipBrowserTest, AssistiveToolsChooseAClipBelowTheFoldAndBringItIntoView) {
    loadPhotos(13, CameraPreviewLayoutMode::grid);
    const int last = 12;
    const std::string lastID = store->clips()[last].id;
    enum class How { tableRow, itemAction };
    for (const CameraPreviewLayoutMode mode : allCameraPreviewLayoutModes) {
        for (const How how : {How::tableRow, How::itemAction}) {
            SCOPED_TRACE(testing::Message() << rawValue(mode) << (how == How::tableRow ? " row" : " action"));
            store->setLayoutMode(mode);
            QListView* view = browser->shownView();
            ASSERT_NE(view, nullptr);
            browser->clickClip(0);
            view->scrollToTop();
            testsupport::drainPostedEvents();
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(view);
            ASSERT_TRUE(node != nullptr && node->tableInterface() != nullptr);
            QAccessibleTableInterface& table = *node->tableInterface();
            ASSERT_EQ(table.selectedCellCount(), 1);
            const QRect viewArea(view->viewport()->mapToGlobal(QPoint(0, 0)), view->viewport()->size());
            QAccessibleInterface* item = table.cellAt(last, 0);
            ASSERT_TRUE(item != nullptr && item->actionInterface() != nullptr);
            ASSERT_FALSE(viewArea.intersects(item->rect())) << "the clip is not below the fold";
            ASSERT_FALSE(item->state().selected);

            // Asked a second time, the chosen clip stays chosen.
            for (int ask = 0; ask < 2; ++ask) {
                if (how == How::tableRow) {
                    table.selectRow(last);
                } else {
                    ASSERT_TRUE(item->actionInterface()->actionNames().contains(
                        QAccessibleActionInterface::toggleAction()));
                    item->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
                }
                testsupport::drainPostedEvents();
                EXPECT_EQ(store->selectedClipID(), lastID);
                EXPECT_TRUE(item->state().selected);
                EXPECT_EQ(table.selectedCellCount(), 1);
                EXPECT_TRUE(viewArea.contains(item->rect()));
            }
        }
    }
}

// A list row's info line breaks between words only, whatever the width: "MPEG2VIDEO" stays whole.
TEST(ClipBrowserDelegateTest, RowInfoLinesBreakOnlyBetweenWords) {
    const QString info =
        QStringLiteral("12.3 MB | TC 01:00:00:00-01:00:10:00 | 0:00:10 | 25.00fps | MPEG2VIDEO");
    const QStringList words = info.split(u' ', Qt::SkipEmptyParts);
    for (const int width : {30, 60, 90, 120, 160, 240, 400}) {
        SCOPED_TRACE(width);
        const QStringList lines = ClipBrowserDelegate::rowInfoLines(info, width);
        EXPECT_EQ(lines.join(QString()), info);
        for (const QString& line : lines) {
            for (const QString& word : line.split(u' ', Qt::SkipEmptyParts)) {
                EXPECT_TRUE(words.contains(word)) << word.toStdString();
            }
        }
    }
    EXPECT_EQ(ClipBrowserDelegate::rowInfoLines(info, 2000).size(), 1);
}

} // namespace
} // namespace brimvale
