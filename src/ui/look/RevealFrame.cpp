/*
 * Slides and fades one content widget in and out of a frame that can ease its height along with
 * it. setShown() decides between an eased change and an immediate one; ease() runs the animation,
 * whose values go through step(), and finish() restores the resting state and emits settled(). An
 * arrival moves the live content, whereas a departure hides it and paints the picture in leaving_.
 * The size hints, the content's position and the painting all derive from reveal_, which keeps
 * them in step.
 */
#include "ui/look/RevealFrame.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace brimvale {

namespace {

// Qt cannot draw a graphics effect inside another: the inner one paints on a device the outer one is
// painting already. A frame fades only while no frame around it or within it does.
bool effectNearby(const QWidget* content) {
    // The walk starts at the content's parent, the frame itself, and goes up through every
    // ancestor; the search below it is recursive too.
    for (const QWidget* up = content->parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (up->graphicsEffect() != nullptr) {
            return true;
        }
    }
    const auto inside = content->findChildren<QWidget*>();
    return std::any_of(inside.begin(), inside.end(),
                       [](const QWidget* child) { return child->graphicsEffect() != nullptr; });
}

} // namespace

RevealFrame::RevealFrame(QWidget* content, MotionCurve curve, Sizing sizing, QWidget* parent)
    : QWidget(parent), content_(content), sizing_(sizing), motion_(new MotionAnimation(curve, this)) {
    content_->setParent(this);
    // setParent() leaves a widget hidden, so it has to be shown again explicitly.
    content_->show();
    setSizePolicy(content_->sizePolicy());
    connect(motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // Values announced while the animation is not running are ignored, so they cannot disturb
        // the resting state set by finish().
        if (motion_->isRunning()) {
            step(value.toDouble());
        }
    });
    connect(motion_, &QAbstractAnimation::finished, this, [this] { finish(); });
}

void RevealFrame::setShown(bool shown) {
    if (shown == shown_) {
        return;
    }
    shown_ = shown;
    // The parent is asked because a frame about to arrive is still hidden and would report itself
    // as not visible.
    const bool onScreen = parentWidget() != nullptr ? parentWidget()->isVisible() : isVisible();
    const bool wasShowing = !isHidden();
    if (shown) {
        leaving_ = QPixmap();
        content_->show();
        // Only a frame that was hidden starts from 0. One called back while leaving keeps its
        // reveal_, so at 0.4 it turns round from there.
        if (!wasShowing) {
            reveal_ = 0;
        }
        show();
        if (onScreen) {
            if (fades_ && fade_ == nullptr && !effectNearby(content_)) {
                fade_ = new QGraphicsOpacityEffect(content_);
                content_->setGraphicsEffect(fade_);
            }
            ease(1.0);
            return;
        }
    } else {
        if (onScreen && wasShowing) {
            // Drawn without the fade of an arrival still under way: the picture fades by itself.
            content_->setGraphicsEffect(nullptr);
            // Removing the effect from the widget deletes it, so the pointer must be cleared with
            // it.
            fade_ = nullptr;
            // The picture is taken before the content is hidden; from here on it also supplies the
            // natural height.
            leaving_ = content_->grab();
            content_->hide();
            ease(0.0);
            return;
        }
        content_->hide();
    }
    // Stopping early does not emit finished(), so finish() is called directly.
    motion_->stop();
    finish();
}

void RevealFrame::ease(double target) {
    const double from = reveal_;
    motion_->run(from, target);
    // Placed for the first step now: the animation speaks only when its value changes.
    if (motion_->isRunning()) {
        step(from);
    }
}

void RevealFrame::step(double reveal) {
    reveal_ = reveal;
    if (fade_ != nullptr) {
        fade_->setOpacity(shownShare());
    }
    // With a natural height of 200 and a share of 0.25, the frame is limited to 50.
    if (heightEases()) {
        // The constraint that eases; it goes at the end, so the frame rests at the content's own size.
        setMaximumHeight(std::max(0, easedHeight(naturalHeight(width()))));
        updateGeometry();
    }
    placeContent();
    update();
}

// The picture must go before placeContent() runs, since inMotion() counts it as motion. settled()
// comes last, when size, visibility and position are already final.
void RevealFrame::finish() {
    reveal_ = shown_ ? 1.0 : 0.0;
    content_->setGraphicsEffect(nullptr);
    fade_ = nullptr;
    leaving_ = QPixmap();
    setMaximumHeight(QWIDGETSIZE_MAX);
    if (!shown_) {
        hide();
    }
    updateGeometry();
    placeContent();
    update();
    emit settled();
}

bool RevealFrame::heightEases() const {
    return inMotion() &&
           (sizing_ == Sizing::grows || (sizing_ == Sizing::arrivesInPlace && !leaving_.isNull()));
}

// The picture counts as well, because it exists before the leaving animation starts and until
// finish() clears it.
bool RevealFrame::inMotion() const {
    return motion_->isRunning() || !leaving_.isNull();
}

double RevealFrame::shownShare() const {
    return std::clamp(reveal_, 0.0, 1.0);
}

int RevealFrame::easedHeight(int natural) const {
    return static_cast<int>(std::lround(shownShare() * natural));
}

int RevealFrame::naturalHeight(int width) const {
    if (!leaving_.isNull()) {
        return static_cast<int>(std::lround(leaving_.deviceIndependentSize().height()));
    }
    if (content_->hasHeightForWidth()) {
        return content_->heightForWidth(width);
    }
    return bounded(content_->sizeHint()).height();
}

QSize RevealFrame::bounded(QSize size) const {
    // The maximum is applied last, so it wins over a larger minimum.
    return size.expandedTo(content_->minimumSize()).boundedTo(content_->maximumSize());
}

QSize RevealFrame::sizeHint() const {
    QSize hint = bounded(content_->sizeHint());
    if (heightEases()) {
        hint.setHeight(easedHeight(naturalHeight(width())));
    }
    return hint;
}

QSize RevealFrame::minimumSizeHint() const {
    QSize hint = bounded(content_->minimumSizeHint());
    if (heightEases()) {
        hint.setHeight(easedHeight(naturalHeight(width())));
    }
    return hint;
}

bool RevealFrame::hasHeightForWidth() const {
    // While the picture leaves, the live content's height for a width no longer applies, and
    // layouts fall back on the eased size hints.
    return leaving_.isNull() && content_->hasHeightForWidth();
}

int RevealFrame::heightForWidth(int width) const {
    const int natural = content_->heightForWidth(width);
    // A negative height means the content has no preference and is passed on unscaled.
    if (heightEases() && natural >= 0) {
        return easedHeight(natural);
    }
    return natural;
}

void RevealFrame::placeContent() {
    if (!inMotion()) {
        content_->setGeometry(rect());
        return;
    }
    const int height = sizing_ == Sizing::fills ? this->height() : naturalHeight(width());
    // The content keeps its full height and is shifted up by the hidden part: at a share of 0.25
    // and height 200 it sits at -150, leaving its lowest 50 points in view.
    const int offset = static_cast<int>(std::lround((1.0 - shownShare()) * height));
    content_->setGeometry(0, -offset, width(), height);
}

bool RevealFrame::event(QEvent* event) {
    // The content has no layout above it to tell when its wishes change.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        placeContent();
    }
    return QWidget::event(event);
}

void RevealFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeContent();
}

void RevealFrame::paintEvent(QPaintEvent*) {
    if (leaving_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setOpacity(shownShare());
    const double height = leaving_.deviceIndependentSize().height();
    // The same shift as in placeContent(), so a departure retraces the path of an arrival.
    painter.drawPixmap(QPointF(0, -(1.0 - shownShare()) * height), leaving_);
}

} // namespace brimvale
