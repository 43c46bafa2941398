#pragma once

#include <QColor>

class QWidget;

namespace brimvale {

// The named colours of the dark window; roles (accent, primary, secondary, tertiary) and plain colours.
enum class NamedColor {
    accent,
    primary,
    secondary,
    tertiary,
    separator,
    blue,
    orange,
    teal,
    green,
    mint,
    red,
    yellow,
    gray,
    white,
    black,
    clear,
};

// The colour at the given opacity (a fraction of 1, multiplied into the colour's own alpha).
QColor color(NamedColor name, double opacity = 1.0);

// Sets the colour a label or frame draws its text with.
void setTextColor(QWidget* widget, const QColor& value);

} // namespace brimvale
