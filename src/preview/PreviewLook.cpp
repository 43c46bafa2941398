#include "preview/PreviewLook.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

namespace brimvale::previewlook {

QFont font(TextStyle style, bool semibold, bool monospaced) {
    QFont chosen = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    switch (style) {
    case TextStyle::title3:
        chosen.setPixelSize(17);
        break;
    case TextStyle::headline:
        chosen.setPixelSize(14);
        chosen.setWeight(QFont::Bold);
        break;
    case TextStyle::caption:
        chosen.setPixelSize(11);
        break;
    case TextStyle::caption2:
        chosen.setPixelSize(10);
        break;
    }
    if (semibold) {
        chosen.setWeight(QFont::DemiBold);
    }
    return chosen;
}

QColor primaryText() {
    return {255, 255, 255, 235};
}

QColor secondaryText() {
    return {235, 235, 245, 153};
}

QColor whiteAt(double opacity) {
    QColor colour(Qt::white);
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

QColor accentAt(const QWidget& widget, double opacity) {
    QColor colour = widget.palette().color(QPalette::Highlight);
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

void setTextColour(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget.setPalette(palette);
}

QString scrollBarStyle() {
    return QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,64); border-radius: 4px; min-height: "
        "24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setTextColour(*label, colour);
    return label;
}

} // namespace brimvale::previewlook
