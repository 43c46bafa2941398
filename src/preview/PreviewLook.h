#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QRectF>
#include <QString>

class QPainter;
class QWidget;

namespace brimvale {

// Colours and text styles of the dark preview window.
enum class PreviewTone { primary, secondary, accent, white, black, green, yellow, red };
enum class PreviewTextStyle { title3, headline, subheadline, caption, caption2 };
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

// The same look, in the terms the window's header, browser and inspector use.
namespace brimvale::previewlook {

using TextStyle = PreviewTextStyle;
QFont font(TextStyle style, bool semibold = false, bool monospaced = false);

QColor primaryText();
QColor secondaryText();
QColor whiteAt(double opacity);
// The desktop's accent (the palette's highlight) at an opacity.
QColor accentAt(const QWidget& widget, double opacity);

// A label that never reads its text as markup: clip names and metadata come from the card.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
void setTextColour(QWidget& widget, const QColor& colour);
// Thin, dark scroll bars for the window's scrolling areas.
QString scrollBarStyle();

} // namespace brimvale::previewlook
