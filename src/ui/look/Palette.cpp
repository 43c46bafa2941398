/*
 * Maps the named colours to fixed values for a dark interface and applies a colour to a widget's
 * text. Several base colours are translucent, so what they look like depends on what lies beneath
 * them.
 */
#include "ui/look/Palette.h"

#include <QPalette>
#include <QWidget>
#include <algorithm>

namespace brimvale {

namespace {

QColor baseColor(NamedColor name) {
    switch (name) {
    case NamedColor::accent:
    case NamedColor::blue:
        return QColor(10, 132, 255);
    case NamedColor::primary:
        return QColor(255, 255, 255, 235);
    case NamedColor::secondary:
        return QColor(235, 235, 245, 153);
    case NamedColor::tertiary:
        return QColor(235, 235, 245, 77);
    case NamedColor::separator:
        return QColor(84, 84, 88, 153);
    case NamedColor::orange:
        return QColor(255, 159, 10);
    case NamedColor::teal:
        return QColor(64, 200, 224);
    case NamedColor::green:
        return QColor(48, 209, 88);
    case NamedColor::mint:
        return QColor(102, 212, 207);
    case NamedColor::red:
        return QColor(255, 69, 58);
    case NamedColor::yellow:
        return QColor(255, 214, 10);
    case NamedColor::gray:
        return QColor(152, 152, 157);
    case NamedColor::white:
        return QColor(255, 255, 255);
    case NamedColor::black:
        return QColor(0, 0, 0);
    case NamedColor::clear:
        return QColor(0, 0, 0, 0);
    }
    return QColor(255, 255, 255);
}

} // namespace

QColor color(NamedColor name, double opacity) {
    QColor result = baseColor(name);
    // The opacity multiplies the colour's own alpha instead of replacing it: secondary has 153 /
    // 255 = 0.6, so an opacity of 0.5 gives 0.3. The clamp keeps a factor above 1 within range.
    result.setAlphaF(static_cast<float>(std::clamp(result.alphaF() * opacity, 0.0, 1.0)));
    return result;
}

void setTextColor(QWidget* widget, const QColor& value) {
    // Works on a copy of the current palette, so the other roles stay. It affects widgets that
    // draw their text with WindowText, as QLabel does.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, value);
    widget->setPalette(palette);
}

} // namespace brimvale
