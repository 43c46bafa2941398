/*
 * Supplies the colours, fonts, label styling and scroll bar style of the preview window.
 * previewColor and previewFont hold the fixed values, and the font and text colour functions in
 * previewlook wrap them with simpler arguments. accentAt differs: it reads the widget's palette
 * instead of the fixed accent. Both label functions set their colour through setTextColour.
 */
#include "preview/PreviewLook.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QWidget>
#include <algorithm>

namespace brimvale {

QColor previewColor(PreviewTone tone, double opacity) {
    QColor base;
    switch (tone) {
    case PreviewTone::primary:
        base = QColor(255, 255, 255, 235);
        break;
    case PreviewTone::secondary:
        base = QColor(235, 235, 245, 153);
        break;
    case PreviewTone::accent:
        base = QColor(10, 132, 255);
        break;
    case PreviewTone::white:
        base = QColor(255, 255, 255);
        break;
    case PreviewTone::black:
        base = QColor(0, 0, 0);
        break;
    case PreviewTone::green:
        base = QColor(48, 209, 88);
        break;
    case PreviewTone::yellow:
        base = QColor(255, 214, 10);
        break;
    case PreviewTone::red:
        base = QColor(255, 69, 58);
        break;
    }
    // The opacity scales the tone's own alpha instead of replacing it: secondary has 153 of 255,
    // or 0.6, so an opacity of 0.5 gives 0.3. The clamp keeps the product in the 0 to 1 range that
    // setAlphaF accepts.
    base.setAlphaF(static_cast<float>(std::clamp(base.alphaF() * opacity, 0.0, 1.0)));
    return base;
}

QFont previewFont(PreviewTextStyle style, QFont::Weight weight, PreviewDigits digits) {
    QFont font =
        digits == PreviewDigits::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    switch (style) {
    case PreviewTextStyle::title3:
        font.setPixelSize(17);
        break;
    case PreviewTextStyle::headline:
        font.setPixelSize(14);
        // A headline is at least demi-bold and returns here, because the shared setWeight below
        // would put a lighter requested weight back.
        font.setWeight(std::max(weight, QFont::DemiBold));
        return font;
    case PreviewTextStyle::subheadline:
        font.setPixelSize(12);
        break;
    case PreviewTextStyle::caption:
        font.setPixelSize(11);
        break;
    case PreviewTextStyle::caption2:
        font.setPixelSize(10);
        break;
    }
    font.setWeight(weight);
    return font;
}

void stylePreviewLabel(QLabel* label, PreviewTextStyle style, PreviewTone tone, QFont::Weight weight,
                       PreviewDigits digits) {
    label->setTextFormat(Qt::PlainText);
    label->setFont(previewFont(style, weight, digits));
    previewlook::setTextColour(*label, previewColor(tone));
}

void fillPreviewRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& fill) {
    // save and restore keep the pen, brush and render hint changes from leaking into the caller's
    // later drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

} // namespace brimvale

namespace brimvale::previewlook {

QFont font(TextStyle style, bool semibold, bool monospaced) {
    return previewFont(style, semibold ? QFont::DemiBold : QFont::Normal,
                       monospaced ? PreviewDigits::monospaced : PreviewDigits::proportional);
}

QColor primaryText() {
    return previewColor(PreviewTone::primary);
}

QColor secondaryText() {
    return previewColor(PreviewTone::secondary);
}

QColor whiteAt(double opacity) {
    return previewColor(PreviewTone::white, opacity);
}

QColor accentAt(const QWidget& widget, double opacity) {
    QColor colour = widget.palette().color(QPalette::Highlight);
    // Here the opacity replaces the alpha of the highlight colour, unlike in previewColor, and is
    // not clamped, so callers must pass 0 to 1.
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

void setTextColour(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    // Which role a widget draws its text with depends on its class, so both are set. The rest of
    // the widget's palette is kept.
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget.setPalette(palette);
}

QString scrollBarStyle() {
    // The 4px radius is half the 8px width, which rounds the handle's ends, and the minimum height
    // keeps it large enough to grab when the content is long.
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
