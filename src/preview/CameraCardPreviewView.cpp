/*
 * Builds the preview window's header, browser and player panel around one store, and ties that
 * store's life to the window's. The first show event loads a source; after that, a change of the
 * model's preview source reaches the store through followPreviewSource until the window closes. In
 * the other direction, six store signals lead to refreshHeader, which rereads the whole header
 * instead of tracking what changed. The browser and the panel hold references to the store, so the
 * destructor has to remove them before the store goes.
 */
#include "preview/CameraCardPreviewView.h"

#include "model/AppModel.h"
#include "preview/ClipBrowser.h"
#include "preview/ElidingLabel.h"
#include "preview/FocusedButtonPress.h"
#include "preview/PlayerPanelView.h"
#include "preview/PreviewLook.h"
#include "preview/WindowCloseObserver.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimvale {

namespace {

using previewlook::TextStyle;

// The line is created without a parent; the layout it is added to gives it one, and with that an
// owner.
QFrame* divider(QFrame::Shape shape) {
    auto* line = new QFrame;
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 38);"));
    return line;
}

// Segments of the View picker: the raw value with its first letter capitalised.
QString segmentTitle(CameraPreviewLayoutMode mode) {
    // The length is passed along because a string_view need not end in a null character. Both raw
    // values have at least one letter, so title[0] exists: "grid" becomes "Grid".
    QString title = QString::fromLatin1(rawValue(mode).data(), static_cast<qsizetype>(rawValue(mode).size()));
    title[0] = title[0].toUpper();
    return title;
}

} // namespace

// Every visible widget goes under body_, so that the destructor can remove them all with one
// delete while the store still exists.
CameraCardPreviewView::CameraCardPreviewView(AppModel& model, PreviewStoreOptions options, QWidget* parent)
    : QWidget(parent), model_(model), store_(std::make_unique<CameraCardPreviewStore>(std::move(options))),
      body_(new QWidget(this)) {
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(body_);
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(12, 18, 12, 12);
    layout->setSpacing(10);

    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(previewlook::plainLabel(QStringLiteral("Media Preview"),
                                                previewlook::font(TextStyle::title3, true),
                                                previewlook::primaryText()));
    titleRow->addStretch();
    auto* picker = new QWidget;
    picker->setAccessibleName(QStringLiteral("View"));
    picker->setFixedWidth(180);
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // Checked by hand rather than by an exclusive group, which would leave only one segment a Tab stop.
    QAbstractButton* buttons[2] = {};
    for (const CameraPreviewLayoutMode mode : allCameraPreviewLayoutModes) {
        auto* button = new QPushButton(segmentTitle(mode));
        button->setCheckable(true);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setAccessibleName(segmentTitle(mode));
        button->setAccessibleDescription(QStringLiteral("View"));
        button->setObjectName(mode == CameraPreviewLayoutMode::grid ? QStringLiteral("first")
                                                                    : QStringLiteral("last"));
        segments->addWidget(button);
        // Placed by mode rather than by loop position, so gridButton_ and listButton_ stay right
        // if the order of the modes changes.
        buttons[mode == CameraPreviewLayoutMode::grid ? 0 : 1] = button;
        // Toggled rather than clicked: assistive tools toggle a checkable button without clicking it.
        connect(button, &QPushButton::toggled, this, [this, mode](bool checked) {
            // Unchecking runs refreshHeader too, and that is what keeps one segment checked.
            // Clicking the checked Grid segment unchecks it, the layout mode stays grid, and
            // refreshHeader checks it again. The nested toggled signal asks for the mode already
            // set, and the exchange ends there because setChecked emits nothing when the state is
            // unchanged.
            if (checked) {
                store_->setLayoutMode(mode);
            }
            refreshHeader();
        });
    }
    gridButton_ = buttons[0];
    listButton_ = buttons[1];
    picker->setStyleSheet(QStringLiteral(
        "QPushButton { color: rgba(255,255,255,235); background: rgba(255,255,255,20); border: 1px solid "
        "rgba(255,255,255,38); padding: 3px 0; font-size: 12px; }"
        "QPushButton#first { border-top-left-radius: 6px; border-bottom-left-radius: 6px; }"
        "QPushButton#last { border-top-right-radius: 6px; border-bottom-right-radius: 6px; border-left: "
        "none; }"
        "QPushButton:checked { background: rgba(255,255,255,64); }"
        "QPushButton:focus { border: 2px solid palette(highlight); }"));
    titleRow->addWidget(picker);
    header->addLayout(titleRow);

    sourceLine_ = new ElidingLabel(Qt::ElideMiddle);
    sourceLine_->setFont(previewlook::font(TextStyle::caption, false, true));
    previewlook::setTextColour(*sourceLine_, previewlook::secondaryText());
    header->addWidget(sourceLine_);

    auto* infoRow = new QHBoxLayout;
    infoRow->setSpacing(12);
    cameraLabel_ = previewlook::plainLabel(QString(), previewlook::font(TextStyle::caption, true),
                                           previewlook::secondaryText());
    mediaCount_ = previewlook::plainLabel(QString(), previewlook::font(TextStyle::caption),
                                          previewlook::secondaryText());
    progress_ = new QProgressBar;
    // An empty range makes the bar a busy indicator, as the length of a scan is not shown here.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(48, 6);
    progress_->setAccessibleName(QStringLiteral("Scanning"));
    status_ = new ElidingLabel(Qt::ElideRight);
    status_->setFont(previewlook::font(TextStyle::caption));
    previewlook::setTextColour(*status_, previewlook::secondaryText());
    infoRow->addWidget(cameraLabel_);
    infoRow->addWidget(mediaCount_);
    infoRow->addWidget(progress_);
    infoRow->addWidget(status_, 1);
    header->addLayout(infoRow);
    layout->addLayout(header);
    layout->addWidget(divider(QFrame::HLine));

    auto* columns = new QHBoxLayout;
    columns->setSpacing(12);
    browser_ = new ClipBrowser(*store_);
    browser_->setMinimumWidth(360);
    // Preferred lets the browser shrink from its size hint towards the minimum of 360 when the
    // window is narrow.
    browser_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    panel_ = new PlayerPanelView(*store_);
    panel_->setMinimumWidth(360);
    panel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The browser keeps its ideal width while the panel takes the rest.
    columns->addWidget(browser_, 0);
    columns->addWidget(divider(QFrame::VLine));
    columns->addWidget(panel_, 1);
    layout->addLayout(columns, 1);

    // These signals share one slot. A new header item that depends on other store state needs its
    // signal added to this list, or it will go stale.
    for (auto signal :
         {&CameraCardPreviewStore::sourceURLChanged, &CameraCardPreviewStore::cameraLabelChanged,
          &CameraCardPreviewStore::clipsChanged, &CameraCardPreviewStore::isLoadingChanged,
          &CameraCardPreviewStore::statusTextChanged, &CameraCardPreviewStore::layoutModeChanged}) {
        connect(store_.get(), signal, this, &CameraCardPreviewView::refreshHeader);
    }
    // Only the preview source is watched. A change of the selected source alone loads nothing,
    // even while the window is showing that source as its fallback.
    connect(&model_, &AppModel::cameraPreviewSourceURLChanged, this,
            &CameraCardPreviewView::followPreviewSource);
    closing_ = new WindowCloseObserver(*this);
    connect(closing_, &WindowCloseObserver::windowWillClose, this, [this] {
        // Set before the shutdown so that followPreviewSource can no longer load into a store that
        // is being shut down.
        closed_ = true;
        store_->shutdown();
    });
    // Comes last because it touches all the header widgets. It also checks the first segment,
    // which fires the toggled handler connected above.
    refreshHeader();
}

// The order matters: first the close observer, then the store's work, then the widgets. store_ is
// a member and is destroyed after this body but before QWidget deletes its remaining children, so
// body_ left to QWidget would outlive the store its views refer to. After a window close, shutdown
// runs here a second time and has to allow for that.
CameraCardPreviewView::~CameraCardPreviewView() {
    // Tearing the widgets down hides them; that is no close to report.
    delete closing_;
    store_->shutdown();
    // The views read the store to the end; they go before it.
    delete body_;
}

// The preview source wins over the selected one. With neither set the result is empty, and load is
// called with that empty value.
std::optional<std::filesystem::path> CameraCardPreviewView::chosenSource() const {
    return model_.cameraPreviewSourceURL() ? model_.cameraPreviewSourceURL() : model_.selectedSourceURL();
}

void CameraCardPreviewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A show event comes again whenever a hidden window returns; the flag keeps that from loading
    // the source anew and losing the selection.
    if (!shown_) {
        shown_ = true;
        store_->load(chosenSource());
        // Space plays from the browser; the header's picker would be first in the focus chain.
        browser_->takeFocus();
    }
}

void CameraCardPreviewView::keyPressEvent(QKeyEvent* event) {
    if (!pressFocusedButton(*this, *event)) {
        QWidget::keyPressEvent(event);
    }
}

void CameraCardPreviewView::followPreviewSource() {
    // Before the first show there is nothing to follow, since showEvent reads the source current
    // at that time.
    if (!shown_ || closed_) {
        return;
    }
    // Asking again for what the window already shows keeps its clips, selection and playback.
    const auto source = chosenSource();
    if (source == store_->sourceURL()) {
        return;
    }
    store_->load(source);
}

void CameraCardPreviewView::refreshHeader() {
    const auto& source = store_->sourceURL();
    sourceLine_->setText(source ? QString::fromStdString(source->string())
                                : QStringLiteral("No source selected"));
    cameraLabel_->setText(QString::fromStdString(store_->cameraLabel()));
    mediaCount_->setText(QStringLiteral("Media: %1").arg(store_->clips().size()));
    progress_->setVisible(store_->isLoading());
    status_->setText(QString::fromStdString(store_->statusText()));
    gridButton_->setChecked(store_->layoutMode() == CameraPreviewLayoutMode::grid);
    listButton_->setChecked(store_->layoutMode() == CameraPreviewLayoutMode::list);
}

QString CameraCardPreviewView::sourceLineText() const {
    return sourceLine_->text();
}

QString CameraCardPreviewView::mediaCountText() const {
    return mediaCount_->text();
}

bool CameraCardPreviewView::isShowingProgress() const {
    // Asks for the bar's own hidden flag, because isVisible would also be false whenever the
    // window itself is not on screen.
    return !progress_->isHidden();
}

} // namespace brimvale
