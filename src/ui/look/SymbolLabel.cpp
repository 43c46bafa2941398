/*
 * Shows a named symbol as a tinted pixmap and renders it again only when the name or tint differs.
 */
#include "ui/look/SymbolLabel.h"

#include "ui/look/Icons.h"

namespace brimvale {

SymbolLabel::SymbolLabel(const QString& name, const QColor& tint, int side, QWidget* parent)
    : QLabel(parent), name_(name), tint_(tint), side_(side) {
    setFixedSize(side, side);
    setAlignment(Qt::AlignCenter);
    render();
}

void SymbolLabel::setSymbol(const QString& name, const QColor& tint) {
    if (name == name_ && tint == tint_) {
        return;
    }
    name_ = name;
    tint_ = tint;
    render();
}

void SymbolLabel::render() {
    // Uses side_, not the widget's size, so an owner may enlarge the box without enlarging the
    // symbol.
    setPixmap(symbolPixmap(name_, tint_, QSize(side_, side_), devicePixelRatioF()));
}

} // namespace brimvale
