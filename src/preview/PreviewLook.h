#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

class QWidget;

namespace brimvale::previewlook {

// The preview window's text styles, after the desktop sizes of the platform's named styles.
enum class TextStyle { title3, headline, caption, caption2 };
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
