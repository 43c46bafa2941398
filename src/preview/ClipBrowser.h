#pragma once

#include <QWidget>
#include <set>
#include <string>

class QLabel;
class QListView;
class QStackedWidget;
class QTimer;

namespace brimvale {

class CameraCardPreviewStore;
class ClipBrowserDelegate;
class ClipBrowserModel;

// The preview window's left column: the catalog as a grid of cards or a list of rows, or the empty state.
// A click selects a clip; a double click selects it and plays it from its start (photos are only
// selected). Return does what a click does. Assistive tools read the chosen clip as each view's selected
// item and choose another by selecting it, which also brings it into view. Thumbnails are asked for as
// cards and rows come on screen.
class ClipBrowser final : public QWidget {
    Q_OBJECT

public:
    explicit ClipBrowser(CameraCardPreviewStore& store, QWidget* parent = nullptr);

    QListView* gridView() const { return grid_; }
    QListView* listView() const { return list_; }
    // The view now shown, or null while the empty state shows.
    QListView* shownView() const;
    ClipBrowserModel* model() const { return model_; }

    // Focus on the view shown, or on the browser itself while it is empty; focus held there follows
    // the view that replaces it.
    void takeFocus();

    void clickClip(int row);
    void doubleClickClip(int row);

    QSize sizeHint() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showState();
    void followSelection();
    void chooseForAssistiveTools(QListView& view, int row);
    void scheduleThumbnails();
    void requestThumbnailsOnScreen();
    QListView* makeView(ClipBrowserDelegate* delegate, bool grid);
    void layoutGrid();

    CameraCardPreviewStore& store_;
    ClipBrowserModel* model_;
    ClipBrowserDelegate* gridDelegate_;
    QStackedWidget* pages_;
    QWidget* empty_;
    QLabel* emptyStatus_;
    QListView* grid_;
    QListView* list_;
    QTimer* thumbnailTimer_;
    // Rows on screen at the last look, so each is asked for once per coming on screen.
    std::set<std::string> onScreen_;
};

} // namespace brimvale
