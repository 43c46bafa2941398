/*
 * Paints a dashed zone and turns drags, mouse clicks, keys and the accessible press action into
 * signals. The last three all end in press(), which emits clicked. Drag events never change the
 * look themselves: they emit dragHoverChanged, and the zone looks targeted only once its owner
 * calls setTargeted. A drop emits the end of the hover first and then, if it holds a local file,
 * fileDropped.
 */
#include "ui/setup/DropZoneFrame.h"

#include "ui/look/FocusRing.h"
#include "ui/text/PlainText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

namespace brimvale {

namespace {

// What assistive tools see of a zone: a push button whose press action opens the zone's chooser.
class DropZoneAccessible final : public QAccessibleWidget {
public:
    explicit DropZoneAccessible(DropZoneFrame* zone) : QAccessibleWidget(zone, QAccessible::Button) {}

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& action) override {
        if (action == pressAction()) {
            // The cast holds because the constructor accepts nothing but a DropZoneFrame.
            static_cast<DropZoneFrame*>(widget())->press();
        }
    }
};

// Qt asks an installed factory about objects of other classes too; null leaves those to other
// factories. The cast also matches classes derived from DropZoneFrame, such as
// DestinationSetupCard.
QAccessibleInterface* dropZoneAccessible(const QString&, QObject* object) {
    if (auto* zone = qobject_cast<DropZoneFrame*>(object)) {
        return new DropZoneAccessible(zone);
    }
    return nullptr;
}

} // namespace

DropZoneFrame::DropZoneFrame(DropZoneLook look, const QString& name, QWidget* parent)
    : QWidget(parent), look_(look) {
    // The initialiser of a local static runs once, when the first zone is made, however many zones
    // follow.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(dropZoneAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(name);
}

void DropZoneFrame::press() {
    emit clicked();
}

void DropZoneFrame::setTargeted(bool targeted) {
    if (targeted_ != targeted) {
        targeted_ = targeted;
        update();
    }
}

// Tests against the rounded shape, so the cut-off corners are outside. With a radius of 16 the
// point (1, 1) lies about 21 from the corner's centre (16, 16) and does not count.
bool DropZoneFrame::contains(const QPointF& point) const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), look_.cornerRadius, look_.cornerRadius);
    return path.contains(point);
}

void DropZoneFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insetting by half the pen width keeps the whole stroke within the widget. Dashes keep their
    // length at either width: a dash of 6 is 6 pen widths at 1.0 and 4 at 1.5, both 6 pixels.
    const double width = targeted_ ? 1.5 : 1.0;
    // The stroke lies inside the outline.
    const QRectF shape = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QPainterPath path;
    path.addRoundedRect(shape, look_.cornerRadius - width / 2, look_.cornerRadius - width / 2);
    painter.fillPath(path, (targeted_ ? look_.targetedFill : look_.restingFill).toColor());
    QPen pen((targeted_ ? look_.targetedStroke : look_.restingStroke).toColor(), width);
    pen.setCapStyle(Qt::FlatCap);
    // Qt measures dashes in pen widths.
    pen.setDashPattern({look_.dash / width, look_.gap / width});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    if (hasFocus()) {
        QPainterPath ring;
        // The radius shrinks by the same 2 pixels as the rectangle, so the ring runs parallel to
        // the outline.
        ring.addRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), look_.cornerRadius - 2,
                            look_.cornerRadius - 2);
        drawFocusRing(painter, ring);
    }
}

void DropZoneFrame::dragEnterEvent(QDragEnterEvent* event) {
    // A refused drag emits nothing, so hovering is reported only for drags that carry a local
    // file.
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
    // Qt sends no leave event after a drop, so the hover has to end here, even when the drop is
    // then ignored.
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
    // A press with another button or in a cut-off corner clears the flag, so the release after it
    // is no click.
    pressed_ = event->button() == Qt::LeftButton && contains(event->position());
    event->accept();
}

void DropZoneFrame::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Enter on the numeric keypad arrives with KeypadModifier. Combinations with Ctrl, Shift
        // or Alt go on to QWidget.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            event->accept();
            press();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void DropZoneFrame::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // paintEvent draws the focus ring from hasFocus(), so a focus change needs a repaint.
    update();
}

void DropZoneFrame::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void DropZoneFrame::mouseReleaseEvent(QMouseEvent* event) {
    // Both press and release must fall inside, so moving off the zone before letting go cancels
    // the click. press() runs last, when the flag is reset and the event settled, because handlers
    // of clicked run within it.
    const bool click = pressed_ && event->button() == Qt::LeftButton && contains(event->position());
    pressed_ = false;
    event->accept();
    if (click) {
        press();
    }
}

} // namespace brimvale
