#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>

class QLabel;
class QPainter;

namespace brimvale {

// Colours and text styles of the dark preview window.
enum class PreviewTone { primary, secondary, accent, white, black, green, yellow, red };
enum class PreviewTextStyle { headline, subheadline, caption, caption2 };
enum class PreviewDigits { proportional, monospaced };

QColor previewColor(PreviewTone tone, double opacity = 1.0);
QFont previewFont(PreviewTextStyle style, QFont::Weight weight = QFont::Normal,
                  PreviewDigits digits = PreviewDigits::proportional);

// A label of plain text (never markup) in one style and tone.
void stylePreviewLabel(QLabel* label, PreviewTextStyle style, PreviewTone tone,
                       QFont::Weight weight = QFont::Normal,
                       PreviewDigits digits = PreviewDigits::proportional);

// Fills a rounded rectangle, antialiased.
void fillPreviewRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& fill);

} // namespace brimvale
