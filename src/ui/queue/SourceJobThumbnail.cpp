/*
 * Paints a small rounded picture and fades three buttons and a dark veil over it. Pointer and
 * focus events both end in setOverlay(), which starts a fade only when the combined state flips.
 * Each step of the fade goes to drawOverlay(), which recolours the buttons and asks for a repaint
 * with the new opacity. The picture comes separately through setThumbnail(), and the buttons'
 * clicks are left to whoever takes them from the accessors.
 */
#include "ui/queue/SourceJobThumbnail.h"

#include "ui/look/CapsuleButton.h"
#include "ui/look/Icons.h"
#include "ui/look/MotionAnimation.h"
#include "ui/look/Palette.h"
#include "ui/look/TextStyle.h"
#include "ui/text/PlainText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace brimvale {

namespace {

// Fixes the widget's size and is also what pictures are scaled to cover.
constexpr QSize frame(70, 42);

} // namespace

SourceJobThumbnail::SourceJobThumbnail(QWidget* parent) : QWidget(parent) {
    setFixedSize(frame);
    setPlainToolTip(this, QStringLiteral("Hover for Preview, Reveal Source, and Inspect"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addStretch(1);
    preview_ =
        new CapsuleButton(QStringLiteral("Preview"), textFont(TextStyle::caption2, QFont::Bold), 6, 2, this);
    preview_->setAccessibleName(QStringLiteral("Preview"));
    column->addWidget(preview_, 0, Qt::AlignHCenter);
    auto* icons = new QHBoxLayout;
    icons->setSpacing(3);
    icons->addStretch(1);
    revealSource_ = new CapsuleButton({}, textFont(TextStyle::caption2, QFont::Bold), 0, 0, this);
    revealSource_->setSymbol(QStringLiteral("folder"), QSize(22, 16));
    revealSource_->setAccessibleName(QStringLiteral("Reveal Source"));
    setPlainToolTip(revealSource_, QStringLiteral("Reveal Source"));
    icons->addWidget(revealSource_);
    inspect_ = new CapsuleButton({}, textFont(TextStyle::caption2, QFont::Bold), 0, 0, this);
    inspect_->setSymbol(QStringLiteral("magnifyingglass"), QSize(22, 16));
    inspect_->setAccessibleName(QStringLiteral("Inspect copied files"));
    setPlainToolTip(inspect_, QStringLiteral("Inspect copied files"));
    icons->addWidget(inspect_);
    icons->addStretch(1);
    column->addLayout(icons);
    column->addStretch(1);
    // Focus events go to the buttons and not to their parent, so a filter is the way to learn of
    // them here.
    for (CapsuleButton* button : {preview_, revealSource_, inspect_}) {
        button->installEventFilter(this);
    }
    overlayFade_ = new MotionAnimation(motion::hoverFade, this);
    connect(overlayFade_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { drawOverlay(value.toDouble()); });
    // Makes the buttons transparent from the start. It needs all three to exist.
    drawOverlay(0);
}

// The first call always gets through because picture_ is still null, so passing no thumbnail draws
// the placeholder. After that, equal data is skipped without decoding it again.
void SourceJobThumbnail::setThumbnail(const std::optional<Thumbnail>& thumbnail) {
    // The placeholder stands until a picture arrives; a later picture replaces the one shown.
    if (!picture_.isNull() && thumbnail == shown_) {
        return;
    }
    shown_ = thumbnail;
    QPixmap decoded;
    // Bytes that do not decode are treated like no thumbnail at all.
    isPlaceholder_ = !(thumbnail && decoded.loadFromData(*thumbnail));
    if (isPlaceholder_) {
        // 42 - 18 gives a symbol 24 units square, which leaves a margin around it.
        const QSize side(frame.height() - 18, frame.height() - 18);
        picture_ = symbolPixmap(QStringLiteral("film.stack.fill"), color(NamedColor::secondary), side,
                                devicePixelRatioF());
    } else {
        // Scaled in device pixels to cover the frame. At ratio 2 the target is 140 x 84, so a 1920
        // x 1080 picture becomes 149 x 84; paintEvent() centres it and the clip cuts the sides.
        picture_ = decoded.scaled(frame * devicePixelRatioF(), Qt::KeepAspectRatioByExpanding,
                                  Qt::SmoothTransformation);
        // Without the ratio the picture would be drawn at its pixel size, twice too large in that
        // example.
        picture_.setDevicePixelRatio(devicePixelRatioF());
    }
    update();
}

// Each caller changes one of the two states and passes the other back as it was. If the pointer
// leaves while a button has focus, the overlay stays and no fade starts.
void SourceJobThumbnail::setOverlay(bool hovered, bool focusInside) {
    const bool wasShown = showsQuickActions();
    hovered_ = hovered;
    focusInside_ = focusInside;
    const bool shown = showsQuickActions();
    if (shown == wasShown) {
        return;
    }
    if (isVisible()) {
        // Starts from the current opacity, so a fade reversed at 0.4 turns back from there without
        // a jump.
        overlayFade_->run(overlayOpacity_, shown ? 1.0 : 0.0);
    } else {
        // A fade still running would overwrite the value set next, so it is stopped first.
        overlayFade_->stop();
        drawOverlay(shown ? 1.0 : 0.0);
    }
}

void SourceJobThumbnail::drawOverlay(double opacity) {
    overlayOpacity_ = std::clamp(opacity, 0.0, 1.0);
    // The buttons stay in place for the keyboard; they are drawn only as far as the overlay shows.
    const auto faded = [this](QColor shade) {
        // Scales the colour's own alpha: 0.92 at half opacity becomes 0.46.
        shade.setAlphaF(static_cast<float>(shade.alphaF() * overlayOpacity_));
        return shade;
    };
    preview_->setColors(faded(Qt::white), faded(color(NamedColor::accent, 0.92)));
    for (CapsuleButton* button : {revealSource_, inspect_}) {
        button->setColors(faded(Qt::white), faded(color(NamedColor::white, 0.15)));
    }
    update();
}

void SourceJobThumbnail::enterEvent(QEnterEvent* event) {
    setOverlay(true, focusInside_);
    QWidget::enterEvent(event);
}

void SourceJobThumbnail::leaveEvent(QEvent* event) {
    setOverlay(false, focusInside_);
    QWidget::leaveEvent(event);
}

bool SourceJobThumbnail::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        // Asks the buttons instead of going by the event type. Qt moves the focus before it sends
        // FocusOut, so stepping from one button to the next keeps this true and the overlay
        // steady.
        const bool inside = preview_->hasFocus() || revealSource_->hasFocus() || inspect_->hasFocus();
        setOverlay(hovered_, inside);
    }
    return QWidget::eventFilter(watched, event);
}

void SourceJobThumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-unit inset puts the 1-wide outline, which is centred on the path, fully inside the
    // widget.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, 7, 7);
    painter.setClipPath(path);
    painter.fillPath(path, color(NamedColor::white, 0.03));
    if (!picture_.isNull()) {
        const QSizeF size = picture_.deviceIndependentSize();
        painter.drawPixmap(QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0),
                           picture_);
    }
    if (overlayOpacity_ > 0) {
        painter.fillPath(path, color(NamedColor::black, 0.64 * overlayOpacity_));
    }
    // With the clip still on, the outer half of the outline would be cut away.
    painter.setClipping(false);
    painter.setPen(QPen(color(NamedColor::white, 0.08), 1));
    painter.drawPath(path);
}

} // namespace brimvale
