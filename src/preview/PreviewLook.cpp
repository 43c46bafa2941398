#include "preview/PreviewLook.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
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
    base.setAlphaF(static_cast<float>(std::clamp(base.alphaF() * opacity, 0.0, 1.0)));
    return base;
}

QFont previewFont(PreviewTextStyle style, QFont::Weight weight, PreviewDigits digits) {
    QFont font =
        digits == PreviewDigits::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    switch (style) {
    case PreviewTextStyle::headline:
        font.setPixelSize(14);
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
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, previewColor(tone));
    label->setPalette(palette);
}

void fillPreviewRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& fill) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

} // namespace brimvale
