/*
 * Lays out a symbol and a text line that takes the remaining width. setContent restyles both
 * together from its two flags, and the class keeps the symbol's name because each recolouring
 * passes it to the icon again.
 */
#include "ui/setup/DropZoneLabel.h"

#include "ui/text/ElidedLabel.h"
#include "ui/look/Palette.h"
#include "ui/look/SymbolLabel.h"
#include "ui/look/TextStyle.h"

#include <QHBoxLayout>

namespace brimvale {

DropZoneLabel::DropZoneLabel(const QString& symbol, QWidget* parent) : QWidget(parent), symbol_(symbol) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    icon_ = new SymbolLabel(symbol, color(NamedColor::secondary), 18, this);
    label_ = new ElidedLabel(this);
    layout->addWidget(icon_);
    layout->addWidget(label_, 1);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

// The caller decides through isPath whether the text counts as a path; the text itself is not
// examined. Being targeted overrides the path's colour but not its font.
void DropZoneLabel::setContent(const QString& text, bool isPath, bool isTargeted) {
    isPath_ = isPath;
    icon_->setSymbol(symbol_, color(isTargeted ? NamedColor::accent : NamedColor::secondary));
    label_->setFont(isPath ? textFont(TextStyle::callout, std::nullopt, FontDesign::monospaced)
                           : textFont(TextStyle::callout, QFont::Medium));
    const NamedColor textColor =
        isTargeted ? NamedColor::accent : (isPath ? NamedColor::primary : NamedColor::secondary);
    // Only the text role changes; the rest of the label's palette is kept.
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, color(textColor));
    label_->setPalette(palette);
    label_->setFullText(text);
}

QString DropZoneLabel::text() const {
    return label_->fullText();
}

} // namespace brimvale
