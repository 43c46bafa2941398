/*
 * Builds small text labels, alone or beside a symbol, with one set of rules for colour,
 * shortening, wrapping and selection. makeSymbolText leaves its text to makeDetailLabel, so both
 * kinds behave alike.
 */
#include "ui/look/DetailLabels.h"

#include "ui/look/Palette.h"
#include "ui/look/SymbolLabel.h"
#include "ui/text/PlainText.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

namespace brimvale {

QLabel* makeDetailLabel(const QFont& font, const QColor& tint, QWidget* parent, LabelUse use, TextFit fit) {
    QLabel* label = makePlainLabel({}, parent, fit == TextFit::name ? Qt::ElideMiddle : Qt::ElideRight);
    label->setFont(font);
    setTextColor(label, tint);
    label->setWordWrap(fit == TextFit::wrap);
    if (use == LabelUse::selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setCursor(Qt::IBeamCursor);
    }
    return label;
}

// The returned holder is the parent of both the symbol and the label, so the pointers given back
// through `text` and `icon` are valid only as long as the holder lives.
QWidget* makeSymbolText(const QString& symbol, const QColor& tint, const QFont& font, QLabel*& text,
                        QWidget* parent, LabelUse use, TextFit fit, SymbolLabel** icon) {
    const bool wrap = fit == TextFit::wrap;
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    const int side = std::max(QFontMetrics(font).ascent(), 9);
    auto* symbolLabel = new SymbolLabel(symbol, tint, side, holder);
    // Beside wrapped text the symbol stays at the first line instead of moving to the middle of
    // the block.
    layout->addWidget(symbolLabel, 0, wrap ? Qt::AlignTop : Qt::AlignVCenter);
    text = makeDetailLabel(font, tint, holder, use, fit);
    // Wrapping text takes the spare width. Otherwise the stretch added after it does, which keeps
    // the label next to the symbol.
    layout->addWidget(text, wrap ? 1 : 0);
    if (!wrap) {
        layout->addStretch(0);
    }
    if (icon != nullptr) {
        *icon = symbolLabel;
    }
    return holder;
}

} // namespace brimvale
