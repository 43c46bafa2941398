#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <optional>

namespace brimvale {

// Our monochrome symbols, named like the platform symbols they stand for ("trash", "chevron.down").
bool hasSymbol(const QString& name);

// The symbol drawn in one colour at `size` logical pixels (sharp at `devicePixelRatio`); an empty pixmap
// when there is no such symbol.
QPixmap symbolPixmap(const QString& name, const QColor& tint, QSize size, qreal devicePixelRatio = 1.0);
QIcon symbolIcon(const QString& name, const QColor& tint, QSize size);

// An image of the application's resources by base name, as svg, else png, rendered to fit `size`
// keeping its aspect ratio; nothing when neither exists or loads.
std::optional<QImage> bundleImage(const QString& name, QSize size, qreal devicePixelRatio = 1.0);

// The application's logo.
QIcon applicationIcon();

} // namespace brimvale
