/*
 * Shows the store's clips as a grid, a list or an empty page, and turns clicks and keys into calls
 * on the store. The choice runs one way: a click goes to selectClip, the store signals the new ID,
 * and followSelection then marks the row in both views. Thumbnails follow what is visible:
 * scrolling, resizing and model resets start a timer, whose single pass compares the clips now on
 * screen with onScreen_, releases those that left and requests those that came. Both views share
 * one model, so a row number means the same clip in either.
 */
#include "preview/ClipBrowser.h"

#include "preview/CameraCardPreviewStore.h"
#include "preview/ClipBrowserDelegate.h"
#include "preview/ClipBrowserModel.h"
#include "preview/ClipSelectionModel.h"
#include "preview/PreviewLook.h"
#include "preview/PreviewSymbol.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace brimvale {

namespace {

using previewlook::TextStyle;

// Return and Enter press the focused card or row, as a click does.
class ClipListView final : public QListView {
public:
    ClipListView(ClipBrowser& browser, QWidget* parent) : QListView(parent), browser_(browser) {}

protected:
    void focusInEvent(QFocusEvent* event) override {
        // Focus gained by Tab or from code shows the keyboard mark, while focus gained by a mouse
        // press does not.
        showKeyboardFocus(event->reason() != Qt::MouseFocusReason);
        QListView::focusInEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        showKeyboardFocus(false);
        QListView::mousePressEvent(event);
    }
    // Clicks and keys choose clips through the browser; the selection only shows the store's choice.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex&, const QEvent*) const override {
        return QItemSelectionModel::NoUpdate;
    }
    void keyPressEvent(QKeyEvent* event) override {
        showKeyboardFocus(true);
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid() &&
            event->modifiers() == Qt::NoModifier) {
            // Takes the same path as a mouse click. Returning here keeps the base class from
            // handling the key as well.
            browser_.clickClip(currentIndex().row());
            return;
        }
        QListView::keyPressEvent(event);
    }

private:
    void showKeyboardFocus(bool shows) {
        // The viewport is repainted only when the flag flips, not at each key press.
        if (property(keyboardFocusProperty).toBool() != shows) {
            setProperty(keyboardFocusProperty, shows);
            viewport()->update();
        }
    }

    ClipBrowser& browser_;
};

} // namespace

ClipBrowser::ClipBrowser(CameraCardPreviewStore& store, QWidget* parent)
    : QWidget(parent), store_(store), model_(new ClipBrowserModel(store, this)),
      gridDelegate_(new ClipBrowserDelegate(*model_, CameraPreviewLayoutMode::grid, this)),
      pages_(new QStackedWidget(this)), empty_(new QWidget), emptyStatus_(nullptr), grid_(nullptr),
      list_(nullptr), thumbnailTimer_(new QTimer(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);

    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setSpacing(10);
    emptyLayout->addStretch();
    auto* symbol = new QLabel;
    symbol->setTextFormat(Qt::PlainText);
    symbol->setPixmap(previewSymbolPixmap(PreviewSymbol::film, previewlook::secondaryText(), QSize(28, 28),
                                          devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(symbol);
    auto* title = previewlook::plainLabel(QStringLiteral("No media files found"),
                                          previewlook::font(TextStyle::headline), previewlook::primaryText());
    title->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(title);
    emptyStatus_ = previewlook::plainLabel(QString(), QApplication::font(), previewlook::secondaryText());
    emptyStatus_->setAlignment(Qt::AlignCenter);
    emptyStatus_->setWordWrap(true);
    emptyLayout->addWidget(emptyStatus_);
    emptyLayout->addStretch();
    pages_->addWidget(empty_);

    grid_ = makeView(gridDelegate_, true);
    list_ = makeView(new ClipBrowserDelegate(*model_, CameraPreviewLayoutMode::list, this), false);
    pages_->addWidget(grid_);
    pages_->addWidget(list_);

    thumbnailTimer_->setSingleShot(true);
    // An interval of 0 fires once control returns to the event loop, so a burst of scroll steps
    // ends in one pass over the clips.
    thumbnailTimer_->setInterval(0);
    connect(thumbnailTimer_, &QTimer::timeout, this, &ClipBrowser::requestThumbnailsOnScreen);

    connect(&store_, &CameraCardPreviewStore::clipsChanged, this, [this] {
        // Forgetting the former IDs makes the next pass treat each visible clip as newly arrived
        // and request its thumbnail, even where an ID is in both catalogs.
        onScreen_.clear();
        showState();
        followSelection();
    });
    connect(&store_, &CameraCardPreviewStore::selectedClipIDChanged, this, &ClipBrowser::followSelection);
    // The former view's clips stay listed as on screen, so that the next pass lets go of those now off it.
    connect(&store_, &CameraCardPreviewStore::layoutModeChanged, this, &ClipBrowser::showState);
    connect(&store_, &CameraCardPreviewStore::statusTextChanged, this,
            [this] { emptyStatus_->setText(QString::fromStdString(store_.statusText())); });
    // The connection above covers later changes only, so the present text, page and selection are
    // set by hand once.
    emptyStatus_->setText(QString::fromStdString(store_.statusText()));
    showState();
    followSelection();
}

// Builds either view with the shared model, a selection model of its own and the same click
// handling. The delegate is passed in because the view does not take ownership of it.
QListView* ClipBrowser::makeView(ClipBrowserDelegate* delegate, bool grid) {
    auto* view = new ClipListView(*this, nullptr);
    view->setModel(model_);
    view->setItemDelegate(delegate);
    // setModel has just given the view a default selection model. Replacing that does not delete
    // it, so it is kept here and deleted once the new one is in place.
    QItemSelectionModel* former = view->selectionModel();
    view->setSelectionModel(new ClipSelectionModel(
        model_, [this, view](int row) { chooseForAssistiveTools(*view, row); }, view));
    delete former;
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFrameShape(QFrame::NoFrame);
    view->setMouseTracking(false);
    view->viewport()->setAutoFillBackground(false);
    view->setAttribute(Qt::WA_TranslucentBackground);
    view->setStyleSheet(QStringLiteral("QListView { background: transparent; }") +
                        previewlook::scrollBarStyle());
    view->setAccessibleName(grid ? QStringLiteral("Clips grid") : QStringLiteral("Clips list"));
    if (grid) {
        view->setViewMode(QListView::IconMode);
        view->setFlow(QListView::LeftToRight);
        view->setWrapping(true);
        view->setResizeMode(QListView::Adjust);
        view->setMovement(QListView::Static);
        view->setUniformItemSizes(true);
    } else {
        view->setSpacing(2);
        view->setWordWrap(true);
        view->setResizeMode(QListView::Adjust);
    }
    connect(view, &QListView::clicked, this, [this](const QModelIndex& index) { clickClip(index.row()); });
    connect(view, &QListView::doubleClicked, this,
            [this](const QModelIndex& index) { doubleClickClip(index.row()); });
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &ClipBrowser::scheduleThumbnails);
    // Both views make this connection, so one reset calls scheduleThumbnails twice; the running
    // timer absorbs the second call.
    connect(model_, &QAbstractItemModel::modelReset, this, &ClipBrowser::scheduleThumbnails);
    // Resize and show events of the scrolled area arrive at the viewport, not at the view, so the
    // filter goes there.
    view->viewport()->installEventFilter(this);
    return view;
}

// Gives null while the empty page is up; callers have to allow for that.
QListView* ClipBrowser::shownView() const {
    QWidget* page = pages_->currentWidget();
    return page == grid_ ? grid_ : page == list_ ? list_ : nullptr;
}

// The width is what the browser takes beside the player panel while there is room, as it has no
// stretch there.
QSize ClipBrowser::sizeHint() const {
    return {520, 400};
}

void ClipBrowser::takeFocus() {
    // With no clips there is no view to focus, so the browser itself is asked to take the focus.
    QWidget* view = shownView();
    (view != nullptr ? view : static_cast<QWidget*>(this))->setFocus(Qt::OtherFocusReason);
}

void ClipBrowser::showState() {
    // Noted before the page changes, because hiding the page that holds the focus moves the focus
    // elsewhere. Without this, switching from grid to list would take the keyboard away from the
    // clips.
    const QWidget* focused = window()->focusWidget();
    const bool holdsFocus = focused != nullptr && (focused == this || isAncestorOf(focused));
    if (store_.clips().empty()) {
        pages_->setCurrentWidget(empty_);
    } else {
        pages_->setCurrentWidget(store_.layoutMode() == CameraPreviewLayoutMode::grid ? grid_ : list_);
        layoutGrid();
        scheduleThumbnails();
    }
    if (holdsFocus) {
        takeFocus();
    }
}

void ClipBrowser::layoutGrid() {
    // Adaptive columns: as many of at least 180 as fit, 10 apart, sharing the width.
    // The list view lays out as if its scroll bar took room even when it shows one already.
    const int scrollBar =
        grid_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid_->verticalScrollBar());
    // The floor of 1 covers a viewport narrower than the scroll bar, as before the first layout.
    const int available = std::max(1, grid_->viewport()->width() - scrollBar - 2);
    const int spacing = ClipBrowserDelegate::cardSpacing;
    const int columns =
        std::max(1, (available + spacing) / (ClipBrowserDelegate::cardMinimumWidth + spacing));
    // One spacing is taken off per column because each cell is a card plus its spacing. With 582
    // available, (582 + 10) / 190 gives 3 columns, the cards get (582 - 30) / 3 = 184, and three
    // cells of 194 fill the 582 exactly.
    const int width = std::max(40, (available - spacing * columns) / columns);
    gridDelegate_->setCardWidth(width);
    const QSize cell(width + spacing, gridDelegate_->cardHeight() + spacing);
    // Setting the grid size lays all the items out again, so an unchanged cell is skipped.
    if (grid_->gridSize() != cell) {
        grid_->setGridSize(cell);
    }
}

void ClipBrowser::scheduleThumbnails() {
    if (!thumbnailTimer_->isActive()) {
        thumbnailTimer_->start();
    }
}

// Compares two sets of IDs. If A, B and C were on screen and now B, C and D are, A is released, D
// is requested, and B and C are left alone.
void ClipBrowser::requestThumbnailsOnScreen() {
    QListView* view = shownView();
    if (view == nullptr || !view->isVisible()) {
        onScreen_.clear();
        return;
    }
    const QRect visible = view->viewport()->rect();
    std::set<std::string> now;
    std::vector<std::string> arrived;
    const auto& clips = store_.clips();
    for (int row = 0; row < static_cast<int>(clips.size()); ++row) {
        // visualRect is in viewport coordinates, so it can be compared with the viewport's
        // rectangle directly. A clip showing by a single pixel counts as on screen.
        if (view->visualRect(model_->index(row)).intersects(visible)) {
            const std::string& id = clips[static_cast<std::size_t>(row)].id;
            now.insert(id);
            if (!onScreen_.contains(id)) {
                arrived.push_back(id);
            }
        }
    }
    // Records hold thumbnails only while on screen: a card of thousands of photos would hold gigabytes.
    for (const std::string& id : onScreen_) {
        if (!now.contains(id)) {
            store_.releaseThumbnail(id);
        }
    }
    // Replaced before the requests go out, so that whatever a request sets off already finds the
    // new set.
    onScreen_ = std::move(now);
    for (const std::string& id : arrived) {
        // A delivery from the cache replaces the clip in place, so it is looked up again each time.
        if (const int row = model_->rowOf(id); row >= 0) {
            store_.ensureThumbnail(clips[static_cast<std::size_t>(row)]);
        }
    }
}

void ClipBrowser::followSelection() {
    const std::optional<std::string>& selected = store_.selectedClipID();
    // -1 stands for no selection and is what follow receives then. Both views are updated, so the
    // hidden one is right when the layout changes.
    const int row = selected ? model_->rowOf(*selected) : -1;
    for (QListView* view : {grid_, list_}) {
        // The cast holds because makeView gives both views a ClipSelectionModel.
        static_cast<ClipSelectionModel*>(view->selectionModel())->follow(row);
    }
}

void ClipBrowser::chooseForAssistiveTools(QListView& view, int row) {
    clickClip(row);
    // Choosing the clip already chosen changes nothing in the store; the selection was cleared on the way.
    followSelection();
    const QModelIndex index = model_->index(row);
    if (index.isValid()) {
        // NoUpdate moves only the current index; the selected row has already been set by
        // followSelection.
        view.selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        view.scrollTo(index);
    }
}

void ClipBrowser::clickClip(int row) {
    if (const CameraCardClip* clip = model_->clipAt(row)) {
        store_.selectClip(*clip);
    }
}

void ClipBrowser::doubleClickClip(int row) {
    const CameraCardClip* clip = model_->clipAt(row);
    if (clip == nullptr) {
        return;
    }
    // Copied because selectClip emits signals whose handlers may change the catalog, while the
    // clip's kind is still needed afterwards.
    const CameraCardClip chosen = *clip;
    store_.selectClip(chosen);
    if (chosen.mediaKind != SourcePreviewMediaKind::photo) {
        // selectClip has just reset the time to 0, so a double-click begins the clip at its start,
        // not where it was left.
        store_.togglePlayback();
    }
}

bool ClipBrowser::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
        // Only the grid's card width depends on the viewport width; for the list it is enough to
        // look again at which rows are visible.
        if (watched == grid_->viewport()) {
            layoutGrid();
        }
        scheduleThumbnails();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace brimvale
