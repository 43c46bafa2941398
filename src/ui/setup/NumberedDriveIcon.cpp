/*
 * Paints a drive symbol and, over its corner, a disc with the number. The number is fixed at
 * construction, while setActive switches both shapes to the accent colour and repaints only on a
 * real change.
 */
#include "ui/setup/NumberedDriveIcon.h"

#include "ui/look/Icons.h"
#include "ui/look/Palette.h"
#include "ui/look/TextStyle.h"

#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace brimvale {

NumberedDriveIcon::NumberedDriveIcon(int number, QWidget* parent) : QWidget(parent), number_(number) {
    setFixedSize(48, 42);
    // Mouse events pass through to the widget underneath, so a click on the icon counts as a click
    // on the card that holds it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void NumberedDriveIcon::setActive(bool active) {
    if (active != active_) {
        active_ = active;
        update();
    }
}

void NumberedDriveIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = 34;
    // In the 48 by 42 widget the drive covers x 2 to 36 and y 8 to 42, the disc x 31 to 48 and y 2
    // to 19. They overlap, so the disc must be painted after the drive.
    const QRectF drive(2, height() - side, side, side);
    painter.drawPixmap(drive.topLeft(),
                       symbolPixmap(QStringLiteral("externaldrive.fill"),
                                    color(active_ ? NamedColor::accent : NamedColor::secondary),
                                    QSize(side, side), devicePixelRatioF()));
    // The disc sits at the top-trailing corner, above and right of the drive.
    const QRectF disc(width() - 17, 2, 17, 17);
    painter.setPen(Qt::NoPen);
    painter.setBrush(active_ ? color(NamedColor::accent) : color(NamedColor::white, 0.72));
    painter.drawEllipse(disc);
    QFont digits = textFont(TextStyle::caption2, QFont::Black, FontDesign::monospacedDigits);
    painter.setFont(digits);
    painter.setPen(color(NamedColor::black));
    painter.drawText(disc, Qt::AlignCenter, QString::number(number_));
}

} // namespace brimvale
