/*
 * Sets the fixed colours used for drawing a report as inline constants, so that the files
 * including them share one object per colour.
 */
#pragma once

#include <QColor>

namespace brimvale::reportpalette {

// Gives an opaque grey; the level runs from 0 for black to 1 for white.
inline QColor white(double level) {
    return QColor::fromRgbF(static_cast<float>(level), static_cast<float>(level), static_cast<float>(level));
}

inline const QColor divider = white(0.86);
inline const QColor secondaryText = white(0.35);
inline const QColor mutedText = white(0.55);
// Slightly bluer than a pure grey, so white() cannot build it.
inline const QColor headerBand = QColor::fromRgbF(0.08f, 0.08f, 0.10f);
inline const QColor cardFill = white(0.97);
inline const QColor tableHeaderFill = white(0.95);
inline const QColor rowAltFill = white(0.985);

// The run's status colours.
inline const QColor statusGreen = QColor(52, 199, 89);
inline const QColor statusOrange = QColor(255, 149, 0);
inline const QColor statusBlue = QColor(0, 122, 255);

} // namespace brimvale::reportpalette
