/*
 * Paints a dashed, rounded target and turns drags, drops and clicks on it into signals. A drag
 * counts only if its data yields a local file, and a drop hands on just the first one. Hovering is
 * merely reported through dragHoverChanged; the highlighted picture comes from setTargeted.
 */
#include "ui/DropZoneFrame.h"

#include "ui/PlainText.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

namespace brimvale {

DropZoneFrame::DropZoneFrame(DropZoneLook look, QWidget* parent) : QWidget(parent), look_(look) {
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
}

void DropZoneFrame::setTargeted(bool targeted) {
    if (targeted_ != targeted) {
        targeted_ = targeted;
        update();
    }
}

// Tests against the rounded outline, so a point in the cut-off part of a corner is outside
// although it lies within the widget's rectangle.
bool DropZoneFrame::contains(const QPointF& point) const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), look_.cornerRadius, look_.cornerRadius);
    return path.contains(point);
}

void DropZoneFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double width = targeted_ ? 1.5 : 1.0;
    // The stroke lies inside the outline.
    const QRectF shape = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QPainterPath path;
    // Half the stroke comes off the radius as well, so the stroke's outer edge keeps the full
    // corner radius.
    path.addRoundedRect(shape, look_.cornerRadius - width / 2, look_.cornerRadius - width / 2);
    painter.fillPath(path, (targeted_ ? look_.targetedFill : look_.restingFill).toColor());
    QPen pen((targeted_ ? look_.targetedStroke : look_.restingStroke).toColor(), width);
    // QPen's default square caps would lengthen each dash by half a pen width at both ends and eat
    // into the gaps.
    pen.setCapStyle(Qt::FlatCap);
    // Qt measures dashes in pen widths.
    pen.setDashPattern({look_.dash / width, look_.gap / width});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

void DropZoneFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (!firstLocalFile(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit dragHoverChanged(true);
}

void DropZoneFrame::dragMoveEvent(QDragMoveEvent* event) {
    if (firstLocalFile(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void DropZoneFrame::dragLeaveEvent(QDragLeaveEvent* event) {
    event->accept();
    emit dragHoverChanged(false);
}

void DropZoneFrame::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so hovering ends here, even when the drop is then
    // refused.
    emit dragHoverChanged(false);
    const auto path = firstLocalFile(event->mimeData());
    if (!path) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit fileDropped(*path);
}

void DropZoneFrame::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton && contains(event->position());
    event->accept();
}

void DropZoneFrame::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs both press and release of the left button inside the outline; dragging off
    // before letting go cancels it.
    const bool click = pressed_ && event->button() == Qt::LeftButton && contains(event->position());
    pressed_ = false;
    event->accept();
    if (click) {
        emit clicked();
    }
}

} // namespace brimvale
