/*
 * Draws a clip's waveform with its played part and playhead, and turns mouse, keyboard and
 * assistive input into seek requests. The position is stored as a fraction, and seconds are
 * derived from it and the duration when asked for. Input does not move the playhead by itself: it
 * calls the seek action with a fraction, and the drawing follows once setProgress is called. Keys
 * and assistive tools share seekToSeconds, while the mouse goes through seekTo, which works from
 * the pointer's place alone. Without a seek action, input changes nothing.
 */
#include "preview/WaveformScrubberView.h"

#include "preview/AccessibleValueWidget.h"
#include "preview/PlayerPanelMapping.h"
#include "preview/PreviewLook.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <cmath>

namespace brimvale {

namespace {

constexpr double stripCornerRadius = 8;

// What assistive tools see of the strip: a slider in seconds that they can read, set and step.
class WaveformScrubberAccessible final : public AccessibleValueWidget {
public:
    explicit WaveformScrubberAccessible(WaveformScrubberView* strip)
        : AccessibleValueWidget(strip, QAccessible::Slider) {}

    // The value is read out as time text; the other kinds of text, such as the name, come from the
    // base class.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            return timelineTimeText(strip()->positionSeconds());
        }
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return strip()->positionSeconds(); }
    void setCurrentValue(const QVariant& value) override {
        bool number = false;
        const double seconds = value.toDouble(&number);
        if (number) {
            strip()->seekToSeconds(seconds);
        }
    }
    QVariant maximumValue() const override { return strip()->duration(); }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return WaveformScrubberView::smallStep; }

    // The base actions stay available beside the two steps. An action added here also needs its
    // branch in doAction.
    QStringList actionNames() const override {
        return QAccessibleWidget::actionNames() << increaseAction() << decreaseAction();
    }
    void doAction(const QString& action) override {
        if (action == increaseAction()) {
            strip()->seekToSeconds(strip()->positionSeconds() + WaveformScrubberView::smallStep);
        } else if (action == decreaseAction()) {
            strip()->seekToSeconds(strip()->positionSeconds() - WaveformScrubberView::smallStep);
        } else {
            QAccessibleWidget::doAction(action);
        }
    }

private:
    // The cast holds because the constructor accepts nothing but a WaveformScrubberView.
    WaveformScrubberView* strip() const { return static_cast<WaveformScrubberView*>(widget()); }
};

} // namespace

WaveformScrubberView::WaveformScrubberView(QWidget* parent) : QWidget(parent) {
    installAccessibleFactory<WaveformScrubberView, WaveformScrubberAccessible>();
    setFixedHeight(stripHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Playback position"));
    setCursor(Qt::PointingHandCursor);
    // Strong focus comes by click as well as by Tab, so the arrow keys work right after a press on
    // the strip.
    setFocusPolicy(Qt::StrongFocus);
}

void WaveformScrubberView::setSamples(std::vector<float> samples) {
    if (samples != samples_) {
        samples_ = std::move(samples);
        update();
    }
}

void WaveformScrubberView::setProgress(double progress) {
    // NaN never equals itself: compare what is drawn.
    if (limitedFraction(progress) != limitedFraction(progress_)) {
        update();
    }
    // The value is kept as given, without limiting it. It has to be stored before the
    // announcement, which reads it through positionSeconds.
    progress_ = progress;
    announcePosition();
}

// No repaint is needed: the drawing depends on the fraction and the strip's width, not on the
// length in seconds.
void WaveformScrubberView::setDuration(double seconds) {
    duration_ = seconds;
    announcePosition();
}

// The length is taken as the position at fraction 1, so it passes through the same conversion as
// positionSeconds and the two agree at the end of the clip.
double WaveformScrubberView::duration() const {
    return scrubberSeekSeconds(1, duration_);
}

double WaveformScrubberView::positionSeconds() const {
    return scrubberSeekSeconds(progress_, duration_);
}

// In a 60 s clip, 45 becomes 0.75 and 70 is limited to 1. NaN is dropped, and with an unknown
// length the target is 0, which avoids a division by zero.
void WaveformScrubberView::seekToSeconds(double seconds) {
    const double length = duration();
    if (onSeek_ && !std::isnan(seconds)) {
        onSeek_(length > 0 ? limitedFraction(seconds / length) : 0);
    }
}

// Going from 12.2 to 12.9 s says nothing, and reaching 13 announces once. The starting value of -1
// lies outside the clip, so position 0 counts as a change too.
void WaveformScrubberView::announcePosition() {
    const double second = std::floor(positionSeconds());
    if (second != announcedSecond_) {
        // Recorded even while no assistive tool is active; one that starts later hears of the next
        // change of second.
        announcedSecond_ = second;
        if (!QAccessible::isActive()) {
            return;
        }
        QAccessibleValueChangeEvent event(this, positionSeconds());
        QAccessible::updateAccessibility(&event);
    }
}

QSize WaveformScrubberView::sizeHint() const {
    return QSize(200, stripHeight);
}

// A width of 1 lets a layout squeeze the strip far below its preferred 200.
QSize WaveformScrubberView::minimumSizeHint() const {
    return QSize(1, stripHeight);
}

void WaveformScrubberView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    fillPreviewRoundedRect(painter, bounds, stripCornerRadius, previewColor(PreviewTone::white, 0.06));

    QPainterPath clip;
    clip.addRoundedRect(bounds, stripCornerRadius, stripCornerRadius);
    // The clip keeps the bars inside the rounded corners. Restoring the painter ends it before the
    // tint, focus ring and playhead are drawn.
    painter.save();
    painter.setClipPath(clip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(previewColor(PreviewTone::white, 0.28));
    for (const QRectF& bar : waveformBars(samples_, bounds.width(), bounds.height())) {
        painter.drawRoundedRect(bar, 1.5, 1.5);
    }
    painter.restore();

    const double strip = std::max(bounds.width(), 1.0);
    // At a width of 200 and a progress of 0.25 the tint covers 50.
    const double played = strip * limitedFraction(progress_);
    fillPreviewRoundedRect(painter, QRectF(0, 0, played, bounds.height()), stripCornerRadius,
                           previewColor(PreviewTone::accent, 0.22));
    // Under the playhead, which stays visible at either end.
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        // The 2-wide pen is centred on the outline, so an inset of 1 keeps the whole ring inside
        // the widget. The radius shrinks by the same 1 to follow the corner.
        painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), stripCornerRadius - 1, stripCornerRadius - 1);
    }
    painter.fillRect(QRectF(scrubberPlayheadX(progress_, bounds.width()), 0, 2, bounds.height()),
                     previewColor(PreviewTone::accent));
}

void WaveformScrubberView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        seekTo(event->position().x());
    }
}

void WaveformScrubberView::mouseMoveEvent(QMouseEvent* event) {
    // A move event names no button of its own, so the held buttons are tested instead. A drag goes
    // on past the strip's edges, where x is negative or beyond the width.
    if (event->buttons() & Qt::LeftButton) {
        seekTo(event->position().x());
    }
}

// Needs no duration, so pressing and dragging still seek by fraction while the length is unknown.
void WaveformScrubberView::seekTo(double x) {
    if (onSeek_) {
        onSeek_(scrubberFraction(x, width()));
    }
}

// Steps may overshoot, since seekToSeconds limits them: Page Up at 55 s of 60 asks for 65 and
// lands on the end. Keys not handled here go to the base class, so a parent widget can still use
// them.
void WaveformScrubberView::keyPressEvent(QKeyEvent* event) {
    const double position = positionSeconds();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        seekToSeconds(position - smallStep);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        seekToSeconds(position + smallStep);
        break;
    case Qt::Key_PageDown:
        seekToSeconds(position - largeStep);
        break;
    case Qt::Key_PageUp:
        seekToSeconds(position + largeStep);
        break;
    case Qt::Key_Home:
        seekToSeconds(0);
        break;
    case Qt::Key_End:
        seekToSeconds(duration());
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void WaveformScrubberView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void WaveformScrubberView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

} // namespace brimvale
