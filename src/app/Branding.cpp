/*
 * Puts together the version line and draws the logo as a rounded tile with a shadow. The logo
 * tests at construction whether its SVG can be read, yet each paint loads the file again and
 * chooses by that result between the mark and a drawn monogram. BRIMVALE_VERSION must be defined
 * as a string literal, or the build stops.
 */
#include "app/Branding.h"

#include "ui/look/Palette.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#ifndef BRIMVALE_VERSION
#error "the build passes the project's version"
#endif

namespace brimvale {

namespace {

// Absent and blank text both come out empty, so callers need a single test.
QString trimmedOrEmpty(const std::optional<QString>& text) {
    return text ? text->trimmed() : QString();
}

// The fill behind the monogram: the window's control background.
QColor controlBackground() {
    return QColor(30, 30, 30);
}

} // namespace

// A part that is blank after trimming is left out: " 1.2 " with a build of " " gives "Version
// 1.2".
QString appVersionText(const std::optional<QString>& shortVersion, const std::optional<QString>& build) {
    const QString version = trimmedOrEmpty(shortVersion);
    const QString number = trimmedOrEmpty(build);
    if (!version.isEmpty() && !number.isEmpty()) {
        // Both values go into one arg call, so a "%2" inside the version would not be replaced by
        // the build number.
        return QStringLiteral("Version %1 (Build %2)").arg(version, number);
    }
    if (!version.isEmpty()) {
        return QStringLiteral("Version %1").arg(version);
    }
    if (!number.isEmpty()) {
        return QStringLiteral("Build %1").arg(number);
    }
    return QStringLiteral("Version \u2014");
}

// With no build number passed, the line is either the version alone or the dash.
QString appVersionText() {
    return appVersionText(QStringLiteral(BRIMVALE_VERSION), std::nullopt);
}

QString BrandLogo::defaultMarkFile() {
    return QStringLiteral(":/brimvale.svg");
}

BrandLogo::BrandLogo(int side, QWidget* parent, const QString& markFile)
    : QWidget(parent), side_(side), markFile_(markFile), showsMark_(QSvgRenderer(markFile).isValid()) {
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("Brimvale logo"));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(color(NamedColor::black, 0.18));
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 3);
    // The widget takes ownership of the effect.
    setGraphicsEffect(shadow);
}

void BrandLogo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF tile(0, 0, side_, side_);
    // Scales with the tile: a side of 120 gives a radius of 28.8.
    const double radius = 0.24 * side_;
    QPainterPath shape;
    shape.addRoundedRect(tile, radius, radius);
    painter.save();
    painter.setClipPath(shape);
    QSvgRenderer mark(markFile_);
    if (mark.isValid()) {
        // Fills the tile keeping its proportions; the rounded clip cuts what overflows.
        QSizeF drawn = QSizeF(mark.defaultSize()).scaled(tile.size(), Qt::KeepAspectRatioByExpanding);
        // A 200x100 mark on a 120 tile is drawn at 240x120 and centred, so 60 is cut off at the
        // left and at the right.
        QRectF target(QPointF(), drawn);
        target.moveCenter(tile.center());
        mark.render(&painter, target);
    } else {
        painter.fillPath(shape, controlBackground());
        QFont font = painter.font();
        font.setPixelSize(qRound(0.35 * side_));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(color(NamedColor::primary));
        painter.drawText(tile, Qt::AlignCenter, QStringLiteral("BV"));
    }
    // Lifts the clip before the outline is drawn: the pen straddles the path, and the clip would
    // cut the outer half of the line at the corners.
    painter.restore();
    painter.setPen(QPen(color(NamedColor::white, 0.08), 1));
    painter.drawPath(shape);
}

} // namespace brimvale
