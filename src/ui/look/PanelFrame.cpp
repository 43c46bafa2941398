/*
 * Lays out a panel's content in a padded column and paints a faint white rounded fill and outline
 * behind it.
 */
#include "ui/look/PanelFrame.h"

#include "ui/look/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace brimvale {

PanelFrame::PanelFrame(QWidget* parent) : QFrame(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(12, 12, 12, 12);
    layout_->setSpacing(10);
}

void PanelFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-point inset centres the 1-point pen inside the widget, so the outline's outer half
    // is not cut off.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, 14, 14);
    painter.fillPath(path, color(NamedColor::white, 0.03));
    painter.setPen(QPen(color(NamedColor::white, 0.06), 1));
    painter.drawPath(path);
}

} // namespace brimvale
