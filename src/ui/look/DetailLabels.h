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

// A plain-text label in a font and colour; `wrap` lets it take as many lines as it needs.
QLabel* makeDetailLabel(const QFont& font, const QColor& tint, QWidget* parent,
                        LabelUse use = LabelUse::plain, bool wrap = false);

// A symbol and a label side by side, the symbol as tall as the font; `text` receives the label.
QWidget* makeSymbolText(const QString& symbol, const QColor& tint, const QFont& font, QLabel*& text,
                        QWidget* parent, LabelUse use = LabelUse::plain, bool wrap = false,
                        SymbolLabel** icon = nullptr);

} // namespace brimvale
