/*
 * Stacks the player surface, photo, poster button, audio card and loading overlay in one area and
 * shows the ones that fit the selected clip and the store's playback state. Store signals lead to
 * one of three methods: showClip takes over the clip's kind, pictures and texts and then calls
 * showLayers, which sets visibility and ends in placeLayers, while showProgress only updates the
 * overlay's bar and percentage. The layers are placed by hand rather than by a layout, so a resize
 * also runs placeLayers. The kind kept in kind_ is what showLayers decides by, so it must be set
 * first.
 */
#include "preview/PlayerStageView.h"

#include "platform/PathText.h"
#include "preview/CameraCardPreviewStore.h"
#include "preview/ElidingLabel.h"
#include "preview/PlayerPanelMapping.h"
#include "preview/PlayerSurfaceView.h"
#include "preview/PreviewClipTexts.h"
#include "preview/PreviewLook.h"
#include "preview/PreviewSymbol.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

namespace brimvale {

namespace {

constexpr double stageCornerRadius = 10;
// The picture range serves video, photo and no selection; the audio range below is for audio clips
// only. showClip applies them, and sizeHint then asks for the upper bound.
constexpr int pictureMinimumHeight = 250;
constexpr int pictureMaximumHeight = 360;
constexpr int audioMinimumHeight = 150;
constexpr int audioMaximumHeight = 190;

// The clip path stays on the painter, so whatever the caller draws afterwards is cut at the
// stage's corners too.
void clipToRoundedRect(QPainter& painter, const QRectF& rect) {
    QPainterPath clip;
    clip.addRoundedRect(rect, stageCornerRadius, stageCornerRadius);
    painter.setClipPath(clip);
}

// A symbol above a line of text, centred as one block at `centre`.
void paintSymbolAndCaption(QPainter& painter, QPointF centre, PreviewSymbol symbol, double symbolSize,
                           const QColor& tint, const QString& caption) {
    const QFont font = previewFont(PreviewTextStyle::caption, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    // Symbol, a gap of 8 and one text line: with a symbol of 48 and a line of 16 the block is 72
    // high and starts 36 above the centre.
    const double height = symbolSize + 8 + metrics.height();
    const double top = centre.y() - height / 2;
    paintPreviewSymbol(painter, symbol, QRectF(centre.x() - symbolSize / 2, top, symbolSize, symbolSize),
                       tint);
    painter.setFont(font);
    painter.setPen(previewColor(PreviewTone::secondary));
    // The 2 extra points leave room for rounding, since drawText cuts the text at its rectangle.
    const double width = metrics.horizontalAdvance(caption) + 2;
    painter.drawText(QRectF(centre.x() - width / 2, top + symbolSize + 8, width, metrics.height()),
                     Qt::AlignCenter | Qt::TextSingleLine, caption);
}

// The photo, fitted; a symbol and a line when it has no picture.
class PhotoLayer final : public QWidget {
public:
    using QWidget::QWidget;
    void setImage(const QImage& image) {
        image_ = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        clipToRoundedRect(painter, rect());
        // A clip without a thumbnail arrives here as a null image, so the layer still says
        // something instead of staying black.
        if (image_.isNull()) {
            paintSymbolAndCaption(painter, QRectF(rect()).center(), PreviewSymbol::photo, 48,
                                  previewColor(PreviewTone::secondary),
                                  QStringLiteral("Photo preview unavailable"));
            return;
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(aspectFitRect(image_.size(), rect()), image_);
    }

private:
    QImage image_;
};

// The clip's picture under a "play" badge with the start caption; a press anywhere starts playback.
class PosterButton final : public QAbstractButton {
public:
    explicit PosterButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        // A click leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
    }
    void setPoster(const QImage& image, const QString& caption) {
        image_ = image;
        caption_ = caption;
        // The caption is painted by hand and is not the button's text, so assistive tools learn it
        // only from this name.
        setAccessibleName(caption);
        update();
    }
    const QString& caption() const { return caption_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        clipToRoundedRect(painter, rect());
        const QRectF bounds = rect();
        // Only the picture is replaced by a symbol; the badge below is drawn in both cases.
        if (image_.isNull()) {
            paintPreviewSymbol(painter, PreviewSymbol::filmStack,
                               QRectF(bounds.center().x() - 22, bounds.center().y() - 22, 44, 44),
                               previewColor(PreviewTone::secondary));
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(aspectFitRect(image_.size(), bounds), image_);
        }
        const QFontMetricsF metrics(previewFont(PreviewTextStyle::caption, QFont::DemiBold));
        // The 48 and the 8 repeat the symbol size and gap of paintSymbolAndCaption, and the font
        // is the same one; change them together or the block no longer fits the badge. A caption
        // 80 wide with a line of 16 gives a badge of 104 by 96, which leaves 12 around the block.
        const double width = std::max(48.0, metrics.horizontalAdvance(caption_)) + 24;
        const double height = 48 + 8 + metrics.height() + 24;
        const QRectF badge(bounds.center().x() - width / 2, bounds.center().y() - height / 2, width, height);
        fillPreviewRoundedRect(painter, badge, stageCornerRadius, previewColor(PreviewTone::black, 0.48));
        paintSymbolAndCaption(painter, badge.center(), PreviewSymbol::playCircleFill, 48,
                              previewColor(PreviewTone::white, 0.9), caption_);
    }

private:
    QImage image_;
    QString caption_;
};

// One line of text shortened in the middle when it does not fit.
class MiddleElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // The label's own text may be the shortened form, so the full one is kept for later widths,
    // for fullText and for the accessible name.
    void setFullText(const QString& text) {
        full_ = text;
        setAccessibleName(text);
        elide();
    }
    const QString& fullText() const { return full_; }
    // A plain QLabel asks for at least the width of its text, which would stop the stage from
    // getting narrower and the name from being shortened.
    QSize minimumSizeHint() const override { return QSize(20, QLabel::minimumSizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Starts from the full text again, so a wider label gets back the characters it had
        // dropped.
        elide();
    }

private:
    // The lower bound of 20 matches the width in minimumSizeHint.
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(width(), 20))); }
    QString full_;
};

QLabel* addLabel(QVBoxLayout* column, PreviewTextStyle style, PreviewTone tone, QFont::Weight weight,
                 PreviewDigits digits, QWidget* parent) {
    auto* label = new QLabel(parent);
    stylePreviewLabel(label, style, tone, weight, digits);
    label->setAlignment(Qt::AlignCenter);
    // The alignment gives the label just its preferred width, centred in the column.
    column->addWidget(label, 0, Qt::AlignHCenter);
    return label;
}

// The overlay's dim backing.
class OverlayBacking final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        fillPreviewRoundedRect(painter, rect(), stageCornerRadius, previewColor(PreviewTone::black, 0.55));
    }
};

} // namespace

PlayerStageView::PlayerStageView(CameraCardPreviewStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    surface_ = new PlayerSurfaceView(store_, this);
    // The members are plain QWidget pointers because these classes are local to this file. The
    // static casts in showClip and the getters rely on exactly these types being created here.
    photo_ = new PhotoLayer(this);
    auto* poster = new PosterButton(this);
    // The press only tells the store; the poster goes away when the store's player or preparing
    // signal reaches showLayers.
    connect(poster, &QAbstractButton::clicked, this, [this] { store_.togglePlayback(); });
    poster_ = poster;

    audioCard_ = new QWidget(this);
    auto* card = new QVBoxLayout(audioCard_);
    card->setContentsMargins(12, 12, 12, 12);
    card->setSpacing(6);
    auto* symbol = new QLabel(audioCard_);
    symbol->setTextFormat(Qt::PlainText);
    symbol->setPixmap(previewSymbolPixmap(PreviewSymbol::waveformCircleFill,
                                          previewColor(PreviewTone::accent, 0.9), QSize(42, 42),
                                          devicePixelRatioF()));
    card->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* name = new MiddleElidedLabel(audioCard_);
    stylePreviewLabel(name, PreviewTextStyle::subheadline, PreviewTone::primary, QFont::DemiBold);
    name->setAlignment(Qt::AlignCenter);
    // Added without an alignment so that it fills the column. An aligned label would be held to
    // its preferred width, which shrinks with the shortened text, and the name could not grow
    // back.
    card->addWidget(name);
    audioName_ = name;
    audioInfo_ = addLabel(card, PreviewTextStyle::caption2, PreviewTone::secondary, QFont::Normal,
                          PreviewDigits::monospaced, audioCard_);

    overlay_ = new OverlayBacking(this);
    auto* overlayColumn = new QVBoxLayout(overlay_);
    overlayColumn->setContentsMargins(12, 12, 12, 12);
    overlayColumn->setSpacing(8);
    overlayColumn->addStretch(1);
    overlayBar_ = new QProgressBar(overlay_);
    // Thousandths, matching the factor in showProgress.
    overlayBar_->setRange(0, 1000);
    overlayBar_->setTextVisible(false);
    overlayBar_->setFixedSize(220, 6);
    overlayBar_->setAccessibleName(QStringLiteral("Loading progress"));
    overlayColumn->addWidget(overlayBar_, 0, Qt::AlignHCenter);
    overlayPercent_ = addLabel(overlayColumn, PreviewTextStyle::caption2, PreviewTone::secondary,
                               QFont::Normal, PreviewDigits::monospaced, overlay_);
    overlayTitle_ = addLabel(overlayColumn, PreviewTextStyle::caption, PreviewTone::primary, QFont::DemiBold,
                             PreviewDigits::proportional, overlay_);
    // Across the overlay's width, so that its height follows the lines it wraps to: two at most.
    auto* status = new ElidingLabel(Qt::ElideRight, 2, overlay_);
    stylePreviewLabel(status, PreviewTextStyle::caption2, PreviewTone::secondary, QFont::Normal,
                      PreviewDigits::proportional);
    status->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    overlayColumn->addWidget(status);
    overlayStatus_ = status;
    overlayColumn->addStretch(1);

    connect(&store_, &CameraCardPreviewStore::selectedClipIDChanged, this, &PlayerStageView::showClip);
    connect(&store_, &CameraCardPreviewStore::clipsChanged, this, &PlayerStageView::showClip);
    connect(&store_, &CameraCardPreviewStore::clipChanged, this, [this](int index) {
        const CameraCardClip* clip = store_.selectedClip();
        // Compares addresses, so it counts on selectedClip pointing into the store's clip list.
        // The range check comes first because the index is signed and is used to reach into that
        // list.
        if (clip != nullptr && index >= 0 && static_cast<std::size_t>(index) < store_.clips().size() &&
            clip == &store_.clips()[static_cast<std::size_t>(index)]) {
            showClip();
        }
    });
    connect(&store_, &CameraCardPreviewStore::playerChanged, this, &PlayerStageView::showLayers);
    // The poster's caption waits on the background test of whether the clip plays natively.
    connect(&store_, &CameraCardPreviewStore::nativePlaybackChanged, this, &PlayerStageView::showClip);
    connect(&store_, &CameraCardPreviewStore::isPreparingPlaybackChanged, this, &PlayerStageView::showLayers);
    connect(&store_, &CameraCardPreviewStore::proxyBuildProgressChanged, this,
            &PlayerStageView::showProgress);
    connect(&store_, &CameraCardPreviewStore::playbackStatusTextChanged, this,
            [this] { overlayStatus_->setText(QString::fromStdString(store_.playbackStatusText())); });
    overlayStatus_->setText(QString::fromStdString(store_.playbackStatusText()));
    showProgress();
    // Needs every layer to exist, as it goes on through showLayers to placeLayers.
    showClip();
}

void PlayerStageView::showClip() {
    const CameraCardClip* clip = store_.selectedClip();
    // An empty kind equals no media kind, so without a clip every test in showLayers fails and all
    // layers are hidden.
    kind_ = clip ? std::optional(clip->mediaKind) : std::nullopt;
    const bool audio = kind_ == SourcePreviewMediaKind::audio;
    setMinimumHeight(audio ? audioMinimumHeight : pictureMinimumHeight);
    setMaximumHeight(audio ? audioMaximumHeight : pictureMaximumHeight);
    // With a player, showLayers shows the surface for an audio clip as well; this makes it nearly
    // transparent behind the card instead of hiding it.
    surface_->setPictureOpacity(audio ? 0.01 : 1.0);
    // Without a clip the old pictures and texts stay in place, unseen because their layers are
    // hidden.
    if (clip != nullptr) {
        static_cast<PhotoLayer*>(photo_)->setImage(clip->thumbnail);
        static_cast<PosterButton*>(poster_)->setPoster(
            clip->thumbnail, QString::fromStdString(store_.previewStartText(*clip)));
        static_cast<MiddleElidedLabel*>(audioName_)
            ->setFullText(QString::fromStdString(displayedName(clip->fileName)));
        audioInfo_->setText(QString::fromStdString(audioInfoLine(*clip)));
    }
    overlayTitle_->setText(audio ? QStringLiteral("Loading audio...") : QStringLiteral("Loading video..."));
    // sizeHint follows the maximum height set above, so the parent's layout has to measure again.
    updateGeometry();
    showLayers();
}

// A video goes from poster to overlay to surface: the poster shows only while there is no player
// and none is being prepared. The photo and the audio card depend on the kind alone, and the
// overlay can lie over any of the others.
void PlayerStageView::showLayers() {
    const bool hasPlayer = store_.player() != nullptr;
    const bool preparing = store_.isPreparingPlayback();
    surface_->setVisible(kind_.has_value() && hasPlayer);
    photo_->setVisible(kind_ == SourcePreviewMediaKind::photo);
    poster_->setVisible(kind_ == SourcePreviewMediaKind::video && !hasPlayer && !preparing);
    audioCard_->setVisible(kind_ == SourcePreviewMediaKind::audio);
    overlay_->setVisible(kind_.has_value() && preparing);
    placeLayers();
}

void PlayerStageView::showProgress() {
    // NaN becomes 0 here, so lround gets 0 to 1000: a progress of 0.426 sets the bar to 426 and
    // the text to "43%". buildProgressPercent limits the raw value itself.
    const double progress = limitedFraction(store_.proxyBuildProgress());
    overlayBar_->setValue(static_cast<int>(std::lround(progress * 1000)));
    overlayPercent_->setText(buildProgressPercent(store_.proxyBuildProgress()));
}

void PlayerStageView::placeLayers() {
    // The audio card is left out because it keeps its own height.
    for (QWidget* layer : {static_cast<QWidget*>(surface_), photo_, poster_, overlay_}) {
        layer->setGeometry(rect());
    }
    // The card spans the width so that the file name is shortened only when the stage is too narrow.
    const int cardHeight = std::min(audioCard_->sizeHint().height(), height());
    // Centred vertically: a card of 110 on a stage of 170 starts at 30. A card taller than the
    // stage is held to its height and starts at 0.
    audioCard_->setGeometry(QRect(0, (height() - cardHeight) / 2, width(), cardHeight));
    // Back to front, as listed.
    surface_->raise();
    photo_->raise();
    poster_->raise();
    audioCard_->raise();
    overlay_->raise();
}

bool PlayerStageView::isLayerShown(Layer layer) const {
    switch (layer) {
    case Layer::player:
        // isHidden tells what showLayers asked for, even while the window or the panel's page is
        // not on screen; isVisible would answer false then.
        return !surface_->isHidden();
    case Layer::photo:
        return !photo_->isHidden();
    case Layer::poster:
        return !poster_->isHidden();
    case Layer::audioCard:
        return !audioCard_->isHidden();
    case Layer::loadingOverlay:
        return !overlay_->isHidden();
    }
    // Reached only by a value outside the enumeration.
    return false;
}

QAbstractButton* PlayerStageView::posterButton() const {
    return static_cast<QAbstractButton*>(poster_);
}

QString PlayerStageView::posterCaption() const {
    return static_cast<PosterButton*>(poster_)->caption();
}

QString PlayerStageView::audioCardName() const {
    // The label's text() could be the shortened name.
    return static_cast<MiddleElidedLabel*>(audioName_)->fullText();
}

QString PlayerStageView::audioCardInfo() const {
    return audioInfo_->text();
}

int PlayerStageView::overlayProgress() const {
    return overlayBar_->value();
}

QString PlayerStageView::overlayPercentText() const {
    return overlayPercent_->text();
}

QString PlayerStageView::overlayTitle() const {
    return overlayTitle_->text();
}

QString PlayerStageView::overlayStatus() const {
    return overlayStatus_->text();
}

QSize PlayerStageView::sizeHint() const {
    // 190 for an audio clip and 360 otherwise, once showClip has run.
    return QSize(360, maximumHeight());
}

void PlayerStageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The black base shows around a fitted picture that leaves part of the stage free.
    fillPreviewRoundedRect(painter, rect(), stageCornerRadius, previewColor(PreviewTone::black));
}

void PlayerStageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages the layers, so without this they would keep their old size.
    placeLayers();
}

} // namespace brimvale
