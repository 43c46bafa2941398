/*
 * Paints a round button holding either a tinted symbol or, while busy, an eight-spoke spinner.
 * setSymbol() and setBusy() store the state and request a repaint. updateSpinner() matches the
 * timer to the busy flag and the reduced-motion choice, and each tick advances spinnerStep_, from
 * which paintEvent() shades the spokes.
 */
#include "ui/look/RoundIconButton.h"

#include "ui/look/FocusRing.h"
#include "ui/look/Icons.h"
#include "ui/look/MotionPreference.h"
#include "ui/look/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace brimvale {

RoundIconButton::RoundIconButton(const QString& symbol, const QColor& tint, int side, int symbolSide,
                                 QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), tint_(tint), side_(side), symbolSide_(symbolSide) {
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    // The button is reached with the Tab key; a click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    connect(&MotionPreference::instance(), &MotionPreference::changed, this, [this] { updateSpinner(); });
}

void RoundIconButton::setSymbol(const QString& symbol, const QColor& tint) {
    if (symbol == symbol_ && tint == tint_) {
        return;
    }
    symbol_ = symbol;
    tint_ = tint;
    update();
}

void RoundIconButton::setBusy(bool busy) {
    if (busy == busy_) {
        return;
    }
    busy_ = busy;
    updateSpinner();
    update();
}

void RoundIconButton::updateSpinner() {
    // Under reduced motion a busy button still draws the spokes, but they stand still at the last
    // step.
    if (!busy_ || reduceMotion()) {
        if (spinnerTimer_ != nullptr) {
            spinnerTimer_->stop();
        }
        return;
    }
    // The timer is created on first use, so a button that is never busy has none.
    if (spinnerTimer_ == nullptr) {
        spinnerTimer_ = new QTimer(this);
        spinnerTimer_->setInterval(100);
        connect(spinnerTimer_, &QTimer::timeout, this, [this] {
            // Eight steps of 100 ms make one turn in 0.8 seconds.
            spinnerStep_ = (spinnerStep_ + 1) % 8;
            update();
        });
    }
    spinnerTimer_->start();
}

QSize RoundIconButton::sizeHint() const {
    return {side_, side_};
}

void RoundIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A button that cannot act now reads as such.
    if (!isEnabled()) {
        painter.setOpacity(0.45);
    }
    painter.setPen(Qt::NoPen);
    // Pressed takes precedence over hovered.
    painter.setBrush(color(NamedColor::white, isDown() ? 0.14 : (underMouse() ? 0.1 : 0.06)));
    painter.drawEllipse(QRectF(rect()));
    if (busy_) {
        // Eight spokes, the leading one brightest.
        painter.save();
        painter.translate(side_ / 2.0, side_ / 2.0);
        const double radius = symbolSide_ / 2.0;
        for (int spoke = 0; spoke < 8; ++spoke) {
            QColor shade = tint_;
            // Adding 8 keeps the remainder from going negative. At step 0, spoke 0 gets 0.25 and
            // spoke 7 gets 1.0; at step 1, spoke 0 gets 1.0 and spoke 1 drops to 0.25, so the
            // bright spoke moves on clockwise.
            shade.setAlphaF(static_cast<float>(0.25 + 0.75 * ((spoke - spinnerStep_ + 8) % 8) / 7.0));
            painter.setPen(QPen(shade, 1.6, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius));
            painter.rotate(45);
        }
        // Undoes the shift to the centre and the spoke pen, which would otherwise carry over to
        // the focus ring.
        painter.restore();
    } else {
        const QPixmap symbol =
            symbolPixmap(symbol_, tint_, QSize(symbolSide_, symbolSide_), devicePixelRatioF());
        const QPointF origin((side_ - symbolSide_) / 2.0, (side_ - symbolSide_) / 2.0);
        painter.drawPixmap(origin, symbol);
    }
    if (hasFocus()) {
        QPainterPath ring;
        ring.addEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        drawFocusRing(painter, ring);
    }
}

} // namespace brimvale
