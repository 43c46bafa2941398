#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace brimvale {

class SymbolLabel;

enum class LabelUse {
    // Read only.
    plain,
    // Paths and error texts: selectable with the mouse for copying, never a Tab stop.
    selectable,
};

// How a label's text fits the width its place gives.
enum class TextFit {
    // One line, shortened at the end: sentences, figures.
    sentence,
    // One line, shortened in the middle: names and paths.
    name,
    // As many lines as it needs.
    wrap,
};

// A plain-text label in a font and colour (makePlainLabel).
QLabel* makeDetailLabel(const QFont& font, const QColor& tint, QWidget* parent,
                        LabelUse use = LabelUse::plain, TextFit fit = TextFit::sentence);

// A symbol and a label side by side, the symbol as tall as the font; `text` receives the label.
QWidget* makeSymbolText(const QString& symbol, const QColor& tint, const QFont& font, QLabel*& text,
                        QWidget* parent, LabelUse use = LabelUse::plain, TextFit fit = TextFit::sentence,
                        SymbolLabel** icon = nullptr);

} // namespace brimvale
